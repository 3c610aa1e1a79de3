#include "AudioExportRenderer.h"

#include "SmoothAudioSource.h"
#include "SuperSynthAudioSource.h"

#include <cmath>

namespace
{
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

double AudioExportRenderer::measureLengthSeconds (const ArrangementSnapshot& arrangement, double bpm)
{
    const auto secondsPerBar = PlaybackTempo::secondsPerBar (bpm);
    double length = 0.0;

    for (auto& clip : arrangement.getPianoClips())
    {
        const auto end = secondsPerBar * clip.startBar + PlaybackTempo::noteSeconds ((double) clip.getLastNoteEnd(), secondsPerBar);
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
    juce::AudioBuffer<float> mix (channels, (int) numSamples);
    mix.clear();
    int written = 0;

    const auto rendered = renderInWindows (arrangement, sampleRate, channels, numSamples, [&] (const juce::AudioBuffer<float>& window, int n) {
        for (int ch = 0; ch < channels; ++ch)
            mix.copyFrom (ch, written, window, ch, 0, n);

        written += n;
        return true;
    });

    return rendered ? mix : juce::AudioBuffer<float>();
}

bool AudioExportRenderer::renderInWindows (const ArrangementSnapshot& arrangement, double sampleRate, int channels, juce::int64 numSamples, const WindowWriter& write)
{
    juce::ScopedNoDenormals noDenormals;
    const auto total = countClips (arrangement);
    juce::Logger::writeToLog ("DEBUG: Rendering " + juce::String (total) + " patterns to audio at " + juce::String (PlaybackTempo::bounded (bpm)) + " BPM, "
                              + juce::String (numSamples) + " samples in windows of " + juce::String (windowSamples));
    juce::AudioBuffer<float> window (channels, windowSamples);
    const auto windows = juce::jmax ((juce::int64) 1, (numSamples + windowSamples - 1) / windowSamples);

    // First pass: the peak of the whole mix, which the scale needs before anything is written.
    float peak = 0.0f;
    {
        progress (0.3, "Measuring the mix...");
        MixStream stream (arrangement, sampleRate, numSamples, bpm);
        juce::int64 done = 0;

        while (const auto n = stream.renderNext (window))
        {
            if (stopRequested())
                return false;

            for (int ch = 0; ch < channels; ++ch)
                peak = juce::jmax (peak, window.getMagnitude (ch, 0, n));

            progress (0.3 + 0.3 * (double) ++done / (double) windows, "Measuring the mix...");
        }
    }

    const auto gain = peak > 0.0f ? targetPeak / peak : 1.0f;
    juce::Logger::writeToLog ("DEBUG: Final audio buffer max level: " + juce::String (peak));

    if (peak > 0.0f)
        juce::Logger::writeToLog ("DEBUG: Applied consistent export level - Target: 0.7, Original max: " + juce::String (peak)
                                  + ", Gain factor: " + juce::String (gain));

    // Second pass: the same windows again, scaled and written.
    MixStream stream (arrangement, sampleRate, numSamples, bpm);
    juce::int64 done = 0;

    while (const auto n = stream.renderNext (window))
    {
        if (stopRequested())
            return false;

        if (gain != 1.0f)
            window.applyGain (0, n, gain);

        if (! write (window, n))
            return false;

        progress (0.6 + 0.35 * (double) ++done / (double) windows, "Writing audio file...");
    }

    juce::Logger::writeToLog ("DEBUG: Audio rendered successfully");
    return ! stopRequested();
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

//==============================================================================
/** Where a clip stands between windows: its synthesiser or resampler, the chunk it rendered last
    (in the chunk sizes of a render in one piece, so the samples do not depend on the windows) and
    how much of that chunk the mix has taken. */
struct AudioExportRenderer::MixStream::Cursor
{
    virtual ~Cursor() = default;

    /** Adds the clip's next n samples to the window at `offset`. */
    virtual void addTo (juce::AudioBuffer<float>& window, int offset, int n)
    {
        while (n > 0)
        {
            if (used == filled)
            {
                filled = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), length - rendered);
                renderChunk (filled);
                rendered += filled;
                used = 0;
            }

            const auto take = juce::jmin (n, filled - used);

            for (int ch = 0; ch < window.getNumChannels(); ++ch)
                window.addFrom (ch, offset, chunk, ch, used, take);

            used += take;
            offset += take;
            n -= take;
        }
    }

    /** Renders the clip's next n samples into the chunk (n ≤ its size). */
    virtual void renderChunk (int) {}

    juce::int64 length = 0, rendered = 0;
    juce::AudioBuffer<float> chunk;
    int filled = 0, used = 0;
};

namespace
{
using Cursor = AudioExportRenderer::MixStream::Cursor;

struct PianoCursor : Cursor
{
    PianoCursor (const ArrangementSnapshot::PianoClip& clip, double sampleRate, double secondsPerBar, int channels, juce::int64 clipLength)
        : source (clip, sampleRate, secondsPerBar),
          fadeLength (juce::jmin (clipLength, (juce::int64) (AudioExportRenderer::pianoFadeOutSeconds * sampleRate)))
    {
        length = clipLength;
        chunk.setSize (channels, AudioExportRenderer::pianoBlockSize);
        source.prepareToPlay (AudioExportRenderer::pianoBlockSize, sampleRate);
    }

    ~PianoCursor() override { source.releaseResources(); }

    void renderChunk (int n) override
    {
        source.getNextAudioBlock ({ &chunk, 0, n });

        // The clip ends at its last note end; a 5 ms fade-out there leaves no click where releases are cut.
        for (auto k = juce::jmax (rendered, length - fadeLength); k < rendered + n; ++k)
        {
            const auto gain = fadeLength > 1 ? (float) (length - 1 - k) / (float) (fadeLength - 1) : 0.0f;

            for (int ch = 0; ch < chunk.getNumChannels(); ++ch)
                chunk.setSample (ch, (int) (k - rendered), chunk.getSample (ch, (int) (k - rendered)) * gain);
        }
    }

    SuperSynthAudioSource source;
    const juce::int64 fadeLength;
};

struct ResamplingCursor : Cursor
{
    ResamplingCursor (const ArrangementSnapshot::AudioClip& clip, double sourceRate, double sampleRate, int channels, juce::int64 clipLength)
        : player (clip.audio, sourceRate)
    {
        length = clipLength;
        chunk.setSize (channels, (int) juce::jmin ((juce::int64) audioChunkSamples, clipLength));
        player.prepareToPlay (audioChunkSamples, sampleRate);
    }

    void renderChunk (int n) override { player.getNextAudioBlock ({ &chunk, 0, n }); }

    SmoothAudioSource player;
};

/** Audio at the export rate: the player's interpolation gives the samples themselves, so they are
    added directly. */
struct DirectCursor : Cursor
{
    explicit DirectCursor (const juce::AudioBuffer<float>& samples) : audio (samples) {}

    void addTo (juce::AudioBuffer<float>& window, int offset, int n) override
    {
        for (int ch = 0; ch < window.getNumChannels(); ++ch)
            window.addFrom (ch, offset, audio, juce::jmin (ch, audio.getNumChannels() - 1), (int) rendered, n);

        rendered += n;
    }

    const juce::AudioBuffer<float>& audio; // the snapshot holds it for the whole export
};
} // namespace

AudioExportRenderer::MixStream::MixStream (const ArrangementSnapshot& a, double rate, juce::int64 samples, double bpm)
    : arrangement (a), sampleRate (rate), secondsPerBar (PlaybackTempo::secondsPerBar (bpm)), numSamples (samples)
{
    // Each clip's span in the export, as a render in one piece places it; empty spans never sound.
    for (auto& clip : arrangement.getPianoClips())
    {
        const auto start = juce::jmax ((juce::int64) 0, (juce::int64) (clip.startBar * secondsPerBar * sampleRate));
        const auto length = clip.getNotes().empty()
                                ? 0
                                : juce::jmin ((juce::int64) (PlaybackTempo::noteSeconds ((double) clip.getLastNoteEnd(), secondsPerBar) * sampleRate), numSamples - start);
        clips.push_back ({ start, juce::jmax ((juce::int64) 0, length), nullptr });
    }

    for (auto& clip : arrangement.getAudioClips())
    {
        const auto start = (juce::int64) (clip.startBar * secondsPerBar * sampleRate);
        const auto valid = clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.audio->getNumChannels() > 0 && start >= 0;
        const auto length = valid ? juce::jmin (numSamples - start, resampledLength (clip, sampleRate)) : 0;
        clips.push_back ({ start, juce::jmax ((juce::int64) 0, length), nullptr });
    }
}

AudioExportRenderer::MixStream::~MixStream() = default;

std::unique_ptr<AudioExportRenderer::MixStream::Cursor> AudioExportRenderer::MixStream::makeCursor (size_t index, int channels) const
{
    const auto& pianoClips = arrangement.getPianoClips();
    const auto length = clips[index].length;

    if (index < pianoClips.size())
        return std::make_unique<PianoCursor> (pianoClips[index], sampleRate, secondsPerBar, channels, length);

    const auto& clip = arrangement.getAudioClips()[index - pianoClips.size()];
    const auto sourceRate = clip.sampleRate > 0.0 ? clip.sampleRate : sampleRate;

    if (sourceRate == sampleRate)
        return std::make_unique<DirectCursor> (*clip.audio);

    return std::make_unique<ResamplingCursor> (clip, sourceRate, sampleRate, channels, length);
}

int AudioExportRenderer::MixStream::renderNext (juce::AudioBuffer<float>& window)
{
    const auto n = (int) juce::jmin ((juce::int64) window.getNumSamples(), numSamples - position);

    if (n <= 0)
        return 0;

    window.clear();
    const auto windowEnd = position + n;

    // Piano clips first, then audio clips, each in order: the sums are those of a render in one
    // piece. A clip's cursor is made when a window reaches it and let go after its last sample, so
    // only the clips that sound hold memory.
    for (size_t i = 0; i < clips.size(); ++i)
    {
        auto& clip = clips[i];
        const auto end = clip.start + clip.length;

        if (clip.length < 1 || clip.start >= windowEnd || end <= position)
            continue;

        if (clip.cursor == nullptr)
            clip.cursor = makeCursor (i, window.getNumChannels());

        const auto from = juce::jmax (position, clip.start);
        const auto to = juce::jmin (windowEnd, end);
        clip.cursor->addTo (window, (int) (from - position), (int) (to - from));

        if (end <= windowEnd)
            clip.cursor.reset();
    }

    // Non-finite samples (a broken clip) count as silence, before the peak and the scale.
    for (int ch = 0; ch < window.getNumChannels(); ++ch)
    {
        auto* data = window.getWritePointer (ch);

        for (int k = 0; k < n; ++k)
            if (! std::isfinite (data[k]))
                data[k] = 0.0f;
    }

    position = windowEnd;
    return n;
}
