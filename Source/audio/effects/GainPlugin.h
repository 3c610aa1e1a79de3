#pragma once

#include "BuiltinEffect.h"

/** "Gain": a linear gain 0..2, ramped over 50 ms on every change so that moves never click. */
class GainPlugin : public BuiltinEffect
{
public:
    GainPlugin();

    juce::String getName() const override { return "Gain"; }
    bool initialize (double sampleRate, int blockSize) override;
    void shutdown() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The gain applied to the last processed sample (audio-thread state, for tests). */
    float getCurrentGain() const { return current; }

private:
    static constexpr double rampSeconds = 0.05;

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int stepsRemaining = 0, rampLength = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainPlugin)
};
