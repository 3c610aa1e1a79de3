#include "AudioFileDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <filesystem>
#include <limits>

const juce::StringArray& AudioFileDecoder::acceptedExtensions()
{
    static const juce::StringArray extensions{ ".wav", ".mp3", ".aiff", ".flac", ".ogg" };
    return extensions;
}

bool AudioFileDecoder::isRegularFile (const juce::File& file)
{
    if (file == juce::File())
        return false;

    std::error_code error;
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

    if (channels < 1 || channels > maxChannels || length < 1 || length > std::numeric_limits<int>::max())
        return result;

    try
    {
        auto buffer = std::make_unique<juce::AudioBuffer<float>> (channels, (int) length);

        if (! reader->read (buffer.get(), 0, (int) length, 0, true, true))
            return result;

        result.buffer = std::move (buffer);
        result.sampleRate = reader->sampleRate;
    }
    catch (const std::bad_alloc&)
    {
        result = {};
    }

    return result;
}
