#pragma once

#include "PlaybackTempo.h"
#include "SuperSynthAudioSource.h"
#include "model/ArrangementSnapshot.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

/** Renders an arrangement snapshot offline, as the audio export writes it.

    The render is a plain sum at the transport's tempo as it stood when the export began (given in
    BPM, bounded as playback bounds it): clips start at start bar × 240 / tempo seconds and piano
    notes sit at their ticks scaled as playback scales them; each piano clip is synthesised, each
    audio clip plays at its natural rate, resampled to the export rate with the playback engine's
    interpolation; then the mix is scaled to a peak of 0.7. Tempo changes of the tempo map, mixer
    settings, automation and effect chains play no part. Runs on the export thread; reads only the
    snapshot and its own copy of the tempo.

    The mix is rendered once, in windows of a fixed size, so memory stays bounded whatever the
    length: each window goes as floats into a temporary file while the peak is kept, and then the
    file is read back window by window, scaled and handed to the writer. Each clip keeps its
    synthesiser or resampler from one window to the next, so the samples are the same as a render
    in one piece.

    The piano clips of one track play through one synthesiser, as one instrument of the track
    would: clips that overlap on a track share it (each clip's note-off ends only its own notes),
    and a track's run of overlapping clips fades out over 5 ms at its last note end. So at most one
    synthesiser per track sounds at a time, whatever the number of clips; a clip alone on its track
    sounds exactly as it would through a synthesiser of its own.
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

        /** Asked between clips, also on the helper threads: returning true leaves the window
            unfinished (the render is abandoned). */
        std::function<bool()> shouldStop;

        /** Threads that render the sounding sources of a window beside the caller's (0: the
            caller alone). Sources are summed in groups of a fixed size, each group in order and
            the groups in order, so the samples do not depend on the number of threads; a window
            of one group sums exactly as one pass over the sources would. */
        void useHelperThreads (int count);

        static constexpr int sourcesPerGroup = 16;

        /** What sounds of the mix: runs of the piano clips of a track that overlap, and audio clips. */
        int getNumSources() const { return (int) sources.size(); }

        struct Cursor;

    private:
        struct Source
        {
            juce::int64 start = 0, length = 0; // in samples of the export
            std::vector<int> pianoClips;       // a piano run: its clips, by when they start
            int audioClip = -1;
            std::unique_ptr<Cursor> cursor; // while it sounds
        };

        void addPianoRuns();
        /** Renders groups of the window's sounding sources, taking the next group not yet taken. */
        void renderGroups (int offsetInWindow, int n);
        std::unique_ptr<Cursor> makeCursor (Source& source, int channels);
        std::shared_ptr<const SuperSynthAudioSource::Events> eventsFor (const ArrangementSnapshot::PianoClip& clip);

        const ArrangementSnapshot& arrangement;
        const double sampleRate;
        const double secondsPerBar;
        const juce::int64 numSamples;
        juce::int64 position = 0;
        std::vector<Source> sources;                                                                                               // the piano runs, then the audio clips
        std::unordered_map<const ArrangementSnapshot::Notes*, std::shared_ptr<const SuperSynthAudioSource::Events>> eventsOfNotes; // by the notes a pattern's clips share

        // The window under way: its sounding sources (with where they sound in it) and one
        // buffer per group of them.
        struct Sounding
        {
            Source* source;
            int from, count;
        };
        std::vector<Sounding> sounding;
        std::vector<std::unique_ptr<juce::AudioBuffer<float>>> groupBuffers;
        std::atomic<int> nextGroup { 0 };
        std::unique_ptr<juce::ThreadPool> helpers;
        int numHelpers = 0;
    };

    /** The tempo the render plays at, in BPM (bounded when used). */
    double bpm = defaultBpm;

    /** Called between steps, also on the render's helper threads; returning true abandons the render. */
    std::function<bool()> shouldStop;

    /** Threads that render beside the calling one: by default one fewer than the machine's cores,
        at most 7. The samples do not depend on it. */
    int helperThreads = juce::jlimit (0, 7, juce::SystemStats::getNumCpus() - 1);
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

    /** Why the last render failed other than by a stop (its temporary file), or empty. */
    const juce::String& getError() const { return error; }

private:
    bool stopRequested() const { return shouldStop && shouldStop(); }
    bool failed (const juce::String& why);

    juce::String error;
    void progress (double value, const juce::String& status) const
    {
        if (onProgress)
            onProgress (value, status);
    }
};
