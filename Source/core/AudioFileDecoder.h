#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <memory>

/** Decodes a whole audio file into memory with JUCE's basic formats (WAV, AIFF, FLAC, Ogg
    Vorbis, MP3).

    Every header value that sizes the buffer is checked before anything is allocated, because files
    come from the user's disk, the shared cache and other members.
*/
struct AudioFileDecoder
{
    static constexpr int maxChannels = 64;

    /** The extensions the system takes for audio files, lower case with the dot. */
    static const juce::StringArray& acceptedExtensions();

    /** True for a regular file (not a folder, device or pipe) whose extension, in lower case, is
        one of the accepted ones. */
    static bool isAcceptedAudioFile (const juce::File& file);

    /** True for an existing regular file (symbolic links are followed). */
    static bool isRegularFile (const juce::File& file);

    struct Decoded
    {
        std::unique_ptr<juce::AudioBuffer<float>> buffer;
        double sampleRate = 0.0;
    };

    /** The whole file, all channels, and the rate its header names (which may be 0); no buffer
        when the file is not a regular file, no reader accepts it, it has no samples or more
        channels or samples than a buffer can hold, or the memory cannot be had. */
    static Decoded decode (const juce::File& file);
};
