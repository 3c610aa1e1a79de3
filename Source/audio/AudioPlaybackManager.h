#pragma once

#include "MidiSenderThread.h"
#include "PianoAudioSource.h"
#include "PlaybackStage.h"
#include "SmoothAudioSource.h"
#include "model/ArrangementSnapshot.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class Pattern;
class PluginChain;

class TrackGroupManager;
class TrackGroupSnapshot;

namespace lumivard::automation
{
class AutomationManager;
class AutomationValues;
class TempoMap;
} // namespace lumivard::automation

/** The real-time playback engine: the audio source that the workspace's audio callback pulls.

    It owns the transport (stopped, playing, paused; a position in bars; a tempo; a loop end), the
    scheduled clips (audio clips through their own rate-converting players, piano clips as timed
    MIDI events), the mixer of the 500 tracks with their groups and automation, the sending of piano
    notes to MIDI and the effect stage over the mix.

    Threads: getNextAudioBlock() runs on the audio thread; everything else on the message thread.
    The audio thread never waits: it only tries the playback lock and plays a silent block, without
    moving the position, when the message thread holds it. The plug-in stage runs after the lock is
    released, so that a slow plug-in never holds the message thread at the lock. The message thread builds players, event
    lists and schedules outside the lock and only swaps them in under it; what they replace is freed
    on the message thread. Mixer values are atomics. Piano notes reach the MIDI output through a
    lock-free FIFO drained by a sender thread the engine owns; sounding notes are tracked and ended
    on stop, pause, seek, loop wrap, mute, clearing of the piano clips and destruction.
*/
class AudioPlaybackManager : public juce::AudioSource,
                             public juce::ChangeListener,
                             public juce::Timer
{
public:
    static constexpr int maxTracks = 500;
    static constexpr double defaultLoopEnd = 100.0;
    static constexpr double lookAheadSeconds = 0.1;

    enum TransportState
    {
        stopped = 0,
        playing = 1,
        paused = 2
    };

    /** One scheduled audio clip. */
    struct AudioPatternInfo
    {
        juce::String patternName;
        double startBar = 0.0;
        int track = 0;
        double startSec = 0.0, endSec = 0.0;
        double audioLength = 0.0; // seconds
        std::unique_ptr<SmoothAudioSource> player;
    };

    /** One scheduled piano clip; event times are in bars from the clip's start, so that a tempo
        change keeps piano clips in step with audio clips. */
    struct PianoPatternInfo
    {
        struct Event
        {
            double bar = 0.0;
            juce::uint8 bytes[3] {};
            bool isNoteOn = false;
        };

        using Events = std::vector<Event>;

        juce::String patternName;
        double startBar = 0.0;
        int track = 0;
        double lengthBars = 0.0;

        // Ascending; note-offs before note-ons at equal times. Immutable and shared by the clips
        // of one pattern; never null in a scheduled clip.
        std::shared_ptr<const Events> events;
        size_t nextEvent = 0;
    };

    AudioPlaybackManager();
    ~AudioPlaybackManager() override;

    //==============================================================================
    // Device calls
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    //==============================================================================
    // Transport (bars)
    void startPlayback (double bars);
    void stopPlayback();
    void pausePlayback();
    void setPlaybackTime (double bars);
    void updatePlaybackTime (double bars);
    double getCurrentPlaybackTime() const { return position.load(); }
    double getLastReportedPosition() const { return lastReportedPosition.load(); }
    int getTransportState() const { return transportState.load(); }
    bool isPlaying() const { return transportState.load() == playing; }
    double getLoopEnd() const { return loopEnd; }

    /** Tempo in BPM: ≤ 0 or below 20 becomes 120, above 400 becomes 400. */
    void setBpm (double bpm);
    double getBpm() const;

    //==============================================================================
    // Schedule
    /** Replaces every scheduled clip with the snapshot's clips in one swap. */
    void setArrangement (const ArrangementSnapshot& arrangement);

    void addAudioPattern (const Pattern* pattern, double startBar, int track);
    void addPianoPattern (const Pattern* pattern, double startBar, int track);
    void addAudioClip (const ArrangementSnapshot::AudioClip& clip);
    void addPianoClip (const ArrangementSnapshot::PianoClip& clip);
    void clearAudioPatterns();
    void clearPianoPatterns();
    int getNumAudioClips() const;
    int getNumPianoClips() const;

    //==============================================================================
    // Mixer (tracks 0..499; other indices are ignored)
    void setTrackSoloState (int track, bool solo);
    void setTrackMuteState (int track, bool mute);
    void setTrackVolume (int track, float volume);
    void setTrackPan (int track, float pan);
    bool getTrackSoloState (int track) const;
    bool getTrackMuteState (int track) const;
    float getTrackVolume (int track) const;
    float getTrackPan (int track) const;

    //==============================================================================
    // Collaborators (not owned; set on the message thread, null allowed)
    void setAutomationManager (lumivard::automation::AutomationManager* manager);
    void setTempoMap (lumivard::automation::TempoMap* map);
    void setTrackGroupManager (TrackGroupManager* manager);

    /** Audio thread (under the playback lock): applies the automation values at a tempo tick to
        the mixer; ids of plug-in parameters and others are left alone. */
    void applyAutomationAtTime (juce::int64 ticks);

    //==============================================================================
    // Effect stage
    /** The stage (the plug-in engine) that runs over the mixed output after the built-in chains (not
        owned; null allowed), outside the playback lock: it keeps the audio thread out of what the
        message thread changes itself. Set once, before the audio device opens; prepared and released
        with the engine. */
    void setPlaybackStage (PlaybackStage* stage) noexcept { pluginEngine.store (stage); }
    PlaybackStage* getPlaybackStage() const noexcept { return pluginEngine.load(); }

    /** Message thread: runs work while holding the playback lock, so that the audio thread plays
        silence instead of mixing what the work changes. The plug-in stage is not held by it (it
        keeps the audio thread out of its own changes). */
    void runWithPlaybackLock (const std::function<void()>& work);

    void setPluginChainForTrack (int track, PluginChain* chain);
    PluginChain* getPluginChainForTrack (int track) const;
    void clearPluginChains();

    //==============================================================================
    /** Replaces where the piano notes go (the first system MIDI output by default); the sink is
        called on the engine's MIDI sender thread. */
    void setMidiSink (MidiSenderThread::Sink sink);

    /** Waits until every MIDI message queued so far has reached the sink (tests). */
    void flushMidi() { midiSender.flush(); }

    /** Blocks played silent because the message thread held the playback lock. */
    int getNumBusyBlocks() const { return busyBlocks.load(); }

    bool hasMidiOutput() const { return midiOutput != nullptr; }

    /** Opens the first MIDI output when none is open yet (one may have been connected since);
        message thread. True when an output is open. */
    bool openMidiOutputIfNone();
    PianoAudioSource& getSynthSource() { return synthSource; }

    double getSampleRate() const { return sampleRate; }
    int getBlockSize() const { return blockSize; }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    struct Schedule
    {
        std::vector<std::shared_ptr<AudioPatternInfo>> audioClips;
        std::vector<std::shared_ptr<PianoPatternInfo>> pianoClips;
    };

    std::shared_ptr<AudioPatternInfo> makeAudioClip (const ArrangementSnapshot::AudioClip& clip) const;
    using EventsOfNotes = std::unordered_map<const ArrangementSnapshot::Notes*, std::shared_ptr<const PianoPatternInfo::Events>>;

    /** A scheduled piano clip; its events are made once per notes list and kept in eventsOfNotes,
        so that the clips of one pattern share them. */
    std::shared_ptr<PianoPatternInfo> makePianoClip (const ArrangementSnapshot::PianoClip& clip, EventsOfNotes& eventsOfNotes) const;
    static std::shared_ptr<const PianoPatternInfo::Events> makePianoEvents (const ArrangementSnapshot::Notes& notes);
    void swapSchedule (std::unique_ptr<Schedule>& next);
    std::unique_ptr<Schedule> copySchedule() const;

    double secondsPerBar() const { return 240.0 / tempo; }
    double wrapped (double bars) const;

    // Called with the playback lock held.
    void seekClipsTo (double bars, bool onlyInsideWindow);
    void resetPianoIndicesTo (double bars);
    void releaseAllNotes();
    void releaseNotesOfTrack (int slot);
    void sendEvent (const PianoPatternInfo::Event& event, int track);
    void renderSegment (const juce::AudioSourceChannelInfo& info, int offset, int numSamples);
    void dispatchPianoEvents (double nowBars);
    void releaseNotesOfSilencedTracks();
    bool shouldTrackPlay (int track) const;
    float trackGain (int track) const;
    float trackPan (int track) const;
    void runBuiltInChains (juce::AudioBuffer<float>& buffer);

    /** Audio thread: the block up to and with the built-in chains, under the playback lock (tried
        only); false when nothing was played (the lock busy, not prepared, a buffer too large). */
    bool renderUnderPlaybackLock (const juce::AudioSourceChannelInfo& info);

    static int noteSlot (int track) { return juce::isPositiveAndBelow (track, maxTracks) ? track : maxTracks; }

    //==============================================================================
    std::atomic<int> transportState { stopped };
    std::atomic<double> position { 0.0 };
    double loopEnd = defaultLoopEnd;
    double sampleRate = 44100.0;
    int blockSize = 512;
    double tempo = 120.0;
    std::atomic<double> lastReportedPosition { 0.0 };

    std::unique_ptr<Schedule> schedule;
    PianoAudioSource synthSource;
    std::unique_ptr<juce::MidiOutput> midiOutput;
    MidiSenderThread midiSender;

    juce::CriticalSection playbackLock;
    std::atomic<PlaybackStage*> pluginEngine { nullptr };
    juce::AudioBuffer<float> mixBuffer;
    juce::MidiBuffer effectMidi;
    juce::MidiBuffer stageMidi; // the plug-in stage's, outside the lock: sized once, never swapped
    std::array<PluginChain*, maxTracks> chains {};
    lumivard::automation::AutomationManager* automationManager = nullptr;
    lumivard::automation::TempoMap* tempoMap = nullptr;
    TrackGroupManager* trackGroupManager = nullptr;
    const TrackGroupSnapshot* blockGroups = nullptr; // the groups as read for the current block
    std::unique_ptr<lumivard::automation::AutomationValues> automationValues;
    std::atomic<bool> automationOverflowed { false };

    std::array<std::atomic<float>, maxTracks> volumes;
    std::array<std::atomic<float>, maxTracks> pans;
    std::array<std::atomic<bool>, maxTracks> mutes;
    std::array<std::atomic<bool>, maxTracks> solos;
    std::atomic<int> soloCount { 0 };

    // Audio-thread state (touched only under the playback lock).
    std::array<std::array<juce::uint8, 128>, maxTracks + 1> soundingNotes {};
    std::array<int, maxTracks + 1> soundingCount {};
    std::array<float, maxTracks> lastLeftGain {}, lastRightGain {};
    std::array<juce::uint32, maxTracks> lastRenderedBlock {};
    juce::uint32 blockCounter = 0;

    std::atomic<int> busyBlocks { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPlaybackManager)
};
