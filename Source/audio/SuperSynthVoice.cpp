#include "SuperSynthVoice.h"

#include <cmath>

namespace
{
constexpr float outputScale = 0.25f;
constexpr float oscillatorNormalisation = 1.0f / (float) SuperSynthVoice::numOscillators;
} // namespace

SuperSynthVoice::SuperSynthVoice (double rate, int maxBlockSize)
    : sampleRate (rate),
      buffer (2, juce::jmax (1, maxBlockSize))
{
    envelopeValues.calloc ((size_t) buffer.getNumSamples());
    buffer.clear();
}

void SuperSynthVoice::startNote (int noteNumber, float detune, const juce::ADSR::Parameters& parameters)
{
    const auto frequency = 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);

    for (int k = 0; k < numOscillators; ++k)
    {
        increments[(size_t) k] = (float) ((frequency + frequencyOffsets[(size_t) k] * detune) / sampleRate);
        phases[(size_t) k] = random.nextFloat();
    }

    note = noteNumber;
    envelope.setSampleRate (sampleRate);
    envelope.setParameters (parameters);
    envelope.noteOn();
}

void SuperSynthVoice::stopNote()
{
    envelope.noteOff();
}

double SuperSynthVoice::getOscillatorFrequency (int index) const
{
    if (! juce::isPositiveAndBelow (index, numOscillators))
        return 0.0;

    return (double) increments[(size_t) index] * sampleRate;
}

float SuperSynthVoice::peekEnvelope() const
{
    auto copy = envelope;
    return copy.getNextSample();
}

void SuperSynthVoice::run (int numSamples)
{
    numSamples = juce::jlimit (0, buffer.getNumSamples(), numSamples);
    buffer.clear (0, numSamples);

    auto* env = envelopeValues.get();

    for (int i = 0; i < numSamples; ++i)
        env[i] = envelope.getNextSample();

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // Oscillator by oscillator keeps each phase in a register; the sum is the same as sample by sample.
    for (size_t k = 0; k < (size_t) numOscillators; ++k)
    {
        const auto wl = leftWeights[k] * oscillatorNormalisation * outputScale;
        const auto wr = rightWeights[k] * oscillatorNormalisation * outputScale;
        const auto increment = increments[k];
        auto phase = phases[k];

        for (int i = 0; i < numSamples; ++i)
        {
            const auto s = (2.0f * phase - 1.0f) * env[i];
            left[i] += wl * s;
            right[i] += wr * s;
            phase += increment;

            if (phase >= 1.0f)
                phase -= 1.0f;
        }

        phases[k] = phase;
    }
}
