/*
 * Holds at most one codec and sends audio through it, or through the bare interleaved layout when
 * there is none. setCodec() decides which path encodeAudio() and decodeAudio() take, so both ends
 * must be set alike before they exchange bytes. The bare layout carries no counts, which is why
 * the channel count is remembered here.
 */
#include "AudioCodecManager.h"

#include "AudioDecCodec.h"
#include "OpusCodec.h"
#include "SatinCodec.h"
#include "StreamCodecCodec.h"

AudioCodecManager::AudioCodecManager() = default;
AudioCodecManager::~AudioCodecManager() = default;

std::unique_ptr<AudioCodec> AudioCodecManager::createCodec (AudioCodecType codecType)
{
    switch (codecType)
    {
        case CodecOpus: return std::make_unique<OpusCodec>();
        case CodecStreamCodec: return std::make_unique<StreamCodecCodec>();
        case CodecAudioDec: return std::make_unique<AudioDecCodec>();
        case CodecSatin: return std::make_unique<SatinCodec>();
        case CodecNone:
        default: return nullptr;
    }
}

bool AudioCodecManager::setCodec (AudioCodecType newType, int newSampleRate, int newChannels, int newBitrate)
{
    // The old codec goes first, so a failed change never leaves it in use; the type and settings
    // are recorded even then.
    codec.reset();
    type = newType;
    sampleRate = newSampleRate;
    channels = newChannels;
    bitrate = newBitrate;

    if (newType == CodecNone)
        return true;

    codec = createCodec (newType);

    if (codec == nullptr)
        return false;

    return codec->initialize (newSampleRate, newChannels, newBitrate);
}

int AudioCodecManager::encodeAudio (const juce::AudioBuffer<float>& buffer, std::vector<unsigned char>& bytes)
{
    if (codec != nullptr)
        return codec->encode (buffer, bytes);

    // Cleared here because writeInterleaved() only appends.
    bytes.clear();
    AudioCodec::writeInterleaved (buffer, bytes);
    return (int) bytes.size();
}

int AudioCodecManager::decodeAudio (const unsigned char* data, int length, juce::AudioBuffer<float>& buffer)
{
    if (codec != nullptr)
        return codec->decode (data, length, buffer);

    // The bytes do not tell their channel count, so the one given to setCodec() must match the
    // encoded buffer: 1920 bytes in 2 channels make 240 samples.
    return AudioCodec::readInterleaved (data, length, channels, buffer);
}

int AudioCodecManager::getFrameSize() const
{
    return codec != nullptr ? codec->getFrameSize() : 960;
}

int AudioCodecManager::getBitrate() const
{
    // Reports 0 without a codec, whatever bitrate setCodec() was given.
    return codec != nullptr ? codec->getBitrate() : 0;
}

juce::String AudioCodecManager::getCodecName (AudioCodecType codecType)
{
    switch (codecType)
    {
        case CodecNone: return "None (Uncompressed)";
        case CodecOpus: return "Opus";
        case CodecStreamCodec: return "StreamCodec";
        case CodecAudioDec: return "AudioDec";
        case CodecSatin: return "Satin";
        default: return "Unknown";
    }
}

juce::Array<AudioCodecType> AudioCodecManager::getAvailableCodecs()
{
    return { CodecNone, CodecOpus, CodecStreamCodec, CodecAudioDec, CodecSatin };
}
