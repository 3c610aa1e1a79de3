/*
 * Adds reverberation by feeding a mono mix through four parallel feedback delays, then two
 * all-pass stages in series, and blending the result with the dry signal. The delay memories,
 * positions and damping values persist between blocks and form the reverb tail. The constructor
 * and initialize() give the combs their memory, shutdown() releases it, and processBlock() leaves
 * the audio alone while it is missing.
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
    // Sized here already, so the effect can process before initialize() has run.
    for (size_t k = 0; k < combs.size(); ++k)
        combs[k].memory.setSize (1, combLengths[k]);

    reset();
}

bool ReverbPlugin::initialize (double newSampleRate, int)
{
    sampleRate = newSampleRate;

    // Brings back memory released by shutdown(); a comb that already has its length is not
    // allocated again.
    for (size_t k = 0; k < combs.size(); ++k)
        if (combs[k].memory.getNumSamples() != combLengths[k])
            combs[k].memory.setSize (1, combLengths[k]);

    reset();
    return true;
}

void ReverbPlugin::shutdown()
{
    // A length of zero is also the mark by which processBlock() knows that the effect is shut
    // down.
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

void ReverbPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // A fading tail shrinks towards denormal floats, which can be very slow to compute; this
    // flushes them to zero.
    juce::ScopedNoDenormals noDenormals;

    for (auto& comb : combs)
        if (comb.memory.getNumSamples() == 0)
            return; // shut down

    // Room size 0..1 becomes a feedback of 0.7..0.98, so 0.5 gives 0.84. It has to stay below 1 or
    // the tail would not die away.
    const auto combFeedback = value (0) * 0.28f + 0.7f;
    const auto damping = value (1);
    const auto wet = value (2);
    const auto dry = value (3);
    // Channels after the second are left untouched.
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    if (channels == 0)
        return;

    // The state lives in locals for the block, so writes to the buffers cannot force reloads.
    float* combMemory[4];
    int combPosition[4];
    float combStore[4];

    for (size_t k = 0; k < combs.size(); ++k)
    {
        combMemory[k] = combs[k].memory.getWritePointer (0);
        combPosition[k] = combs[k].position;
        combStore[k] = combs[k].store;
    }

    float* allPassMemory[2] = { allPasses[0].memory.data(), allPasses[1].memory.data() };
    int allPassPosition[2] = { allPasses[0].position, allPasses[1].position };

    auto* left = buffer.getWritePointer (0);
    auto* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = right != nullptr ? 0.5f * (left[i] + right[i]) : left[i];
        float sum = 0.0f;

        for (int k = 0; k < 4; ++k)
        {
            auto* memory = combMemory[k];
            // Read before the slot is overwritten: this is the value written one full comb length
            // ago.
            const auto out = memory[combPosition[k]];
            // A one-pole low-pass inside the feedback loop, so highs fade faster than lows. With
            // damping 0.5, out 0.8 and a store of 0.2, the new store is 0.5; at feedback 0.84 the
            // memory then receives 0.42 + x.
            combStore[k] = (1.0f - damping) * out + damping * combStore[k];
            memory[combPosition[k]] = combStore[k] * combFeedback + x;

            if (++combPosition[k] == combLengths[(size_t) k])
                combPosition[k] = 0;

            sum += out;
        }

        auto signal = 0.25f * sum;

        for (int a = 0; a < 2; ++a)
        {
            const auto bufferOut = allPassMemory[a][allPassPosition[a]];
            // Must use the incoming signal, so it comes before signal is replaced. With bufferOut
            // 0.6 and signal 0.1, the memory gets 0.4 and 0.5 moves on to the next stage.
            allPassMemory[a][allPassPosition[a]] = bufferOut * allPassFeedback + signal;
            signal = bufferOut - signal;

            if (++allPassPosition[a] == allPassLength)
                allPassPosition[a] = 0;
        }

        // x was taken earlier, so overwriting the input in place is fine. With dry 0.7 and wet
        // 0.3, an input of 0.5 and a signal of 0.2 give 0.41.
        left[i] = left[i] * dry + signal * wet;

        if (right != nullptr)
            right[i] = right[i] * dry + signal * wet;
    }

    // Positions and stores go back to the members so the next block continues the tail; the
    // memories were written in place.
    for (size_t k = 0; k < combs.size(); ++k)
    {
        combs[k].position = combPosition[k];
        combs[k].store = combStore[k];
    }

    allPasses[0].position = allPassPosition[0];
    allPasses[1].position = allPassPosition[1];
}
