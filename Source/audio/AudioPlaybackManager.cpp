#include "AudioPlaybackManager.h"

#include "audio/effects/PluginChain.h"
#include "model/Pattern.h"
#include "model/TrackGroupManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationValues.h"
#include "model/automation/TempoMap.h"

#include <algorithm>
#include <cmath>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace
{
constexpr double minimumBpm = 20.0;
constexpr double maximumBpm = 400.0;
constexpr double defaultBpm = 120.0;
constexpr double noteTicksPerBar = 1920.0; // 480 per quarter note, four quarters
constexpr int minimumMixCapacity = 4096;
constexpr int timerIntervalMs = 50;
constexpr int seekAfterBlocks = 4;
constexpr int lockAttempts = 256;

inline void pauseProcessor() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
} // namespace

AudioPlaybackManager::AudioPlaybackManager()
    : schedule (std::make_unique<Schedule>()),
      automationValues (std::make_unique<lumivard::automation::AutomationValues>())
{
    for (int t = 0; t < maxTracks; ++t)
    {
        volumes[(size_t) t].store (1.0f);
        pans[(size_t) t].store (0.0f);
        mutes[(size_t) t].store (false);
        solos[(size_t) t].store (false);
    }

    blockCounter = 2;

    const auto devices = juce::MidiOutput::getAvailableDevices();

    if (devices.isEmpty())
    {
        juce::Logger::writeToLog ("No MIDI output devices available");
    }
    else if (auto output = juce::MidiOutput::openDevice (devices[0].identifier))
    {
        midiOutput = std::move (output);
        juce::Logger::writeToLog ("MIDI Output initialized: " + midiOutput->getName());
    }

    auto* output = midiOutput.get();
    midiSender.setSink ([output] (const juce::MidiMessage& message) {
        if (output != nullptr)
            output->sendMessageNow (message);
    });
}

AudioPlaybackManager::~AudioPlaybackManager()
{
    stopTimer();

    {
        const juce::ScopedLock sl (playbackLock);
        transportState.store (stopped);
        releaseAllNotes();
        releaseResources();
    }

    midiSender.flush();
    midiSender.setSink ({});
}

//==============================================================================
void AudioPlaybackManager::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    const auto capacity = juce::jmax (minimumMixCapacity, samplesPerBlockExpected);
    juce::AudioBuffer<float> newMix;
    const auto resize = mixBuffer.getNumSamples() != capacity || mixBuffer.getNumChannels() != 2;

    if (resize)
    {
        newMix.setSize (2, capacity);
        newMix.clear();
    }

    juce::MidiBuffer newMidi;
    newMidi.ensureSize (1024);

    const juce::ScopedLock sl (playbackLock);
    blockSize = samplesPerBlockExpected;
    sampleRate = newSampleRate;

    if (resize)
        std::swap (mixBuffer, newMix);

    std::swap (effectMidi, newMidi);
    synthSource.prepareToPlay (samplesPerBlockExpected, newSampleRate);

    for (auto& clip : schedule->audioClips)
        clip->player->prepareToPlay (samplesPerBlockExpected, newSampleRate);

    for (auto* chain : chains)
        if (chain != nullptr && sampleRate > 0.0 && blockSize > 0)
            chain->initialize (sampleRate, blockSize);

    if (auto* engine = pluginEngine.load())
        engine->prepareToPlay (newSampleRate, samplesPerBlockExpected);
}

void AudioPlaybackManager::releaseResources()
{
    const juce::ScopedLock sl (playbackLock);
    synthSource.releaseResources();

    for (auto& clip : schedule->audioClips)
        clip->player->releaseResources();

    if (auto* engine = pluginEngine.load())
        engine->releaseResources();
}

//==============================================================================
double AudioPlaybackManager::wrapped (double bars) const
{
    if (! std::isfinite (bars) || bars < 0.0)
        return 0.0;

    return bars >= loopEnd ? std::fmod (bars, loopEnd) : bars;
}

void AudioPlaybackManager::startPlayback (double bars)
{
    {
        const juce::ScopedLock sl (playbackLock);
        const auto now = wrapped (bars);
        position.store (now);
        seekClipsTo (now, true);
        resetPianoIndicesTo (now);
        transportState.store (playing);
    }

    startTimer (timerIntervalMs);
}

void AudioPlaybackManager::stopPlayback()
{
    {
        const juce::ScopedLock sl (playbackLock);
        transportState.store (stopped);
        position.store (0.0);
        releaseAllNotes();

        for (auto& clip : schedule->audioClips)
            clip->player->setNextReadPosition (0);
    }

    stopTimer();
}

void AudioPlaybackManager::pausePlayback()
{
    {
        const juce::ScopedLock sl (playbackLock);
        transportState.store (paused);
        releaseAllNotes();
    }

    stopTimer();
}

void AudioPlaybackManager::setPlaybackTime (double bars)
{
    const juce::ScopedLock sl (playbackLock);
    const auto now = wrapped (bars);
    position.store (now);
    releaseAllNotes();
    seekClipsTo (now, false);
    resetPianoIndicesTo (now);
}

void AudioPlaybackManager::updatePlaybackTime (double bars)
{
    if (std::isfinite (bars))
        position.store (bars);
}

void AudioPlaybackManager::seekClipsTo (double bars, bool onlyInsideWindow)
{
    const auto now = bars * secondsPerBar();

    for (auto& clip : schedule->audioClips)
    {
        const auto offset = now - clip->startSec;
        const auto inside = onlyInsideWindow ? (offset >= 0.0 && now < clip->endSec) : offset >= 0.0;
        clip->player->setNextReadPosition (inside ? (juce::int64) (offset * sampleRate) : 0);
    }
}

void AudioPlaybackManager::resetPianoIndicesTo (double bars)
{
    for (auto& clip : schedule->pianoClips)
    {
        clip->nextEvent = 0;
        const auto offset = bars - clip->startBar;

        if (offset >= 0.0)
        {
            const auto first = std::lower_bound (clip->events.begin(), clip->events.end(), offset,
                                                 [] (const PianoPatternInfo::Event& e, double bar) { return e.bar < bar; });
            clip->nextEvent = (size_t) std::distance (clip->events.begin(), first);
        }
    }
}

void AudioPlaybackManager::setBpm (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0 || bpm < minimumBpm)
        bpm = defaultBpm;
    else if (bpm > maximumBpm)
        bpm = maximumBpm;

    const juce::ScopedLock sl (playbackLock);

    if (std::abs (bpm - tempo) < 0.001)
        return;

    try
    {
        tempo = bpm;
        const auto now = position.load() * secondsPerBar();
        const auto isPlayingNow = transportState.load() == playing;

        for (auto& clip : schedule->audioClips)
        {
            clip->startSec = clip->startBar * secondsPerBar();
            clip->endSec = clip->startSec + (clip->audioLength > 0.0 ? clip->audioLength : 4.0);

            if (! isPlayingNow)
                continue;

            if (clip->startSec <= now && now < clip->endSec)
            {
                auto target = (juce::int64) ((now - clip->startSec) * sampleRate);
                const auto total = clip->player->getTotalLength();

                if (total >= 1)
                    target = juce::jlimit ((juce::int64) 0, total - 1, target);

                clip->player->setNextReadPosition (target);
            }
            else
            {
                clip->player->setNextReadPosition (0);
            }
        }
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("ERROR: setBpm failed: " + juce::String (e.what()));
    }
    catch (...)
    {
        juce::Logger::writeToLog ("ERROR: setBpm failed with unknown exception");
    }
}

double AudioPlaybackManager::getBpm() const
{
    const juce::ScopedLock sl (playbackLock);
    return tempo;
}

//==============================================================================
std::shared_ptr<AudioPlaybackManager::AudioPatternInfo> AudioPlaybackManager::makeAudioClip (const ArrangementSnapshot::AudioClip& clip) const
{
    if (clip.audio == nullptr || clip.audio->getNumSamples() < 1 || clip.audio->getNumChannels() < 1)
        return nullptr;

    auto rate = clip.sampleRate;

    if (! (rate > 0.0))
    {
        juce::Logger::writeToLog ("WARNING: Pattern has no sample rate, defaulting to 44100Hz");
        rate = 44100.0;
    }

    auto info = std::make_shared<AudioPatternInfo>();
    info->patternName = clip.patternName;
    info->startBar = clip.startBar;
    info->track = clip.track;
    info->audioLength = clip.audioLength > 0.0 ? clip.audioLength : clip.audio->getNumSamples() / rate;
    info->player = std::make_unique<SmoothAudioSource> (clip.audio, rate);

    const juce::ScopedLock sl (playbackLock);
    info->startSec = clip.startBar * secondsPerBar();
    info->endSec = info->startSec + info->audioLength;

    if (sampleRate > 0.0 && blockSize > 0)
        info->player->prepareToPlay (blockSize, sampleRate);

    return info;
}

std::shared_ptr<AudioPlaybackManager::PianoPatternInfo> AudioPlaybackManager::makePianoClip (const ArrangementSnapshot::PianoClip& clip) const
{
    if (clip.notes.empty())
        return nullptr;

    auto info = std::make_shared<PianoPatternInfo>();
    info->patternName = clip.patternName;
    info->startBar = clip.startBar;
    info->track = clip.track;
    info->events.reserve (clip.notes.size() * 2);

    struct Keyed
    {
        PianoPatternInfo::Event event;
        int order; // at equal times: note-offs, then note-ons, then the ends of zero-length notes
    };

    std::vector<Keyed> keyed;
    keyed.reserve (clip.notes.size() * 2);

    for (auto& n : clip.notes)
    {
        const auto velocity = (float) juce::jmin (2.0 * n.velocity / 127.0, 1.0);
        const auto on = juce::MidiMessage::noteOn (1, n.note & 0x7f, velocity);
        const auto off = juce::MidiMessage::noteOff (1, n.note & 0x7f);
        Keyed onEvent { { (double) n.startTime / noteTicksPerBar, {}, true }, 1 };
        Keyed offEvent { { (double) n.getEnd() / noteTicksPerBar, {}, false }, n.noteLength == 0 ? 2 : 0 };
        std::copy (on.getRawData(), on.getRawData() + 3, onEvent.event.bytes);
        std::copy (off.getRawData(), off.getRawData() + 3, offEvent.event.bytes);
        keyed.push_back (onEvent);
        keyed.push_back (offEvent);
    }

    std::stable_sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) {
        return a.event.bar < b.event.bar || (a.event.bar == b.event.bar && a.order < b.order);
    });

    for (auto& k : keyed)
        info->events.push_back (k.event);

    info->lengthBars = info->events.back().bar;
    return info;
}

std::unique_ptr<AudioPlaybackManager::Schedule> AudioPlaybackManager::copySchedule() const
{
    // Only the message thread changes the schedule's lists, so reading them here needs no lock.
    return std::make_unique<Schedule> (*schedule);
}

void AudioPlaybackManager::swapSchedule (std::unique_ptr<Schedule>& next)
{
    const juce::ScopedLock sl (playbackLock);
    std::swap (schedule, next);
    // `next` now holds the old schedule; the caller frees it after the lock is released.
}

void AudioPlaybackManager::setArrangement (const ArrangementSnapshot& arrangement)
{
    auto next = std::make_unique<Schedule>();

    for (auto& clip : arrangement.getAudioClips())
        if (auto info = makeAudioClip (clip))
            next->audioClips.push_back (std::move (info));

    for (auto& clip : arrangement.getPianoClips())
        if (auto info = makePianoClip (clip))
            next->pianoClips.push_back (std::move (info));

    {
        const juce::ScopedLock sl (playbackLock);
        releaseAllNotes();
        synthSource.clearQueue();
        std::swap (schedule, next);
    }
}

void AudioPlaybackManager::addAudioPattern (const Pattern* pattern, double startBar, int track)
{
    if (pattern == nullptr || ! pattern->isAudioPattern)
        return;

    ArrangementSnapshot::Builder builder;
    builder.addAudioClip (pattern, startBar, track);
    auto snapshot = builder.build();

    for (auto& clip : snapshot->getAudioClips())
        addAudioClip (clip);
}

void AudioPlaybackManager::addPianoPattern (const Pattern* pattern, double startBar, int track)
{
    ArrangementSnapshot::Builder builder;
    builder.addPianoClip (pattern, startBar, track);
    auto snapshot = builder.build();

    for (auto& clip : snapshot->getPianoClips())
        addPianoClip (clip);
}

void AudioPlaybackManager::addAudioClip (const ArrangementSnapshot::AudioClip& clip)
{
    if (auto info = makeAudioClip (clip))
    {
        auto next = copySchedule();
        next->audioClips.push_back (std::move (info));
        swapSchedule (next);
    }
}

void AudioPlaybackManager::addPianoClip (const ArrangementSnapshot::PianoClip& clip)
{
    if (auto info = makePianoClip (clip))
    {
        auto next = copySchedule();
        next->pianoClips.push_back (std::move (info));
        swapSchedule (next);
    }
}

void AudioPlaybackManager::clearAudioPatterns()
{
    auto next = copySchedule();
    next->audioClips.clear();
    swapSchedule (next);
}

void AudioPlaybackManager::clearPianoPatterns()
{
    auto next = copySchedule();
    next->pianoClips.clear();

    {
        const juce::ScopedLock sl (playbackLock);
        releaseAllNotes();
        synthSource.clearQueue();
        std::swap (schedule, next);
    }
}

int AudioPlaybackManager::getNumAudioClips() const
{
    return (int) schedule->audioClips.size();
}

int AudioPlaybackManager::getNumPianoClips() const
{
    return (int) schedule->pianoClips.size();
}

//==============================================================================
void AudioPlaybackManager::setTrackSoloState (int track, bool solo)
{
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return;

    if (solos[(size_t) track].exchange (solo) != solo)
        soloCount.fetch_add (solo ? 1 : -1);
}

void AudioPlaybackManager::setTrackMuteState (int track, bool mute)
{
    if (juce::isPositiveAndBelow (track, maxTracks))
        mutes[(size_t) track].store (mute);
}

void AudioPlaybackManager::setTrackVolume (int track, float volume)
{
    if (juce::isPositiveAndBelow (track, maxTracks) && std::isfinite (volume))
        volumes[(size_t) track].store (juce::jlimit (0.0f, 1.0f, volume));
}

void AudioPlaybackManager::setTrackPan (int track, float pan)
{
    if (juce::isPositiveAndBelow (track, maxTracks) && std::isfinite (pan))
        pans[(size_t) track].store (juce::jlimit (-1.0f, 1.0f, pan));
}

bool AudioPlaybackManager::getTrackSoloState (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) && solos[(size_t) track].load();
}

bool AudioPlaybackManager::getTrackMuteState (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) && mutes[(size_t) track].load();
}

float AudioPlaybackManager::getTrackVolume (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) ? volumes[(size_t) track].load() : 1.0f;
}

float AudioPlaybackManager::getTrackPan (int track) const
{
    return juce::isPositiveAndBelow (track, maxTracks) ? pans[(size_t) track].load() : 0.0f;
}

bool AudioPlaybackManager::shouldTrackPlay (int track) const
{
    // Groups first: a muted group silences its tracks; while any group is soloed, tracks of the
    // other groups fall silent (tracks in no group are not affected by group solo).
    if (blockGroups != nullptr)
    {
        const auto group = blockGroups->getGroupForTrack (track);

        if (group != -1)
        {
            if (blockGroups->isGroupMuted (group))
                return false;

            if (blockGroups->isAnyGroupSoloed() && ! blockGroups->isGroupSoloed (group))
                return false;
        }
    }

    if (! juce::isPositiveAndBelow (track, maxTracks))
        return soloCount.load() == 0;

    if (mutes[(size_t) track].load())
        return false;

    if (soloCount.load() > 0)
        return solos[(size_t) track].load();

    return true;
}

float AudioPlaybackManager::trackGain (int track) const
{
    auto gain = getTrackVolume (track);

    if (blockGroups != nullptr)
        if (const auto group = blockGroups->getGroupForTrack (track); group != -1)
            gain *= blockGroups->getGroupVolume (group);

    return gain;
}

float AudioPlaybackManager::trackPan (int track) const
{
    auto pan = getTrackPan (track);

    if (blockGroups != nullptr)
        if (const auto group = blockGroups->getGroupForTrack (track); group != -1)
            pan = juce::jlimit (-1.0f, 1.0f, pan + blockGroups->getGroupPan (group));

    return pan;
}

//==============================================================================
void AudioPlaybackManager::setAutomationManager (lumivard::automation::AutomationManager* manager)
{
    const juce::ScopedLock sl (playbackLock);
    automationManager = manager;
}

void AudioPlaybackManager::setTempoMap (lumivard::automation::TempoMap* map)
{
    const juce::ScopedLock sl (playbackLock);
    tempoMap = map;
}

void AudioPlaybackManager::setTrackGroupManager (TrackGroupManager* manager)
{
    const juce::ScopedLock sl (playbackLock);
    trackGroupManager = manager;
}

void AudioPlaybackManager::applyAutomationAtTime (juce::int64 ticks)
{
    using Kind = lumivard::automation::AutomationTarget::Kind;

    if (automationManager == nullptr)
        return;

    // The manager fills preallocated values from its published snapshot: no lock, no allocation.
    if (! automationManager->evaluateAllAt (ticks, *automationValues))
        automationOverflowed.store (true);

    for (const auto& v : *automationValues)
    {
        switch (v.target.kind)
        {
            case Kind::trackVolume: setTrackVolume (v.target.trackIndex, v.value); break;
            case Kind::trackPan: setTrackPan (v.target.trackIndex, 2.0f * v.value - 1.0f); break;
            case Kind::trackMute: setTrackMuteState (v.target.trackIndex, v.value >= 0.5f); break;
            case Kind::trackSolo: setTrackSoloState (v.target.trackIndex, v.value >= 0.5f); break;
            case Kind::pluginParameter:
            case Kind::other:
            default: break;
        }
    }
}

//==============================================================================
void AudioPlaybackManager::setPluginChainForTrack (int track, PluginChain* chain)
{
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return;

    const juce::ScopedLock sl (playbackLock);
    chains[(size_t) track] = chain;

    if (chain != nullptr && sampleRate > 0.0 && blockSize > 0
        && ! (chain->isInitialized() && chain->getSampleRate() == sampleRate && chain->getBlockSize() == blockSize))
        chain->initialize (sampleRate, blockSize);
}

PluginChain* AudioPlaybackManager::getPluginChainForTrack (int track) const
{
    if (! juce::isPositiveAndBelow (track, maxTracks))
        return nullptr;

    const juce::ScopedLock sl (playbackLock);
    return chains[(size_t) track];
}

void AudioPlaybackManager::clearPluginChains()
{
    const juce::ScopedLock sl (playbackLock);
    chains.fill (nullptr);
}

void AudioPlaybackManager::runWithPlaybackLock (const std::function<void()>& work)
{
    const juce::ScopedLock sl (playbackLock);
    work();
}

void AudioPlaybackManager::runEffects (juce::AudioBuffer<float>& buffer)
{
    effectMidi.clear();

    // The built-in chains run whether or not a plug-in engine is attached: otherwise the effects a
    // user puts on a track would be edited and saved but never heard.
    for (auto* chain : chains)
        if (chain != nullptr)
            chain->processAudio (buffer, effectMidi);

    if (auto* engine = pluginEngine.load())
    {
        effectMidi.clear();
        engine->processBlock (buffer, effectMidi);
    }
}

//==============================================================================
void AudioPlaybackManager::setMidiSink (MidiSenderThread::Sink sink)
{
    midiSender.setSink (std::move (sink));
}

void AudioPlaybackManager::sendEvent (const PianoPatternInfo::Event& event, int track)
{
    const juce::MidiMessage message (event.bytes, 3);
    const auto slot = noteSlot (track);
    const auto note = (size_t) (event.bytes[1] & 0x7f);
    auto& count = soundingNotes[(size_t) slot][note];

    if (message.isNoteOn())
    {
        if (count < 255)
        {
            ++count;
            ++soundingCount[(size_t) slot];
        }
    }
    else if (count > 0)
    {
        --count;
        --soundingCount[(size_t) slot];
    }

    midiSender.push (message);
    synthSource.queueEvent (message);
}

void AudioPlaybackManager::releaseNotesOfTrack (int slot)
{
    auto& notes = soundingNotes[(size_t) slot];

    for (int note = 0; note < 128 && soundingCount[(size_t) slot] > 0; ++note)
    {
        while (notes[(size_t) note] > 0)
        {
            const auto off = juce::MidiMessage::noteOff (1, note);
            midiSender.push (off);
            synthSource.queueEvent (off);
            --notes[(size_t) note];
            --soundingCount[(size_t) slot];
        }
    }
}

void AudioPlaybackManager::releaseAllNotes()
{
    for (int slot = 0; slot <= maxTracks; ++slot)
        if (soundingCount[(size_t) slot] > 0)
            releaseNotesOfTrack (slot);
}

void AudioPlaybackManager::releaseNotesOfSilencedTracks()
{
    for (int slot = 0; slot <= maxTracks; ++slot)
        if (soundingCount[(size_t) slot] > 0 && ! shouldTrackPlay (slot == maxTracks ? -1 : slot))
            releaseNotesOfTrack (slot);
}

void AudioPlaybackManager::dispatchPianoEvents (double nowBars)
{
    const auto lookAheadBars = lookAheadSeconds / secondsPerBar();

    for (auto& clip : schedule->pianoClips)
    {
        const auto offset = nowBars - clip->startBar;
        auto& events = clip->events;

        if (offset < 0.0 || offset >= clip->lengthBars)
        {
            // Leaving the clip: its remaining note-offs still go out, so no note is left hanging.
            if (clip->nextEvent > 0)
                for (auto i = clip->nextEvent; i < events.size(); ++i)
                    if (! events[i].isNoteOn)
                        sendEvent (events[i], clip->track);

            clip->nextEvent = 0;
            continue;
        }

        // A silenced track skips its events, so unmuting does not replay them all at once.
        const auto audible = shouldTrackPlay (clip->track);

        while (clip->nextEvent < events.size() && events[clip->nextEvent].bar <= offset + lookAheadBars)
        {
            if (audible)
                sendEvent (events[clip->nextEvent], clip->track);

            ++clip->nextEvent;
        }
    }
}

//==============================================================================
void AudioPlaybackManager::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;
    info.clearActiveBufferRegion();

    if (transportState.load() != playing || info.buffer == nullptr || info.numSamples <= 0)
        return;

    // The message thread holds the lock only to swap prepared objects in, for microseconds: a few
    // tries ride over such a swap. The audio thread never blocks; still busy, the block is silent.
    auto locked = playbackLock.tryEnter();

    for (int attempt = 0; ! locked && attempt < lockAttempts; ++attempt)
    {
        pauseProcessor();
        locked = playbackLock.tryEnter();
    }

    if (! locked)
    {
        busyBlocks.fetch_add (1);
        return;
    }

    struct ExitAtEnd
    {
        const juce::CriticalSection& lock;
        ~ExitAtEnd() { lock.exit(); }
    } exitAtEnd { playbackLock };

    if (! (sampleRate > 0.0))
        return;

    ++blockCounter;

    // The groups as published for this block: read wait-free, released when the block ends.
    std::optional<RealtimeSnapshot<TrackGroupSnapshot>::Reader> groups;

    if (trackGroupManager != nullptr)
        groups.emplace (trackGroupManager->getSnapshot());

    blockGroups = groups.has_value() ? groups->get() : nullptr;

    struct ForgetGroups
    {
        const TrackGroupSnapshot*& groups;
        ~ForgetGroups() { groups = nullptr; }
    } forgetGroups { blockGroups };

    if (automationManager != nullptr)
    {
        const auto now = position.load() * secondsPerBar();
        const auto ticks = tempoMap != nullptr ? tempoMap->secondsToTicks (now) : (juce::int64) (tempo / 60.0 * 960.0 * now);
        applyAutomationAtTime (ticks);
    }

    releaseNotesOfSilencedTracks();

    if (! schedule->audioClips.empty()
        && (info.buffer->getNumChannels() > mixBuffer.getNumChannels() || info.numSamples > mixBuffer.getNumSamples()))
        return;

    const auto barsPerSample = 1.0 / (sampleRate * secondsPerBar());
    int done = 0;

    while (done < info.numSamples)
    {
        auto now = position.load();

        if (now >= loopEnd)
        {
            now = std::fmod (now, loopEnd);
            position.store (now);
            releaseAllNotes();
            seekClipsTo (now, false);
            // The wrap lands less than a sample past the loop start: events there still belong to this pass.
            resetPianoIndicesTo (juce::jmax (0.0, now - barsPerSample));
        }

        const auto toLoopEnd = (int) juce::jlimit (1.0, (double) info.numSamples, std::ceil ((loopEnd - now) / barsPerSample - 1.0e-9));
        const auto segment = juce::jmin (info.numSamples - done, toLoopEnd);

        dispatchPianoEvents (now);
        renderSegment (info, done, segment);

        position.store (now + segment * barsPerSample);
        done += segment;
    }

    runEffects (*info.buffer);
}

void AudioPlaybackManager::renderSegment (const juce::AudioSourceChannelInfo& info, int offset, int numSamples)
{
    auto& out = *info.buffer;
    const auto outChannels = out.getNumChannels();
    const auto segmentStart = position.load() * secondsPerBar();
    const auto segmentEnd = segmentStart + numSamples / sampleRate;

    for (auto& clip : schedule->audioClips)
    {
        if (clip->endSec <= segmentStart || clip->startSec >= segmentEnd || ! shouldTrackPlay (clip->track))
            continue;

        auto& player = *clip->player;
        // A clip that begins inside the segment starts at its exact sample.
        const auto startOffset = clip->startSec > segmentStart
                                     ? juce::jlimit (0, numSamples, (int) std::ceil ((clip->startSec - segmentStart) * sampleRate - 1.0e-6))
                                     : 0;

        if (startOffset >= numSamples)
            continue;

        if (startOffset == 0 && player.getNextReadPosition() == 0)
        {
            const auto behind = (juce::int64) ((segmentStart - clip->startSec) * sampleRate);

            if (behind > (juce::int64) seekAfterBlocks * numSamples)
                player.setNextReadPosition (behind);
        }

        const auto length = numSamples - startOffset;
        mixBuffer.clear (0, numSamples);
        player.getNextAudioBlock ({ &mixBuffer, startOffset, length });

        const auto gain = trackGain (clip->track);
        const auto pan = outChannels >= 2 ? trackPan (clip->track) : 0.0f;
        const auto left = gain * (pan < 0.0f ? 1.0f : 1.0f - pan);
        const auto right = gain * (pan > 0.0f ? 1.0f : 1.0f + pan);

        // Gains ramp from the track's previous block so that volume moves never click.
        auto fromLeft = left, fromRight = right;

        if (juce::isPositiveAndBelow (clip->track, maxTracks))
        {
            const auto t = (size_t) clip->track;

            if (lastRenderedBlock[t] == blockCounter || lastRenderedBlock[t] + 1 == blockCounter)
            {
                fromLeft = lastLeftGain[t];
                fromRight = lastRightGain[t];
            }

            lastLeftGain[t] = left;
            lastRightGain[t] = right;
            lastRenderedBlock[t] = blockCounter;
        }

        for (int ch = 0; ch < outChannels; ++ch)
        {
            const auto mixChannel = juce::jmin (ch, mixBuffer.getNumChannels() - 1);
            const auto from = outChannels >= 2 ? (ch == 0 ? fromLeft : (ch == 1 ? fromRight : gain)) : gain;
            const auto to = outChannels >= 2 ? (ch == 0 ? left : (ch == 1 ? right : gain)) : gain;
            out.addFromWithRamp (ch, info.startSample + offset + startOffset, mixBuffer.getReadPointer (mixChannel, startOffset), length, from, to);
        }
    }
}

//==============================================================================
void AudioPlaybackManager::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const juce::ScopedLock sl (playbackLock);
}

void AudioPlaybackManager::timerCallback()
{
    if (transportState.load() == playing)
        lastReportedPosition.store (position.load());

    // More automated parameters than the values hold: a larger store, made here and swapped in.
    if (automationOverflowed.exchange (false))
    {
        auto larger = std::make_unique<lumivard::automation::AutomationValues> (automationValues->capacity() * 2);
        const juce::ScopedLock sl (playbackLock);
        std::swap (automationValues, larger);
    }
}
