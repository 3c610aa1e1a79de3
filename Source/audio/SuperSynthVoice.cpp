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

    auto* env = envelopeValues.get();

    // The envelope applied to ones gives its values; the framework takes a fast path while it
    // sustains or is idle.
    juce::FloatVectorOperations::fill (env, 1.0f, numSamples);
    float* envChannels[] = { env };
    juce::AudioBuffer<float> envelopeBuffer (envChannels, 1, numSamples);
    envelope.applyEnvelopeToBuffer (envelopeBuffer, 0, numSamples);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);

    // All seven oscillators per sample, each phase computed from the block's start: the loop has no
    // carried dependency, keeps the sums in registers and vectorises across samples. The envelope
    // multiplies the sum once per sample.
    float wl[numOscillators], wr[numOscillators], phase[numOscillators], increment[numOscillators];
    float offsetL = 0.0f, offsetR = 0.0f;

    for (size_t k = 0; k < (size_t) numOscillators; ++k)
    {
        wl[k] = 2.0f * leftWeights[k] * oscillatorNormalisation * outputScale;
        wr[k] = 2.0f * rightWeights[k] * oscillatorNormalisation * outputScale;
        offsetL += leftWeights[k] * oscillatorNormalisation * outputScale;
        offsetR += rightWeights[k] * oscillatorNormalisation * outputScale;
        phase[k] = phases[k];
        increment[k] = increments[k];
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto fi = (float) i;
        float sumL = 0.0f, sumR = 0.0f;

        for (int k = 0; k < numOscillators; ++k)
        {
            auto p = phase[k] + fi * increment[k];
            p -= (float) (int) p; // phases are never negative, so truncation is the floor
            sumL += wl[k] * p;
            sumR += wr[k] * p;
        }

        left[i] = (sumL - offsetL) * env[i];
        right[i] = (sumR - offsetR) * env[i];
    }

    for (size_t k = 0; k < (size_t) numOscillators; ++k)
    {
        const auto next = (double) phases[k] + (double) numSamples * (double) increments[k];
        phases[k] = (float) (next - std::floor (next));
    }
}
