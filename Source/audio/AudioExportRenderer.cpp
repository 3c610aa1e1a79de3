/*
 * Turns an arrangement into a scaled mix in two passes. renderInWindows pulls raw windows from a
 * MixStream, spools them to a temporary file while it tracks the peak, then reads them back,
 * applies one gain and hands them to the writer. The MixStream lists its sources when it is built,
 * piano runs before audio clips, and renderNext sums those that touch the current window. Each
 * source's Cursor remembers how far it has got, so windows have to be taken in order and a stream
 * serves one render. Helper threads share the work in fixed groups, and the caller adds the group
 * buffers in order once they have finished.
 */
#include "AudioExportRenderer.h"

#include "SmoothAudioSource.h"
#include "SuperSynthAudioSource.h"

#include <algorithm>
#include <cmath>

namespace
{
// Largest block a resampled clip is rendered in; a shorter clip gets a chunk of its own length.
constexpr int audioChunkSamples = 65536;

/** The clip's length at the export rate, in samples: source samples ÷ source rate × export rate. */
juce::int64 resampledLength (const ArrangementSnapshot::AudioClip& clip, double sampleRate)
{
    // Zero is what the callers test for: measureLengthSeconds then uses the clip's stored length,
    // and MixStream makes no source.
    if (clip.audio == nullptr || clip.audio->getNumSamples() == 0)
        return 0;

    // A clip without a rate is taken to be at the export rate, so its length stays the same.
    // makeCursor falls back in the same way, and the two have to agree.
    const auto sourceRate = clip.sampleRate > 0.0 ? clip.sampleRate : sampleRate;
    // The fraction is dropped: 1000 samples at 48000 Hz give 918.75 at 44100 Hz, so 918.
    return (juce::int64) ((double) clip.audio->getNumSamples() / sourceRate * sampleRate);
}
} // namespace

double AudioExportRenderer::measureLengthSeconds (const ArrangementSnapshot& arrangement, double bpm)
{
    const auto secondsPerBar = PlaybackTempo::secondsPerBar (bpm);
    // Stays 0 for an arrangement without clips.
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
        // A clip without samples still extends the export by its stored length, although it adds
        // no sound. Otherwise the length is the whole number of export samples turned back into
        // seconds, so it matches what the render produces.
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
    // The buffer size is an int, so numSamples has to fit in one; longer renders go through
    // renderInWindows.
    juce::AudioBuffer<float> mix (channels, (int) numSamples);
    mix.clear();
    int written = 0;

    const auto rendered = renderInWindows (arrangement, sampleRate, channels, numSamples, [&] (const juce::AudioBuffer<float>& window, int n) {
        for (int ch = 0; ch < channels; ++ch)
            mix.copyFrom (ch, written, window, ch, 0, n);

        // The windows arrive in order and without gaps, so a running count is enough to place the
        // next one.
        written += n;
        return true;
    });

    // A render that stopped half way is dropped whole, so the caller gets either the full mix or
    // an empty buffer.
    return rendered ? mix : juce::AudioBuffer<float>();
}

// Returns false so that a caller can record the reason and leave in one statement. A stop or a
// refused window returns false without coming here, which is how getError tells a failure from a
// stop.
bool AudioExportRenderer::failed (const juce::String& why)
{
    error = why;
    juce::Logger::writeToLog ("ERROR: Audio export - " + why);
    return false;
}

bool AudioExportRenderer::renderInWindows (const ArrangementSnapshot& arrangement, double sampleRate, int channels, juce::int64 numSamples, const WindowWriter& write)
{
    juce::ScopedNoDenormals noDenormals;
    // A reason left by an earlier render on this object must not be taken for one of this render.
    error.clear();
    const auto total = countClips (arrangement);
    juce::Logger::writeToLog ("DEBUG: Rendering " + juce::String (total) + " patterns to audio at " + juce::String (PlaybackTempo::bounded (bpm)) + " BPM, "
                              + juce::String (numSamples) + " samples in windows of " + juce::String (windowSamples));
    juce::AudioBuffer<float> window (channels, windowSamples);
    // Rounded up, so that a short last window counts: 100000 samples make (100000 + 65535) / 65536
    // = 2 windows. It serves as the divisor for the progress value, hence at least 1.
    const auto windows = juce::jmax ((juce::int64) 1, (numSamples + windowSamples - 1) / windowSamples);

    // The mix is rendered once: its windows wait as floats in a temporary file until the peak of
    // the whole is known, and are then read back scaled.
    juce::TemporaryFile spool (".lumivard-mix"); // in the temporary folder, removed whatever happens
    float peak = 0.0f;

    {
        // The enclosing block closes this stream before the file is opened for reading below.
        // Writes are gathered in a buffer of 1 MiB.
        juce::FileOutputStream out (spool.getFile(), 1 << 20);

        if (! out.openedOk())
            return failed ("cannot write the temporary file " + spool.getFile().getFullPathName() + ": " + out.getStatus().getErrorMessage());

        progress (0.3, "Rendering patterns to audio...");
        MixStream stream (arrangement, sampleRate, numSamples, bpm);
        // Lets the stream give up between clips instead of finishing a whole window after a stop.
        stream.shouldStop = [this] { return stopRequested(); };
        stream.useHelperThreads (helperThreads);
        juce::int64 done = 0;

        while (const auto n = stream.renderNext (window))
        {
            // renderNext returns a count even for a window it abandoned, so the stop is asked
            // again before the samples are used. This relies on shouldStop staying true once it
            // has returned true.
            if (stopRequested())
                return false;

            // A silent window is one byte: a song that starts late or pauses long costs no disk.
            auto windowPeak = 0.0f;

            // One peak over the channels gives one gain for them, which keeps their balance.
            for (int ch = 0; ch < channels; ++ch)
                windowPeak = juce::jmax (windowPeak, window.getMagnitude (ch, 0, n));

            peak = juce::jmax (peak, windowPeak);
            // A spooled window is this flag byte and, if the flag is 1, n floats for each channel,
            // one channel after the other. A full stereo window that sounds takes 1 + 2 × 65536 ×
            // 4 = 524289 bytes. The reading loop below has to follow the same layout.
            auto written = out.writeByte (windowPeak > 0.0f ? 1 : 0);

            for (int ch = 0; written && windowPeak > 0.0f && ch < channels; ++ch)
                written = out.write (window.getReadPointer (ch), (size_t) n * sizeof (float));

            if (! written)
                return failed ("cannot write the temporary file " + spool.getFile().getFullPathName() + ": " + out.getStatus().getErrorMessage());

            progress (0.3 + 0.5 * (double) ++done / (double) windows, "Rendering patterns to audio...");
        }

        // Buffered bytes may reach the disk only now, so a full disk can show up here after each
        // write has reported success. The status is therefore checked once more.
        out.flush();

        if (out.getStatus().failed())
            return failed ("cannot write the temporary file " + spool.getFile().getFullPathName() + ": " + out.getStatus().getErrorMessage());
    }

    // Loud mixes are lowered and quiet ones raised: a peak of 1.4 gives a gain of 0.5, a peak of
    // 0.35 a gain of 2. A silent mix keeps a gain of 1, which avoids dividing by zero.
    const auto gain = peak > 0.0f ? targetPeak / peak : 1.0f;
    juce::Logger::writeToLog ("DEBUG: Final audio buffer max level: " + juce::String (peak));

    if (peak > 0.0f)
        juce::Logger::writeToLog ("DEBUG: Applied consistent export level - Target: 0.7, Original max: " + juce::String (peak)
                                  + ", Gain factor: " + juce::String (gain));

    progress (0.8, "Writing audio file...");
    juce::FileInputStream in (spool.getFile());

    if (! in.openedOk())
        return failed ("cannot read the temporary file " + spool.getFile().getFullPathName() + ": " + in.getStatus().getErrorMessage());

    juce::int64 done = 0;

    // Steps through the same window bounds as the first pass, since the spool stores no sizes; the
    // last window may be shorter.
    for (juce::int64 at = 0; at < numSamples; at += windowSamples)
    {
        if (stopRequested())
            return false;

        const auto n = (int) juce::jmin ((juce::int64) windowSamples, numSamples - at);
        // At the end of the file readByte also returns 0, which looks like a silent window, so the
        // check below asks whether the stream is exhausted. The last window is exempt: if it is
        // silent, its flag is the last byte of the file and nothing is missing.
        const auto sounding = in.readByte();

        if (in.isExhausted() && sounding == 0 && at + n < numSamples)
            return failed ("the temporary file " + spool.getFile().getFullPathName() + " ended early");

        // The buffer still holds the previous window and has to be emptied.
        if (sounding == 0)
            window.clear (0, n);

        for (int ch = 0; sounding != 0 && ch < channels; ++ch)
            if (in.read (window.getWritePointer (ch), n * (int) sizeof (float)) != n * (int) sizeof (float))
                return failed ("the temporary file " + spool.getFile().getFullPathName() + " ended early");

        if (gain != 1.0f)
            window.applyGain (0, n, gain);

        // A refusal by the writer sets no error here; the writer knows its own reason.
        if (! write (window, n))
            return false;

        progress (0.8 + 0.15 * (double) ++done / (double) windows, "Writing audio file...");
    }

    juce::Logger::writeToLog ("DEBUG: Audio rendered successfully");
    // A stop that arrives after the last window still counts as an unfinished render.
    return ! stopRequested();
}

// Does to a whole buffer in memory what the two passes of renderInWindows do through the spool.
float AudioExportRenderer::normalise (juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Has to come before the peak is taken: an infinite sample would make the peak
            // infinite and the gain 0.7 / infinity = 0, wiping out the rest of the buffer.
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
    // Cursors are deleted through a pointer to this base, and PianoCursor releases its synthesiser
    // in its destructor.
    virtual ~Cursor() = default;

    /** Adds the clip's next n samples to the window at `offset`. */
    virtual void addTo (juce::AudioBuffer<float>& window, int offset, int n)
    {
        // Takes what is left of the current chunk, then renders further chunks until n samples are
        // added. A piano run that starts 100 samples into a window of 65536 needs 65436: 31 chunks
        // of 2048 and 1948 samples of the next, whose last 100 wait for the following window.
        while (n > 0)
        {
            if (used == filled)
            {
                // The last chunk is cut to what remains of the clip. Callers must not ask for
                // samples beyond length: filled would be 0 and the loop would make no headway.
                // renderNext keeps to this by clipping its counts to the end of the source.
                filled = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), length - rendered);
                renderChunk (filled);
                // Moved on after renderChunk, so that during the call it is still the position of
                // the chunk's first sample; the piano fade counts on that.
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

    // Both are counted in export samples from the start of the source, not of the mix.
    juce::int64 length = 0, rendered = 0;
    juce::AudioBuffer<float> chunk;
    // The samples from used up to filled are still to be mixed. Both start at 0, so the first
    // addTo renders a chunk.
    int filled = 0, used = 0;
};

namespace
{
using Cursor = AudioExportRenderer::MixStream::Cursor;

/** A run of a track's piano clips through the track's synthesiser. */
struct PianoCursor : Cursor
{
    // At 44100 Hz the fade is 0.005 × 44100 = 220 samples, or the whole run if that is shorter.
    PianoCursor (std::vector<SuperSynthAudioSource::Part> parts, double sampleRate, int channels, juce::int64 runLength)
        : source (std::move (parts), sampleRate),
          fadeLength (juce::jmin (runLength, (juce::int64) (AudioExportRenderer::pianoFadeOutSeconds * sampleRate)))
    {
        length = runLength;
        chunk.setSize (channels, AudioExportRenderer::pianoBlockSize);
        source.prepareToPlay (AudioExportRenderer::pianoBlockSize, sampleRate);
    }

    ~PianoCursor() override { source.releaseResources(); }

    void renderChunk (int n) override
    {
        // Blocks are asked for in order from the start of the run, as the synthesiser carries its
        // state from one to the next.
        source.getNextAudioBlock ({ &chunk, 0, n });

        // The run ends at its last note end; a 5 ms fade-out there leaves no click where releases are cut.
        for (auto k = juce::jmax (rendered, length - fadeLength); k < rendered + n; ++k)
        {
            // Falls in a straight line from 1 to exactly 0: with 220 samples the first gets
            // 219/219 and the last 0/219. A fade of one sample would divide by zero, so it is
            // simply silenced.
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
    // The player is prepared for the full chunk size as an upper limit, while the chunk itself is
    // no larger than the clip.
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

    // Replaces the chunked version altogether: chunk, filled and used stay untouched, and rendered
    // is the read position in the clip.
    void addTo (juce::AudioBuffer<float>& window, int offset, int n) override
    {
        // Window channels beyond those of the clip repeat its last one, so a mono clip sounds on
        // both sides of a stereo mix. This needs at least one channel, which the MixStream
        // constructor checks.
        for (int ch = 0; ch < window.getNumChannels(); ++ch)
            window.addFrom (ch, offset, audio, juce::jmin (ch, audio.getNumChannels() - 1), (int) rendered, n);

        rendered += n;
    }

    const juce::AudioBuffer<float>& audio; // the snapshot holds it for the whole export
};
} // namespace

// The arrangement is held by reference and has to outlive the stream. Only spans are worked out
// here; synthesisers and resamplers are made later, in renderNext.
AudioExportRenderer::MixStream::MixStream (const ArrangementSnapshot& a, double rate, juce::int64 samples, double bpm)
    : arrangement (a), sampleRate (rate), secondsPerBar (PlaybackTempo::secondsPerBar (bpm)), numSamples (samples)
{
    addPianoRuns();

    for (int i = 0; i < (int) arrangement.getAudioClips().size(); ++i)
    {
        const auto& clip = arrangement.getAudioClips()[(size_t) i];
        // At 120 BPM a bar lasts 2 seconds, so a start bar of 1.5 gives 3 seconds, sample 132300
        // at 44100 Hz.
        const auto start = (juce::int64) (clip.startBar * secondsPerBar * sampleRate);
        const auto valid = clip.audio != nullptr && clip.audio->getNumSamples() > 0 && clip.audio->getNumChannels() > 0 && start >= 0;
        // The clip is cut at the end of the mix. One that starts at or after that end gets a
        // length of zero or less and is left out below.
        const auto length = valid ? juce::jmin (numSamples - start, resampledLength (clip, sampleRate)) : 0;

        if (length > 0)
        {
            Source source;
            source.start = start;
            source.length = length;
            source.audioClip = i;
            sources.push_back (std::move (source));
        }
    }
}

void AudioExportRenderer::MixStream::addPianoRuns()
{
    // Each clip's span in the export, as a render in one piece places it; empty spans never sound.
    struct Span
    {
        int clip, track;
        juce::int64 start, end;
    };

    std::vector<Span> spans;
    const auto& pianoClips = arrangement.getPianoClips();

    for (int i = 0; i < (int) pianoClips.size(); ++i)
    {
        const auto& clip = pianoClips[(size_t) i];
        // A piano clip that would start before the mix is moved to sample 0 and keeps its full
        // length.
        const auto start = juce::jmax ((juce::int64) 0, (juce::int64) (clip.startBar * secondsPerBar * sampleRate));
        const auto length = clip.getNotes().empty()
                                ? 0
                                : juce::jmin ((juce::int64) (PlaybackTempo::noteSeconds ((double) clip.getLastNoteEnd(), secondsPerBar) * sampleRate), numSamples - start);

        if (length > 0)
            spans.push_back ({ i, clip.track, start, start + length });
    }

    // On each track, clips that overlap make one run through one synthesiser.
    std::stable_sort (spans.begin(), spans.end(), [] (const Span& x, const Span& y) { return x.track < y.track || (x.track == y.track && x.start < y.start); });
    std::vector<Source> runs;
    std::vector<int> firstClipOf;

    for (size_t i = 0; i < spans.size(); ++i)
    {
        const auto& span = spans[i];

        // Spans are half open, so a clip that starts exactly where the run ends opens a new run.
        // On one track, spans 0–100, 50–80 and 90–120 make a single run of 0–120, and a clip at
        // 120 starts the next.
        if (runs.empty() || i == 0 || spans[i - 1].track != span.track || span.start >= runs.back().start + runs.back().length)
        {
            runs.emplace_back();
            runs.back().start = span.start;
            firstClipOf.push_back (span.clip);
        }

        auto& run = runs.back();
        run.pianoClips.push_back (span.clip);
        // The larger end is kept, because a clip may lie wholly inside an earlier one: 50–80 must
        // not shorten a run that already reaches 100.
        run.length = juce::jmax (run.length, span.end - run.start);
        // Within a run the clips are sorted by start, so the one with the lowest index in the
        // arrangement need not come first.
        firstClipOf.back() = juce::jmin (firstClipOf.back(), span.clip);
    }

    // In the order of their first clips: a clip alone on its track adds in as it always did.
    std::vector<size_t> order (runs.size());

    // Indices are sorted instead of the runs, so that runs and firstClipOf stay matched.
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;

    // A clip belongs to one run, so no two keys are equal and the order is fully determined. It
    // matters because float sums can round differently in another order.
    std::sort (order.begin(), order.end(), [&] (size_t x, size_t y) { return firstClipOf[x] < firstClipOf[y]; });

    for (auto i : order)
        sources.push_back (std::move (runs[i]));
}

// Defined here because destroying the sources needs the full Cursor type, which the header only
// declares.
AudioExportRenderer::MixStream::~MixStream() = default;

std::shared_ptr<const SuperSynthAudioSource::Events> AudioExportRenderer::MixStream::eventsFor (const ArrangementSnapshot::PianoClip& clip)
{
    // The clips of one pattern share its notes, and so their events.
    auto& events = eventsOfNotes[&clip.getNotes()];

    if (events == nullptr)
        events = SuperSynthAudioSource::eventsOf (clip, sampleRate, secondsPerBar);

    return events;
}

// Called from renderNext before the helpers start, so the event cache needs no lock.
std::unique_ptr<AudioExportRenderer::MixStream::Cursor> AudioExportRenderer::MixStream::makeCursor (Source& source, int channels)
{
    if (source.audioClip < 0)
    {
        std::vector<SuperSynthAudioSource::Part> parts;
        parts.reserve (source.pianoClips.size());

        for (auto index : source.pianoClips)
        {
            const auto& clip = arrangement.getPianoClips()[(size_t) index];
            // The same formula as in addPianoRuns; if the two differed, the clips would shift
            // within their run. The run starts with its earliest clip, so the offsets passed on
            // are never negative.
            const auto start = juce::jmax ((juce::int64) 0, (juce::int64) (clip.startBar * secondsPerBar * sampleRate));
            parts.push_back ({ eventsFor (clip), start - source.start });
        }

        return std::make_unique<PianoCursor> (std::move (parts), sampleRate, channels, source.length);
    }

    const auto& clip = arrangement.getAudioClips()[(size_t) source.audioClip];
    const auto sourceRate = clip.sampleRate > 0.0 ? clip.sampleRate : sampleRate;

    // At equal rates no resampling is needed and the clip's samples are added straight from the
    // snapshot.
    if (sourceRate == sampleRate)
        return std::make_unique<DirectCursor> (*clip.audio);

    return std::make_unique<ResamplingCursor> (clip, sourceRate, sampleRate, channels, source.length);
}

// Not to be called while renderNext is running, as it replaces the pool the jobs run on. A count
// of 0 or less leaves the work to the caller.
void AudioExportRenderer::MixStream::useHelperThreads (int count)
{
    numHelpers = juce::jlimit (0, 64, count);
    helpers = numHelpers > 0 ? std::make_unique<juce::ThreadPool> (numHelpers) : nullptr;
}

// Run at the same time by the caller and the helpers. The atomic counter gives a group to one
// thread, which alone touches that group's buffer and cursors, so no further locking is needed.
void AudioExportRenderer::MixStream::renderGroups (int offsetInWindow, int n)
{
    // The setting belongs to a thread, so the one made in renderInWindows does not reach the
    // helpers.
    juce::ScopedNoDenormals noDenormals;
    // Rounded up: 17 sources make (17 + 15) / 16 = 2 groups, the second holding one source.
    const auto groups = ((int) sounding.size() + sourcesPerGroup - 1) / sourcesPerGroup;

    for (auto group = nextGroup++; group < groups; group = nextGroup++)
    {
        // Leaves group buffers incomplete; renderNext sees the stop as well and does not add them.
        if (shouldStop && shouldStop())
            return;

        auto& buffer = *groupBuffers[(size_t) group];
        // The buffers are reused from window to window and still hold the last sums.
        buffer.clear (offsetInWindow, n);
        const auto end = juce::jmin ((int) sounding.size(), (group + 1) * sourcesPerGroup);

        for (auto i = group * sourcesPerGroup; i < end; ++i)
            sounding[(size_t) i].source->cursor->addTo (buffer, sounding[(size_t) i].from, sounding[(size_t) i].count);
    }
}

int AudioExportRenderer::MixStream::renderNext (juce::AudioBuffer<float>& window)
{
    // A mix of 100000 samples comes as windows of 65536 and 34464, then 0.
    const auto n = (int) juce::jmin ((juce::int64) window.getNumSamples(), numSamples - position);

    if (n <= 0)
        return 0;

    window.clear();
    const auto windowEnd = position + n;

    // Piano runs first, then audio clips, each in order: the sums are those of a render in one
    // piece. A cursor is made when a window reaches its source and let go after its last sample,
    // so only what sounds holds memory: one piano run per track at most.
    sounding.clear();

    for (auto& source : sources)
    {
        const auto end = source.start + source.length;

        // Ends are exclusive: a source that ends exactly at position has already given its last
        // sample.
        if (source.start >= windowEnd || end <= position)
            continue;

        if (source.cursor == nullptr)
            source.cursor = makeCursor (source, window.getNumChannels());

        const auto from = juce::jmax (position, source.start);
        const auto to = juce::jmin (windowEnd, end);
        // Points into sources, which does not change size after construction.
        sounding.push_back ({ &source, (int) (from - position), (int) (to - from) });
    }

    const auto groups = ((int) sounding.size() + sourcesPerGroup - 1) / sourcesPerGroup;

    // Buffers are kept for later windows and take the shape of the window at hand when they are
    // made, so the caller has to pass the same channels and size throughout.
    while ((int) groupBuffers.size() < groups)
        groupBuffers.push_back (std::make_unique<juce::AudioBuffer<float>> (window.getNumChannels(), window.getNumSamples()));

    // The groups are rendered on the helper threads and this one, then summed here in order.
    nextGroup = 0;
    // The caller takes a share too, so 3 groups need at most 2 helpers and a single group needs
    // none.
    const auto helping = juce::jmin (numHelpers, groups - 1);

    if (helping > 0)
    {
        juce::WaitableEvent finished;
        std::atomic<int> running { helping };

        for (int h = 0; h < helping; ++h)
        {
            helpers->addJob ([this, n, &finished, &running] {
                renderGroups (0, n);

                if (--running == 0)
                    finished.signal();
            });
        }

        renderGroups (0, n);
        // The jobs hold references to finished and running, both local to this block, so the wait
        // is needed even after a stop.
        finished.wait();
    }
    else
    {
        renderGroups (0, n);
    }

    // The window is unfinished and position stays put, while some cursors may have moved on; the
    // stream cannot be continued after this.
    if (shouldStop && shouldStop())
        return n;

    // Added by one thread in group order, whichever group was finished first, so the rounding does
    // not vary with the number of threads.
    for (int g = 0; g < groups; ++g)
        for (int ch = 0; ch < window.getNumChannels(); ++ch)
            window.addFrom (ch, 0, *groupBuffers[(size_t) g], ch, 0, n);

    // A released cursor is not made again, because later windows start at or after the end of its
    // source.
    for (const auto& s : sounding)
        if (s.source->start + s.source->length <= windowEnd)
            s.source->cursor.reset();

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
