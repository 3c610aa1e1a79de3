/*
 * Builds a snapshot from patterns in two stages: the Pattern overloads copy out what a clip needs,
 * then the clip overloads check it and append it. A map from pattern to note list lets repeated
 * clips share one copy. build hands over the finished snapshot as const and leaves the builder
 * empty for another.
 */
#include "ArrangementSnapshot.h"

#include "Pattern.h"

const ArrangementSnapshot::Notes& ArrangementSnapshot::PianoClip::getNotes() const
{
    // Static, so the returned reference stays valid after the call.
    static const Notes none;
    return notes != nullptr ? *notes : none;
}

juce::int64 ArrangementSnapshot::PianoClip::getLastNoteEnd() const
{
    juce::int64 last = 0;

    // Checks each note because the one that ends last needn't be the last in the list: a note at 0
    // of length 1920 outlasts one at 480 of length 480. Without notes the result is 0.
    for (auto& n : getNotes())
        last = juce::jmax (last, n.getEnd());

    return last;
}

ArrangementSnapshot::Builder::Builder()
    : snapshot (std::make_shared<ArrangementSnapshot>())
{
}

ArrangementSnapshot::Builder& ArrangementSnapshot::Builder::addPianoClip (const Pattern* pattern, double startBar, int track)
{
    if (pattern == nullptr || pattern->notes.empty())
        return *this;

    // A reference into the map, null on the pattern's first clip, so the assignment below also
    // stores the copy for later clips.
    auto& shared = notesOfPattern[pattern];

    if (shared == nullptr)
    {
        Notes copy;
        copy.reserve (pattern->notes.size());

        for (auto& n : pattern->notes)
            copy.push_back ({ n.note, n.velocity, n.startTime, n.noteLength });

        shared = std::make_shared<const Notes> (std::move (copy));
    }

    PianoClip clip;
    clip.patternName = pattern->name;
    clip.startBar = startBar;
    clip.track = track;
    clip.notes = shared;
    return addPianoClip (std::move (clip));
}

ArrangementSnapshot::Builder& ArrangementSnapshot::Builder::addAudioClip (const Pattern* pattern, double startBar, int track)
{
    if (pattern == nullptr || ! pattern->isAudioPattern)
        return *this;

    AudioClip clip;
    clip.patternName = pattern->name;
    clip.startBar = startBar;
    clip.track = track;
    clip.audio = pattern->getAudioBuffer();
    clip.sampleRate = pattern->sampleRate;
    clip.audioLength = pattern->audioLength;
    return addAudioClip (std::move (clip));
}

ArrangementSnapshot::Builder& ArrangementSnapshot::Builder::addPianoClip (PianoClip clip)
{
    // Clips built by hand pass through here too, so this check keeps out empty note lists and a
    // NaN or infinite start.
    if (! clip.getNotes().empty() && std::isfinite (clip.startBar))
        snapshot->pianoClips.push_back (std::move (clip));

    return *this;
}

ArrangementSnapshot::Builder& ArrangementSnapshot::Builder::addAudioClip (AudioClip clip)
{
    // Missing audio is no reason to drop the clip; its audio pointer may be null.
    if (std::isfinite (clip.startBar))
        snapshot->audioClips.push_back (std::move (clip));

    return *this;
}

std::shared_ptr<const ArrangementSnapshot> ArrangementSnapshot::Builder::build()
{
    auto built = std::move (snapshot);
    // The move left the pointer null, so a new snapshot is needed before the next add. Clearing
    // the note map makes that snapshot take new copies, not notes cached for an earlier one.
    snapshot = std::make_shared<ArrangementSnapshot>();
    notesOfPattern.clear();
    return built;
}
