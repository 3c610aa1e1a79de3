// The arrangement at the size the editors must stay smooth with: 2000 clips on 500 tracks.
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "sync/SharedAudioManager.h"

#include <benchmark/benchmark.h>

#include <map>

namespace
{
// Installed before main, as the app does at start-up.
const bool audioClipCacheInstalled = (SharedAudioManager::installAsAudioClipCache(), true);

// With 500 tracks, i / numTracks in makeDocument runs from 0 to 3, which gives each track four
// clips.
constexpr int numClips = 2000;
constexpr int numTracks = 500;
constexpr int numPatterns = 40;

/** Forty piano patterns of eight notes each, found by name as the pattern list would. */
struct PatternSet
{
    PatternSet()
    {
        for (int p = 0; p < numPatterns; ++p)
        {
            auto pattern = std::make_unique<Pattern> ("Pattern " + juce::String (p));

            // The pitch wraps within 48 to 71: pattern 3, note 5 gives 48 + 28 % 24 = 52.
            for (int n = 0; n < 8; ++n)
                pattern->notes.emplace_back (juce::Uuid().toString(), (juce::uint8) (48 + (n * 5 + p) % 24), (juce::uint8) 100,
                                             (juce::uint32) (n * 240), (juce::uint32) 240, NoteModel::Flags());

            // std::move only casts here; the pointer leaves `pattern` in the assignment itself,
            // after getName() has read the key through it.
            patterns[pattern->getName()] = std::move (pattern);
        }
    }

    void attach (PlaylistPianoRollComponent& view)
    {
        // The view keeps a lambda that points at this set, so the set must neither move nor die
        // while the view can still look up names. The benchmarks declare the set before the view,
        // so the view is destroyed first.
        view.patternLookup = [this] (const juce::String& name) -> Pattern* {
            // find, not operator[], so an unknown name such as an audio clip's "loop 9" gives null
            // and adds no empty entry to the map.
            const auto it = patterns.find (name);
            return it != patterns.end() ? it->second.get() : nullptr;
        };
    }

    std::map<juce::String, std::unique_ptr<Pattern>> patterns;
};

/** Four clips per track, spread over 40 bars; every tenth clip an audio clip whose file is gone. */
juce::var makeDocument()
{
    juce::Array<juce::var> notes;
    // The fixed seed gives the same document on every run, so the timings of two runs compare.
    juce::Random random (42);

    for (int i = 0; i < numClips; ++i)
    {
        auto clip = std::make_unique<juce::DynamicObject>();
        const auto isAudio = i % 10 == 9;
        clip->setProperty ("track", i % numTracks);
        // Clip 1203 lands on track 203 in the ten-bar block at bar 20, 0 to 1.75 bars into it.
        // Lengths are 1 to 2.5 bars, so a clip ends at most 4.25 bars into its block: clips of one
        // track never overlap, and the last ends before the loop end at 42.
        clip->setProperty ("startBar", (double) ((i / numTracks) * 10) + random.nextInt (8) * 0.25);
        clip->setProperty ("lengthBars", 1.0 + random.nextInt (4) * 0.5);
        clip->setProperty ("noteNumber", 60);
        clip->setProperty ("velocity", 100);
        // As 40 is a multiple of ten, the clips that would name Pattern 9, 19, 29 or 39 are just
        // the audio ones, so no clip uses those four.
        clip->setProperty ("patternName", isAudio ? "loop " + juce::String (i) : "Pattern " + juce::String (i % numPatterns));
        clip->setProperty ("isAudioPattern", isAudio);

        if (isAudio)
        {
            auto data = std::make_unique<juce::DynamicObject>();
            data->setProperty ("name", "loop");
            data->setProperty ("isAudioPattern", true);
            data->setProperty ("audioFilePath", "/missing/loop.wav");
            data->setProperty ("audioLength", 4.0);
            data->setProperty ("sampleRate", 44100.0);
            // The var counts references to the object, so the unique_ptr must let go of it or it
            // would be deleted twice.
            clip->setProperty ("audioPatternData", juce::var (data.release()));
        }

        notes.add (juce::var (clip.release()));
    }

    auto document = std::make_unique<juce::DynamicObject>();
    document->setProperty ("notes", notes);
    document->setProperty ("loopEndTime", 42.0);
    document->setProperty ("trackSettings", juce::var (new juce::DynamicObject()));
    return juce::var (document.release());
}

void readDocument2000 (benchmark::State& state)
{
    // BENCHMARK_MAIN supplies main, so each benchmark starts JUCE itself. Declared first, the
    // initialiser is destroyed last, after the view.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto document = makeDocument();
    PatternSet patterns;
    PlaylistPianoRollComponent view;
    patterns.attach (view);
    view.setSize (1920, 1080);

    for (auto _ : state)
    {
        view.deserializePlaylistFromJson (document);
        benchmark::DoNotOptimize (view.grid.clips.size());
    }

    // Every round reads into the same view, so this also fails if clips of earlier rounds pile up.
    if (view.grid.clips.size() != numClips)
        state.SkipWithError ("not every clip was read");

    view.clearAllPlaylistNotes();
}

void paintArrangement1920x1080 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PatternSet patterns;
    PlaylistPianoRollComponent view;
    patterns.attach (view);
    view.setSize (1920, 1080);
    view.deserializePlaylistFromJson (makeDocument());
    view.updateLoopEndTime();
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (960, 540));
    }

    view.clearAllPlaylistNotes();
}

/** Adds clips straight to the view's grid: `inView` of them packed into the rows and bars a
    width x height view shows (rows of 0.1-bar clips), the rest on the tracks below, out of view. */
void addClips (PlaylistPianoRollComponent& view, PatternSet& patterns, int total, int inView, int width, int height)
{
    const auto rowsInView = juce::jmax (1, (height - 50) / PlaylistPianoRollComponent::defaultTrackHeight);
    const auto barsInView = (double) (width - 230) / PlaylistPianoRollComponent::defaultPixelsPerBar;
    // Rounded up, so that the rows hold all of `inView`: with 20 rows, 1000 clips make 50 a row.
    // When `inView` is 0 the division gives 0, and jmax keeps the divisors below from being zero.
    const auto perRow = juce::jmax (1, (inView + rowsInView - 1) / rowsInView);
    const auto length = (float) juce::jmin (1.0, barsInView / perRow);

    for (int i = 0; i < total; ++i)
    {
        const auto visible = i < inView;
        // Clips out of view go round the tracks below the visible rows, one slot further right on
        // each round. With 20 rows in view, the 501st of them lands on track 20 + 500 % 480 = 40,
        // slot 1. The rows in view must stay fewer than numTracks, as the difference is the
        // divisor.
        const auto track = visible ? i / perRow : rowsInView + (i - inView) % (numTracks - rowsInView);
        const auto slot = visible ? i % perRow : (i - inView) / (numTracks - rowsInView);
        auto* clip = view.grid.createClip (true);
        const auto name = "Pattern " + juce::String (i % numPatterns);
        // The clip fills 95% of its slot, which leaves a gap before its neighbour.
        clip->setValues (track, (float) slot * length, length * 0.95f, 60, 100, name);
        clip->setPianoPattern (patterns.patterns[name].get());
        view.grid.addClip (clip);
    }
}

// Clearing an arrangement of state.range(0) clips (what every reopen, New and close pays).
void clearArrangement (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PatternSet patterns;
    PlaylistPianoRollComponent view;
    patterns.attach (view);
    view.setSize (1920, 1080);
    const auto count = (int) state.range (0);

    for (auto _ : state)
    {
        // Clearing empties the view, so each round fills it again with the clock stopped.
        state.PauseTiming();
        addClips (view, patterns, count, 0, 1920, 1080);
        state.ResumeTiming();
        view.clearAllPlaylistNotes();
    }
}

// One frame of an arrangement view of width x height with `inView` clips in view among `total`,
// painted as a repaint paints it, after a first frame.
void paintArrangementOf (benchmark::State& state, int width, int height, int total, int inView)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PatternSet patterns;
    PlaylistPianoRollComponent view;
    patterns.attach (view);
    view.setSize (width, height);
    addClips (view, patterns, total, inView, width, height);
    view.updateLoopEndTime();
    juce::Image image (juce::Image::ARGB, width, height, true);

    {
        // The block ends this Graphics before the loop makes its own on the same image.
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
        benchmark::DoNotOptimize (image.getPixelAt (width / 2, height / 2));
    }

    view.clearAllPlaylistNotes();
}

void paint1000Clips1080p (benchmark::State& state) { paintArrangementOf (state, 1920, 1080, 1000, 1000); }
// The same 1000 clips in view as the benchmark above, plus 9000 out of view: the difference
// between the two is what unseen clips cost a frame.
void paint10000Clips1080p (benchmark::State& state) { paintArrangementOf (state, 1920, 1080, 10000, 1000); }
void paint100Clips2160p (benchmark::State& state) { paintArrangementOf (state, 3840, 2160, 100, 100); }
void paint1000Clips2160p (benchmark::State& state) { paintArrangementOf (state, 3840, 2160, 1000, 1000); }
} // namespace

BENCHMARK (readDocument2000)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (paintArrangement1920x1080)->Unit (benchmark::kMillisecond)->MinTime (2.0);
// A fixed count also limits the untimed refills; MinTime would repeat them until the clearing
// alone had filled the time.
BENCHMARK (clearArrangement)->Arg (5000)->Arg (50000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (paint1000Clips1080p)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (paint10000Clips1080p)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (paint100Clips2160p)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (paint1000Clips2160p)->Unit (benchmark::kMillisecond)->MinTime (1.0);

BENCHMARK_MAIN();
