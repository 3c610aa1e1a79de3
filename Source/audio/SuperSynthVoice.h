#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

/** One voice of SuperSynth: seven detuned naive sawtooth oscillators spread across the stereo
    field, shaped by a linear ADSR envelope. Renders into a buffer of its own. */
class SuperSynthVoice
{
public:
    static constexpr int numOscillators = 7;

    SuperSynthVoice (double sampleRate, int maxBlockSize);

    /** Starts the note at 440 × 2^((note − 69) / 12) Hz; detune spreads the oscillators in Hz. */
    void startNote (int noteNumber, float detune, const juce::ADSR::Parameters& parameters);

    void setRandomSeed (juce::int64 seed) { random.setSeed (seed); }

    /** Releases the envelope (immediately idle with a release time of 0). */
    void stopNote();

    bool isActive() const { return envelope.isActive(); }
    int getNote() const { return note; }

    /** Renders numSamples (at most getMaxBlockSize()) into the voice's buffer from sample 0. */
    void run (int numSamples);

    const juce::AudioBuffer<float>& getBuffer() const { return buffer; }
    int getMaxBlockSize() const { return buffer.getNumSamples(); }

    /** The oscillator's frequency in Hz (its phase increment times the sample rate). */
    double getOscillatorFrequency (int index) const;

    /** The envelope's level at the next sample without advancing it (for tests and meters). */
    float peekEnvelope() const;

    static constexpr std::array<float, numOscillators> frequencyOffsets { -1.0f, -0.8f, -0.6f, 0.0f, 0.5f, 0.7f, 1.0f };
    static constexpr std::array<float, numOscillators> leftWeights { 1.8f, 1.56f, 1.24f, 1.0f, 0.76f, 0.44f, 1.0f - 0.8f };
    static constexpr std::array<float, numOscillators> rightWeights { 1.0f - 0.8f, 0.44f, 0.76f, 1.0f, 1.24f, 1.56f, 1.8f };

private:
    juce::ADSR envelope;
    double sampleRate;
    std::array<float, numOscillators> increments {};
    std::array<float, numOscillators> phases {};
    int note = 0;
    juce::Random random;
    juce::AudioBuffer<float> buffer;
    juce::HeapBlock<float> envelopeValues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SuperSynthVoice)
};
