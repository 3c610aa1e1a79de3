// Saving and opening a project of 200 automation lanes of 10 000 points each and 10 000 tempo
// events through the workspace, and opening a file whose one lane holds 10 million points (more
// than a lane may hold). Each benchmark runs in a process of its own (bench/automation/run.sh), so
// that its peak memory is its own: counters peak_mb (the most resident memory above what the
// process held before, the kernel's high-water mark) and file_mb.
//   automation_file_bench --write-project=<file>        the project, written by the workspace
//   automation_file_bench --write-crowded-lane=<file>   a file of a lane of 10 million points
//   LUMIVARD_AUTOMATION_FILE=<file> automation_file_bench --benchmark_filter=<name>
// BM_ParseObjectOfMembers: the bounded parser's time for one object of 100 000 and of 1 000 000
// members (a frame's or a file's), which took n² steps before.
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "core/Json.h"
#include "core/UserDialogs.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"
#include "sync/SharedAudioManager.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

namespace
{
constexpr int numLanes = 200, pointsPerLane = 10000, tempoEvents = 10000;
constexpr juce::int64 crowdedLanePoints = 10000000;

/** Shows nothing, and keeps the titles of the notices: a benchmark has no one to answer. */
struct SilentDialogs : UserDialogs
{
    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        titles.add (title);
        messages.add (message);
    }

    juce::StringArray titles, messages;
};

double residentMb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stod (line.substr (std::strlen (field))) / 1024.0; // kB

    return 0.0;
}

/** Resident memory now; the peak is measured from here on. */
double startPeak()
{
    const auto before = residentMb ("VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";
    return before;
}

juce::File fileFromEnvironment()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("LUMIVARD_AUTOMATION_FILE", {}));
}

std::unique_ptr<MainComponent> makeWorkspace (SilentDialogs*& dialogs)
{
    auto workspace = std::make_unique<MainComponent>();
    auto owned = std::make_unique<SilentDialogs>();
    dialogs = owned.get();
    workspace->setUserDialogs (std::move (owned));
    return workspace;
}

juce::String lanesText (MainComponent& workspace)
{
    return lumivard::json::toCompactText (workspace.getAutomationNetworkSync()->getLanesSection());
}

void writeProject (const juce::File& file)
{
    using namespace lumivard::automation;
    SilentDialogs* dialogs = nullptr;
    auto workspace = makeWorkspace (dialogs);
    auto& manager = *workspace->getAutomationManager();
    juce::Random random (49);

    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto id = lane % 2 == 0 ? manager.createLaneForTrack (juce::String (lane / 2), AutomationTargetType::TrackVolume, {})
                                      : manager.createLaneForPluginParam (juce::String (lane / 2), "plugin-" + juce::String (lane), lane, {});
        std::vector<AutomationPoint> points;

        for (int i = 0; i < pointsPerLane; ++i)
            points.emplace_back ((juce::int64) i * 480 + random.nextInt (480), random.nextFloat(), (CurveShape) random.nextInt (6), random.nextFloat() * 2.0f - 1.0f);

        manager.addPointsWithoutNotification (id, points);
    }

    juce::Array<juce::var> events;

    for (int i = 0; i < tempoEvents; ++i)
        events.add (lumivard::json::makeObject ({ { "timeTicks", (juce::int64) i * 1920 }, { "bpm", 60.0 + random.nextInt (12000) / 100.0 }, { "isRamp", i % 4 == 0 } }));

    workspace->getTempoMap()->fromJson (lumivard::json::makeObject ({ { "defaultTempo", 120.0 }, { "tempoEvents", events } }));
    file.deleteFile();

    if (! workspace->saveProjectToFile (file))
        std::fprintf (stderr, "the project was not written\n");
}

/** A lane of 10 million points (each within a lane's range) beside a lane of one: as a hostile or
    broken file may hold. Written as text: no project can hold such a lane. */
void writeCrowdedLane (const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    out << "{\"version\": \"1.0\", \"name\": \"Crowded\", \"automation\": {\"lanes\": {\"crowded\": {\"id\": \"crowded\", \"displayName\": \"Crowded\", \"ownerTrackId\": \"0\", \"points\": [";

    for (juce::int64 i = 0; i < crowdedLanePoints; ++i)
        out << (i > 0 ? ", {\"timeTicks\": " : "{\"timeTicks\": ") << juce::String (i % 1000000) << "}";

    out << "]}, \"fine\": {\"id\": \"fine\", \"displayName\": \"Fine\", \"ownerTrackId\": \"1\", \"points\": [{\"id\": \"p\", \"timeTicks\": 0, \"value\": 0.5}]}}}}";
}

void report (benchmark::State& state, double before, const juce::File& file)
{
    state.counters["peak_mb"] = residentMb ("VmHWM:") - before;
    state.counters["file_mb"] = (double) file.getSize() / (1024.0 * 1024.0);
}

void BM_Open (benchmark::State& state)
{
    const auto file = fileFromEnvironment();
    SilentDialogs* dialogs = nullptr;
    auto workspace = makeWorkspace (dialogs);

    for (auto _ : state)
    {
        const auto before = startPeak();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto opened = workspace->loadProjectFromFile (file);
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        report (state, before, file);

        // What opened is what the file holds: the text its lanes give is the file's own.
        if (! opened || ! dialogs->titles.isEmpty() || ! file.loadFileAsString().endsWith (", \"automation\": " + lanesText (*workspace) + "}")
            || workspace->getTempoMap()->getTempoEvents().size() != (size_t) tempoEvents)
            state.SkipWithError ("the project did not open as it was saved");
    }
}

void BM_Save (benchmark::State& state)
{
    const auto file = fileFromEnvironment();
    const auto target = file.getSiblingFile ("Saved.lumivard");
    SilentDialogs* dialogs = nullptr;
    auto workspace = makeWorkspace (dialogs);

    if (! workspace->loadProjectFromFile (file))
        state.SkipWithError ("the project did not open");

    for (auto _ : state)
    {
        const auto before = startPeak();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto saved = workspace->saveProjectToFile (target);
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        report (state, before, target);

        // The same project, but for its name and times.
        if (! saved || std::abs (target.getSize() - file.getSize()) > 256)
            state.SkipWithError ("the project was not saved as it was opened");
    }

    target.deleteFile();
}

void BM_OpenCrowdedLane (benchmark::State& state)
{
    const auto file = fileFromEnvironment();
    SilentDialogs* dialogs = nullptr;
    auto workspace = makeWorkspace (dialogs);

    for (auto _ : state)
    {
        const auto before = startPeak();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto opened = workspace->loadProjectFromFile (file);
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        report (state, before, file);

        const auto& manager = *workspace->getAutomationManager();

        if (! opened || manager.getLane ("fine") == nullptr || manager.getLane ("crowded") != nullptr
            || ! dialogs->messages.joinIntoString ("\n").contains ("Crowded: \"points\" holds more than"))
            state.SkipWithError ("the crowded lane was not refused as it should be");
    }
}
/** The text of an object of that many members, "m0" to "m<n-1>", each a number. */
std::string objectOfMembers (int count)
{
    std::string text = "{";

    for (int i = 0; i < count; ++i)
        text += (i > 0 ? ", \"m" : "\"m") + std::to_string (i) + "\": " + std::to_string (i);

    return text + "}";
}

void BM_ParseObjectOfMembers (benchmark::State& state)
{
    const auto text = objectOfMembers ((int) state.range (0));

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto parsed = lumivard::json::parse (text.data(), text.size(), "a frame");
        state.SetIterationTime ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);

        if (auto* object = parsed.getDynamicObject(); object == nullptr || object->getProperties().size() != state.range (0))
            state.SkipWithError ("the object was not read whole");
    }
}
} // namespace

BENCHMARK (BM_ParseObjectOfMembers)->Arg (100000)->Arg (1000000)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Open)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Save)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenCrowdedLane)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    ServerConfig::installAsBackendAddress();
    SharedAudioManager::installAsAudioClipCache();

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);

        if (argument.startsWith ("--write-project="))
            writeProject (juce::File (argument.fromFirstOccurrenceOf ("=", false, false)));
        else if (argument.startsWith ("--write-crowded-lane="))
            writeCrowdedLane (juce::File (argument.fromFirstOccurrenceOf ("=", false, false)));
        else
            continue;

        juce::Logger::setCurrentLogger (nullptr);
        return 0;
    }

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
