/*
 * Builds playable clips from an arrangement snapshot and installs them as the current schedule. A
 * new schedule is assembled without holding playbackLock throughout and then takes the old one's
 * place by a pointer swap under that lock, so a thread waiting for it is held up only briefly.
 * Single additions and removals copy the schedule, change the copy and swap it in.
 */
#include "AudioPlaybackManager.h"
#include "PlaybackTempo.h"

#include "model/Pattern.h"

#include <algorithm>

// AudioPlaybackManager's schedule: building clips from the arrangement and swapping them in.

std::shared_ptr<AudioPlaybackManager::AudioPatternInfo> AudioPlaybackManager::makeAudioClip (const ArrangementSnapshot::AudioClip& clip) const
{
    if (clip.audio == nullptr || clip.audio->getNumSamples() < 1 || clip.audio->getNumChannels() < 1)
        return nullptr;

    auto rate = clip.sampleRate;

    // Written as a negated comparison so that a NaN rate takes the default too, as 0 and negative
    // rates do.
    if (! (rate > 0.0))
    {
        juce::Logger::writeToLog ("WARNING: Pattern has no sample rate, defaulting to 44100Hz");
        rate = 44100.0;
    }

    auto info = std::make_shared<AudioPatternInfo>();
    info->patternName = clip.patternName;
    info->startBar = clip.startBar;
    info->track = clip.track;
    // A clip without a length of its own lasts as long as its samples: 88200 at 44100 Hz make 2
    // seconds.
    info->audioLength = clip.audioLength > 0.0 ? clip.audioLength : clip.audio->getNumSamples() / rate;
    info->player = std::make_unique<SmoothAudioSource> (clip.audio, rate);

    // The lock covers the reads of the tempo, sample rate and block size. The start and end in
    // seconds hold for the tempo of this moment.
    const juce::ScopedLock sl (playbackLock);
    info->startSec = clip.startBar * secondsPerBar();
    info->endSec = info->startSec + info->audioLength;

    // Without a known rate and block size the player stays unprepared, and SmoothAudioSource
    // writes silence until it is prepared.
    if (sampleRate > 0.0 && blockSize > 0)
        info->player->prepareToPlay (blockSize, sampleRate);

    return info;
}

// Turns each note into a note-on and a note-off with times in bars, sorted by time. Dispatching
// and the binary search in resetPianoIndicesTo() both depend on that order.
std::shared_ptr<const AudioPlaybackManager::PianoPatternInfo::Events> AudioPlaybackManager::makePianoEvents (const ArrangementSnapshot::Notes& notes)
{
    struct Keyed
    {
        PianoPatternInfo::Event event;
        int order; // at equal times: note-offs, then note-ons, then the ends of zero-length notes
    };

    std::vector<Keyed> keyed;
    keyed.reserve (notes.size() * 2);

    for (auto& n : notes)
    {
        // Velocities are doubled before scaling and capped at 1: 32 gives about 0.504, while 64
        // would give 1.008 and becomes 1.
        const auto velocity = (float) juce::jmin (2.0 * n.velocity / 127.0, 1.0);
        const auto on = juce::MidiMessage::noteOn (1, n.note & 0x7f, velocity);
        const auto off = juce::MidiMessage::noteOff (1, n.note & 0x7f);
        // A start at tick 480 is bar 0.25. A zero-length note's end gets order 2 so that it
        // follows its own start; the reverse would leave the note sounding.
        Keyed onEvent { { (double) n.startTime / PlaybackTempo::noteTicksPerBar, {}, true }, 1 };
        Keyed offEvent { { (double) n.getEnd() / PlaybackTempo::noteTicksPerBar, {}, false }, n.noteLength == 0 ? 2 : 0 };
        std::copy (on.getRawData(), on.getRawData() + 3, onEvent.event.bytes);
        std::copy (off.getRawData(), off.getRawData() + 3, offEvent.event.bytes);
        keyed.push_back (onEvent);
        keyed.push_back (offEvent);
    }

    // When a note ends just where the same pitch starts again, the note-off has to come first or
    // it would cut the new note. The stable sort keeps the notes' own order for full ties.
    std::stable_sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) {
        return a.event.bar < b.event.bar || (a.event.bar == b.event.bar && a.order < b.order);
    });

    PianoPatternInfo::Events events;
    events.reserve (keyed.size());

    for (auto& k : keyed)
        events.push_back (k.event);

    return std::make_shared<const PianoPatternInfo::Events> (std::move (events));
}

std::shared_ptr<AudioPlaybackManager::PianoPatternInfo> AudioPlaybackManager::makePianoClip (const ArrangementSnapshot::PianoClip& clip, EventsOfNotes& eventsOfNotes) const
{
    const auto& notes = clip.getNotes();

    if (notes.empty())
        return nullptr;

    // Keyed by the notes list, which the clip's snapshot keeps alive for as long as the map is used.
    auto& events = eventsOfNotes[&notes];

    // Clips that share one notes list share one event list, built for the first of them.
    if (events == nullptr)
        events = makePianoEvents (notes);

    auto info = std::make_shared<PianoPatternInfo>();
    info->patternName = clip.patternName;
    info->startBar = clip.startBar;
    info->track = clip.track;
    info->events = events;
    // The clip lasts until its latest event. back() is valid because a non-empty notes list yields
    // two events per note.
    info->lengthBars = events->back().bar;
    return info;
}

// The copy holds the same shared clip objects, so clips that stay keep their cursors and players
// across an edit.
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
    next->audioClips.reserve (arrangement.getAudioClips().size());
    next->pianoClips.reserve (arrangement.getPianoClips().size());

    for (auto& clip : arrangement.getAudioClips())
        if (auto info = makeAudioClip (clip))
            next->audioClips.push_back (std::move (info));

    EventsOfNotes eventsOfNotes;

    for (auto& clip : arrangement.getPianoClips())
        if (auto info = makePianoClip (clip, eventsOfNotes))
            next->pianoClips.push_back (std::move (info));

    {
        // Ending the notes and swapping share one lock scope, so no event of the old clips can be
        // dispatched between the two.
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

    // A one-clip snapshot takes the pattern through the same conversion as a full arrangement.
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
    EventsOfNotes eventsOfNotes;

    if (auto info = makePianoClip (clip, eventsOfNotes))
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
