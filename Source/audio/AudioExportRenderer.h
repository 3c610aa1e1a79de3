#pragma once

#include "model/ArrangementSnapshot.h"

#include <functional>

/** Renders an arrangement snapshot offline into one buffer, as the audio export writes it.

    The render is a plain sum on the export's fixed time base of 2 seconds per bar: each piano clip
    is synthesised, each audio clip resampled to the export rate with the playback engine's
    interpolation, then the mix is scaled to a peak of 0.7. Mixer settings, automation, tempo and
    effect chains play no part. Runs on the export thread; reads only the snapshot.
*/
class AudioExportRenderer
{
public:
    static constexpr double exportSampleRate = 44100.0;
    static constexpr double secondsPerBar = 2.0;
    static constexpr float targetPeak = 0.7f;
    static constexpr double maximumSeconds = 6.0 * 3600.0;
    static constexpr int pianoBlockSize = 2048;
    static constexpr double pianoFadeOutSeconds = 0.005;

    /** Called between steps; returning true abandons the render. */
    std::function<bool()> shouldStop;
    /** Progress 0..1 and a status text, as the render moves on. */
    std::function<void (double, const juce::String&)> onProgress;

    /** The export's length in seconds: the largest clip end (a piano clip ends with its last note,
        an audio clip with its audio at the export rate). */
    static double measureLengthSeconds (const ArrangementSnapshot& arrangement);

    /** Number of clips the export renders. */
    static int countClips (const ArrangementSnapshot& arrangement);

    /** The normalised mix; an empty buffer when stopped. */
    juce::AudioBuffer<float> renderAudioFromPatterns (const ArrangementSnapshot& arrangement, double sampleRate, int channels, juce::int64 numSamples);

    static void renderAudioPattern (juce::AudioBuffer<float>& mix, const ArrangementSnapshot::AudioClip& clip, double sampleRate);
    static void renderPianoPattern (juce::AudioBuffer<float>& mix, const ArrangementSnapshot::PianoClip& clip, double sampleRate);

    /** Replaces non-finite samples with 0, then scales the buffer to the target peak (a silent
        buffer stays silent). Returns the peak before scaling. */
    static float normalise (juce::AudioBuffer<float>& buffer);

private:
    bool stopRequested() const { return shouldStop && shouldStop(); }
    void progress (double value, const juce::String& status) const
    {
        if (onProgress)
            onProgress (value, status);
    }
};
