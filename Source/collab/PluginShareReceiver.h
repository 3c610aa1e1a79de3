#pragma once

#include <juce_events/juce_events.h>

#include <set>

/** Applies collaborators' "plugin" messages to the local plug-in engine and refreshes the track's
    chain window and track list afterwards. The engine is prepared only when it is not, or when
    the workspace's rate or block size changed since. Message thread only. */
class PluginShareReceiver
{
public:
    class Host
    {
    public:
        virtual ~Host() = default;
        virtual bool hasPluginEngine() const = 0;
        virtual bool isPluginEnginePrepared() const = 0;
        virtual double getPluginEngineSampleRate() const = 0;
        virtual int getPluginEngineBlockSize() const = 0;
        virtual double getWorkspaceSampleRate() const = 0;
        virtual int getWorkspaceBlockSize() const = 0;
        virtual void preparePluginEngine (double sampleRate, int blockSize) = 0;
        /** The applied message's type, or empty when it changed nothing. */
        virtual juce::String applyPeerPluginMessage (const juce::var& message) = 0;
        virtual int getTrackIndexForId (juce::int64 trackId) const = 0;
        /** Repaints the track list (and the arrangement) of the playlist. */
        virtual void repaintTrackList (bool alsoArrangement) = 0;
        /** Refreshes the track's chain window when it is open; false when none is. */
        virtual bool refreshChainWindow (int trackIndex, bool rebuildConnections) = 0;
    };

    static constexpr int addRefreshDelayMs = 200;

    explicit PluginShareReceiver (Host& hostToUse) : host (hostToUse) {}

    void handlePluginShareMessage (const juce::var& data);

    /** Tracks that received an add and wait for their refresh. */
    std::set<int>& getPendingRefreshTracks() { return pendingRefreshTracks; }

    /** The sample rate and block size the engine should run at (falls back to 48000 and 512). */
    std::pair<double, int> wantedFormat() const;

private:
    int trackIndexOf (const juce::var& data) const;

    Host& host;
    std::set<int> pendingRefreshTracks;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginShareReceiver)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginShareReceiver)
};
