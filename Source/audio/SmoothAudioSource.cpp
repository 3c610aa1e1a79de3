/*
 * Plays a shared, read-only sample buffer at the output's rate by stepping a fractional read
 * position and interpolating between four neighbouring samples. prepareToPlay() sets the step from
 * the two rates and must run first, otherwise blocks are silent. setNextReadPosition() takes
 * positions in output samples and starts a short fade-in when the position jumps.
 * getNextAudioBlock() copies directly where neither interpolation nor a fade is needed and
 * otherwise works in chunks, storing position and fade state for the next block.
 */
#include "SmoothAudioSource.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    // Source samples per output sample: 44100 Hz audio on a 22050 Hz output steps by 2.
    ratio = rate > 0.0 ? sourceRate / rate : 1.0;
    // Counted in output samples from here on, because the fade advances once per sample written.
    fadeLength = (int) std::floor (rate * fadeSeconds);
    // Preparing ends a fade in progress at its target.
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
    // Converts output to source samples: with a ratio of 2, position 1000 is source sample 2000. A
    // difference of up to two output samples from the current position counts as continuous
    // playback and starts no fade.
    const auto next = (double) newPosition * ratio;

    // A jump fades in from silence so it never clicks; a clip restarted at its first sample begins
    // as it was recorded.
    if (std::abs (next - readPosition) > 2.0 * ratio && newPosition > 0)
    {
        // With a length of 0 the step below would divide by zero, so the jump takes full gain at
        // once.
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

    // 100 source samples at a ratio of 2 last 50 output samples.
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
    // Counts the output samples already written; the direct copy and the loop below share it.
    int i = 0;

    // Unity ratio on a whole sample with no fade: the interpolation gives the samples themselves.
    if (ratio == 1.0 && fadeSamplesRemaining == 0 && readPosition == std::floor (readPosition) && readPosition >= 0.0)
    {
        // Limiting to one past the last sample keeps the cast in range and makes available 0 once
        // the audio has ended.
        const auto first = (int) juce::jmin ((double) last + 1.0, readPosition);
        const auto available = juce::jmin (count, last + 1 - first);

        if (available > 0)
        {
            for (int ch = 0; ch < outChannels; ++ch)
            {
                auto* dest = out.getWritePointer (ch, start);
                // Output channels beyond the source's repeat its last channel, so a mono clip
                // plays on both sides.
                const auto* src = audio->getReadPointer (juce::jmin (ch, sourceChannels - 1), first);

                if (targetGain == 1.0f)
                    juce::FloatVectorOperations::copy (dest, src, available);
                else
                    juce::FloatVectorOperations::copyWithMultiply (dest, src, targetGain, available);
            }

            // If the audio ends inside this block, the position is now last + 1 and the loop below
            // fills the rest with silence.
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
            // Before the clip's start the position advances in silence without using up the fade.
            for (int ch = 0; ch < channels; ++ch)
                dest[ch][i] = 0.0f;

            position += increment;
            ++i;
            continue;
        }

        // The samples until the read position passes the last source sample, in chunks: the
        // positions and gains of a chunk first, then each channel in its own loop, so that the
        // interpolation of successive samples runs independently.
        auto run = (int) juce::jmin ((double) (count - i), std::floor (((double) last - position) / increment) + 1.0);

        // With last 99, position 98.5 and a step of 0.5, run is floor (1) + 1 = 2, for the samples
        // at 98.5 and 99, provided the block has room for both.
        while (run > 0)
        {
            constexpr int chunk = 128;
            int index0[chunk], index1[chunk], index2[chunk], index3[chunk];
            float fraction[chunk], gains[chunk];
            const auto n = juce::jmin (run, chunk);

            for (int k = 0; k < n; ++k)
            {
                if (fadeLeft > 0)
                {
                    // The final step lands on the target exactly, so rounding in the summed steps
                    // does not remain.
                    gainNow = fadeLeft == 1 ? target : gainNow + step;
                    --fadeLeft;
                    gains[k] = gainNow;
                }
                else
                {
                    gains[k] = target;
                }

                // The limit guards against the summed position creeping past last through
                // rounding.
                const auto index = juce::jmin ((int) position, last);
                fraction[k] = (float) (position - index);
                // At the ends the edge sample stands in for missing neighbours: index 99 with last
                // 99 reads 98, 99, 99, 99.
                index0[k] = juce::jmax (index - 1, 0);
                index1[k] = index;
                index2[k] = juce::jmin (index + 1, last);
                index3[k] = juce::jmin (index + 2, last);
                position += increment;
            }

            // The channels share the indices, fractions and gains computed above, so they stay
            // aligned; i moves on only after the last channel.
            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* x = src[ch];
                auto* y = dest[ch] + i;

                int k = 0;

#if defined(__SSE2__)
                // Four samples at a time: the loads stay scalar, the polynomial runs packed.
                for (; k + 4 <= n; k += 4)
                {
                    // setr puts its first argument in the lowest lane, so the lanes line up with
                    // fraction, gains and the output.
                    const auto y0 = _mm_setr_ps (x[index0[k]], x[index0[k + 1]], x[index0[k + 2]], x[index0[k + 3]]);
                    const auto y1 = _mm_setr_ps (x[index1[k]], x[index1[k + 1]], x[index1[k + 2]], x[index1[k + 3]]);
                    const auto y2 = _mm_setr_ps (x[index2[k]], x[index2[k + 1]], x[index2[k + 2]], x[index2[k + 3]]);
                    const auto y3 = _mm_setr_ps (x[index3[k]], x[index3[k + 1]], x[index3[k + 2]], x[index3[k + 3]]);
                    const auto t = _mm_loadu_ps (fraction + k);
                    const auto half = _mm_set1_ps (0.5f);
                    const auto c1 = _mm_mul_ps (half, _mm_sub_ps (y2, y0));
                    const auto c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (y0, _mm_mul_ps (_mm_set1_ps (2.5f), y1)), _mm_mul_ps (_mm_set1_ps (2.0f), y2)), _mm_mul_ps (half, y3));
                    const auto c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (y3, y0)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y1, y2)));
                    const auto value = _mm_add_ps (_mm_add_ps (y1, _mm_mul_ps (t, c1)), _mm_mul_ps (_mm_mul_ps (t, t), _mm_add_ps (c2, _mm_mul_ps (t, c3))));
                    _mm_storeu_ps (y + k, _mm_mul_ps (value, _mm_loadu_ps (gains + k)));
                }
#endif

                // Takes the zero to three samples left over from the packed loop, or the whole
                // chunk without SSE2.
                for (; k < n; ++k)
                {
                    // The 4-point Catmull-Rom polynomial, its terms grouped to shorten the chain.
                    const auto y0 = x[index0[k]], y1 = x[index1[k]], y2 = x[index2[k]], y3 = x[index3[k]];
                    const auto t = fraction[k];
                    // The curve passes through y1 at t = 0 and heads for y2 at t = 1. For samples
                    // 0, 0, 1, 1 and t = 0.5 the coefficients are 0.5, 1.5 and -1, which gives
                    // 0.25 + 0.25 * 1 = 0.5 before the gain.
                    const auto c1 = 0.5f * (y2 - y0);
                    const auto c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
                    const auto c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
                    y[k] = ((y1 + t * c1) + (t * t) * (c2 + t * c3)) * gains[k];
                }
            }

            i += n;
            run -= n;
        }
    }

    readPosition = position;
    currentGain = gainNow;
    fadeSamplesRemaining = fadeLeft;
}
