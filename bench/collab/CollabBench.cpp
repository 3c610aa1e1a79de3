// How long a clip move on one member takes to reach the other member's model, through the
// development backend: the edit pipeline on A, A's sync socket, the backend's room relay, B's sync
// socket and B's remote edit application, all as the app runs them. Prints JSON with p50 and p99.
// Runs the message loop as the app does (blocking), so wake-ups are not rounded to a sleep.
#include "collab/CollabContext.h"
#include "collab/EditPipeline.h"
#include "collab/RemoteEditApplier.h"
#include "collab/UndoRedoManager.h"
#include "core/BackendAddress.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "sync/SyncSocket.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace
{
constexpr int edits = 500;
constexpr int warmUpEdits = 20;
constexpr int barsToMoveOver = 12; // inside the arrangement's first bars, so no move is clamped
constexpr int setupTimeoutMs = 30000;

using Clock = std::chrono::steady_clock;

/** One member: an arrangement, its sync socket and the collaboration classes between them. */
struct Member
{
    Member (const juce::var& user, const juce::String& projectId)
    {
        userId = user["userId"].toString();
        view.setSize (1200, 800);
        context.getUserId = [this] { return userId; };
        context.getProjectId = [projectId] { return projectId; };
        context.send = [this] (const juce::String& event, const juce::var& data) { socket.sendShareMessage (event, data); };
        context.getHistory = [this] { return &history; };
        context.getArrangement = [this] { return &view; };
        view.setOnActionPerformed ([this] (const juce::String& type, const juce::var& payload) { pipeline.handleClipAction (type, payload); });
        socket.getEventRouter().add ("playlistSync", [this] (const SyncEventRouter::Event& e) {
            remote.onPlaylistSync (e);

            if (onApplied)
                onApplied();
        });
        socket.getEventRouter().add ("joinProjectAck", [this] (const SyncEventRouter::Event&) { joined = true; });
        socket.setAuthToken (user["token"].toString());
        socket.setUserId (userId);
        socket.joinProjectRoom (projectId);
    }

    juce::String userId;
    PlaylistPianoRollComponent view;
    UndoRedoManager history;
    CollabContext context;
    EditPipeline pipeline { context };
    RemoteEditApplier remote { context };
    SyncSocket socket;
    std::function<void()> onApplied;
    bool joined = false;
};

void runFor (int milliseconds, const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto setupPath = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_BENCH_SETUP", {});
    const auto setup = juce::JSON::parse (juce::File (setupPath).loadFileAsString());

    if (setup.getDynamicObject() == nullptr)
    {
        std::cerr << "LUMIVARD_BENCH_SETUP names no setup file (run bench/collab/run.sh)\n";
        return 1;
    }

    BackendAddress::setProvider ([url = setup["url"].toString()] { return url; });
    const auto ours = setup["ours"];
    const auto projectId = ours["projectId"].toString();
    Member a (ours["a"], projectId), b (ours["b"], projectId);

    runFor (setupTimeoutMs, [&] { return a.joined && b.joined; });
    a.view.grid.handlePatternDrop ("Bench", 1, 0.0f);
    runFor (setupTimeoutMs, [&] { return b.view.grid.clips.size() == 1; });

    if (! a.joined || ! b.joined || b.view.grid.clips.size() != 1 || a.view.grid.clips.size() != 1)
    {
        std::cerr << "the members could not join the project and share a clip\n";
        return 1;
    }

    auto* clip = a.view.grid.clips[0];
    auto* mirror = b.view.grid.clips[0];
    std::vector<double> times;
    int step = 0;
    float target = 0.0f;
    Clock::time_point started;

    // Each move starts when the previous one has reached B.
    std::function<void()> moveNext = [&] {
        if (step == edits + warmUpEdits)
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }

        target = (float) (1 + step % barsToMoveOver);
        started = Clock::now();
        clip->setTopLeftPosition ((int) (target * (float) a.view.grid.getPixelsPerBar()), clip->getY());
        clip->onPositionMoved (clip);
    };

    b.onApplied = [&] {
        if (std::abs (mirror->startBar - target) > 0.001f)
            return;

        if (step++ >= warmUpEdits)
            times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - started).count());

        juce::MessageManager::callAsync (moveNext);
    };

    // Give up rather than hang when the backend stops answering.
    juce::Timer::callAfterDelay (setupTimeoutMs * 4, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::callAsync (moveNext);
    juce::MessageManager::getInstance()->runDispatchLoop();

    if (times.size() != (size_t) edits)
    {
        std::cerr << "only " << times.size() << " of " << edits << " moves arrived\n";
        return 1;
    }

    std::sort (times.begin(), times.end());
    const auto pick = [&times] (double q) { return times[std::min (times.size() - 1, (size_t) (q * (double) times.size()))]; };
    std::cout << "{\"p50_ms\": " << pick (0.5) << ", \"p99_ms\": " << pick (0.99) << "}\n";
    a.socket.closeShareSocket();
    b.socket.closeShareSocket();
    return 0;
}
