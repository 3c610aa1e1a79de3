#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

enum AudioCodecType
{
    CodecNone = 0,
    CodecOpus = 1,
    CodecStreamCodec = 2,
    CodecAudioDec = 3,
    CodecSatin = 4
};

/** An audio codec of the codec layer. None of them compresses: a frame is a small header and the
    samples as interleaved little-endian 32-bit floats; the names label the frame layout. */
class AudioCodec
{
public:
    virtual ~AudioCodec() = default;

    virtual bool initialize (int sampleRate, int channels, int bitrate);

    /** Replaces the bytes with one frame; its size, or −1 when not initialised. */
    virtual int encode (const juce::AudioBuffer<float>& buffer, std::vector<unsigned char>& bytes);

    /** Reads one frame into the buffer; the samples per channel, or −1 for a frame that is not
        this codec's or is shorter than its header says. */
    virtual int decode (const unsigned char* data, int length, juce::AudioBuffer<float>& buffer);

    virtual AudioCodecType getCodecType() const = 0;
    virtual int getFrameSize() const { return frameSize; }
    virtual int getBitrate() const { return bitrate; }
    virtual void cleanup() { initialised = false; }

    bool isInitialised() const { return initialised; }

    /** Frames refuse more channels than this. */
    static constexpr int maximumChannels = 64;

    /** Interleaved samples without a header (the manager's layout when no codec is selected). */
    static void writeInterleaved (const juce::AudioBuffer<float>& buffer, std::vector<unsigned char>& bytes);
    static int readInterleaved (const unsigned char* data, juce::int64 length, int channels, juce::AudioBuffer<float>& buffer);

protected:
    AudioCodec (int defaultBitrate, int tagByte);

    int sampleRate = 48000, channels = 2, bitrate, frameSize = 960;
    bool initialised = false;

private:
    int headerSize() const { return tag < 0 ? 12 : 13; }

    const int tag; // −1: no tag byte
};
