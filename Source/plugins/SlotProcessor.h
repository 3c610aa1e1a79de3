#pragma once

#include "PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace lumivard
{
/** Runs the slots' plug-ins over the mix, as a host must run plug-ins it did not write:

    - channels are mapped to what a plug-in has: one with the mix's channel count works in place; a
      mono one gets the channels' average and its output goes to every channel; one without inputs
      (an instrument) is mixed in instead of replacing the mix; one without outputs runs on a copy;
      others get the mix's channels on their first inputs and give theirs back from their first
      outputs;
    - an exception from a plug-in is caught and its slot fails;
    - no non-finite sample leaves a block: the block's input is kept, and when the output holds one,
      the input is heard instead and the slots are checked one by one for the next blocks; a slot
      whose output keeps holding them fails.

    A failed slot passes the mix through; the failure is published for the message thread
    (takeFailureNotice). Checking the whole block rather than every slot keeps a chain's cost near
    that of its plug-ins while all is well. Audio thread, except prepare and takeFailureNotice. */
class SlotProcessor
{
public:
    /** The most channels a plug-in may have; one with more passes the mix through unprocessed. */
    static constexpr int maxPluginChannels = 64;

    /** The most mix channels processed; a buffer of this many refers to its parts without allocating. */
    static constexpr int maxMixChannels = 16;

    /** Consecutive blocks with non-finite output after which a slot fails. */
    static constexpr int nonFiniteBlocksBeforeFailing = 8;

    /** Blocks for which each slot's output is checked after a block's output held non-finite samples. */
    static constexpr int blocksCheckedBySlot = 4 * nonFiniteBlocksBeforeFailing;

    SlotProcessor() = default;

    /** Sizes the scratch buffers (message thread, while the audio thread is kept out). */
    void prepare (int maxBlockSize);

    /** Audio thread: the mix through processSlots (which calls process for each slot in order), in
        parts of at most the scratch buffers' size, the MIDI going with the first. */
    template <typename ProcessSlots>
    void run (juce::AudioBuffer<float>& mix, juce::MidiBuffer& midi, ProcessSlots&& processSlots) noexcept
    {
        const auto numSamples = mix.getNumSamples();

        if (capacity <= 0 || mix.getNumChannels() > maxMixChannels)
            return;

        for (int start = 0; start < numSamples; start += capacity)
        {
            juce::AudioBuffer<float> part (mix.getArrayOfWritePointers(), mix.getNumChannels(), start, juce::jmin (capacity, numSamples - start));
            laterPartsMidi.clear();
            beginBlock (part);
            processSlots (part, start == 0 ? midi : laterPartsMidi);
            endBlock (part);
        }
    }

    /** Audio thread, inside run: one slot's plug-in over the mix, in place. Nothing for a failed slot. */
    void process (juce::AudioProcessor& plugin, SlotHealth& health, juce::AudioBuffer<float>& mix, juce::MidiBuffer& midi) noexcept;

    /** True once after one or more slots failed (message thread). */
    bool takeFailureNotice() noexcept { return failureNoticed.exchange (false); }

    /** True when the first numSamples samples of every channel are finite. */
    static bool isFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept;

private:
    void beginBlock (juce::AudioBuffer<float>& mix) noexcept;
    void endBlock (juce::AudioBuffer<float>& mix) noexcept;
    bool runPlugin (juce::AudioProcessor& plugin, SlotHealth& health, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept;
    /** Copies the mix's channels and samples from one buffer to the other. */
    static void copy (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& mix) noexcept;
    void noteNonFinite (SlotHealth& health) noexcept;
    void fail (SlotHealth& health, SlotHealth::Failure failure) noexcept;

    int capacity = 0;
    int slotCheckBlocksLeft = 0;
    juce::AudioBuffer<float> blockInput, slotInput, work;
    juce::MidiBuffer laterPartsMidi;
    std::atomic<bool> failureNoticed { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotProcessor)
};
} // namespace lumivard
