#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The on-screen keyboard's sound: it applies to every note and channel. */
class CustomSynthSound : public juce::SynthesiserSound
{
public:
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};
