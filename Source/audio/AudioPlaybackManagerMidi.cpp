/*
 * Turns the piano clips' time-sorted events into MIDI messages and hands each one to both the
 * sender thread and the synthesiser source. Dispatching moves a clip's nextEvent cursor forward,
 * and a seek has to reposition those cursors. Sending also keeps a count per track slot and note,
 * which the release methods use to end what still sounds.
 */
#include "AudioPlaybackManager.h"

#include <algorithm>

// AudioPlaybackManager's MIDI scheduling: piano clip events in look-ahead, the notes they leave
// sounding, and their release on stop, seek, loop wrap and silencing.

void AudioPlaybackManager::resetPianoIndicesTo (double bars)
{
    for (auto& clip : schedule->pianoClips)
    {
        // The cursor stays at 0 if the position lies before the clip. Otherwise, at bar 2.5 a clip
        // starting at bar 2 resumes with the events from 0.5 on, so a note begun earlier is not
        // struck again.
        clip->nextEvent = 0;
        const auto offset = bars - clip->startBar;

        if (offset >= 0.0)
        {
            const auto& events = *clip->events;
            const auto first = std::lower_bound (events.begin(), events.end(), offset,
                                                 [] (const PianoPatternInfo::Event& e, double bar) { return e.bar < bar; });
            clip->nextEvent = (size_t) std::distance (events.begin(), first);
        }
    }
}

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

    // JUCE's isNoteOn() is false for a velocity of 0, so such a message counts as a release.
    if (message.isNoteOn())
    {
        // The limit stops the count from wrapping; the slot total moves only together with a
        // note's count, so it stays their sum.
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
    // The slot after the last track, maxTracks, is asked about as track -1, which
    // shouldTrackPlay() treats as outside the tracks.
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
        const auto& events = *clip->events;

        if (offset < 0.0 || offset >= clip->lengthBars)
        {
            // Leaving the clip: its remaining note-offs still go out, so no note is left hanging.
            if (clip->nextEvent > 0)
                for (auto i = clip->nextEvent; i < events.size(); ++i)
                    if (! events[i].isNoteOn)
                        sendEvent (events[i], clip->track);

            // With the cursor back at 0 the note-offs above go out once, and the clip begins with
            // its first event when it is entered again.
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
