#include "SmoothAudioSource.h"

#include <cmath>

SmoothAudioSource::SmoothAudioSource (std::shared_ptr<const juce::AudioBuffer<float>> audioToPlay, double rate)
    : audio (std::move (audioToPlay)),
      sourceRate (rate),
      fadeLength ((int) std::floor (fadeSeconds * rate))
{
}

SmoothAudioSource::~SmoothAudioSource() = default;

void SmoothAudioSource::prepareToPlay (int, double rate)
{
    outputRate = rate;
    ratio = rate > 0.0 ? sourceRate / rate : 1.0;
    fadeLength = (int) std::floor (rate * fadeSeconds);
    currentGain = targetGain;
    fadeSamplesRemaining = 0;
    prepared = true;
}

void SmoothAudioSource::releaseResources()
{
    prepared = false;
}

void SmoothAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    const auto next = (double) newPosition * ratio;

    // A jump fades in from silence so it never clicks; a clip restarted at its first sample begins
    // as it was recorded.
    if (std::abs (next - readPosition) > 2.0 * ratio && newPosition > 0)
    {
        if (fadeLength < 1)
        {
            currentGain = targetGain = 1.0f;
            fadeSamplesRemaining = 0;
        }
        else
        {
            currentGain = 0.0f;
            targetGain = 1.0f;
            fadeSamplesRemaining = fadeLength;
            fadeStep = 1.0f / (float) fadeLength;
        }
    }
    else if (newPosition <= 0)
    {
        currentGain = targetGain;
        fadeSamplesRemaining = 0;
    }

    readPosition = next;
}

juce::int64 SmoothAudioSource::getNextReadPosition() const
{
    return ratio > 0.0 ? (juce::int64) (readPosition / ratio) : 0;
}

juce::int64 SmoothAudioSource::getTotalLength() const
{
    if (audio == nullptr)
        return 0;

    return ratio > 0.0 ? (juce::int64) (audio->getNumSamples() / ratio) : audio->getNumSamples();
}

void SmoothAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (! prepared || audio == nullptr || audio->getNumSamples() == 0 || audio->getNumChannels() == 0)
    {
        info.clearActiveBufferRegion();
        return;
    }

    auto& out = *info.buffer;
    const auto outChannels = out.getNumChannels();
    const auto sourceChannels = audio->getNumChannels();
    const auto last = audio->getNumSamples() - 1;
    const auto start = info.startSample;
    const auto count = info.numSamples;
    int i = 0;

    // Unity ratio on a whole sample with no fade: the interpolation gives the samples themselves.
    if (ratio == 1.0 && fadeSamplesRemaining == 0 && readPosition == std::floor (readPosition) && readPosition >= 0.0)
    {
        const auto first = (int) juce::jmin ((double) last + 1.0, readPosition);
        const auto available = juce::jmin (count, last + 1 - first);

        if (available > 0)
        {
            for (int ch = 0; ch < outChannels; ++ch)
            {
                auto* dest = out.getWritePointer (ch, start);
                const auto* src = audio->getReadPointer (juce::jmin (ch, sourceChannels - 1), first);

                if (targetGain == 1.0f)
                    juce::FloatVectorOperations::copy (dest, src, available);
                else
                    juce::FloatVectorOperations::copyWithMultiply (dest, src, targetGain, available);
            }

            readPosition += available;
            i = available;
        }
    }

    constexpr int maxChannels = 32;
    float* dest[maxChannels];
    const float* src[maxChannels];
    const auto channels = juce::jmin (outChannels, maxChannels);

    for (int ch = 0; ch < channels; ++ch)
    {
        dest[ch] = out.getWritePointer (ch, start);
        src[ch] = audio->getReadPointer (juce::jmin (ch, sourceChannels - 1));
    }

    // Locals, so that writes through the output pointers cannot force the members to be reloaded.
    auto position = readPosition;
    auto gainNow = currentGain;
    auto fadeLeft = fadeSamplesRemaining;
    const auto step = fadeStep, target = targetGain;
    const auto increment = ratio;

    while (i < count)
    {
        // Past the last sample the player writes silence and stays where it is.
        if (position > (double) last)
        {
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::clear (dest[ch] + i, count - i);

            break;
        }

        if (position < 0.0)
        {
            for (int ch = 0; ch < channels; ++ch)
                dest[ch][i] = 0.0f;

            position += increment;
            ++i;
            continue;
        }

        // The samples until the read position passes the last source sample.
        const auto run = (int) juce::jmin ((double) (count - i), std::floor (((double) last - position) / increment) + 1.0);

        for (int k = 0; k < run; ++k, ++i)
        {
            float gain;

            if (fadeLeft > 0)
            {
                gain = fadeLeft == 1 ? target : gainNow + step;
                --fadeLeft;
                gainNow = gain;
            }
            else
            {
                gain = target;
            }

            const auto index = juce::jmin ((int) position, last);
            const auto t = (float) (position - index);
            const auto i0 = juce::jmax (index - 1, 0);
            const auto i2 = juce::jmin (index + 1, last);
            const auto i3 = juce::jmin (index + 2, last);

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* x = src[ch];
                const auto y0 = x[i0], y1 = x[index], y2 = x[i2], y3 = x[i3];
                const auto value = (((0.5f * (y3 - y0) + 1.5f * (y1 - y2)) * t + (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)) * t + 0.5f * (y2 - y0)) * t + y1;
                dest[ch][i] = value * gain;
            }

            position += increment;
        }
    }

    readPosition = position;
    currentGain = gainNow;
    fadeSamplesRemaining = fadeLeft;
}
