/*
 * Moves a gain value through linear stages, by the sample or by the block. setParameters() turns
 * times into steps per sample, noteOn() picks the first stage that has a positive step, and
 * noteOff() heads for zero from wherever the value stands. Both ways of reading advance the same
 * value and state, so they can be mixed but must stay in agreement. The sample rate has to be set
 * before the parameters, because storing it does not recompute the steps.
 */
#include "SuperSynthEnvelope.h"

void SuperSynthEnvelope::setParameters (const juce::ADSR::Parameters& newParameters) noexcept
{
    parameters = newParameters;
    recalculateRates();
}

void SuperSynthEnvelope::recalculateRates() noexcept
{
    // An attack of 0.1 s at 44100 Hz gives 1 / 4410, about 0.000227 per sample. A time of zero
    // gives -1, which marks the stage as one to skip.
    const auto getRate = [] (float distance, float timeInSeconds, double sr) { return timeInSeconds > 0.0f ? (float) (distance / (timeInSeconds * sr)) : -1.0f; };

    attackRate = getRate (1.0f, parameters.attack, sampleRate);
    decayRate = getRate (1.0f - parameters.sustain, parameters.decay, sampleRate);
    // Provisional: noteOff() replaces it with a step based on the value at that moment.
    releaseRate = getRate (parameters.sustain, parameters.release, sampleRate);

    // New parameters can take away the stage in progress. It is left at once, since a step of -1
    // would move the value the wrong way.
    if ((state == State::attack && attackRate <= 0.0f) || (state == State::decay && (decayRate <= 0.0f || envelopeVal <= parameters.sustain))
        || (state == State::release && releaseRate <= 0.0f))
    {
        goToNextState();
    }
}

void SuperSynthEnvelope::goToNextState() noexcept
{
    // A sustain level of 1 makes the decay step 0, so decay is skipped then too.
    if (state == State::attack)
        state = decayRate > 0.0f ? State::decay : State::sustain;
    else if (state == State::decay)
        state = State::sustain;
    else if (state == State::release)
        reset();
}

void SuperSynthEnvelope::reset() noexcept
{
    envelopeVal = 0.0f;
    state = State::idle;
}

void SuperSynthEnvelope::noteOn() noexcept
{
    if (attackRate > 0.0f)
    {
        // The value is not reset, so a retriggered envelope climbs from its current level instead
        // of dropping to zero.
        state = State::attack;
    }
    else if (decayRate > 0.0f)
    {
        envelopeVal = 1.0f;
        state = State::decay;
    }
    else
    {
        envelopeVal = parameters.sustain;
        state = State::sustain;
    }
}

void SuperSynthEnvelope::noteOff() noexcept
{
    if (state == State::idle)
        return;

    if (parameters.release > 0.0f)
    {
        // Makes the release last its full time from any level: 0.3 over 0.2 s at 44100 Hz falls by
        // 0.3 / 8820 per sample. From a level of 0 the step is 0, and the next sample ends the
        // release.
        releaseRate = (float) (envelopeVal / (parameters.release * sampleRate));
        state = State::release;
    }
    else
    {
        reset();
    }
}

float SuperSynthEnvelope::getNextSample() noexcept
{
    switch (state)
    {
        case State::idle:
            return 0.0f;

        case State::attack:
            envelopeVal += attackRate;

            if (envelopeVal >= 1.0f)
            {
                // Steps rarely land exactly on 1, so the overshoot is cut off.
                envelopeVal = 1.0f;
                goToNextState();
            }

            break;

        case State::decay:
            envelopeVal -= decayRate;

            if (envelopeVal <= parameters.sustain)
            {
                envelopeVal = parameters.sustain;
                goToNextState();
            }

            break;

        case State::sustain:
            // Read afresh each time, so a changed sustain level applies from the next sample.
            envelopeVal = parameters.sustain;
            break;

        case State::release:
            envelopeVal -= releaseRate;

            // Ending the release resets the value, so 0 is returned and not the negative
            // remainder.
            if (envelopeVal <= 0.0f)
                goToNextState();

            break;
    }

    return envelopeVal;
}

void SuperSynthEnvelope::render (float* values, int numSamples) noexcept
{
    auto i = 0;
    // Kept in a local during the loops; each way out has to write it back to envelopeVal.
    auto value = envelopeVal;

    // Each stage steps in a loop of its own until it ends; the stage that follows takes over at
    // the next sample, as getNextSample's switch would.
    while (i < numSamples)
    {
        switch (state)
        {
            case State::idle:
                juce::FloatVectorOperations::fill (values + i, 0.0f, numSamples - i);
                envelopeVal = value;
                return;

            // Sustain has no end of its own and no note-off can arrive within this call, so the
            // rest of the block is one constant.
            case State::sustain:
                value = parameters.sustain;
                juce::FloatVectorOperations::fill (values + i, value, numSamples - i);
                envelopeVal = value;
                return;

            case State::attack:
                while (i < numSamples)
                {
                    value += attackRate;

                    if (value >= 1.0f)
                    {
                        value = 1.0f;
                        // The peak is stored before the stage changes, so this sample still
                        // belongs to the attack and decay takes its first step on the next.
                        values[i++] = value;
                        envelopeVal = value;
                        goToNextState();
                        // Leaves only the inner loop; the outer one goes on with the new stage at
                        // the current i.
                        break;
                    }

                    values[i++] = value;
                }

                break;

            case State::decay:
            {
                const auto sustain = parameters.sustain;

                while (i < numSamples)
                {
                    value -= decayRate;

                    if (value <= sustain)
                    {
                        value = sustain;
                        values[i++] = value;
                        envelopeVal = value;
                        goToNextState();
                        break;
                    }

                    values[i++] = value;
                }

                break;
            }

            case State::release:
                while (i < numSamples)
                {
                    value -= releaseRate;

                    if (value <= 0.0f)
                    {
                        envelopeVal = value;
                        goToNextState(); // idle, at 0
                        // The reset changed the member and not the local, which would otherwise
                        // put a value below zero into the block.
                        value = envelopeVal;
                        values[i++] = value;
                        break;
                    }

                    values[i++] = value;
                }

                break;
        }
    }

    // Reached when the block is filled within or at the end of a moving stage; the next call
    // resumes from this value.
    envelopeVal = value;
}
