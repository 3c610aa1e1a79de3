#pragma once

#include "model/ArrangementSnapshot.h"

#include <functional>
#include <memory>
#include <vector>

/** Renders an arrangement snapshot offline, as the audio export writes it.

    The render is a plain sum on the export's fixed time base of 2 seconds per bar: each piano clip
    is synthesised, each audio clip resampled to the export rate with the playback engine's
    interpolation, then the mix is scaled to a peak of 0.7. Mixer settings, automation, tempo and
    effect chains play no part. Runs on the export thread; reads only the snapshot.

    The mix is rendered in windows of a fixed size, so memory stays bounded whatever the length: a
    first pass measures the peak, the second renders the same windows again, scales them and hands
    them to the writer. Each clip keeps its synthesiser or resampler from one window to the next,
    so the samples are the same as a render in one piece.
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
    static constexpr int windowSamples = 65536;

    /** Receives each window of the normalised mix in order (the first `numSamples` samples of the
        buffer); returning false abandons the render. */
    using WindowWriter = std::function<bool (const juce::AudioBuffer<float>& window, int numSamples)>;

    /** The raw mix (non-finite samples zeroed, not yet scaled), one window after the other. */
    class MixStream
    {
    public:
        MixStream (const ArrangementSnapshot& arrangement, double sampleRate, juce::int64 numSamples);
        ~MixStream();

        /** Renders the next window into the buffer (cleared first); the number of samples, 0 at the end. */
        int renderNext (juce::AudioBuffer<float>& window);

        struct Cursor;

    private:
        struct Clip
        {
            juce::int64 start = 0, length = 0; // in samples of the export
            std::unique_ptr<Cursor> cursor;    // while the clip sounds
        };

        std::unique_ptr<Cursor> makeCursor (size_t index, int channels) const;

        const ArrangementSnapshot& arrangement;
        const double sampleRate;
        const juce::int64 numSamples;
        juce::int64 position = 0;
        std::vector<Clip> clips; // the piano clips, then the audio clips
    };

    /** Called between steps; returning true abandons the render. */
    std::function<bool()> shouldStop;
    /** Progress 0..1 and a status text, as the render moves on. */
    std::function<void (double, const juce::String&)> onProgress;

    /** The export's length in seconds: the largest clip end (a piano clip ends with its last note,
        an audio clip with its audio at the export rate). */
    static double measureLengthSeconds (const ArrangementSnapshot& arrangement);

    /** Number of clips the export renders. */
    static int countClips (const ArrangementSnapshot& arrangement);

    /** The normalised mix in one buffer (for short renders); an empty buffer when stopped. */
    juce::AudioBuffer<float> renderAudioFromPatterns (const ArrangementSnapshot& arrangement, double sampleRate, int channels, juce::int64 numSamples);

    /** Renders the normalised mix window by window into `write`, holding only one window of it;
        false when stopped or when `write` refused a window. */
    bool renderInWindows (const ArrangementSnapshot& arrangement, double sampleRate, int channels, juce::int64 numSamples, const WindowWriter& write);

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
