#pragma once

#include "MultiplayerSession.h"
#include "PluginHost.h"
#include "SessionAudioEngine.h"
#include "audio/PlaybackStage.h"

#include <atomic>
#include <map>
#include <set>
#include <vector>

namespace lumivard
{
/** The front of plug-in hosting that the rest of the program talks to: owns the catalogue, the
    engine and the edit layer with its real-time queue, maps mixer track indices to engine track
    ids, prepares, processes and releases the engine, writes and reads the project's "vstPlugins"
    section, applies the "plugin" messages of peers, and passes local parameter moves on through
    one callback. Message thread, except processBlock. */
class VSTIntegrationManager : public PlaybackStage,
                              private juce::Timer
{
public:
    using ParameterChangeCallback = std::function<void (int trackIndex, size_t slotIndex, int parameterIndex, float value)>;

    /** Mixer track indices that may carry a chain. */
    static constexpr int maxTracks = 500;

    /** Scans caused by peers' messages and by documents are at least this far apart. */
    static constexpr juce::uint32 minPeerScanIntervalMs = 60 * 1000;

    /** The largest plug-in state a project holds, both ways: a larger one is refused at save and not
        decoded on reading. (A live-share frame holds at most 16 MiB, so a project whose states come
        near that can be saved but not shared live.) */
    static constexpr juce::int64 maxStateBytes = 64 * 1024 * 1024;

    /** How often the message thread looks for slots that failed on the audio thread. */
    static constexpr int failureCheckIntervalMs = 100;

    VSTIntegrationManager();
    ~VSTIntegrationManager() override;

    void prepareToPlay (double sampleRate, int blockSize) override;
    void releaseResources() override;

    /** Audio thread: nothing until prepared; then the queued changes and the chains over the buffer
        in place. While the message thread holds the engine lock the mix passes through as it came;
        the plug-ins run outside it, so a slow one never holds up the message thread. */
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** Null for an index outside 0..maxTracks - 1. */
    SessionTrack* createTrack (int trackIndex);
    SessionTrack* getTrack (int trackIndex);
    juce::uint64 getTrackIdForIndex (int trackIndex) const;
    int getTrackIndexForId (juce::uint64 trackId) const;
    void removeTrack (int trackIndex);
    void clearAllTracks();
    int getPluginCount (int trackIndex) const;
    bool processTrackAudio (int trackIndex, juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);

    void setParameterChangeCallback (ParameterChangeCallback callback) { parameterChangeCallback = std::move (callback); }

    /** Message thread: the user ended a gesture in a hosted plug-in's own editor, an edit of the
        project. Peers' values and automation playback never call it. */
    using UserEditCallback = std::function<void (int trackIndex, size_t slotIndex)>;
    void setUserEditCallback (UserEditCallback callback) { userEditCallback = std::move (callback); }

    /** Message thread: a slot's plug-in failed (it threw while processing, being prepared, released
        or reset, or kept producing non-finite samples) and passes the mix through from now on. Told
        once per failed slot. */
    using PluginFailedCallback = std::function<void (int trackIndex, size_t slotIndex, const juce::String& pluginName, const juce::String& reason)>;
    void setPluginFailedCallback (PluginFailedCallback callback) { pluginFailedCallback = std::move (callback); }

    /** Message thread: a slot's plug-in threw in a call after which it plays on (its state written or
        read, a parameter set); the consequence says what was left out. Told once per slot and call. */
    using PluginCallFailedCallback = std::function<void (int trackIndex, size_t slotIndex, const juce::String& pluginName, const juce::String& consequence)>;
    void setPluginCallFailedCallback (PluginCallFailedCallback callback) { pluginCallFailedCallback = std::move (callback); }

    /** The "vstPlugins" section. A state larger than maxStateBytes is left out (the reader would
        refuse it) with a log line; the overload names the first such plug-in in the refusal. A
        plug-in that throws while it gives its state keeps the state last read or written for it
        (none otherwise) and is reported (PluginCallFailedCallback); the rest is written. */
    juce::var serializeVSTPluginsToJson() const;
    juce::var serializeVSTPluginsToJson (juce::String& refusal) const;

    /** Reads the section into the chains. A plug-in that throws while it reads its state keeps its
        defaults and is reported; the slot keeps the section's state for the next save. */
    void deserializeVSTPluginsFromJson (const juce::var& section);

    /** Brings the chains in line with the section of a live update of the open project: a slot whose
        plug-in identifier is unchanged keeps its instance (its editor, its pending parameter
        reports), and gets the section's state only when that differs from the one last exchanged
        with a document; other slots are created, replaced or emptied; tracks the section leaves out
        lose their plug-ins. */
    void updateFromProjectSection (const juce::var& section);

    /** Applies one "plugin" message received from a collaborator (message thread). Indices out of
        range and malformed members leave everything as it was. Returns the message's type when it
        was applied ("add", "remove", "move", "bypass", "setParam"), else an empty text. */
    juce::String applyPeerShareMessage (const juce::var& data);

    /** Decodes a plug-in state text ("<byte count>.<characters>") after checking that the count is a
        non-negative integer of at most maxStateBytes that agrees with the text's length. */
    static bool decodePluginStateText (const juce::String& text, juce::MemoryBlock& destination);

    PluginHost& getPluginHost() noexcept { return pluginHost; }
    SessionAudioEngine& getEngine() noexcept { return *engine; }
    MultiplayerSession& getMultiplayerSession() noexcept { return *session; }
    bool isPrepared() const noexcept { return prepared.load(); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Blocks passed through dry because the message thread held the engine or the processing lock. */
    juce::uint64 getBusyBlockCount() const noexcept { return busyBlocks.load(); }

    /** Looks for failed slots and plug-in calls that threw now, as the timer does, and destroys the
        plug-ins retired while a block ran. */
    void reportFailedSlots();

private:
    struct SectionEntry
    {
        size_t slotIndex = 0;
        juce::String identifier;
        bool bypassed = false;
        juce::var stateText;
    };

    using Section = std::vector<std::pair<int, std::vector<SectionEntry>>>;

    /** An integral JSON number. */
    static bool readInteger (const juce::var& value, juce::int64& result);

    void timerCallback() override { reportFailedSlots(); }
    void reportParameterChange (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value);
    bool findOrScanFor (const juce::String& identifier, bool fromDocument);
    Section readSection (const juce::var& section);
    void placeEntry (SessionTrack& track, int trackIndex, const SectionEntry& entry, bool replacing);
    void updateEntry (SessionTrack& track, int trackIndex, const SectionEntry& entry);
    void keepUnavailable (SessionTrack& track, size_t slotIndex, const juce::String& identifier, bool bypassed, const juce::var& stateText, bool replacing);
    bool decodeEntryState (const SectionEntry& entry, juce::MemoryBlock& state) const;

    PluginHost pluginHost;
    std::unique_ptr<SessionAudioEngine> engine;
    std::unique_ptr<MultiplayerSession> session;
    std::map<int, juce::uint64> indexToId;
    std::map<juce::uint64, int> idToIndex;
    juce::uint64 nextTrackId = 1;
    double sampleRate = 44100.0;
    int blockSize = 512;
    std::atomic<bool> prepared { false };
    std::atomic<juce::uint64> busyBlocks { 0 };
    ParameterChangeCallback parameterChangeCallback;
    UserEditCallback userEditCallback;
    PluginFailedCallback pluginFailedCallback;
    PluginCallFailedCallback pluginCallFailedCallback;

    // Identifiers that peers or documents named and a scan did not find, and when one last caused a
    // scan: live updates and peers cannot make this machine rescan again and again (a scan blocks
    // the message thread).
    std::set<juce::String> identifiersNotFound;
    juce::uint32 lastScanTime = 0;
    bool scannedForMissing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTIntegrationManager)
};
} // namespace lumivard
