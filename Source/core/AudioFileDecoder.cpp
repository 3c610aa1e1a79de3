/*
 * Decodes a whole audio file into one float buffer, after testing the length claimed by its header
 * against the file's size and fixed limits. Failures come back as a result without a buffer; a
 * length that fails the test also fills in the refusal text, which is logged and passed to the
 * sink. A mutex guards the sink, so it can be replaced while another thread decodes.
 */
#include "AudioFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>

namespace
{
std::mutex refusalSinkLock;
AudioFileDecoder::RefusalSink refusalSink;

bool isPcmFormat (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName().startsWith ("WAV") || reader.getFormatName().startsWith ("AIFF");
}

/** Why the header's length cannot be believed, or empty when it can. Checked before any buffer is
    sized from it. */
juce::String checkClaimedLength (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    const auto frames = reader.lengthInSamples;
    const auto rate = reader.sampleRate;

    // A zero or non-finite rate gives no usable duration, so this test is skipped and the size
    // tests below decide.
    if (std::isfinite (rate) && rate > 0.0 && (double) frames / rate > AudioFileDecoder::maxSeconds)
        return "it claims " + juce::String ((double) frames / rate / 3600.0, 1) + " hours of audio; audio files are limited to 6 hours";

    if (isPcmFormat (reader))
    {
        // 16-bit stereo takes 2 * 2 = 4 bytes a frame, so a file of 4000 bytes holds at most 1000
        // frames. The minimum of 1 keeps a depth below 8 bits from causing a division by zero.
        const auto bytesPerFrame = (juce::int64) reader.numChannels * (juce::int64) juce::jmax (1u, reader.bitsPerSample / 8);

        if (frames > fileBytes / bytesPerFrame)
            return "its header claims " + juce::String (frames) + " frames but the file holds at most " + juce::String (fileBytes / bytesPerFrame);
    }
    else if (frames > fileBytes * AudioFileDecoder::maxCompressedFramesPerByte)
    {
        return "its header claims " + juce::String (frames) + " frames, more than " + juce::String (fileBytes) + " bytes can hold";
    }

    // The buffer's length is an int, so this test is what makes decode's casts of the length
    // lossless.
    if (frames > std::numeric_limits<int>::max())
        return "it is longer than a buffer can hold";

    return {};
}
} // namespace

void AudioFileDecoder::setRefusalSink (RefusalSink sink)
{
    const std::lock_guard<std::mutex> guard (refusalSinkLock);
    refusalSink = std::move (sink);
}

const juce::StringArray& AudioFileDecoder::acceptedExtensions()
{
    static const juce::StringArray extensions { ".wav", ".mp3", ".aiff", ".flac", ".ogg" };
    return extensions;
}

bool AudioFileDecoder::isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    std::error_code error;
    // With the error_code overload, a missing or unreachable path gives false instead of an
    // exception.
    return std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toStdString()), error);
}

bool AudioFileDecoder::isAcceptedAudioFile (const juce::File& file)
{
    return acceptedExtensions().contains (file.getFileExtension().toLowerCase()) && isRegularFile (file);
}

AudioFileDecoder::Decoded AudioFileDecoder::decode (const juce::File& file)
{
    Decoded result;

    if (! isRegularFile (file))
        return result;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return result;

    const auto channels = (int) reader->numChannels;
    const auto length = reader->lengthInSamples;

    // At least one channel is also what keeps the bytes per frame above zero in
    // checkClaimedLength.
    if (channels < 1 || channels > maxChannels || length < 1)
        return result;

    if (const auto reason = checkClaimedLength (*reader, file.getSize()); reason.isNotEmpty())
    {
        result.refusal = "\"" + file.getFileName() + "\" was not loaded: " + reason + ".";
        juce::Logger::writeToLog ("AudioFileDecoder: " + result.refusal);
        RefusalSink sink;

        {
            const std::lock_guard<std::mutex> guard (refusalSinkLock);
            // Copied under the lock and called after its release: std::mutex is not re-entrant, so
            // a sink that calls setRefusalSink would otherwise deadlock.
            sink = refusalSink;
        }

        if (sink)
            sink (result.refusal);

        return result;
    }

    try
    {
        auto buffer = std::make_unique<juce::AudioBuffer<float>> (channels, (int) length);

        if (! reader->read (buffer.get(), 0, (int) length, 0, true, true))
            return result;

        // Handed over only after a successful read, so a buffer in the result is never half
        // filled.
        result.buffer = std::move (buffer);
        result.sampleRate = reader->sampleRate;
    }
    catch (const std::bad_alloc&)
    {
        // A length that passes the tests may still exceed the free memory; the caller then gets an
        // empty result without a refusal text.
        result = {};
    }

    return result;
}
