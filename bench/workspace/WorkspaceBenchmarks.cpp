// Loading and saving a large project through the workspace: 500 tracks, 2000 clips and 200
// patterns of 100 notes each.
//   workspace_benchmarks --dump-project=<file>   writes the project file for the Node.js reference
#include "app/MainComponent.h"
#include "app/ProjectFile.h"
#include "app/ServerConfig.h"
#include "audio/AudioPlaybackManager.h"
#include "core/UserDialogs.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "support/LargeProject.h"
#include "sync/SharedAudioManager.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace
{
constexpr int numTracks = 500;

/** Shows nothing: a benchmark has no one to answer. */
struct SilentDialogs : UserDialogs
{
    // Goes to stderr, so an alert raised during a run leaves a trace in the output without waiting
    // for an answer.
    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        std::fprintf (stderr, "unexpected alert: %s - %s\n", title.toRawUTF8(), message.toRawUTF8());
    }
};

// One workspace shared by the benchmarks, with the files it loads and saves. Whatever project a
// benchmark leaves open is what the next one finds, so each loads its own input first.
struct Fixture
{
    Fixture()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-workspace-bench");
        folder.createDirectory();
        source = folder.getChildFile ("Benchmark.lumivard");
        target = folder.getChildFile ("Saved.lumivard");

        workspace = std::make_unique<MainComponent>();
        workspace->setUserDialogs (std::make_unique<SilentDialogs>());

        // The input is the workspace's own form of the generated document: load it once, save it.
        ProjectFile::write (source, lumivard::test::makeLargeProject());
        workspace->loadProjectFromFile (source);
        workspace->saveProjectToFile (source);
    }

    // Runs before the members are destroyed, so the folder is removed while the workspace still
    // exists.
    ~Fixture() { folder.deleteRecursively(); }

    juce::File folder, source, target;
    std::unique_ptr<MainComponent> workspace;
};

// Made on first use and deleted by main while JUCE and its display connection are still up: a
// static deleted at exit would free the workspace's windows and cursors after the display closed
// (the X error "BadCursor" at teardown).
std::unique_ptr<Fixture> theFixture;

// The first call builds a whole MainComponent, so JUCE must be initialised by then. The benchmarks
// call it before their timed loop, which keeps that cost out of the results.
Fixture& fixture()
{
    if (theFixture == nullptr)
        theFixture = std::make_unique<Fixture>();

    return *theFixture;
}

void projectLoad (benchmark::State& state)
{
    auto& f = fixture();

    for (auto _ : state)
        benchmark::DoNotOptimize (f.workspace->loadProjectFromFile (f.source));
}

// Reads the same file as projectLoad but leaves the workspace alone; the gap between the two
// results is the cost of putting the document into the workspace.
void projectParse (benchmark::State& state)
{
    auto& f = fixture();

    for (auto _ : state)
        benchmark::DoNotOptimize (ProjectFile::read (f.source));
}

void projectSave (benchmark::State& state)
{
    auto& f = fixture();
    // Another benchmark may have left a different project open in the shared workspace.
    f.workspace->loadProjectFromFile (f.source);

    // Saves to a second file, so the source that the other benchmarks load is not rewritten.
    for (auto _ : state)
        benchmark::DoNotOptimize (f.workspace->saveProjectToFile (f.target));
}
} // namespace

// Projects of many clips: `clips` audio clips of one 10 s stereo take, and `pianoClips` piano
// clips of 40 patterns of 16 notes each.
constexpr int takeSeconds = 10;
constexpr double takeRate = 44100.0;

juce::File takeFile()
{
    // Lies outside the fixture's folder, so it outlives the run and is used again by the next one.
    // After a change to takeSeconds, takeRate or the samples, the old file has to be deleted for
    // the change to take effect.
    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lumivard-workspace-bench-take.wav");

    if (! file.existsAsFile())
    {
        juce::AudioBuffer<float> take (2, takeSeconds * (int) takeRate);
        juce::Random random (11);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < take.getNumSamples(); ++i)
                take.setSample (ch, i, (random.nextFloat() - 0.5f) * 0.5f);

        auto stream = std::make_unique<juce::FileOutputStream> (file);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), takeRate, 2, 16, {}, 0));
        // The writer now owns the stream and deletes it; keeping it in the unique_ptr too would
        // delete it twice.
        stream.release();
        // The writer is destroyed at the end of this block, which completes the WAV header and
        // closes the file before its path is returned.
        writer->writeFromAudioSampleBuffer (take, 0, take.getNumSamples());
    }

    return file;
}

// Builds a project document by hand and writes it into the fixture's folder, replacing one of the
// same name. Audio clips come first, then piano clips, both spread over the tracks by one running
// index.
juce::File writeProjectOf (const juce::String& name, int audioClips, int pianoClips)
{
    const auto take = takeFile();
    juce::Array<juce::var> patterns, clips;
    juce::Random random (5);

    // A project without piano clips gets no patterns at all.
    for (int p = 0; p < 40 && pianoClips > 0; ++p)
    {
        auto* pattern = new juce::DynamicObject();
        pattern->setProperty ("name", "Pattern" + juce::String (p + 1));
        pattern->setProperty ("isAudioPattern", false);
        juce::Array<juce::var> notes;

        for (int n = 0; n < 16; ++n)
        {
            auto* note = new juce::DynamicObject();
            note->setProperty ("uuid", juce::Uuid().toString());
            note->setProperty ("note", 40 + random.nextInt (40));
            note->setProperty ("velocity", 100);
            // Notes start every 240 and last 200, so they never overlap: the second runs from 240
            // to 440.
            note->setProperty ("startTime", n * 240);
            note->setProperty ("noteLength", 200);
            notes.add (juce::var (note));
        }

        pattern->setProperty ("notes", notes);
        patterns.add (juce::var (pattern));
    }

    for (int i = 0; i < audioClips + pianoClips; ++i)
    {
        const auto isAudio = i < audioClips;
        auto* clip = new juce::DynamicObject();
        clip->setProperty ("track", i % numTracks);
        // The integer division moves on by one clip length each time all tracks are filled. Clip
        // 1203 lands on track 203 at bar 4.0, as 1203 / 500 is 2. Clips are 2 bars long, so those
        // on one track touch but do not overlap.
        clip->setProperty ("startBar", (double) (i / numTracks) * 2.0);
        clip->setProperty ("lengthBars", 2.0);
        clip->setProperty ("noteNumber", 60);
        clip->setProperty ("velocity", 100);
        // Has to match the names given to the patterns above: clip 85 uses Pattern6, as 85 % 40 +
        // 1 is 6.
        clip->setProperty ("patternName", isAudio ? juce::String ("take") : "Pattern" + juce::String (i % 40 + 1));
        clip->setProperty ("isAudioPattern", isAudio);

        if (isAudio)
        {
            auto* data = new juce::DynamicObject();
            data->setProperty ("name", "take");
            data->setProperty ("isAudioPattern", true);
            // Every audio clip points to the same file, so the memory measured in openAudioClips
            // shows whether they share one decoded copy.
            data->setProperty ("audioFilePath", take.getFullPathName());
            data->setProperty ("audioLength", (double) takeSeconds);
            data->setProperty ("sampleRate", takeRate);
            clip->setProperty ("audioPatternData", juce::var (data));
        }

        clips.add (juce::var (clip));
    }

    auto* patternSection = new juce::DynamicObject();
    patternSection->setProperty ("patterns", patterns);
    patternSection->setProperty ("projectName", name);
    auto* playlist = new juce::DynamicObject();
    playlist->setProperty ("notes", clips);
    playlist->setProperty ("loopEndTime", 20.0);
    auto* document = new juce::DynamicObject();
    document->setProperty ("version", "1.0");
    document->setProperty ("name", name);
    document->setProperty ("patterns", juce::var (patternSection));
    document->setProperty ("playlist", juce::var (playlist));

    auto file = fixture().folder.getChildFile (name + ".lumivard");
    ProjectFile::write (file, juce::var (document));
    return file;
}

/** Bytes the allocator hands out now (small blocks and mapped large ones). */
double heapBytes()
{
    // Covers the whole process, so allocations made by other threads between two calls are counted
    // too.
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

// Opening a project of state.range(0) audio clips of one take (the take's cache file is written
// by a first open outside the timing); counters: the memory the open arrangement holds, as a
// multiple of the take's decoded size.
void openAudioClips (benchmark::State& state)
{
    auto& f = fixture();
    const auto clips = (int) state.range (0);
    const auto project = writeProjectOf ("Takes" + juce::String (clips), clips, 0);
    const auto empty = writeProjectOf ("Empty", 0, 0);
    f.workspace->loadProjectFromFile (project);
    double held = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        // Replaces the arrangement of the previous round, so that the heap is measured without it
        // and each timed open starts from an empty project.
        f.workspace->loadProjectFromFile (empty);
        const auto before = heapBytes();
        state.ResumeTiming();

        f.workspace->loadProjectFromFile (project);

        state.PauseTiming();
        // Overwritten each time; the counter reports the last iteration.
        held = heapBytes() - before;
        state.ResumeTiming();
    }

    f.workspace->loadProjectFromFile (empty);
    // The divisor is one decoded take: 2 channels x 10 s x 44100 samples x 4 bytes = 3,528,000
    // bytes. A ratio near 1 means a single shared copy, while one copy for each of 100 clips would
    // give about 100.
    state.counters["memory_ratio"] = held / (2.0 * takeSeconds * takeRate * sizeof (float));
}

// Pressing Play on a project of state.range(0) piano clips: the workspace schedules every clip.
void playStart (benchmark::State& state)
{
    auto& f = fixture();
    const auto clips = (int) state.range (0);
    f.workspace->loadProjectFromFile (writeProjectOf ("Piano" + juce::String (clips), 0, clips));
    // Gives the workspace its block size and sample rate before the first Play; releaseResources
    // at the end is its counterpart.
    f.workspace->prepareToPlay (512, 44100.0);
    const juce::KeyPress space (juce::KeyPress::spaceKey);

    for (auto _ : state)
    {
        f.workspace->keyPressed (space);

        state.PauseTiming();
        // The space key toggles playback, so this second press stops it, outside the timing.
        // Without it every other timed press would be a stop.
        f.workspace->keyPressed (space);
        state.ResumeTiming();
    }

    // Guards the result: a run that scheduled fewer clips would look faster than it is.
    if (f.workspace->getAudioPlaybackManager()->getNumPianoClips() != clips)
        state.SkipWithError ("not every clip was scheduled");

    f.workspace->releaseResources();
}

// Select all and move: the big song's 20 000 clips (500 tracks of 40) in the workspace, every clip
// selected, one pressed, dragged a bar and a track and released; the next iteration moves them back.
void moveSelection20000 (benchmark::State& state)
{
    auto& f = fixture();
    f.workspace->deserializeProjectFromJson (lumivard::test::makeLargeProject (lumivard::test::bigSong()), false);
    auto& grid = f.workspace->getPlaylistComponent()->playlistPianoRoll.grid;
    // Selects all clips once, outside the timing. The loop does not select again, so each drag
    // relies on this selection lasting.
    grid.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0));
    auto direction = 1;

    // Builds a mouse event from positions in the grid, since a component expects them relative to
    // itself: with the clip at (100, 40), the grid point (130, 50) becomes (30, 10). The origin is
    // read at each call because the clip may have moved since the last event.
    const auto eventOn = [&grid] (PlaylistNoteComponent& clip, juce::Point<int> inGrid, juce::Point<int> down, juce::Time downTime, bool dragged) {
        const auto origin = clip.getPosition();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), (inGrid - origin).toFloat(), juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &clip, &clip, juce::Time::getCurrentTime(),
                                 (down - origin).toFloat(), downTime, 1, dragged);
    };

    for (auto _ : state)
    {
        auto* clip = grid.clips.getFirst();
        // A point 10 pixels inside the clip's top left corner, taken anew because the last drag
        // moved the clip.
        const auto down = clip->getPosition().translated (10, 10);
        const auto to = down.translated (direction * grid.getPixelsPerBar(), direction * grid.getTrackHeight());
        const auto downTime = juce::Time::getCurrentTime();
        clip->mouseDown (eventOn (*clip, down, down, downTime, false));
        clip->mouseDrag (eventOn (*clip, to, down, downTime, true));
        clip->mouseUp (eventOn (*clip, to, down, downTime, true));
        // Turns the next drag around, so the clips go back and forth instead of drifting further
        // with each iteration.
        direction = -direction;
    }

    if (grid.clips.size() != lumivard::test::bigSong().clips)
        state.SkipWithError ("the song was not loaded whole");

    // Replaces the big song in the shared workspace with the ordinary project.
    f.workspace->loadProjectFromFile (f.source);
}

BENCHMARK (projectLoad)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (openAudioClips)->Arg (1)->Arg (10)->Arg (100)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (playStart)->Arg (2000)->Arg (20000)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (projectSave)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (projectParse)->Unit (benchmark::kMillisecond)->Iterations (10);
// An even number of iterations ends with the clips back where they started.
BENCHMARK (moveSelection20000)->Unit (benchmark::kMillisecond)->Iterations (4);

int main (int argc, char** argv)
{
    // Declared first and so destroyed last: the fixture's windows need JUCE to be running until
    // theFixture is reset.
    const juce::ScopedJuceInitialiser_GUI juce;
    // Both installs come before the first call of fixture(), so the workspace is built with them
    // in place.
    ServerConfig::installAsBackendAddress();
    SharedAudioManager::installAsAudioClipCache();
    int result = 0;

    {
        for (int i = 1; i < argc; ++i)
        {
            constexpr const char* dumpFlag = "--dump-project=";

            // Handled before the benchmark library sees the arguments; the first such flag writes
            // the project and ends the program without running a benchmark.
            if (juce::String (argv[i]).startsWith (dumpFlag))
            {
                // juce::File expects an absolute path here.
                const juce::File out (juce::String (argv[i]).fromFirstOccurrenceOf (dumpFlag, false, false));
                out.deleteFile();
                fixture().source.copyFileTo (out);
                // This return skips the reset further down, so the fixture has to be deleted here
                // as well.
                theFixture.reset();
                juce::Logger::setCurrentLogger (nullptr);
                return 0;
            }
        }

        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        theFixture.reset();
    }

    // JUCE holds the current logger by plain pointer, without owning it, so it is cleared before
    // JUCE shuts down.
    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
