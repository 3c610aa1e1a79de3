#include "AudioExportRenderer.h"

#include "SmoothAudioSource.h"
#include "SuperSynthAudioSource.h"

#include <cmath>

namespace
{
constexpr double noteTicksPerSecond = 960.0;
constexpr int audioChunkSamples = 65536;

/** The clip's length at the export rate, in samples: source samples ÷ source rate × export rate. */
juce::int64 resampledLength (const ArrangementSnapshot::AudioClip& clip, double sampleRate)
{
    if (clip.audio == nullptr || clip.audio->getNumSamples() == 0)
        return 0;

    const auto sourceRate = clip.sampleRate > 0.0 ? clip.sampleRate : sampleRate;
    return (juce::int64) ((double) clip.audio->getNumSamples() / sourceRate * sampleRate);
}
} // namespace

double AudioExportRenderer::measureLengthSeconds (const ArrangementSnapshot& arrangement)
{
    double length = 0.0;

    for (auto& clip : arrangement.getPianoClips())
    {
        const auto end = secondsPerBar * clip.startBar + (double) clip.getLastNoteEnd() / noteTicksPerSecond;
        juce::Logger::writeToLog ("DEBUG: Piano pattern ends - StartBar: " + juce::String (clip.startBar, 2) + " EndTimeSec: " + juce::String (end, 3)
                                  + " EndBar: " + juce::String (end / secondsPerBar, 2));
        length = juce::jmax (length, end);
    }

    for (auto& clip : arrangement.getAudioClips())
    {
        const auto audioSeconds = clip.audio != nullptr && clip.audio->getNumSamples() > 0
                                      ? (double) resampledLength (clip, exportSampleRate) / exportSampleRate
                                      : clip.audioLength;
        const auto end = secondsPerBar * clip.startBar + audioSeconds;
        juce::Logger::writeToLog ("DEBUG: Audio pattern ends - StartBar: " + juce::String (clip.startBar, 2) + " AudioLength: " + juce::String (audioSeconds, 3)
                                  + "s EndTimeSec: " + juce::String (end, 3) + " EndBar: " + juce::String (end / secondsPerBar, 2));
        length = juce::jmax (length, end);
    }

    return length;
}

int AudioExportRenderer::countClips (const ArrangementSnapshot& arrangement)
{
    return (int) (arrangement.getPianoClips().size() + arrangement.getAudioClips().size());
}

juce::AudioBuffer<float> AudioExportRenderer::renderAudioFromPatterns (const ArrangementSnapshot& arrangement, double sampleRate, int channels, juce::int64 numSamples)
{
    juce::Logger::writeToLog ("DEBUG: Creating audio buffer: " + juce::String (channels) + " channels, " + juce::String (numSamples) + " samples");
    juce::AudioBuffer<float> mix (channels, (int) numSamples);
    mix.clear();

    progress (0.3, "Rendering patterns to audio...");
    const auto total = countClips (arrangement);
    juce::Logger::writeToLog ("DEBUG: Rendering " + juce::String (total) + " patterns to audio");
    int index = 0;

    auto next = [&]
    {
        if (stopRequested())
            return false;

        ++index;
        progress (0.3 + 0.4 * index / juce::jmax (1, total), "Rendering pattern " + juce::String (index) + " of " + juce::String (total) + "...");
        return true;
    };

    for (auto& clip : arrangement.getPianoClips())
    {
        if (! next())
            return {};

        renderPianoPattern (mix, clip, sampleRate);
    }

    for (auto& clip : arrangement.getAudioClips())
    {
        if (! next())
            return {};

        renderAudioPattern (mix, clip, sampleRate);
    }

    if (stopRequested())
        return {};

    const auto peak = normalise (mix);
    juce::Logger::writeToLog ("DEBUG: Final audio buffer max level: " + juce::String (peak));

    if (peak > 0.0f)
        juce::Logger::writeToLog ("DEBUG: Applied consistent export level - Target: 0.7, Original max: " + juce::String (peak)
                                  + ", Gain factor: " + juce::String (targetPeak / peak));

    juce::Logger::writeToLog ("DEBUG: Audio buffer rendered successfully");
    return mix;
}

float AudioExportRenderer::normalise (juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;

            peak = juce::jmax (peak, std::abs (data[i]));
        }
    }

    if (peak > 0.0f)
    {
        const auto gain = targetPeak / peak;

        if (gain != 1.0f)
            buffer.applyGain (gain);
    }

    return peak;
}

void AudioExportRenderer::renderAudioPattern (juce::AudioBuffer<float>& mix, const ArrangementSnapshot::AudioClip& clip, double sampleRate)
{
    juce::Logger::writeToLog ("DEBUG: Audio pattern export - using ACTUAL audio file");
    juce::Logger::writeToLog ("DEBUG: Pattern startBar: " + juce::String (clip.startBar) + ", trackIndex: " + juce::String (clip.track));

    if (clip.audio == nullptr || clip.audio->getNumSamples() == 0 || clip.audio->getNumChannels() == 0)
    {
        juce::Logger::writeToLog ("ERROR: Audio pattern has no audio buffer!");
        return;
    }

    const auto& audio = *clip.audio;
    const auto startSample = (juce::int64) (clip.startBar * secondsPerBar * sampleRate);
    juce::Logger::writeToLog ("DEBUG: Audio file - Samples: " + juce::String (audio.getNumSamples()) + ", Channels: " + juce::String (audio.getNumChannels())
                              + ", Start position: " + juce::String (startSample));

    const auto count = juce::jmin ((juce::int64) mix.getNumSamples() - startSample, resampledLength (clip, sampleRate));

    if (count < 1 || startSample < 0)
    {
        juce::Logger::writeToLog ("ERROR: Invalid sample range - startSample: " + juce::String (startSample) + ", samplesToProcess: " + juce::String (count));
        return;
    }

    const auto sourceRate = clip.sampleRate > 0.0 ? clip.sampleRate : sampleRate;

    if (sourceRate == sampleRate)
    {
        // Same rate: the player's interpolation gives the samples themselves, so they are added directly.
        for (int ch = 0; ch < mix.getNumChannels(); ++ch)
            mix.addFrom (ch, (int) startSample, audio, juce::jmin (ch, audio.getNumChannels() - 1), 0, (int) count);
    }
    else
    {
        SmoothAudioSource player (clip.audio, sourceRate);
        player.prepareToPlay (audioChunkSamples, sampleRate);
        juce::AudioBuffer<float> chunk (mix.getNumChannels(), (int) juce::jmin ((juce::int64) audioChunkSamples, count));

        for (juce::int64 done = 0; done < count;)
        {
            const auto n = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), count - done);
            player.getNextAudioBlock ({ &chunk, 0, n });

            for (int ch = 0; ch < mix.getNumChannels(); ++ch)
                mix.addFrom (ch, (int) (startSample + done), chunk, ch, 0, n);

            done += n;
        }
    }

    juce::Logger::writeToLog ("DEBUG: Successfully copied " + juce::String (count) + " samples from audio file");
}

void AudioExportRenderer::renderPianoPattern (juce::AudioBuffer<float>& mix, const ArrangementSnapshot::PianoClip& clip, double sampleRate)
{
    if (clip.notes.empty())
        return;

    juce::Logger::writeToLog ("DEBUG: Audio export - using SuperSynth (playback uses system MIDI output)");
    juce::Logger::writeToLog ("DEBUG: Pattern startBar: " + juce::String (clip.startBar) + ", trackIndex: " + juce::String (clip.track));

    const auto clipSeconds = (double) clip.getLastNoteEnd() / noteTicksPerSecond;
    const auto startSample = juce::jmax ((juce::int64) 0, (juce::int64) (clip.startBar * secondsPerBar * sampleRate));
    const auto length = juce::jmin ((juce::int64) (clipSeconds * sampleRate), (juce::int64) mix.getNumSamples() - startSample);

    if (length < 1)
    {
        juce::Logger::writeToLog ("DEBUG: Pattern has no duration, skipping");
        return;
    }

    juce::Logger::writeToLog ("DEBUG: Rendering pattern from sample " + juce::String (startSample) + " for " + juce::String (length) + " samples");

    SuperSynthAudioSource source (clip, sampleRate);
    source.prepareToPlay (pianoBlockSize, sampleRate);
    juce::AudioBuffer<float> chunk (mix.getNumChannels(), pianoBlockSize);

    // The clip ends at its last note end; a 5 ms fade-out there leaves no click where releases are cut.
    const auto fadeLength = juce::jmin (length, (juce::int64) (pianoFadeOutSeconds * sampleRate));
    const auto fadeStart = length - fadeLength;

    // Each chunk continues the clip's timeline and is added straight into the mix.
    for (juce::int64 done = 0; done < length;)
    {
        const auto n = (int) juce::jmin ((juce::int64) pianoBlockSize, length - done);
        source.getNextAudioBlock ({ &chunk, 0, n });

        for (auto k = juce::jmax (done, fadeStart); k < done + n; ++k)
        {
            const auto gain = fadeLength > 1 ? (float) (length - 1 - k) / (float) (fadeLength - 1) : 0.0f;

            for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
                chunk.setSample (ch, (int) (k - done), chunk.getSample (ch, (int) (k - done)) * gain);
        }

        for (int ch = 0; ch < mix.getNumChannels(); ++ch)
            mix.addFrom (ch, (int) (startSample + done), chunk, ch, 0, n);

        done += n;
    }

    source.releaseResources();
    juce::Logger::writeToLog ("DEBUG: Piano pattern exported using SuperSynth (same as main component)");
}
