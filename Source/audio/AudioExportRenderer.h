#pragma once

#include "PlaybackTempo.h"
#include "model/ArrangementSnapshot.h"

#include <functional>
#include <memory>
#include <vector>

/** Renders an arrangement snapshot offline, as the audio export writes it.

    The render is a plain sum at the transport's tempo as it stood when the export began (given in
    BPM, bounded as playback bounds it): clips start at start bar × 240 / tempo seconds and piano
    notes sit at their ticks scaled as playback scales them; each piano clip is synthesised, each
    audio clip plays at its natural rate, resampled to the export rate with the playback engine's
    interpolation; then the mix is scaled to a peak of 0.7. Tempo changes of the tempo map, mixer
    settings, automation and effect chains play no part. Runs on the export thread; reads only the
    snapshot and its own copy of the tempo.

    The mix is rendered in windows of a fixed size, so memory stays bounded whatever the length: a
    first pass measures the peak, the second renders the same windows again, scales them and hands
    them to the writer. Each clip keeps its synthesiser or resampler from one window to the next,
    so the samples are the same as a render in one piece.
*/
class AudioExportRenderer
{
public:
    static constexpr double exportSampleRate = 44100.0;
    static constexpr double defaultBpm = PlaybackTempo::defaultBpm;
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
        MixStream (const ArrangementSnapshot& arrangement, double sampleRate, juce::int64 numSamples, double bpm = defaultBpm);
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
        const double secondsPerBar;
        const juce::int64 numSamples;
        juce::int64 position = 0;
        std::vector<Clip> clips; // the piano clips, then the audio clips
    };

    /** The tempo the render plays at, in BPM (bounded when used). */
    double bpm = defaultBpm;

    /** Called between steps; returning true abandons the render. */
    std::function<bool()> shouldStop;
    /** Progress 0..1 and a status text, as the render moves on. */
    std::function<void (double, const juce::String&)> onProgress;

    /** The export's length in seconds: the largest clip end (a piano clip ends with its last note,
        an audio clip with its audio at the export rate), at the tempo in BPM. */
    static double measureLengthSeconds (const ArrangementSnapshot& arrangement, double bpm = defaultBpm);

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
