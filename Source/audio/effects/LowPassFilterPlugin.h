#pragma once

#include "BuiltinEffect.h"

/** "Low Pass Filter": the RBJ cookbook low-pass biquad on channels 0 and 1, each with its own
    history. The cutoff used for the coefficients stays below 0.45 × the sample rate. */
class LowPassFilterPlugin : public BuiltinEffect
{
public:
    LowPassFilterPlugin();

    juce::String getName() const override { return "Low Pass Filter"; }
    bool initialize (double sampleRate, int blockSize) override;
    void shutdown() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    static constexpr float maximumCutoffRatio = 0.45f;

protected:
    void parameterChanged (int) override { coefficientsDirty.store (true); }

private:
    void computeCoefficients();

    double sampleRate = 44100.0;
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;

    struct History
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };

    History history[2];
    std::atomic<bool> coefficientsDirty { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowPassFilterPlugin)
};
