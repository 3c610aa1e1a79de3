#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class Pattern;
class PlaylistNoteComponent;

namespace lumivard::automation
{
class TempoMap;
}

/** An audio file dropped on the arrangement: which files are taken, the audio pattern decoded
    from one, and the clip that places it. Message thread only. */
class AudioFileDrop
{
public:
    /** The shortest clip a drop makes, in bars. */
    static constexpr float minimumLengthBars = 0.25f;

    /** The bar length for audio without a tempo map, in seconds (4/4 at 120 BPM). */
    static constexpr double secondsPerBar = 2.0;

    static constexpr int noteNumber = 60;
    static constexpr int velocity = 100;

    /** Lower-case, with the dot: ".wav", ".mp3", ".aiff", ".aif", ".flac", ".ogg", ".m4a". */
    static const juce::StringArray& droppableExtensions();

    /** Whether the path ends in one of the droppable extensions (in any case); the file is not
        looked at. */
    static bool hasDroppableExtension (const juce::String& path);

    /** A regular file with a droppable extension. */
    static bool isDroppableAudioFile (const juce::File& file);

    /** A new shared audio pattern ("New Pattern") holding the file's audio, or null when the file
        cannot be decoded. */
    static std::shared_ptr<Pattern> decode (const juce::File& file);

    /** Gives the clip the pattern, the file's name without extension, the track, the start (at
        least 0) and the audio's length in bars (at least minimumLengthBars), the bars as long as
        the tempo map makes the bar at the clip's start. */
    static void placeClip (PlaylistNoteComponent& clip, const juce::File& file, std::shared_ptr<Pattern> pattern, int track, float startBar,
                           const lumivard::automation::TempoMap* tempoMap = nullptr);
};
