#pragma once

#include "SessionAudioEngine.h"

#include <atomic>
#include <map>

namespace lumivard
{
/** The front of plug-in hosting that the workspace talks to: maps mixer track indices to engine
    track ids, prepares and releases the engine, and writes and reads the project's "vstPlugins"
    section.

    This build has no plug-in catalogue, so no plug-in can be instantiated: the section read from a
    project is kept as it was and written back unchanged, so that opening and saving a project on
    this machine loses none of its plug-ins. Message thread, except processBlock.
*/
class VSTIntegrationManager
{
public:
    using ParameterChangeCallback = std::function<void (int trackIndex, size_t slotIndex, int parameterIndex, float value)>;

    VSTIntegrationManager();
    ~VSTIntegrationManager();

    void prepareToPlay (double sampleRate, int blockSize);
    void releaseResources();

    /** Audio thread: leaves the buffer as it is while no plug-in can run. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

    SessionTrack* createTrack (int trackIndex);
    SessionTrack* getTrack (int trackIndex);
    juce::uint64 getTrackIdForIndex (int trackIndex) const;
    int getTrackIndexForId (juce::uint64 trackId) const;
    void clearAllTracks();
    int getPluginCount (int trackIndex) const;

    void setParameterChangeCallback (ParameterChangeCallback callback) { parameterChangeCallback = std::move (callback); }

    juce::var serializeVSTPluginsToJson() const;
    void deserializeVSTPluginsFromJson (const juce::var& section);

    SessionAudioEngine& getEngine() noexcept { return *engine; }
    bool isPrepared() const noexcept { return prepared.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

private:
    std::unique_ptr<SessionAudioEngine> engine;
    std::map<int, juce::uint64> indexToId;
    std::map<juce::uint64, int> idToIndex;
    juce::uint64 nextTrackId = 1;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> prepared { false };
    ParameterChangeCallback parameterChangeCallback;

    // Tracks read from a project whose plug-ins this build cannot load, by mixer track index.
    std::map<int, juce::var> keptTracks;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTIntegrationManager)
};
} // namespace lumivard
