/*
 * Measures the level of all channels together in dB, smooths it with separate attack and release
 * coefficients, and multiplies every channel by the same gain, so the balance between channels is
 * kept. The smoothed level lives in envelopeDb and carries over from block to block until reset.
 * Parameter changes only raise a flag; processBlock recomputes the coefficients before it touches
 * any samples.
 */
#include "CompressorPlugin.h"

#include <cmath>

CompressorPlugin::CompressorPlugin()
    : BuiltinEffect ({ { "Threshold", "threshold", -60.0f, 0.0f, -12.0f,
                         [] (float v) { return 60.0f * v - 60.0f; },
                         [] (float db) { return (db + 60.0f) / 60.0f; },
                         [] (float db) { return oneDecimal (db) + " dB"; } },
                       { "Ratio", "ratio", 1.0f, 20.0f, 4.0f,
                         [] (float v) { return 19.0f * v + 1.0f; },
                         [] (float r) { return (r - 1.0f) / 19.0f; },
                         [] (float r) { return oneDecimal (r) + ":1"; } },
                       { "Attack", "attack", 0.1f, 100.0f, 10.0f,
                         [] (float v) { return 0.1f * std::pow (10.0f, 3.0f * v); },
                         [] (float ms) { return std::log10 (ms / 0.1f) / 3.0f; },
                         [] (float ms) { return oneDecimal (ms) + " ms"; } },
                       { "Release", "release", 1.0f, 1000.0f, 100.0f,
                         [] (float v) { return std::pow (10.0f, 3.0f * v); },
                         [] (float ms) { return std::log10 (ms) / 3.0f; },
                         [] (float ms) { return defaultFormat (ms) + " ms"; } },
                       { "Makeup Gain", "makeupGain", -12.0f, 12.0f, 0.0f,
                         [] (float v) { return 24.0f * v - 12.0f; },
                         [] (float db) { return (db + 12.0f) / 24.0f; },
                         [] (float db) { return oneDecimal (db) + " dB"; } } })
{
}

void CompressorPlugin::computeCoefficients()
{
    // The divisor is the time in samples: 10 ms at 44100 Hz is 441, giving exp(-1/441), about
    // 0.99774. After that many samples about 37% (1/e) of the distance to a steady level remains.
    attackCoefficient = (float) std::exp (-1.0 / (sampleRate * value (2) / 1000.0));
    releaseCoefficient = (float) std::exp (-1.0 / (sampleRate * value (3) / 1000.0));
}

bool CompressorPlugin::initialize (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Cleared before computing, so a change that arrives during the computation raises the flag
    // again and is picked up by the next block.
    coefficientsDirty.store (false);
    computeCoefficients();
    reset();
    return true;
}

void CompressorPlugin::reset()
{
    envelopeDb = restingEnvelopeDb;
}

void CompressorPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    if (coefficientsDirty.exchange (false))
        computeCoefficients();

    const auto channels = buffer.getNumChannels();

    // Must come before the division by the channel count below.
    if (channels == 0)
        return;

    const auto threshold = value (0);
    const auto ratio = value (1);
    const auto makeup = value (4);
    const auto inverseRatio = 1.0f / ratio;
    const auto inverseChannels = 1.0f / (float) channels;
    // 20·log10(x) and 10^(d / 20) through base 2, which the maths library computes faster.
    constexpr float dbPerLog2 = 6.0205999f;
    constexpr float log2PerDb = 1.0f / dbPerLog2;
    auto* const* data = buffer.getArrayOfWritePointers();
    auto envelope = envelopeDb; // a local: writes to the buffer cannot alias it
    const auto attack = attackCoefficient, release = releaseCoefficient;

    // Chunked passes: the logarithms and exponentials of a chunk do not depend on one another, so
    // the processor overlaps them; only the envelope itself is a serial recursion.
    constexpr int chunkSize = 64;
    float work[chunkSize];

    for (int base = 0; base < buffer.getNumSamples(); base += chunkSize)
    {
        const auto n = juce::jmin (chunkSize, buffer.getNumSamples() - base);

        for (int i = 0; i < n; ++i)
            work[i] = data[0][base + i] * data[0][base + i];

        for (int ch = 1; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                work[i] += data[ch][base + i] * data[ch][base + i];

        // The small offset keeps the logarithm finite in silence, which reads as about -80 dB.
        for (int i = 0; i < n; ++i)
            work[i] = std::sqrt (work[i] * inverseChannels) + 0.0001f;

        for (int i = 0; i < n; ++i)
            work[i] = dbPerLog2 * std::log2 (work[i]);

        // Below the threshold the gain is exactly 1 (0 dB); above it, its exponent in octaves.
        bool anyAbove = false;

        for (int i = 0; i < n; ++i)
        {
            const auto level = work[i];
            // A rising level uses the attack, a falling one the release. The envelope moves in dB,
            // so equal steps are equal ratios of loudness.
            const auto coefficient = envelope < level ? attack : release;
            envelope = level + coefficient * (envelope - level);
            const bool above = envelope > threshold;
            anyAbove = anyAbove || above;
            // With threshold -12, ratio 4, no makeup and an envelope of 0 dB, this is 12 / 4 - 12
            // - 0 = -9 dB, or about -1.495 octaves, which exp2 turns into a gain of about 0.355.
            work[i] = above ? log2PerDb * ((envelope - threshold) * inverseRatio + threshold - envelope + makeup) : 0.0f;
        }

        // Every exponent in the chunk is 0, so the gain would be 1 throughout; the envelope has
        // already advanced and nothing is lost by skipping.
        if (! anyAbove)
            continue;

        for (int i = 0; i < n; ++i)
            work[i] = std::exp2 (work[i]);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::multiply (data[ch] + base, work, n);
    }

    envelopeDb = envelope;
}
