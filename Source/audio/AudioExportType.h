#pragma once

#include <juce_core/juce_core.h>

/** The formats of the audio export. */
enum class AudioExportType
{
    Wav = 0,
    Aiff = 1,
    Flac = 2,
    Ogg = 3
};

/** The extension the export writes for a type, lower case with its dot (".wav"). */
inline juce::String extensionFor (AudioExportType type)
{
    switch (type)
    {
        case AudioExportType::Aiff: return ".aiff";
        case AudioExportType::Flac: return ".flac";
        case AudioExportType::Ogg: return ".ogg";
        case AudioExportType::Wav:
        default: return ".wav";
    }
}
