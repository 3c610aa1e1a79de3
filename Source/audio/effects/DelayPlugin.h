#pragma once

#include "BuiltinEffect.h"

/** "Delay": a 2-second feedback delay on channels 0 and 1. The delay is at least one sample. */
class DelayPlugin : public BuiltinEffect
{
public:
    DelayPlugin();

    juce::String getName() const override { return "Delay"; }
    bool initialize (double sampleRate, int blockSize) override;
    void shutdown() override;
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    static constexpr float maximumDelayMs = 2000.0f;

private:
    double sampleRate = 44100.0;
    juce::AudioBuffer<float> memory;
    int memoryLength = 0;
    int writePosition[2] {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DelayPlugin)
};
