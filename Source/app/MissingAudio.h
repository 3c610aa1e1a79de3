#pragma once

#include <juce_core/juce_core.h>

class PlayListComponent;

/** The audio of a loaded project that is nowhere on this computer: a clip or audio pattern whose
    file is gone and whose audio the cache does not hold either plays silently, so the user is told
    which files are missing, once, when the project is opened. (A file that exists but is refused
    is reported where it is read.) */
struct MissingAudio
{
    /** The missing files (or, for audio that names no file, its pattern's name), each once, in the
        order the pattern list and then the arrangement name them. */
    static juce::StringArray find (PlayListComponent& playlist);

    /** The message naming them, the first maxNamed of them; empty when none is missing. */
    static juce::String describe (const juce::StringArray& missing);

    static constexpr int maxNamed = 10;
};
