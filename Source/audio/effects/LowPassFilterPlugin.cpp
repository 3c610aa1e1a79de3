/*
 * Filters the first two channels with one shared set of biquad coefficients and a separate history
 * for each; further channels pass unchanged. Any parameter change raises a flag, and processBlock
 * recomputes the coefficients at the start of the next block, so they stay constant within it.
 */
#include "LowPassFilterPlugin.h"

#include <cmath>

LowPassFilterPlugin::LowPassFilterPlugin()
    : BuiltinEffect ({ { "Cutoff Frequency", "cutoffFreq", 20.0f, 20000.0f, 10000.0f,
                         [] (float v) { return 20.0f * std::pow (10.0f, 3.0f * v); },
                         [] (float hz) { return std::log10 (hz / 20.0f) / 3.0f; },
                         [] (float hz) { return defaultFormat (hz) + " Hz"; } },
                       { "Resonance", "resonance", 0.0f, 1.0f, 0.5f,
                         [] (float v) { return v; },
                         [] (float r) { return r; },
                         [] (float r) { return oneDecimal (r * 100.0f) + "%"; } } })
{
}

void LowPassFilterPlugin::computeCoefficients()
{
    // At 44100 Hz the limit is 19845 Hz, so a cutoff set to 20000 is lowered here while the stored
    // parameter keeps its value.
    const auto cutoff = juce::jmin (value (0), maximumCutoffRatio * (float) sampleRate);
    const auto w0 = juce::MathConstants<float>::twoPi * cutoff / (float) sampleRate;
    // Resonance 0, 0.5 and 1 give a q of 0.5, about 0.667 and 1.
    const auto q = 1.0f / (2.0f - value (1));
    const auto alpha = std::sin (w0) / (2.0f * q);
    const auto cosW0 = std::cos (w0);
    const auto a0 = 1.0f + alpha;

    // Dividing by a0 here spares the sample loop a division. The coefficients give a steady input
    // a gain of exactly 1 in principle, as b0 + b1 + b2 equals 1 + a1 + a2.
    b0 = (1.0f - cosW0) / 2.0f / a0;
    b1 = (1.0f - cosW0) / a0;
    b2 = b0;
    a1 = -2.0f * cosW0 / a0;
    a2 = (1.0f - alpha) / a0;
}

bool LowPassFilterPlugin::initialize (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    coefficientsDirty.store (false);
    computeCoefficients();
    reset();
    return true;
}

void LowPassFilterPlugin::reset()
{
    history[0] = {};
    history[1] = {};
}

void LowPassFilterPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (coefficientsDirty.exchange (false))
        computeCoefficients();

    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto h = history[ch];

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = data[i];
            const auto y = b0 * x + b1 * h.x1 + b2 * h.x2 - a1 * h.y1 - a2 * h.y2;
            // The older entries are shifted first; the other order would overwrite x1 and y1
            // before they were copied.
            h.x2 = h.x1;
            h.x1 = x;
            h.y2 = h.y1;
            h.y1 = y;
            data[i] = y;
        }

        history[ch] = h;
    }
}
