#pragma once

#include "SuperSynthEnvelope.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** One voice of SuperSynth: seven detuned naive sawtooth oscillators spread across the stereo
    field, shaped by a linear ADSR envelope. It holds only its state (a few hundred bytes) and adds
    itself into the synthesiser's buffer, so that a synthesiser's 128 voices cost no memory while
    they are silent. */
class SuperSynthVoice
{
public:
    static constexpr int numOscillators = 7;

    explicit SuperSynthVoice (double sampleRate);

    /** Starts the note at 440 × 2^((note − 69) / 12) Hz; detune spreads the oscillators in Hz.
        The owner tells whose note it is (a clip's), for the note-off that ends it. */
    void startNote (int noteNumber, float detune, const juce::ADSR::Parameters& parameters, int owner = 0);

    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

    /** Releases the envelope (immediately idle with a release time of 0). */
    void stopNote();

    bool isActive() const { return envelope.isActive(); }
    int getNote() const { return note; }
    int getOwner() const { return owner; }

    /** Adds numSamples of the voice into left and right (right may be null), using
        envelopeScratch for as many values. */
    void addTo (float* left, float* right, float* envelopeScratch, int numSamples);

    /** The oscillator's frequency in Hz (its phase increment times the sample rate). */
    double getOscillatorFrequency (int index) const;

    /** The envelope's level at the next sample without advancing it (for tests and meters). */
    float peekEnvelope() const;

    static constexpr std::array<float, numOscillators> frequencyOffsets { -1.0f, -0.8f, -0.6f, 0.0f, 0.5f, 0.7f, 1.0f };
    static constexpr std::array<float, numOscillators> leftWeights { 1.8f, 1.56f, 1.24f, 1.0f, 0.76f, 0.44f, 1.0f - 0.8f };
    static constexpr std::array<float, numOscillators> rightWeights { 1.0f - 0.8f, 0.44f, 0.76f, 1.0f, 1.24f, 1.56f, 1.8f };

private:
    SuperSynthEnvelope envelope;
    double sampleRate;
    std::array<float, numOscillators> increments {};
    std::array<float, numOscillators> phases {};
    int note = 0;
    int owner = 0;
    juce::Random random;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuperSynthVoice)
};
