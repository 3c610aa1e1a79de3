#pragma once

#include "SessionAudioEngine.h"

#include <map>
#include <memory>

namespace lumivard
{
/** The front of plug-in hosting that the rest of the system talks to: maps a mixer track index to
    an engine track (ids from 1), prepares, processes and releases the engine.

    This is the part the playback engine and the automation lane dialog use; scanning, the chain
    windows and the project section come with plug-in hosting itself.
*/
class VSTIntegrationManager
{
public:
    VSTIntegrationManager();
    ~VSTIntegrationManager();

    /** Message thread. */
    void prepareToPlay (double sampleRate, int blockSize);

    /** Audio thread: nothing until prepared; then the engine over the buffer in place. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    void releaseResources();

    /** The engine track of a mixer track, created on first use; null only when the engine refuses. */
    SessionTrack* createTrack (int trackIndex);
    SessionTrack* getTrack (int trackIndex);
    juce::uint64 getTrackIdForIndex (int trackIndex) const;
    int getTrackIndexForId (juce::uint64 trackId) const;

    bool isPrepared() const noexcept { return prepared.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    SessionAudioEngine& getEngine() noexcept { return engine; }

private:
    SessionAudioEngine engine;
    std::map<int, juce::uint64> indexToId;
    std::map<juce::uint64, int> idToIndex;
    juce::uint64 nextTrackId = 1;
    double sampleRate = 0.0;
    int blockSize = 0;
    std::atomic<bool> prepared { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTIntegrationManager)
};
} // namespace lumivard
