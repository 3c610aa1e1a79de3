#include "ArrangementSnapshot.h"

#include "Pattern.h"

juce::int64 ArrangementSnapshot::PianoClip::getLastNoteEnd() const
{
    juce::int64 last = 0;

    for (auto& n : notes)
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

    PianoClip clip;
    clip.patternName = pattern->name;
    clip.startBar = startBar;
    clip.track = track;
    clip.notes.reserve (pattern->notes.size());

    for (auto& n : pattern->notes)
        clip.notes.push_back ({ n.note, n.velocity, n.startTime, n.noteLength });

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
    if (! clip.notes.empty() && std::isfinite (clip.startBar))
        snapshot->pianoClips.push_back (std::move (clip));

    return *this;
}

ArrangementSnapshot::Builder& ArrangementSnapshot::Builder::addAudioClip (AudioClip clip)
{
    if (std::isfinite (clip.startBar))
        snapshot->audioClips.push_back (std::move (clip));

    return *this;
}

std::shared_ptr<const ArrangementSnapshot> ArrangementSnapshot::Builder::build()
{
    auto built = std::move (snapshot);
    snapshot = std::make_shared<ArrangementSnapshot>();
    return built;
}
