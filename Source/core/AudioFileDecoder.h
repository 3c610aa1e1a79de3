#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Decodes a whole audio file into memory with JUCE's basic formats (WAV, AIFF, FLAC, Ogg
    Vorbis, MP3).

    Every header value that sizes the buffer is checked before anything is allocated, because files
    come from the user's disk, the shared cache and other members.
*/
struct AudioFileDecoder
{
    static constexpr int maxChannels = 64;

    /** Longer audio is refused: the same bound as an export. */
    static constexpr double maxSeconds = 6.0 * 60.0 * 60.0;

    /** A compressed frame of FLAC or Vorbis yields at most a few thousand samples per byte, so a
        claimed length beyond this many frames per byte of file is a lie. */
    static constexpr juce::int64 maxCompressedFramesPerByte = 8192;

    /** Called (on the decoding thread) with a message a user can read whenever a file is refused
        because its header claims more audio than the file holds or a sane length allows. The
        workspace routes it to its dialogs; nothing is called when it is empty. */
    using RefusalSink = std::function<void (const juce::String& message)>;
    static void setRefusalSink (RefusalSink sink);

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
        juce::String refusal; // set when the length was refused, for the user
    };

    /** The whole file, all channels, and the rate its header names (which may be 0); no buffer
        when the file is not a regular file, no reader accepts it, it has no samples or more
        channels or samples than a buffer can hold, its claimed length is more than the file's bytes
        can hold or longer than maxSeconds, or the memory cannot be had. */
    static Decoded decode (const juce::File& file);
};
