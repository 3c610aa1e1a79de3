#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The linear attack-decay-sustain-release envelope of a SuperSynth voice: the framework's
    juce::ADSR value for value (the same rates, steps and state changes), with a block render that
    runs each stage as a loop of its own instead of one decision per sample. */
class SuperSynthEnvelope
{
public:
    void setSampleRate (double newSampleRate) noexcept { sampleRate = newSampleRate; }
    void setParameters (const juce::ADSR::Parameters& newParameters) noexcept;

    void noteOn() noexcept;
    void noteOff() noexcept;
    void reset() noexcept;
    bool isActive() const noexcept { return state != State::idle; }

    /** The next value, as juce::ADSR::getNextSample gives it. */
    float getNextSample() noexcept;

    /** The next numSamples values, each as getNextSample would give it. */
    void render (float* values, int numSamples) noexcept;

private:
    enum class State
    {
        idle,
        attack,
        decay,
        sustain,
        release
    };

    void recalculateRates() noexcept;
    void goToNextState() noexcept;

    State state = State::idle;
    juce::ADSR::Parameters parameters;
    double sampleRate = 44100.0;
    float envelopeVal = 0.0f, attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
};
