#pragma once

#include "AudioCodec.h"

#include <memory>

/** Selects one audio codec for the workspace and frames audio through it. */
class AudioCodecManager
{
public:
    AudioCodecManager();
    ~AudioCodecManager();

    /** Type 0 selects no codec (true); 1 to 4 create that codec and return its initialisation
        result; any other type leaves no codec and returns false. */
    bool setCodec (AudioCodecType type, int sampleRate, int channels, int bitrate);

    static std::unique_ptr<AudioCodec> createCodec (AudioCodecType type);

    int encodeAudio (const juce::AudioBuffer<float>& buffer, std::vector<unsigned char>& bytes);
    int decodeAudio (const unsigned char* data, int length, juce::AudioBuffer<float>& buffer);

    int getFrameSize() const;
    int getBitrate() const;
    AudioCodecType getCodecType() const { return type; }
    AudioCodec* getCodec() const { return codec.get(); }

    static juce::String getCodecName (AudioCodecType type);
    static juce::Array<AudioCodecType> getAvailableCodecs();

private:
    std::unique_ptr<AudioCodec> codec;
    AudioCodecType type = CodecNone;
    int sampleRate = 48000, channels = 2, bitrate = 64000;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioCodecManager)
};
