/*
 * Runs each of the first two channels through its own circular memory: read the sample from delay
 * positions back, mix it with the input, then write the input plus the fed-back echo. initialize
 * must allocate the memory first; without it, or after shutdown, processBlock leaves the buffer as
 * it came.
 */
#include "DelayPlugin.h"

DelayPlugin::DelayPlugin()
    : BuiltinEffect ({ { "Delay Time", "delayTimeMs", 0.0f, maximumDelayMs, 250.0f,
                         [] (float v) { return maximumDelayMs * v; },
                         [] (float ms) { return ms / maximumDelayMs; },
                         [] (float ms) { return oneDecimal (ms) + " ms"; } },
                       { "Feedback", "feedback", 0.0f, 0.95f, 0.3f,
                         [] (float v) { return 0.95f * v; },
                         [] (float f) { return f / 0.95f; },
                         [] (float f) { return oneDecimal (f * 100.0f) + "%"; } },
                       { "Wet Level", "wetLevel", 0.0f, 1.0f, 0.5f,
                         [] (float v) { return v; },
                         [] (float w) { return w; },
                         [] (float w) { return oneDecimal (w * 100.0f) + "%"; } } })
{
}

bool DelayPlugin::initialize (double newSampleRate, int)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    // Room for the longest delay, 88200 samples at 44100 Hz.
    memoryLength = (int) (sampleRate * maximumDelayMs / 1000.0);
    memory.setSize (2, memoryLength);
    // Clears the memory, whose contents setSize does not guarantee, and brings the write positions
    // back inside a possibly shorter length.
    reset();
    return true;
}

void DelayPlugin::shutdown()
{
    memory.setSize (0, 0);
    memoryLength = 0;
}

void DelayPlugin::reset()
{
    memory.clear();
    writePosition[0] = writePosition[1] = 0;
}

void DelayPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Below two samples the delay's limits, 1 and length - 1, would cross.
    if (memoryLength < 2)
        return;

    const auto length = memoryLength;
    // A delay of 0 samples would read the sample written a whole memory ago: one sample is the least.
    const auto delay = juce::jlimit (1, length - 1, (int) (value (0) * sampleRate / 1000.0));
    const auto feedback = value (1);
    const auto wet = value (2);
    const auto channels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        auto* mem = memory.getWritePointer (ch);
        auto w = writePosition[ch];

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto x = data[i];
            // The delay is less than the length, so adding the length once is enough to wrap.
            auto r = w - delay;
            if (r < 0)
                r += length;

            const auto delayed = mem[r];
            data[i] = (1.0f - wet) * x + wet * delayed;
            // Feeding back the delayed sample makes echoes repeat: at feedback 0.3 and wet 0.5 a
            // single 1.0 comes out as 0.5, then 0.5, 0.15 and 0.045, one delay apart. The 0.95
            // maximum makes them die away.
            mem[w] = delayed * feedback + x;

            if (++w == length)
                w = 0;
        }

        writePosition[ch] = w;
    }
}
