// The codec layer's decode of a frame from a peer: the first bytes choose codec and channels.
#include "FuzzTarget.h"
#include "audio/AudioCodecManager.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;

    AudioCodecManager manager;

    if (! manager.setCodec (static_cast<AudioCodecType> (data[0] % 5), 48000, 1 + data[1] % 2, 64000))
        return 0;

    juce::AudioBuffer<float> buffer;
    manager.decodeAudio (data + 2, static_cast<int> (size - 2), buffer);
    return 0;
}
