/*
 * Feeds a mono sum of the input through parallel damped comb filters, then through all-pass
 * filters in series, and mixes the result with the dry signal. The comb memories double as the
 * on/off state: shutdown() empties them, processBlock() then leaves the buffer as it is, and
 * initialize() allocates them again. Filter memories and positions persist between blocks, so the
 * tail carries over.
 */
#include "ReverbPlugin.h"

namespace
{
juce::String percent (float v)
{
    return juce::String (v * 100.0f, 1) + "%";
}

float identity (float v)
{
    return v;
}
} // namespace

ReverbPlugin::ReverbPlugin()
    : BuiltinEffect ({ { "Room Size", "roomSize", 0.0f, 1.0f, 0.5f, identity, identity, percent },
                       { "Damping", "damping", 0.0f, 1.0f, 0.5f, identity, identity, percent },
                       { "Wet Level", "wetLevel", 0.0f, 1.0f, 0.3f, identity, identity, percent },
                       { "Dry Level", "dryLevel", 0.0f, 1.0f, 0.7f, identity, identity, percent } })
{
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].memory.setSize (1, combLengths[k]);

    reset();
}

bool ReverbPlugin::initialize (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    // The lengths are counted in samples and do not follow the sample rate, so a new rate alone
    // causes no allocation.
    for (size_t k = 0; k < combs.size(); ++k)
        if (combs[k].memory.getNumSamples() != combLengths[k])
            combs[k].memory.setSize (1, combLengths[k]);

    reset();
    return true;
}

void ReverbPlugin::shutdown()
{
    for (auto& comb : combs)
        comb.memory.setSize (0, 0);
}

void ReverbPlugin::reset()
{
    for (auto& comb : combs)
    {
        comb.memory.clear();
        comb.position = 0;
        comb.store = 0.0f;
    }

    for (auto& allPass : allPasses)
    {
        allPass.memory.fill (0.0f);
        allPass.position = 0;
    }
}

float ReverbPlugin::processSample (float x, float damping, float combFeedback, float* const* combMemory) noexcept
{
    float sum = 0.0f;

    for (size_t k = 0; k < combs.size(); ++k)
    {
        auto& comb = combs[k];
        auto* memory = combMemory[k];
        // This sample was written combLengths[k] samples ago. A low-pass darkens it before it is
        // fed back: with damping 0.25 the new store is 0.75 of it plus 0.25 of the old store.
        const auto out = memory[comb.position];
        comb.store = (1.0f - damping) * out + damping * comb.store;
        memory[comb.position] = comb.store * combFeedback + x;

        if (++comb.position == combLengths[k])
            comb.position = 0;

        sum += out;
    }

    auto signal = 0.25f * sum;

    for (auto& allPass : allPasses)
    {
        const auto b = allPass.memory[(size_t) allPass.position];
        // The memory has to take in signal before the next line replaces signal with the filter's
        // output.
        allPass.memory[(size_t) allPass.position] = b * allPassFeedback + signal;
        signal = b - signal;

        if (++allPass.position == allPassLength)
            allPass.position = 0;
    }

    return signal;
}

void ReverbPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto& comb : combs)
        if (comb.memory.getNumSamples() == 0)
            return; // shut down

    // The feedback runs from 0.7 to 0.98, with 0.84 at a room size of 0.5; staying below 1 lets
    // the tail die away.
    const auto combFeedback = value (0) * 0.28f + 0.7f;
    const auto damping = value (1);
    const auto wet = value (2);
    const auto dry = value (3);
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    if (channels == 0)
        return;

    float* combMemory[4];
    for (size_t k = 0; k < combs.size(); ++k)
        combMemory[k] = combs[k].memory.getWritePointer (0);

    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Both channels are read before either is written: 0.2 and 0.6 give 0.4. They receive the
        // same wet signal, and channels past the second stay untouched.
        const auto input = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        const auto r = processSample (input, damping, combFeedback, combMemory);

        left[i] = left[i] * dry + r * wet;

        if (right != nullptr)
            right[i] = right[i] * dry + r * wet;
    }
}
