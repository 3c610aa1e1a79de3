#pragma once

#include "BuiltinEffect.h"

/** "Compressor": feed-forward with an RMS detector in dB across all channels. */
class CompressorPlugin : public BuiltinEffect
{
public:
    CompressorPlugin();

    juce::String getName() const override { return "Compressor"; }
    bool initialize (double sampleRate, int blockSize) override;
    void shutdown() override {}
    void reset() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    /** The envelope in dB after the last processed sample (audio-thread state, for tests). */
    float getEnvelopeDb() const { return envelopeDb; }

    /** Where the envelope starts: far below any threshold, so no start begins with gain reduction. */
    static constexpr float restingEnvelopeDb = -120.0f;

protected:
    void parameterChanged (int index) override
    {
        if (index == 2 || index == 3)
            coefficientsDirty.store (true);
    }

private:
    void computeCoefficients();

    double sampleRate = 44100.0;
    float envelopeDb = restingEnvelopeDb;
    float attackCoefficient = 0.99773502f, releaseCoefficient = 0.99977326f;
    std::atomic<bool> coefficientsDirty { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorPlugin)
};
