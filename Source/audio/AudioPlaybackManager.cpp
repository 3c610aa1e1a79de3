/*
 * Moves a playhead measured in bars through a looping arrangement and adds the audio clips under
 * it to the device's buffer. Transport calls change the position, the players' read positions and
 * the piano event indices together under playbackLock, so a block sees either the old set or the
 * new one. A block that gets the lock applies automation first, then dispatches piano events and
 * mixes clips segment by segment, cut at the loop end. Clip times in seconds are derived from bars
 * and tempo, so they must be recomputed when the tempo changes. Until prepareToPlay has sized the
 * mix buffer, blocks with audio clips scheduled stay silent.
 */
#include "AudioPlaybackManager.h"

#include "PlaybackTempo.h"

#include "audio/effects/PluginChain.h"
#include "model/TrackGroupManager.h"
#include "model/automation/AutomationValues.h"
#include "model/automation/TempoMap.h"

#include <cmath>
#include <optional>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

// The engine's construction, device calls, transport and the audio callback. The schedule, the
// mixer with its automation and effect stage, and the MIDI scheduling are in
// AudioPlaybackManagerSchedule.cpp, AudioPlaybackManagerMixer.cpp and AudioPlaybackManagerMidi.cpp.

namespace
{
// A floor in samples for the mix buffer, so that a callback larger than the announced block still
// fits without allocating on the audio thread.
constexpr int minimumMixCapacity = 4096;
constexpr int timerIntervalMs = 50;
// How many segment lengths a player still at sample 0 may lag behind the playhead before
// renderSegment seeks it.
constexpr int seekAfterBlocks = 4;
constexpr int lockAttempts = 256;
constexpr size_t stageMidiBytes = 1024;

// Spin-wait hint for the lock retries; on other processors it does nothing and the retries simply
// run back to back.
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
    // The arrays of atomics have no initialisers in the class, so each track gets its neutral
    // mixer state here: unity gain, centred, neither muted nor soloed.
    for (int t = 0; t < maxTracks; ++t)
    {
        volumes[(size_t) t].store (1.0f);
        pans[(size_t) t].store (0.0f);
        mutes[(size_t) t].store (false);
        solos[(size_t) t].store (false);
    }

    // lastRenderedBlock starts at 0 for every track. The first block counts as 3, so 0 is not
    // mistaken for the block just before it, and a track's first clip starts at its own gain
    // instead of ramping up from 0.
    blockCounter = 2;
    stageMidi.ensureSize (stageMidiBytes);

    if (! openMidiOutputIfNone())
        juce::Logger::writeToLog ("No MIDI output devices available");
}

bool AudioPlaybackManager::openMidiOutputIfNone()
{
    if (midiOutput != nullptr)
        return true;

    const auto devices = juce::MidiOutput::getAvailableDevices();

    if (devices.isEmpty())
        return false;

    auto output = juce::MidiOutput::openDevice (devices[0].identifier);

    if (output == nullptr)
        return false;

    // The member must own the device for as long as the sink is installed, because the sink
    // captures only the bare pointer.
    midiOutput = std::move (output);
    juce::Logger::writeToLog ("MIDI Output initialized: " + midiOutput->getName());

    // The sender thread reaches the device only through its sink, which it calls under its lock.
    midiSender.setSink ([device = midiOutput.get()] (const juce::MidiMessage& message) { device->sendMessageNow (message); });
    return true;
}

AudioPlaybackManager::~AudioPlaybackManager()
{
    stopTimer();

    {
        // The lock is re-entrant, so releaseResources() can take it again inside this scope.
        const juce::ScopedLock sl (playbackLock);
        transportState.store (stopped);
        releaseAllNotes();
        releaseResources();
    }

    // Flushing first lets the note-offs queued by releaseAllNotes() reach the device; only then is
    // the sink, with its pointer to that device, dropped.
    midiSender.flush();
    midiSender.setSink ({});
}

//==============================================================================
void AudioPlaybackManager::prepareToPlay (int samplesPerBlockExpected, double newSampleRate)
{
    // An announced block of 512 gives 4096 samples of capacity, one of 8192 gives 8192.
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

    // Allocation is finished before the lock is taken. The old buffers end up in newMix and
    // newMidi, which were declared before the lock object and are therefore freed after it is
    // released.
    const juce::ScopedLock sl (playbackLock);
    blockSize = samplesPerBlockExpected;
    sampleRate = newSampleRate;

    if (resize)
        std::swap (mixBuffer, newMix);

    std::swap (effectMidi, newMidi);
    synthSource.prepareToPlay (samplesPerBlockExpected, newSampleRate);

    for (auto& clip : schedule->audioClips)
        clip->player->prepareToPlay (samplesPerBlockExpected, newSampleRate);

    // Runs after sampleRate and blockSize are updated, since the chains are initialised from those
    // members.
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
    // NaN, infinite and negative positions become the loop start. With a loop end of 100, bar 250
    // becomes 50 and bar 100 becomes 0.
    if (! std::isfinite (bars) || bars < 0.0)
        return 0.0;

    return bars >= loopEnd ? std::fmod (bars, loopEnd) : bars;
}

void AudioPlaybackManager::startPlayback (double bars)
{
    {
        // Position, players and piano indices are set before the state becomes playing, all under
        // one lock, so the first block starts from a consistent place.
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
        // Stop rewinds the position and the players; pausePlayback() leaves both where they are
        // and only ends the sounding notes.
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
    // Seeks without changing the transport state. Notes are ended before the indices move, because
    // the note-offs of notes already sounding may lie on the other side of the jump.
    const juce::ScopedLock sl (playbackLock);
    const auto now = wrapped (bars);
    position.store (now);
    releaseAllNotes();
    seekClipsTo (now, false);
    resetPianoIndicesTo (now);
}

void AudioPlaybackManager::updatePlaybackTime (double bars)
{
    // Stores the position alone: no lock, no wrap, and players and piano indices stay put. A value
    // at or past the loop end is wrapped by the next rendered block.
    if (std::isfinite (bars))
        position.store (bars);
}

void AudioPlaybackManager::seekClipsTo (double bars, bool onlyInsideWindow)
{
    const auto now = bars * secondsPerBar();

    for (auto& clip : schedule->audioClips)
    {
        // Seconds since the clip's start. At 120 BPM a bar lasts 2 s, so bar 3 is 6 s; a clip
        // starting at 4 s gives an offset of 2 s, read position 88200 at 44100 Hz.
        const auto offset = now - clip->startSec;
        // Clips still to come are rewound to 0. A clip already over is rewound too when
        // onlyInsideWindow is set, otherwise its position is set beyond its window.
        const auto inside = onlyInsideWindow ? (offset >= 0.0 && now < clip->endSec) : offset >= 0.0;
        clip->player->setNextReadPosition (inside ? (juce::int64) (offset * sampleRate) : 0);
    }
}

void AudioPlaybackManager::setBpm (double bpm)
{
    bpm = PlaybackTempo::bounded (bpm);

    const juce::ScopedLock sl (playbackLock);

    // Changes under 0.001 BPM are ignored, which spares the players a needless seek.
    if (std::abs (bpm - tempo) < 0.001)
        return;

    try
    {
        // Must be assigned first, since secondsPerBar() reads it. The position in bars stays, so
        // its time in seconds moves: bar 4 is at 8 s at 120 BPM and at 16 s at 60.
        tempo = bpm;
        const auto now = position.load() * secondsPerBar();
        const auto isPlayingNow = transportState.load() == playing;

        for (auto& clip : schedule->audioClips)
        {
            // The start follows the tempo while the audio's own length in seconds does not. A clip
            // without a known length gets a window of 4 seconds.
            clip->startSec = clip->startBar * secondsPerBar();
            clip->endSec = clip->startSec + (clip->audioLength > 0.0 ? clip->audioLength : 4.0);

            // Players may keep their old position when not playing, because startPlayback() seeks
            // them all again.
            if (! isPlayingNow)
                continue;

            if (clip->startSec <= now && now < clip->endSec)
            {
                auto target = (juce::int64) ((now - clip->startSec) * sampleRate);
                const auto total = clip->player->getTotalLength();

                // Keeps the target on an existing sample, at most total - 1; a player reporting no
                // length is left unclamped.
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
    // tempo is a plain double, so reading it needs the lock that setBpm() writes it under.
    const juce::ScopedLock sl (playbackLock);
    return tempo;
}

//==============================================================================
void AudioPlaybackManager::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    juce::ScopedNoDenormals noDenormals;
    // Cleared before any early return, so every block that is not rendered comes out silent.
    info.clearActiveBufferRegion();

    if (transportState.load() != playing || info.buffer == nullptr || info.numSamples <= 0)
        return;

    // A block that was not rendered skips the plug-in stage as well.
    if (! renderUnderPlaybackLock (info))
        return;

    // The plug-in stage runs after the lock is released: a plug-in slow over its block costs a
    // dropout, and a message-thread call that takes the lock never waits for it.
    if (auto* stage = pluginEngine.load())
    {
        stageMidi.clear();
        stage->processBlock (*info.buffer, stageMidi);
    }
}

bool AudioPlaybackManager::renderUnderPlaybackLock (const juce::AudioSourceChannelInfo& info)
{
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
        return false;
    }

    // Releases the lock on every return path below. Being declared first it is destroyed last,
    // after the group pointer and its reader are gone.
    struct ExitAtEnd
    {
        const juce::CriticalSection& lock;
        ~ExitAtEnd() { lock.exit(); }
    } exitAtEnd { playbackLock };

    // Written as a negation so that NaN is refused too; the divisions below need a positive rate.
    if (! (sampleRate > 0.0))
        return false;

    // Counts blocks, not segments, and stands still while blocks are silent for a busy lock, so
    // gain ramps carry on across such a gap.
    ++blockCounter;

    // The groups as published for this block: read wait-free, released when the block ends.
    std::optional<RealtimeSnapshot<TrackGroupSnapshot>::Reader> groups;

    if (trackGroupManager != nullptr)
        groups.emplace (trackGroupManager->getSnapshot());

    blockGroups = groups.has_value() ? groups->get() : nullptr;

    // Destroyed before the reader, so blockGroups is cleared while the snapshot it points to is
    // still held.
    struct ForgetGroups
    {
        const TrackGroupSnapshot*& groups;
        ~ForgetGroups() { groups = nullptr; }
    } forgetGroups { blockGroups };

    // Applied once per block, before any gain is read. Without a tempo map the ticks come from the
    // fixed tempo at 960 per beat: 1.5 s at 120 BPM is 3 beats, or 2880 ticks.
    if (automationManager != nullptr)
    {
        const auto now = position.load() * secondsPerBar();
        const auto ticks = tempoMap != nullptr ? tempoMap->secondsToTicks (now) : (juce::int64) (tempo / 60.0 * 960.0 * now);
        applyAutomationAtTime (ticks);
    }

    // Follows the automation, so that a track silenced by it in this block is covered as well.
    releaseNotesOfSilencedTracks();

    // The mix buffer is not grown on the audio thread; the block stays silent and the position
    // does not move. A schedule without audio clips does not need the buffer and continues.
    if (! schedule->audioClips.empty()
        && (info.buffer->getNumChannels() > mixBuffer.getNumChannels() || info.numSamples > mixBuffer.getNumSamples()))
        return false;

    const auto barsPerSample = 1.0 / (sampleRate * secondsPerBar());
    int done = 0;

    while (done < info.numSamples)
    {
        auto now = position.load();

        // Wrapping moves the playhead back, so sounding notes are ended, players are sought again
        // and the piano indices are reset, as in a seek.
        if (now >= loopEnd)
        {
            now = std::fmod (now, loopEnd);
            position.store (now);
            releaseAllNotes();
            seekClipsTo (now, false);
            // The wrap lands less than a sample past the loop start: events there still belong to this pass.
            resetPianoIndicesTo (juce::jmax (0.0, now - barsPerSample));
        }

        // Samples until the loop end, rounded up, less a tiny amount so that rounding noise adds
        // no extra sample. The minimum of 1 keeps the loop advancing. With 100.3 samples left in a
        // 512 block the segments are 101 and 411, and the second begins 0.7 sample after the loop
        // start.
        const auto toLoopEnd = (int) juce::jlimit (1.0, (double) info.numSamples, std::ceil ((loopEnd - now) / barsPerSample - 1.0e-9));
        const auto segment = juce::jmin (info.numSamples - done, toLoopEnd);

        dispatchPianoEvents (now);
        renderSegment (info, done, segment);

        // Advanced only after rendering, because renderSegment() reads the segment's start from
        // position.
        position.store (now + segment * barsPerSample);
        done += segment;
    }

    // Run once over the whole block, so a loop wrap does not split what the chains process.
    runBuiltInChains (*info.buffer);
    return true;
}

void AudioPlaybackManager::renderSegment (const juce::AudioSourceChannelInfo& info, int offset, int numSamples)
{
    auto& out = *info.buffer;
    const auto outChannels = out.getNumChannels();
    const auto segmentStart = position.load() * secondsPerBar();
    const auto segmentEnd = segmentStart + numSamples / sampleRate;

    for (auto& clip : schedule->audioClips)
    {
        // Windows are half-open: a clip ending exactly at the segment's start, or starting exactly
        // at its end, is not rendered here.
        if (clip->endSec <= segmentStart || clip->startSec >= segmentEnd || ! shouldTrackPlay (clip->track))
            continue;

        auto& player = *clip->player;
        // A clip that begins inside the segment starts at its exact sample.
        const auto startOffset = clip->startSec > segmentStart
                                     ? juce::jlimit (0, numSamples, (int) std::ceil ((clip->startSec - segmentStart) * sampleRate - 1.0e-6))
                                     : 0;

        // A start in the last fraction of a sample rounds up to the segment's length; the clip
        // then begins at sample 0 of the next segment.
        if (startOffset >= numSamples)
            continue;

        // A player at 0 under a playhead well inside the clip has not been sought yet. With
        // 512-sample segments it jumps forward when more than 2048 samples behind; at or below
        // that it plays from its beginning.
        if (startOffset == 0 && player.getNextReadPosition() == 0)
        {
            const auto behind = (juce::int64) ((segmentStart - clip->startSec) * sampleRate);

            if (behind > (juce::int64) seekAfterBlocks * numSamples)
                player.setNextReadPosition (behind);
        }

        const auto length = numSamples - startOffset;
        // The buffer is shared by all clips, so the previous clip's samples must be cleared. The
        // player writes from startOffset, and the same offset is used when adding to the output.
        mixBuffer.clear (0, numSamples);
        player.getNextAudioBlock ({ &mixBuffer, startOffset, length });

        const auto gain = trackGain (clip->track);
        const auto pan = outChannels >= 2 ? trackPan (clip->track) : 0.0f;
        // Pan only attenuates the opposite side: 0.5 gives left half the gain and right all of it,
        // -1 silences the right, and 0 leaves both at full gain.
        const auto left = gain * (pan < 0.0f ? 1.0f : 1.0f - pan);
        const auto right = gain * (pan > 0.0f ? 1.0f : 1.0f + pan);

        // Gains ramp from the track's previous block so that volume moves never click.
        auto fromLeft = left, fromRight = right;

        if (juce::isPositiveAndBelow (clip->track, maxTracks))
        {
            const auto t = (size_t) clip->track;

            // The stored gains count only if the track rendered in this block or the one before.
            // After a longer pause they are stale, and the clip starts directly at its current
            // gain.
            if (lastRenderedBlock[t] == blockCounter || lastRenderedBlock[t] + 1 == blockCounter)
            {
                fromLeft = lastLeftGain[t];
                fromRight = lastRightGain[t];
            }

            lastLeftGain[t] = left;
            lastRightGain[t] = right;
            lastRenderedBlock[t] = blockCounter;
        }

        // On a stereo output the panned gains ramp per side; a mono output takes the first mix
        // channel at the plain track gain.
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
    // Updated only while playing, so the last reported position survives a stop, which resets
    // position to 0.
    if (transportState.load() == playing)
        lastReportedPosition.store (position.load());

    // More automated parameters than the values hold: a larger store, made here and swapped in.
    if (automationOverflowed.exchange (false))
    {
        // Doubles the capacity; if that is still too small, a new overflow sets the flag again and
        // a later tick doubles it once more. The old store is freed after the lock is released,
        // because larger was declared before the lock object.
        auto larger = std::make_unique<lumivard::automation::AutomationValues> (automationValues->capacity() * 2);
        const juce::ScopedLock sl (playbackLock);
        std::swap (automationValues, larger);
    }
}
