#include "AudioFileDrop.h"

#include "PlaylistNoteComponent.h"
#include "PlaylistPianoRollComponent.h"
#include "core/AudioFileDecoder.h"
#include "model/automation/TempoMap.h"

const juce::StringArray& AudioFileDrop::droppableExtensions()
{
    static const juce::StringArray extensions { ".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg", ".m4a" };
    return extensions;
}

bool AudioFileDrop::hasDroppableExtension (const juce::String& path)
{
    return droppableExtensions().contains (juce::File (path).getFileExtension().toLowerCase());
}

bool AudioFileDrop::isDroppableAudioFile (const juce::File& file)
{
    // A regular file only: a FIFO or a device would block the message thread when opened.
    return AudioFileDecoder::isRegularFile (file) && droppableExtensions().contains (file.getFileExtension().toLowerCase());
}

std::shared_ptr<Pattern> AudioFileDrop::decode (const juce::File& file)
{
    auto pattern = makeSharedPattern ("New Pattern");

    if (! pattern->loadAudioFile (file))
        return nullptr;

    return pattern;
}

void AudioFileDrop::placeClip (PlaylistNoteComponent& clip, const juce::File& file, std::shared_ptr<Pattern> pattern, int track, float startBar,
                               const lumivard::automation::TempoMap* tempoMap)
{
    const auto name = file.getFileNameWithoutExtension();
    const auto start = juce::jmax (0.0f, startBar);

    // The audio plays at its own speed: its bars are as long as the tempo and time signature make them.
    const auto barSeconds = tempoMap != nullptr ? tempoMap->secondsPerBarAt (start) : secondsPerBar;
    const auto length = juce::jmax (minimumLengthBars, (float) (pattern->audioLength / barSeconds));
    clip.setValues (track, start, length, noteNumber, velocity, name);
    clip.setAudioPattern (std::move (pattern));
    clip.setPatternName (name);
}
