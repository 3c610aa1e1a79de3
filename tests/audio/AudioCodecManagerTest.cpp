/*
 * Checks codec selection, exact round trips and the refusal of malformed frames. Frames come from
 * encodeAudio and go, intact or altered, to decodeAudio, which returns the samples per channel or
 * -1. Each test builds its own managers, so no state passes between tests.
 */
#include "audio/AudioCodecManager.h"

#include <gtest/gtest.h>

namespace
{
// At the sizes used here each value is a small whole number divided by 4096, which float holds
// exactly, so round trips can be compared with equality. Channels sit 1000 steps apart, so swapped
// channels would show.
juce::AudioBuffer<float> ramp (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, (float) (ch * 1000 + i) / 4096.0f);
    return buffer;
}

// Writes the least significant byte first on any host. The vector must already hold offset + 4
// bytes, since nothing here grows it.
void putInt (std::vector<unsigned char>& bytes, size_t offset, juce::uint32 value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = (unsigned char) (value >> (8 * i));
}
} // namespace

TEST (AudioCodecManager, SelectionFrameSizeAndBitrate)
{
    AudioCodecManager manager;
    EXPECT_EQ (manager.getFrameSize(), 960);
    EXPECT_EQ (manager.getBitrate(), 0);

    EXPECT_TRUE (manager.setCodec (CodecOpus, 48000, 2, 64000));
    EXPECT_EQ (manager.getFrameSize(), 960);
    EXPECT_EQ (manager.getBitrate(), 64000);

    EXPECT_TRUE (manager.setCodec (CodecSatin, 44100, 1, 16000));
    // A frame lasts 20 ms: 44100 * 0.02 = 882, against 960 at 48000.
    EXPECT_EQ (manager.getFrameSize(), 882);

    EXPECT_TRUE (manager.setCodec (CodecNone, 48000, 2, 64000));
    EXPECT_EQ (manager.getFrameSize(), 960);
    EXPECT_EQ (manager.getBitrate(), 0);

    EXPECT_FALSE (manager.setCodec ((AudioCodecType) 9, 48000, 2, 64000));
    EXPECT_EQ (manager.getCodec(), nullptr);

    EXPECT_EQ (AudioCodecManager::getCodecName (CodecNone), "None (Uncompressed)");
    EXPECT_EQ (AudioCodecManager::getCodecName ((AudioCodecType) 7), "Unknown");
    EXPECT_EQ (AudioCodecManager::getAvailableCodecs().size(), 5);
    EXPECT_EQ (AudioCodecManager::createCodec (CodecAudioDec)->getBitrate(), 32000);
}

TEST (AudioCodecManager, FramesRoundTripWithTheirHeaders)
{
    struct Case
    {
        AudioCodecType type;
        size_t header;
        int tag;
    };

    // A tag takes one byte ahead of the rest, hence 13 instead of 12. A tag of -1 marks the codec
    // whose first byte is not compared.
    const Case cases[] = { { CodecOpus, 12, -1 }, { CodecStreamCodec, 13, 1 }, { CodecAudioDec, 13, 2 }, { CodecSatin, 13, 3 } };
    const auto source = ramp (2, 480);

    for (auto& c : cases)
    {
        AudioCodecManager manager;
        ASSERT_TRUE (manager.setCodec (c.type, 48000, 2, 64000));
        std::vector<unsigned char> bytes;
        // 480 samples * 2 channels * 4 bytes = 3840 bytes after the header.
        EXPECT_EQ (manager.encodeAudio (source, bytes), (int) (c.header + 3840));
        ASSERT_EQ (bytes.size(), c.header + 3840);

        if (c.tag >= 0)
        {
            EXPECT_EQ (bytes[0], c.tag);
        }

        juce::AudioBuffer<float> decoded;
        EXPECT_EQ (manager.decodeAudio (bytes.data(), (int) bytes.size(), decoded), 480);
        ASSERT_EQ (decoded.getNumChannels(), 2);
        EXPECT_EQ (decoded.getSample (1, 479), source.getSample (1, 479));
        EXPECT_EQ (decoded.getSample (0, 0), source.getSample (0, 0));
    }

    AudioCodecManager none;
    std::vector<unsigned char> raw;
    EXPECT_EQ (none.encodeAudio (source, raw), 3840);
    juce::AudioBuffer<float> decoded;
    EXPECT_EQ (none.decodeAudio (raw.data(), (int) raw.size(), decoded), 480);
    EXPECT_EQ (decoded.getSample (1, 100), source.getSample (1, 100));
}

// Regression: decode trusted the header's counts, so a hostile frame could size a huge buffer or
// read past the bytes present.
TEST (AudioCodecManager, RefusesForeignShortAndLyingFrames)
{
    AudioCodecManager stream, audioDec;
    stream.setCodec (CodecStreamCodec, 48000, 2, 32000);
    audioDec.setCodec (CodecAudioDec, 48000, 2, 32000);

    std::vector<unsigned char> frame;
    stream.encodeAudio (ramp (2, 16), frame);
    juce::AudioBuffer<float> out;
    EXPECT_EQ (audioDec.decodeAudio (frame.data(), (int) frame.size(), out), -1) << "another codec's tag";
    EXPECT_EQ (stream.decodeAudio (frame.data(), 12, out), -1) << "shorter than the header";

    struct Lie
    {
        juce::uint32 samples, channels;
    };

    // The real frame carries 16 samples of 2 channels, 128 bytes. 17 asks for one sample too many;
    // 0x40000000 * 4 wraps to 0 in 32 bits and 0xffffffff squared wraps to 1, so a size computed
    // in 32 bits would look small enough.
    const Lie lies[] = { { 17, 2 }, { 0x7fffffff, 2 }, { 0x40000000, 4 }, { 16, 0 }, { 1, 65 }, { 0xffffffff, 0xffffffff } };

    for (auto& lie : lies)
    {
        auto bad = frame;
        // Byte 0 is the tag, so the sample count starts at byte 1 and the channel count at byte 5.
        putInt (bad, 1, lie.samples);
        putInt (bad, 5, lie.channels);
        EXPECT_EQ (stream.decodeAudio (bad.data(), (int) bad.size(), out), -1) << lie.samples << " x " << lie.channels;
    }

    AudioCodecManager uninitialised;
    auto codec = AudioCodecManager::createCodec (CodecOpus);
    std::vector<unsigned char> bytes;
    EXPECT_EQ (codec->encode (ramp (1, 4), bytes), -1);
    EXPECT_EQ (codec->decode (frame.data(), (int) frame.size(), out), -1);
}
