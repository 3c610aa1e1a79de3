// The big song in the arrangement: 500 tracks of 40 clips (20 000 clips) of 200 patterns of 500
// notes, from the test support's project maker.
//   moveSelection20000   select all, drag one clip a bar and a track and release: the grid's
//                        gesture and the edit pipeline with its undo history, as the app runs
//                        them; counter undo_ms: the one Undo of that move
//   scrollFrames20000    frames of a 1920x1080 view scrolled diagonally into parts not painted yet;
//                        counters: the median, 90th percentile and worst frame in ms, the 90th
//                        percentile of the processor time the frames took (what they cost on a
//                        busy machine) and of the same frames painted again
//   zoomSteps20000       one zoom step of the ruler and the frame after it
#include "collab/CollabContext.h"
#include "collab/EditPipeline.h"
#include "collab/UndoRedoApplier.h"
#include "collab/UndoRedoManager.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/Pattern.h"
#include "support/LargeProject.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>

#include <time.h>

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** This thread's processor time in ms: what a frame costs whatever else the machine runs. */
double threadMilliseconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

/** The big song's arrangement in a view of its own, its patterns found by name. */
struct BigSong
{
    explicit BigSong (int width, int height)
    {
        const auto document = lumivard::test::makeLargeProject (lumivard::test::bigSong());

        if (const auto* list = document["patterns"]["patterns"].getArray())
        {
            for (const auto& json : *list)
            {
                auto pattern = std::make_unique<Pattern> ("Pattern");
                pattern->fromJson (json, false);
                patterns[pattern->name] = std::move (pattern);
            }
        }

        view.patternLookup = [this] (const juce::String& name) -> Pattern* {
            const auto it = patterns.find (name);
            return it != patterns.end() ? it->second.get() : nullptr;
        };
        view.setSize (width, height);
        view.deserializePlaylistFromJson (document["playlist"]);
        view.updateLoopEndTime();
    }

    ~BigSong() { view.clearAllPlaylistNotes(); }

    std::map<juce::String, std::unique_ptr<Pattern>> patterns;
    PlaylistPianoRollComponent view;
};

/** A mouse event on the clip at a point in the grid's coordinates, as a drag delivers it. */
juce::MouseEvent eventOn (PlaylistNoteComponent& clip, juce::Point<int> inGrid, juce::Point<int> downInGrid, juce::Time downTime, bool dragged)
{
    const auto origin = clip.getPosition();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), (inGrid - origin).toFloat(), juce::ModifierKeys::leftButtonModifier,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &clip, &clip, juce::Time::getCurrentTime(),
                             (downInGrid - origin).toFloat(), downTime, 1, dragged);
}

void moveSelection20000 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BigSong song (1920, 1080);
    auto& grid = song.view.grid;

    UndoRedoManager history;
    CollabContext context;
    int marks = 0;
    context.getUserId = [] { return juce::String ("bench-user"); };
    context.getProjectId = [] { return juce::String(); };
    context.getHistory = [&history] { return &history; };
    context.getArrangement = [&song] { return &song.view; };
    context.markProjectAsModified = [&marks] { ++marks; };
    EditPipeline pipeline (context);
    UndoRedoApplier undoRedo (context);
    history.onUndoRedo = [&undoRedo] (const UndoRedoManager::Action& action, bool isUndo) { undoRedo.handleUndoRedoAction (action, isUndo); };
    song.view.setOnActionPerformed ([&pipeline] (const juce::String& type, const juce::var& payload) { pipeline.handleClipAction (type, payload); });
    song.view.setOnPlaylistModified ([&marks] { ++marks; });

    grid.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    auto direction = 1;
    double undoMs = 0.0;

    for (auto _ : state)
    {
        // The clip on the first track at the first bar that has one: pressed, dragged, released.
        auto* clip = grid.clips.getFirst();
        const auto down = clip->getPosition().translated (10, 10);
        const auto to = down.translated (direction * grid.getPixelsPerBar(), direction * grid.getTrackHeight());
        const auto downTime = juce::Time::getCurrentTime();
        clip->mouseDown (eventOn (*clip, down, down, downTime, false));
        clip->mouseDrag (eventOn (*clip, to, down, downTime, true));
        clip->mouseUp (eventOn (*clip, to, down, downTime, true));

        state.PauseTiming();
        const auto undoStart = Clock::now();
        history.undo ("bench-user");
        undoMs += millisecondsSince (undoStart);
        history.redo ("bench-user");
        direction = -direction;
        state.ResumeTiming();
    }

    if (history.getUndoStackSize ("bench-user") != (int) state.iterations())
        state.SkipWithError ("a move was not one undo record");

    state.counters["undo_ms"] = undoMs / (double) state.iterations();
    state.counters["marks"] = (double) marks / (double) state.iterations();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10); // the deleted clips' last messages
}

/** The frames of a view scrolled by `step` pixels at a time from `from`, each painted as a
    repaint paints it; their times in ms (and, when asked, the processor time each took). */
std::vector<double> scrolledFrames (BigSong& song, juce::Image& image, juce::Point<int> from, juce::Point<int> step, int frames,
                                    std::vector<double>* processorTimes = nullptr)
{
    std::vector<double> times;
    auto& viewport = song.view.getGridViewport();

    for (int i = 0; i < frames; ++i)
    {
        const auto start = Clock::now();
        const auto startProcessor = threadMilliseconds();
        viewport.setViewPosition (from + step * i);
        juce::Graphics g (image);
        song.view.paintEntireComponent (g, false);
        times.push_back (millisecondsSince (start));

        if (processorTimes != nullptr)
            processorTimes->push_back (threadMilliseconds() - startProcessor);
    }

    return times;
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    return values[(size_t) juce::jlimit (0, (int) values.size() - 1, (int) std::ceil (p * (double) values.size()) - 1)];
}

void scrollFrames20000 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BigSong song (1920, 1080);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    std::vector<double> all, cached, processor;
    auto pass = 0;

    for (auto _ : state)
    {
        // A first frame where the pass starts, then 60 frames into parts no earlier pass showed.
        const juce::Point<int> from (pass * 6000, pass * 5000);
        scrolledFrames (song, image, from - juce::Point<int> (1, 1), {}, 1);
        const auto frames = scrolledFrames (song, image, from, { 60, 45 }, 60, &processor);
        all.insert (all.end(), frames.begin(), frames.end());
        const auto again = scrolledFrames (song, image, from, { 60, 45 }, 60);
        cached.insert (cached.end(), again.begin(), again.end());
        ++pass;
    }

    state.counters["median_ms"] = percentile (all, 0.5);
    state.counters["p90_ms"] = percentile (all, 0.9);
    state.counters["worst_ms"] = percentile (all, 1.0);
    state.counters["cached_p90_ms"] = percentile (cached, 0.9);
    state.counters["processor_p90_ms"] = percentile (processor, 0.9);
}

void zoomSteps20000 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    BigSong song (1920, 1080);
    juce::Image image (juce::Image::ARGB, 1920, 1080, true);
    auto pixelsPerBar = PlaylistPianoRollComponent::defaultPixelsPerBar;

    for (auto _ : state)
    {
        pixelsPerBar = pixelsPerBar >= PlaylistPianoRollComponent::maxPixelsPerBar - 40 ? PlaylistPianoRollComponent::minPixelsPerBar : pixelsPerBar + 40;
        song.view.handleTimelineZoom (pixelsPerBar);
        juce::Graphics g (image);
        song.view.paintEntireComponent (g, false);
    }
}
} // namespace

BENCHMARK (moveSelection20000)->Unit (benchmark::kMillisecond)->Iterations (6);
BENCHMARK (scrollFrames20000)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (zoomSteps20000)->Unit (benchmark::kMillisecond)->Iterations (12);
