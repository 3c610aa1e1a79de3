// What a hostile peer or server costs one member: a whole workspace (the owner of a project on a
// development backend) and a peer that speaks the wire itself (an editor of the project).
//
// BM_HostilePeer: the longest time the member's message thread went without running a 10 ms timer
// while it took a peer's automation lane of 40 000 points, and while it took 300 one-note edits of
// a 36 000-note pattern that the peer sent at once; each from the first event until a clip the peer
// sent after them has arrived. BM_DenseFrame: the member's sync socket reached by a server that
// sends one frame of 16 MiB of "{},": the peak of the process's resident memory above what it held
// before, per MiB of the frame. BM_LoadMarkers: a "markers" section of 50 000 markers read.
//   LUMIVARD_BENCH_SETUP=<setup.json> LUMIVARD_DENSE_URL=<url> collab_hostile_bench --benchmark_format=json
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "app/TopBar.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/ProjectBounds.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "support/BenchSetup.h"
#include "support/RecordingDialogs.h"
#include "support/StallMonitor.h"
#include "sync/BackendEndpoint.h"
#include "sync/SharedAudioManager.h"
#include "sync/SocketIOClient.h"
#include "sync/SyncSocket.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <ctime>
#include <fstream>

namespace
{
constexpr int waitLimitMs = 120000;
constexpr int lanePoints = 40000;
constexpr int patternNotes = 36000;
constexpr int noteEdits = 300;

using lumivard::test::StallMonitor;

juce::var readSetup() { return lumivard::test::readBenchSetup(); }

bool pumpUntil (const std::function<bool()>& condition, int limitMs = waitLimitMs) { return lumivard::test::pumpMessagesUntil (condition, limitMs); }

juce::String quoted (const juce::String& text)
{
    return juce::JSON::toString (text);
}

/** A peer that sends its own frames on "/sync", as a hostile member would. */
class RawPeer
{
public:
    explicit RawPeer (const juce::var& user)
    {
        lumivard::net::SocketIOClient::Handlers handlers;
        handlers.onText = [this] (std::string&& text) {
            if (text.find ("joinProjectAck") != std::string::npos)
                acknowledged = true;
        };

        const auto endpoint = lumivard::net::BackendEndpoint::current();
        client = std::make_unique<lumivard::net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, "/sync", user["token"].toString().toStdString(),
                                                                  std::move (handlers), lumivard::net::FrameLimits::liveShareFrameBytes);
        client->start();
    }

    ~RawPeer() { client->stop(); }

    bool join (const juce::String& projectId)
    {
        return pumpUntil ([this] { return client->isJoined(); }) && emit ("joinProject", "{\"projectId\":" + quoted (projectId) + "}")
               && pumpUntil ([this] { return acknowledged.load(); });
    }

    bool emit (const juce::String& event, const juce::String& data)
    {
        return client->sendPacket (("42/sync,[" + quoted (event) + "," + data + "]").toStdString());
    }

private:
    std::unique_ptr<lumivard::net::SocketIOClient> client;
    std::atomic<bool> acknowledged { false };
};

/** A whole workspace whose boxes are recorded, not shown. */
struct Workspace
{
    Workspace()
    {
        auto recording = std::make_unique<lumivard::test::RecordingDialogs>();
        main = std::make_unique<MainComponent> ([] (const juce::String&) {});
        main->setUserDialogs (std::move (recording));
    }

    MainComponent* operator->() const { return main.get(); }
    PlaylistPianoRollComponent::PlaylistGridComponent& grid() const { return main->getPlaylistComponent()->playlistPianoRoll.grid; }

    bool hasClipAt (int track) const
    {
        for (auto* clip : grid().clips)
            if (clip->track == track)
                return true;

        return false;
    }

    std::unique_ptr<MainComponent> main;
};

/** The longest stall from sending the events until a clip sent after them has arrived. */
double stallWhile (benchmark::State& state, RawPeer& peer, Workspace& member, const juce::String& projectId, int sentinelTrack,
                   const std::function<bool()>& sendEvents)
{
    StallMonitor monitor;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    monitor.reset();

    const auto sent = sendEvents()
                      && peer.emit ("playlistSync", "{\"projectId\":" + quoted (projectId) + ",\"action\":\"add\",\"items\":{\"track\":" + juce::String (sentinelTrack)
                                                        + ",\"startBar\":1,\"lengthBars\":1,\"patternName\":\"Sentinel\"}}");

    if (! sent || ! pumpUntil ([&] { return member.hasClipAt (sentinelTrack); }))
        state.SkipWithError ("the peer's events did not arrive");

    return monitor.getLongestStallMs();
}

/** CPU time of the calling thread. */
double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec / 1.0e6;
}

double residentMb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return juce::String (line.substr (std::strlen (field))).trim().getDoubleValue() / 1024.0; // kB

    return 0.0;
}
} // namespace

static void BM_HostilePeer (benchmark::State& state)
{
    const auto setup = readSetup();

    if (setup.getDynamicObject() == nullptr)
    {
        state.SkipWithError ("no setup (LUMIVARD_BENCH_SETUP)");
        return;
    }

    ::setenv (ServerConfig::environmentOverride, setup["url"].toString().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();

    const auto pair = setup["ours"];
    const auto projectId = pair["projectId"].toString();

    for (auto _ : state)
    {
        Workspace member;
        member->setToken (pair["a"]["token"].toString(), pair["a"]["userId"].toString());
        auto* document = new juce::DynamicObject();
        document->setProperty ("name", "Hostile");
        document->setProperty ("projectId", projectId);
        member->deserializeProjectFromJson (juce::var (document), false);

        RawPeer peer (pair["b"]);
        auto& socket = member->getTopBar()->getSyncSocket();

        if (! peer.join (projectId) || ! pumpUntil ([&] { return socket.isShareSocketConnected() && socket.getEditStream().isOrdered(); }))
        {
            state.SkipWithError ("the member and the peer could not join the project");
            return;
        }

        // A peer's lane of 40 000 points (refused), and one of the most a lane holds (taken whole),
        // each in reverse time order.
        const auto laneEvent = [&] (const std::string& id, int points) {
            std::string lane = "{\"projectId\":" + quoted (projectId).toStdString() + ",\"laneId\":\"" + id + "\",\"laneData\":{\"id\":\"" + id
                               + "\",\"targetType\":0,\"ownerTrackId\":\"1\",\"points\":[";

            for (int i = 0; i < points; ++i)
                lane += (i > 0 ? ",{\"id\":\"p" : "{\"id\":\"p") + std::to_string (i) + "\",\"timeTicks\":" + std::to_string ((points - i) * 10)
                        + ",\"value\":0.5,\"shape\":0,\"tension\":0}";

            return juce::String (lane + "]}}");
        };

        const auto huge = laneEvent ("huge", lanePoints);
        const auto laneCpuBefore = threadCpuMs();
        state.counters["peer_automation_40000_points_stall_ms"] = stallWhile (state, peer, member, projectId, 1, [&] { return peer.emit ("automationLaneCreate", huge); });

        // The message thread's own work for it (on a busy machine a stall is mostly waiting for a core).
        state.counters["peer_automation_40000_points_message_thread_cpu_ms"] = threadCpuMs() - laneCpuBefore;

        const auto full = laneEvent ("full", ProjectBounds::maxAutomationPoints);
        state.counters["peer_automation_20000_points_stall_ms"] = stallWhile (state, peer, member, projectId, 3, [&] { return peer.emit ("automationLaneCreate", full); });

        if (member->getAutomationManager()->getLane ("huge") != nullptr || member->getAutomationManager()->getLane ("full") == nullptr)
            state.SkipWithError ("the lanes were not taken as the bounds say");

        // The member's own pattern of 36 000 notes, known to the peer by its id.
        auto& patterns = member->getPlaylistComponent()->patternPanel;
        patterns.addPattern ("Big");
        auto* big = patterns.getPatternByName ("Big");

        for (int i = 0; i < patternNotes; ++i)
            big->notes.emplace_back ("n" + juce::String (i), (juce::uint8) (36 + i % 60), (juce::uint8) 100, (juce::uint32) (i * 120), (juce::uint32) 120, NoteModel::Flags());

        patterns.flushPatternLibrary();

        const auto patternId = big->patternId;
        const auto cpuBefore = threadCpuMs();
        state.counters["peer_note_edits_36000_note_pattern_stall_ms"] = stallWhile (state, peer, member, projectId, 2, [&] {
            for (int i = 0; i < noteEdits; ++i)
            {
                const auto note = i * (patternNotes / noteEdits);
                const auto edit = "{\"projectId\":" + quoted (projectId) + ",\"patternId\":" + quoted (patternId) + ",\"action\":\"notes\",\"name\":\"Big\",\"notes\":[{\"uuid\":\"n"
                                  + juce::String (note) + "\",\"note\":" + juce::String (36 + note % 60) + ",\"velocity\":" + juce::String (50 + i % 50) + ",\"startTime\":"
                                  + juce::String (note * 120) + ",\"noteLength\":120,\"action\":\"update\"}]}";

                if (! peer.emit ("patternSync", edit))
                    return false;
            }

            return true;
        });

        // The message thread's own work for the 300 edits (the rest of a stall is waiting for a core).
        state.counters["peer_note_edits_message_thread_cpu_ms"] = threadCpuMs() - cpuBefore;

        if (big->notes[(size_t) ((noteEdits - 1) * (patternNotes / noteEdits))].velocity != 50 + (noteEdits - 1) % 50)
            state.SkipWithError ("the note edits were not applied");

        socket.closeShareSocket();
    }
}

BENCHMARK (BM_HostilePeer)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_DenseFrame (benchmark::State& state)
{
    const auto url = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_DENSE_URL", {});
    const auto frameMb = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_DENSE_MB", "16").getDoubleValue();

    if (url.isEmpty())
    {
        state.SkipWithError ("no dense-frame server (LUMIVARD_DENSE_URL)");
        return;
    }

    ::setenv (ServerConfig::environmentOverride, url.toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();

    for (auto _ : state)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        const auto before = residentMb ("VmRSS:");

        // The peak from here on (the kernel's high-water mark, cleared).
        std::ofstream ("/proc/self/clear_refs") << "5";

        {
            SyncSocket socket;
            socket.setUserId ("someone");

            // The server sends the frame once the namespace is joined; the socket ends (or reads it).
            pumpUntil ([&] { return socket.isShareSocketConnected(); }, waitLimitMs);
            pumpUntil ([&] { return ! socket.isShareSocketConnected(); }, 20000);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            socket.closeShareSocket();
        }

        state.counters["dense_frame_peak_mb_per_mb"] = (residentMb ("VmHWM:") - before) / frameMb;
        state.counters["dense_frame_kept_mb"] = residentMb ("VmRSS:") - before;
    }
}

BENCHMARK (BM_DenseFrame)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

static void BM_LoadMarkers (benchmark::State& state)
{
    juce::Array<juce::var> list;

    for (int i = 0; i < 50000; ++i)
    {
        auto* marker = new juce::DynamicObject();
        marker->setProperty ("id", "m" + juce::String (i));
        marker->setProperty ("name", "Marker " + juce::String (i));
        marker->setProperty ("position", (double) ((i * 7919) % 10000) + 0.25);
        marker->setProperty ("isRegion", i % 5 == 0);
        marker->setProperty ("endPosition", (double) ((i * 7919) % 10000) + 4.0);
        marker->setProperty ("colorR", i % 256);
        marker->setProperty ("colorG", 128);
        marker->setProperty ("colorB", 64);
        marker->setProperty ("colorA", 255);
        list.add (juce::var (marker));
    }

    auto* section = new juce::DynamicObject();
    section->setProperty ("markers", list);
    const juce::var json (section);

    for (auto _ : state)
    {
        TrackMarkerManager markers;
        markers.deserializeFromJson (json);
        benchmark::DoNotOptimize (markers.getNumMarkers());
    }
}

BENCHMARK (BM_LoadMarkers)->Unit (benchmark::kMillisecond)->Iterations (5)->UseRealTime();

int main (int argc, char** argv)
{
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ServerConfig::installAsBackendAddress();
        SharedAudioManager::installAsAudioClipCache();
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        juce::Logger::setCurrentLogger (nullptr);
    }

    return 0;
}
