#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/** The Base64 form of clip audio shared by the pattern JSON ("audioData") and the shared audio
    cache: 32-bit little-endian IEEE floats, all samples of channel 0, then channel 1 and so on, no
    header, standard Base64 (RFC 4648 alphabet with "=" padding).
*/
struct PlanarAudioBase64
{
    static constexpr int maxChannels = 64;

    static juce::String encode (const juce::AudioBuffer<float>& buffer);

    /** A buffer of channels x samples, or null when the text is not valid Base64 or the decoded
        block is not exactly channels x samples x 4 bytes. Only 1 to 64 channels and at least one
        sample are accepted, and the size is checked before anything is allocated. */
    static std::unique_ptr<juce::AudioBuffer<float>> decode (const juce::String& base64, int numChannels, int numSamples);
};
