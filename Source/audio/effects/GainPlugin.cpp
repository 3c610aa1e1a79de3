/*
 * Multiplies all channels by one gain that moves linearly to each new target, one step per sample.
 * The ramp's state persists between blocks, so a ramp longer than a block continues in the next.
 */
#include "GainPlugin.h"

#include <cmath>

GainPlugin::GainPlugin()
    : BuiltinEffect ({ { "Gain", "gain", 0.0f, 2.0f, 1.0f,
                         [] (float v) { return 2.0f * v; },
                         [] (float g) { return g / 2.0f; },
                         [] (float g) { return oneDecimal (20.0f * std::log10 (g + 0.0001f)) + " dB"; } } })
{
}

bool GainPlugin::initialize (double sampleRate, int)
{
    rampLength = (int) std::floor (rampSeconds * sampleRate);
    // Starts at the stored gain, without a ramp.
    current = target = value (0);
    stepsRemaining = 0;
    return true;
}

void GainPlugin::reset()
{
    current = target;
    stepsRemaining = 0;
}

void GainPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto gain = value (0);

    if (! juce::approximatelyEqual (gain, target))
    {
        target = gain;

        if (rampLength <= 0)
        {
            current = target;
            stepsRemaining = 0;
        }
        else
        {
            // A change in mid-ramp starts a full new ramp from the gain reached so far. At 44100
            // Hz that is 2205 samples, so going from 1 to 2 adds 1/2205 each.
            stepsRemaining = rampLength;
            step = (target - current) / (float) rampLength;
        }
    }

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();

    if (stepsRemaining == 0)
    {
        current = target;

        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (ch), current, numSamples);

        return;
    }

    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < numSamples; ++i)
    {
        if (stepsRemaining > 0)
        {
            --stepsRemaining;
            // The last step takes the target itself, which discards the rounding error of the
            // repeated additions.
            current = stepsRemaining == 0 ? target : current + step;
        }

        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= current;
    }
}
