/*
 * Turns audio buffers into byte frames and back without compressing them. A frame is an optional
 * tag byte, three little-endian 32-bit counts (samples, channels, sample rate) and the interleaved
 * floats. encode() and decode() need initialize() first, while the static sample routines keep no
 * state and also serve callers that want no header.
 */
#include "AudioCodec.h"

namespace
{
// Lowest byte first whatever the host's byte order: 960 (0x3C0) becomes C0 03 00 00.
void appendInt (std::vector<unsigned char>& bytes, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back ((unsigned char) ((value >> (8 * i)) & 0xff));
}

juce::uint32 readInt (const unsigned char* data)
{
    // Each byte is widened to unsigned before its shift, as a top byte of 128 or more would
    // otherwise reach the sign bit of an int.
    return (juce::uint32) data[0] | ((juce::uint32) data[1] << 8) | ((juce::uint32) data[2] << 16) | ((juce::uint32) data[3] << 24);
}
} // namespace

AudioCodec::AudioCodec (int defaultBitrate, int tagByte)
    : bitrate (defaultBitrate),
      tag (tagByte)
{
}

bool AudioCodec::initialize (int newSampleRate, int newChannels, int newBitrate)
{
    sampleRate = newSampleRate;
    channels = newChannels;
    bitrate = newBitrate;
    // The fraction is cut off: 48000 gives 960, 11025 gives 220.
    frameSize = (int) (newSampleRate * 0.02); // 20 ms
    initialised = true;
    return true;
}

void AudioCodec::writeInterleaved (const juce::AudioBuffer<float>& buffer, std::vector<unsigned char>& bytes)
{
    const auto numChannels = buffer.getNumChannels();
    const auto numSamples = buffer.getNumSamples();
    // Counts from the current size, since encode() has already put the header there.
    bytes.reserve (bytes.size() + (size_t) numChannels * (size_t) numSamples * 4);

    for (int i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            juce::uint32 raw;
            const auto sample = buffer.getSample (ch, i);
            // Copies the bit pattern, so the float returns exactly, NaNs included.
            std::memcpy (&raw, &sample, 4);
            appendInt (bytes, raw);
        }
}

int AudioCodec::readInterleaved (const unsigned char* data, juce::int64 length, int numChannels, juce::AudioBuffer<float>& buffer)
{
    if (data == nullptr || length < 0 || numChannels < 1 || numChannels > maximumChannels)
        return -1;

    // Division drops an incomplete last sample set: 20 bytes in 2 channels give 2 samples each,
    // and 4 bytes are ignored.
    const auto numSamples = length / (4 * (juce::int64) numChannels);

    if (numSamples > std::numeric_limits<int>::max())
        return -1;

    buffer.setSize (numChannels, (int) numSamples);

    for (juce::int64 i = 0; i < numSamples; ++i)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto raw = readInt (data + 4 * (i * numChannels + ch));
            float sample;
            std::memcpy (&sample, &raw, 4);
            buffer.setSample (ch, (int) i, sample);
        }

    return (int) numSamples;
}

int AudioCodec::encode (const juce::AudioBuffer<float>& buffer, std::vector<unsigned char>& bytes)
{
    if (! initialised)
        return -1;

    bytes.clear();

    if (tag >= 0)
        bytes.push_back ((unsigned char) tag);

    // With 960 stereo samples the frame takes 12 + 7680 bytes, plus one when tagged.
    appendInt (bytes, (juce::uint32) buffer.getNumSamples());
    appendInt (bytes, (juce::uint32) buffer.getNumChannels());
    appendInt (bytes, (juce::uint32) sampleRate);
    writeInterleaved (buffer, bytes);
    return (int) bytes.size();
}

int AudioCodec::decode (const unsigned char* data, int length, juce::AudioBuffer<float>& buffer)
{
    if (! initialised || data == nullptr || length < headerSize())
        return -1;

    if (tag >= 0 && data[0] != (unsigned char) tag)
        return -1;

    const auto* header = data + (tag >= 0 ? 1 : 0);
    // The counts come from outside: checked in 64 bits against the bytes present before they size anything.
    const auto numSamples = (juce::int64) readInt (header);
    const auto numChannels = (juce::int64) readInt (header + 4);
    const auto available = (juce::int64) length - headerSize();

    // At most 64 channels of 2^31 - 1 samples reach the product, so it cannot overflow 64 bits.
    if (numChannels < 1 || numChannels > maximumChannels || numSamples > std::numeric_limits<int>::max()
        || available < 4 * numSamples * numChannels)
        return -1;

    return readInterleaved (data + headerSize(), 4 * numSamples * numChannels, (int) numChannels, buffer);
}
