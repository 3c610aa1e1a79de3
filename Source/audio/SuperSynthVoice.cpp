#include "SuperSynthVoice.h"

#include <cmath>

namespace
{
constexpr float outputScale = 0.25f;

struct Oscillators
{
    const float *wl, *wr, *phase, *increment;
    float offsetL, offsetR;
};

// Where the processor has wider vectors, the loops are compiled for them too and the wider version
// is taken at run time: the same operations on each sample, so the same values, twice as many at a time.
// (Not under the sanitizers, whose runtimes start after the loader has chosen the version.)
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define LUMIVARD_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LUMIVARD_SANITIZED 1
#endif

#if JUCE_INTEL && JUCE_64BIT && JUCE_LINUX && (JUCE_GCC || JUCE_CLANG) && ! defined(LUMIVARD_SANITIZED)
#define LUMIVARD_WIDER_VECTORS __attribute__ ((target_clones ("avx2", "default")))
#else
#define LUMIVARD_WIDER_VECTORS
#endif

LUMIVARD_WIDER_VECTORS
void addOscillators (Oscillators o, float* left, float* right, const float* env, int numSamples)
{
    constexpr auto count = SuperSynthVoice::numOscillators;
    float wl[count], wr[count], phase[count], increment[count];

    for (int k = 0; k < count; ++k)
    {
        wl[k] = o.wl[k];
        wr[k] = o.wr[k];
        phase[k] = o.phase[k];
        increment[k] = o.increment[k];
    }

    const auto sums = [&] (int i, float& sumL, float& sumR) {
        const auto fi = (float) i;
        sumL = 0.0f;
        sumR = 0.0f;

        for (int k = 0; k < count; ++k)
        {
            auto p = phase[k] + fi * increment[k];
            p -= (float) (int) p; // phases are never negative, so truncation is the floor
            sumL += wl[k] * p;
            sumR += wr[k] * p;
        }
    };

    // One loop per channel layout: a decision per sample would keep the loop from vectorising.
    if (right != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float sumL, sumR;
            sums (i, sumL, sumR);
            left[i] += (sumL - o.offsetL) * env[i];
            right[i] += (sumR - o.offsetR) * env[i];
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float sumL, sumR;
            sums (i, sumL, sumR);
            left[i] += (sumL - o.offsetL) * env[i];
        }
    }
}
constexpr float oscillatorNormalisation = 1.0f / (float) SuperSynthVoice::numOscillators;
} // namespace

SuperSynthVoice::SuperSynthVoice (double rate)
    : sampleRate (rate)
{
}

void SuperSynthVoice::startNote (int noteNumber, float detune, const juce::ADSR::Parameters& parameters, int noteOwner)
{
    const auto frequency = 440.0 * std::pow (2.0, (noteNumber - 69) / 12.0);

    for (int k = 0; k < numOscillators; ++k)
    {
        increments[(size_t) k] = (float) ((frequency + frequencyOffsets[(size_t) k] * detune) / sampleRate);
        phases[(size_t) k] = random.nextFloat();
    }

    note = noteNumber;
    owner = noteOwner;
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

void SuperSynthVoice::addTo (float* left, float* right, float* envelopeScratch, int numSamples)
{
    numSamples = juce::jmax (0, numSamples);
    auto* env = envelopeScratch;

    // The envelope's values for the block, each stage in a loop of its own.
    envelope.render (env, numSamples);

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

    addOscillators ({ wl, wr, phase, increment, offsetL, offsetR }, left, right, env, numSamples);

    for (size_t k = 0; k < (size_t) numOscillators; ++k)
    {
        const auto next = (double) phases[k] + (double) numSamples * (double) increments[k];
        phases[k] = (float) (next - std::floor (next));
    }
}
