#include "SlotProcessor.h"

#include <cmath>
#include <cstring>

namespace lumivard
{
namespace
{
    // Room for any block the playback engine hands over (it mixes into buffers of this size too).
    constexpr int minimumCapacity = 4096;

    // A clone's resolver runs while the program is being loaded, before a sanitizer's runtime is
    // ready, and crashes it: sanitized builds keep the one plain version.
#if defined(__GNUC__) && ! defined(__clang__) && defined(__x86_64__) && ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__)
#define LUMIVARD_CLONE_FOR_AVX2 1
#else
#define LUMIVARD_CLONE_FOR_AVX2 0
#endif

    // Integer operations only, so that no floating-point mode can hide a NaN: adding one to the
    // exponent field carries into the top bit exactly when the exponent is all ones (NaN or Inf).
    // Twice as fast where the processor has AVX2, which matters on a chain of cheap plug-ins.
#if LUMIVARD_CLONE_FOR_AVX2
    __attribute__ ((target_clones ("avx2", "default")))
#endif
    bool samplesAreFinite (const float* data, int numSamples) noexcept
    {
        juce::uint32 carried = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, data + i, sizeof (bits));
            carried |= (bits & 0x7f800000u) + 0x00800000u;
        }

        return (carried & 0x80000000u) == 0;
    }

    // As samplesAreFinite, copying the samples on the way: one pass over the block instead of two.
#if LUMIVARD_CLONE_FOR_AVX2
    __attribute__ ((target_clones ("avx2", "default")))
#endif
    bool copyAndCheckFinite (const float* __restrict source, float* __restrict destination, int numSamples) noexcept
    {
        juce::uint32 carried = 0;

        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, source + i, sizeof (bits));
            carried |= (bits & 0x7f800000u) + 0x00800000u;
            destination[i] = source[i];
        }

        return (carried & 0x80000000u) == 0;
    }
} // namespace

void SlotProcessor::prepare (int maxBlockSize)
{
    capacity = juce::jmax (minimumCapacity, maxBlockSize);
    blockInput.setSize (maxMixChannels, capacity, false, true, false);
    slotInput.setSize (maxMixChannels, capacity, false, true, false);
    work.setSize (maxPluginChannels, capacity, false, true, false);
    slotCheckBlocksLeft = 0;
}

bool SlotProcessor::isFinite (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        if (! samplesAreFinite (buffer.getReadPointer (ch), numSamples))
            return false;

    return true;
}

void SlotProcessor::copy (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to, const juce::AudioBuffer<float>& mix) noexcept
{
    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
        to.copyFrom (ch, 0, from, ch, 0, mix.getNumSamples());
}

void SlotProcessor::beginBlock (juce::AudioBuffer<float>& mix) noexcept
{
    const auto numSamples = mix.getNumSamples();

    auto finite = true;

    for (int ch = 0; ch < mix.getNumChannels(); ++ch)
        finite = copyAndCheckFinite (mix.getReadPointer (ch), blockInput.getWritePointer (ch), numSamples) && finite;

    // What reaches the chain is finite too (a float clip may hold anything), so that a slot is
    // only ever blamed for what it made.
    if (! finite)
    {
        for (int ch = 0; ch < mix.getNumChannels(); ++ch)
        {
            auto* data = mix.getWritePointer (ch);

            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
        }

        copy (mix, blockInput, mix);
    }
}

void SlotProcessor::endBlock (juce::AudioBuffer<float>& mix) noexcept
{
    if (slotCheckBlocksLeft > 0)
    {
        --slotCheckBlocksLeft;
        return;
    }

    // A slot made a non-finite sample: the block's input is heard instead, and the slots are
    // checked one by one while they might go on.
    if (! isFinite (mix, mix.getNumChannels(), mix.getNumSamples()))
    {
        copy (blockInput, mix, mix);
        slotCheckBlocksLeft = blocksCheckedBySlot;
    }
}

void SlotProcessor::process (juce::AudioProcessor& plugin, SlotHealth& health, juce::AudioBuffer<float>& mix, juce::MidiBuffer& midi) noexcept
{
    if (health.hasFailed())
        return;

    const auto mixChannels = mix.getNumChannels();
    const auto numSamples = mix.getNumSamples();
    const auto inputs = plugin.getTotalNumInputChannels();
    const auto outputs = plugin.getTotalNumOutputChannels();

    if (inputs == mixChannels && outputs == mixChannels)
    {
        // In place. While slots are checked one by one, this one's input is kept to be heard
        // instead of a failed block; otherwise a failure falls back to the block's input.
        const auto checked = slotCheckBlocksLeft > 0;

        if (checked)
            copy (mix, slotInput, mix);

        if (! runPlugin (plugin, health, mix, midi))
            return copy (checked ? slotInput : blockInput, mix, mix);

        if (! checked)
            return;

        if (! isFinite (mix, mixChannels, numSamples))
        {
            copy (slotInput, mix, mix);
            noteNonFinite (health);
            return;
        }

        health.nonFiniteBlocks = 0;
        return;
    }

    // A plug-in without outputs (a meter, a MIDI effect) runs on a copy and gives nothing back.
    const auto channels = juce::jmax (inputs, outputs);

    if (channels > maxPluginChannels)
        return;

    // Shrinking within the allocation: no allocation on this thread.
    work.setSize (channels, numSamples, false, false, true);

    if (inputs == 1 && mixChannels > 1)
    {
        work.copyFrom (0, 0, mix.getReadPointer (0), numSamples, 1.0f / (float) mixChannels);

        for (int ch = 1; ch < mixChannels; ++ch)
            work.addFrom (0, 0, mix, ch, 0, numSamples, 1.0f / (float) mixChannels);
    }
    else
    {
        for (int ch = 0; ch < inputs; ++ch)
        {
            if (ch < mixChannels)
                work.copyFrom (ch, 0, mix, ch, 0, numSamples);
            else
                work.clear (ch, 0, numSamples);
        }
    }

    for (int ch = inputs; ch < channels; ++ch)
        work.clear (ch, 0, numSamples);

    if (! runPlugin (plugin, health, work, midi))
        return;

    if (! isFinite (work, outputs, numSamples))
    {
        noteNonFinite (health);
        return;
    }

    health.nonFiniteBlocks = 0;

    // An instrument's sound joins the mix; an effect's output replaces what it processed.
    const auto generator = inputs == 0;

    for (int ch = 0; ch < mixChannels; ++ch)
    {
        const auto source = outputs == 1 ? 0 : ch;

        if (source >= outputs)
            continue;

        if (generator)
            mix.addFrom (ch, 0, work, source, 0, numSamples);
        else
            mix.copyFrom (ch, 0, work, source, 0, numSamples);
    }
}

bool SlotProcessor::runPlugin (juce::AudioProcessor& plugin, SlotHealth& health, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    try
    {
        plugin.processBlock (buffer, midi);
        return true;
    }
    catch (...)
    {
        // Whatever it threw: the plug-in's processing can no longer be trusted this session.
        midi.clear();
        fail (health, SlotHealth::threwException);
        return false;
    }
}

void SlotProcessor::noteNonFinite (SlotHealth& health) noexcept
{
    if (++health.nonFiniteBlocks >= nonFiniteBlocksBeforeFailing)
        fail (health, SlotHealth::producedNonFiniteSamples);
}

void SlotProcessor::fail (SlotHealth& health, SlotHealth::Failure failure) noexcept
{
    health.failure.store (failure, std::memory_order_release);
    failureNoticed.store (true, std::memory_order_release);
}
} // namespace lumivard
