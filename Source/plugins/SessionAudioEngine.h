#pragma once

#include "SessionTrack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <unordered_map>

namespace lumivard
{
/** The engine of hosted plug-ins: one `SessionTrack` per mixer track that has a chain, and one
    processor graph that owns every plug-in instance and gives each a node id (the graph is the
    registry of plug-ins; it is never rendered).

    This holds what the automation binding uses (tracks by id, their slots, the graph, setting a
    parameter); processing the chains belongs to the plug-in engine, so a block passes through
    unchanged here.
*/
class SessionAudioEngine : public juce::AudioProcessor
{
public:
    SessionAudioEngine();
    ~SessionAudioEngine() override;

    juce::AudioProcessorGraph& getGraph() noexcept { return graph; }
    const juce::AudioProcessorGraph& getGraph() const noexcept { return graph; }

    /** A new empty track under the id (replacing one that had it). */
    SessionTrack* createTrack (juce::uint64 trackId);

    /** Null when the engine has no track with that id. */
    SessionTrack* getTrack (juce::uint64 trackId);

    /** Sets a slot plug-in's parameter, clamped to 0..1, notifying the host; nothing when the
        track, slot, node or parameter is missing. */
    void setPluginParameter (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value);

    const juce::String getName() const override { return "SessionAudioEngine"; }
    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioProcessorGraph graph;
    std::unordered_map<juce::uint64, std::unique_ptr<SessionTrack>> tracks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionAudioEngine)
};
} // namespace lumivard
