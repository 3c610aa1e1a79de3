// The pattern list written to and read back from its one-line JSON form (200 patterns of 500
// notes, as the pattern library file and the project document hold it), and the tempo map's
// secondsToTicks over 1000 tempo events (the audio thread's once-per-block conversion).
//
//   model_benchmarks --dump-pattern-json=<file>   writes the pattern list text for the Node.js reference

#include "model/Pattern.h"
#include "model/PatternListJson.h"
#include "model/automation/TempoMap.h"
#include "sync/SharedAudioManager.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

namespace
{
constexpr int numPatterns = 200;
constexpr int notesPerPattern = 500;
constexpr int numTempoEvents = 1000;

std::vector<std::unique_ptr<Pattern>> makePatternList()
{
    // The seed repeats pitches, velocities and lengths from run to run. The note ids are new each
    // time but equally long, so the size of the text stays the same.
    std::mt19937 random (7);
    std::vector<std::unique_ptr<Pattern>> patterns;

    for (int p = 0; p < numPatterns; ++p)
    {
        auto pattern = std::make_unique<Pattern> ("Pattern" + juce::String (p + 1));
        pattern->tsLow = 4;
        pattern->tsHight = 4;
        pattern->lowNote = 24;
        pattern->highNote = 108;

        // Pitches are 24 to 107, inside the pattern's range, and velocities 1 to 127, never 0.
        // Notes start every 120 ticks and last 60 to 959, so many overlap.
        for (int n = 0; n < notesPerPattern; ++n)
            pattern->notes.emplace_back (juce::Uuid().toString(),
                                         (juce::uint8) (24 + random() % 84),
                                         (juce::uint8) (1 + random() % 127),
                                         (juce::uint32) (n * 120),
                                         (juce::uint32) (60 + random() % 900),
                                         NoteModel::Flags());

        patterns.push_back (std::move (pattern));
    }

    return patterns;
}

// Passed to the writer by address; at namespace scope it outlives every call.
const juce::String projectName ("Benchmark Project");

// The pattern library file's text, as the pattern list panel writes it after every change.
juce::String writePatternList (const std::vector<std::unique_ptr<Pattern>>& patterns)
{
    return PatternListJson::write (patterns, &projectName);
}

// As the pattern list panel reads its library file.
std::vector<std::unique_ptr<Pattern>> readPatternList (const juce::String& text)
{
    auto list = PatternListJson::read (text, true);
    // Text that can't be read gives an empty list, not an error.
    return list ? std::move (list->patterns) : std::vector<std::unique_ptr<Pattern>>();
}

// The same list through JUCE's vars, as it travels inside the project document.
juce::String writePatternListAsVar (const std::vector<std::unique_ptr<Pattern>>& patterns)
{
    juce::Array<juce::var> list;

    for (const auto& pattern : patterns)
        list.add (pattern->toJson (false));

    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("patterns", list);
    object->setProperty ("projectName", projectName);
    // `true` puts everything on one line, and 15 is the most decimal places a number gets.
    return juce::JSON::toString (juce::var (object.release()), true, 15);
}

std::vector<std::unique_ptr<Pattern>> readPatternListFromVar (const juce::String& text)
{
    auto list = PatternListJson::fromVar (juce::JSON::parse (text), true);
    return list ? std::move (list->patterns) : std::vector<std::unique_ptr<Pattern>>();
}

void patternListWrite (benchmark::State& state)
{
    const auto patterns = makePatternList();

    for (auto _ : state)
        benchmark::DoNotOptimize (writePatternList (patterns));

    // Writes the list once more, outside the timed loop, for its size. The patterns don't change,
    // so each round wrote as many bytes.
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) writePatternList (patterns).getNumBytesAsUTF8());
}

void patternListRead (benchmark::State& state)
{
    const auto text = writePatternList (makePatternList());

    // The list is a temporary, so freeing its 100 000 notes is part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize (readPatternList (text));

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) text.getNumBytesAsUTF8());
}

void patternListReadWrite (benchmark::State& state)
{
    const auto text = writePatternList (makePatternList());

    for (auto _ : state)
    {
        // The patterns die at the end of each round, so building and freeing them counts along
        // with the reading and writing.
        const auto patterns = readPatternList (text);
        benchmark::DoNotOptimize (writePatternList (patterns));
    }
}

void patternListVarReadWrite (benchmark::State& state)
{
    // Starts from the var form's own text, as each round reads back what this path writes. Set
    // against patternListReadWrite, it shows the cost of going through vars.
    const auto text = writePatternListAsVar (makePatternList());

    for (auto _ : state)
    {
        const auto patterns = readPatternListFromVar (text);
        benchmark::DoNotOptimize (writePatternListAsVar (patterns));
    }
}

lumivard::automation::TempoMap& tempoMapWithManyEvents()
{
    // Shared by both tempo benchmarks and filled on the first call only. The library may call a
    // benchmark function several times while it settles the number of iterations, and those calls
    // find the map ready.
    static lumivard::automation::TempoMap map;

    if (map.getTempoEvents().empty())
    {
        const auto* previous = juce::Logger::getCurrentLogger();
        juce::ignoreUnused (previous);

        struct Silent : juce::Logger
        {
            void logMessage (const juce::String&) override {}
        } silent;

        juce::Logger::setCurrentLogger (&silent); // addTempoEvent logs each event
        std::mt19937 random (3);

        // Events come in rising order, 3840 ticks apart, with tempos from 60 to 179: the third one
        // sits at tick 7680.
        for (int i = 0; i < numTempoEvents; ++i)
            map.addTempoEvent ({ (juce::int64) i * 3840, 60.0 + (double) (random() % 120), i % 3 == 0 });

        // The logger is a local that JUCE doesn't own, so it must be unset before it goes out of
        // scope.
        juce::Logger::setCurrentLogger (nullptr);
    }

    return map;
}

void secondsToTicks (benchmark::State& state)
{
    auto& map = tempoMapWithManyEvents();
    // One spacing past the last event, which is at tick 999 * 3840, so the lookups also reach the
    // stretch after it.
    const auto end = map.ticksToSeconds ((juce::int64) numTempoEvents * 3840);
    double seconds = 0.0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (map.secondsToTicks (seconds));
        // Moves forward through the song in 997 steps, then wraps to stay between 0 and `end`, so
        // the lookups fall all over the map and not on one spot.
        seconds += end / 997.0;

        if (seconds > end)
            seconds -= end;
    }
}

void secondsToTicksOnSnapshot (benchmark::State& state)
{
    auto& map = tempoMapWithManyEvents();
    const auto end = map.ticksToSeconds ((juce::int64) numTempoEvents * 3840);
    double seconds = 0.0;

    for (auto _ : state)
    {
        // Taken anew in each round, so the time includes getting the snapshot as well as the
        // lookup on it.
        auto snapshot = map.getSnapshot();
        benchmark::DoNotOptimize (snapshot->secondsToTicks (seconds));
        seconds += end / 997.0;

        if (seconds > end)
            seconds -= end;
    }
}
} // namespace

BENCHMARK (patternListWrite)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (patternListRead)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (patternListReadWrite)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (patternListVarReadWrite)->Unit (benchmark::kMillisecond)->MinTime (1.0);
BENCHMARK (secondsToTicks)->Unit (benchmark::kNanosecond);
BENCHMARK (secondsToTicksOnSnapshot)->Unit (benchmark::kNanosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    // Comes before both paths below, as the dump builds patterns just as the benchmarks do.
    SharedAudioManager::installAsAudioClipCache();

    for (int i = 1; i < argc; ++i)
    {
        constexpr const char* dumpFlag = "--dump-pattern-json=";

        // Handled before the benchmark library sees the arguments: the first such flag writes the
        // file and ends the program without a benchmark run, with exit code 0 if the file was
        // written and 1 if not. What follows the `=` is the path, which juce::File expects to be
        // absolute.
        if (std::strncmp (argv[i], dumpFlag, std::strlen (dumpFlag)) == 0)
            return juce::File (argv[i] + std::strlen (dumpFlag)).replaceWithText (writePatternList (makePatternList())) ? 0 : 1;
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
