#pragma once

#include "BuiltinEffect.h"

#include <array>

/** "Reverb": a reduced Freeverb (four damped combs into two all-passes) with one mono state.

    The state advances once per sample, fed with the mean of channels 0 and 1, and its output is
    mixed into each of them, so the sound does not depend on the block size. */
class ReverbPlugin : public BuiltinEffect
{
public:
    ReverbPlugin();

    juce::String getName() const override { return "Reverb"; }
    bool initialize (double sampleRate, int blockSize) override;
    void shutdown() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    static constexpr int allPassLength = 1024;
    static constexpr std::array<int, 4> combLengths { 1116, 1188, 1277, 1356 };

private:
    struct Comb
    {
        juce::AudioBuffer<float> memory;
        int position = 0;
        float store = 0.0f;
    };

    struct AllPass
    {
        std::array<float, allPassLength> memory {};
        int position = 0;
    };

    static constexpr float allPassFeedback = 0.5f;

    double sampleRate = 44100.0;
    std::array<Comb, 4> combs;
    AllPass allPasses[2];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbPlugin)
};
