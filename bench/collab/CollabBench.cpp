// How long a clip move on one member takes to reach the other member's model, through the
// development backend: the edit pipeline on A, A's sync socket, the backend's room relay, B's sync
// socket and B's remote edit application, all as the app runs them (log lines into a log file
// included). Runs the message loop as the app does (blocking), so wake-ups are not rounded to a
// sleep.
//
// It is driven by bench/collab/compare.js, which interleaves its rounds with the Node pair's, over
// stdin and stdout, one line each:
//   we: "ready"                      both members are in the room and share the clip
//   driver: "run <n>"                make n moves, each when the previous one has reached B
//   we: "payload <json>"             once, before the first "times": the data of a move as sent
//   we: "times <ms> <ms> ..."        each move's time, in order
//   driver: "quit"                   (or the end of stdin) ends the run
//   we: "error <text>"               a round that did not finish; the run ends
#include "collab/CollabContext.h"
#include "collab/EditPipeline.h"
#include "collab/RemoteEditApplier.h"
#include "collab/UndoRedoManager.h"
#include "core/BackendAddress.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "sync/SyncSocket.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>

namespace
{
constexpr int barsToMoveOver = 12; // inside the arrangement's first bars, so no move is clamped
constexpr int setupTimeoutMs = 30000;
constexpr int roundTimeoutMs = 60000;
constexpr int commandFd = 0;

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
        context.send = [this] (const juce::String& event, const juce::var& data) {
            if (onSend)
                onSend (event, data);

            socket.sendShareMessage (event, data);
        };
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
    std::function<void (const juce::String&, const juce::var&)> onSend;
    std::function<void()> onApplied;
    bool joined = false;
};

void runFor (int milliseconds, const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void say (const std::string& line)
{
    std::cout << line << std::endl;
}

/** Moves A's clip round by round and times each move until B's copy has moved. */
class Rounds
{
public:
    Rounds (Member& aIn, Member& bIn)
        : a (aIn), b (bIn), clip (a.view.grid.clips[0]), mirror (b.view.grid.clips[0])
    {
        a.onSend = [this] (const juce::String& event, const juce::var& data) {
            if (payloadPending && event == "playlistSync")
            {
                payloadPending = false;
                say ("payload " + juce::JSON::toString (data, true).toStdString());
            }
        };
        b.onApplied = [this] { arrived(); };
    }

    void start (int moves)
    {
        remaining = moves;
        times.clear();
        times.reserve ((size_t) moves);
        const auto round = ++roundNumber;

        juce::Timer::callAfterDelay (roundTimeoutMs, [this, round] {
            if (round == roundNumber && remaining > 0)
            {
                say ("error only " + std::to_string (times.size()) + " moves of the round arrived");
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
        });
        juce::MessageManager::callAsync ([this] { moveNext(); });
    }

private:
    void moveNext()
    {
        if (remaining == 0)
        {
            std::ostringstream line;
            line << "times";

            for (const auto t : times)
                line << ' ' << t;

            say (line.str());
            return;
        }

        target = (float) (1 + step % barsToMoveOver);
        started = Clock::now();
        clip->setTopLeftPosition ((int) (target * (float) a.view.grid.getPixelsPerBar()), clip->getY());
        clip->onPositionMoved (clip);
    }

    void arrived()
    {
        if (remaining == 0 || std::abs (mirror->startBar - target) > 0.001f)
            return;

        times.push_back (std::chrono::duration<double, std::milli> (Clock::now() - started).count());
        --remaining;
        ++step;
        juce::MessageManager::callAsync ([this] { moveNext(); });
    }

    Member& a;
    Member& b;
    PlaylistNoteComponent* clip;
    PlaylistNoteComponent* mirror;
    std::vector<double> times;
    int remaining = 0, step = 0, roundNumber = 0;
    bool payloadPending = true;
    float target = 0.0f;
    Clock::time_point started;
};

/** The driver's lines on stdin, read on the message thread when they arrive. */
class Commands
{
public:
    explicit Commands (Rounds& roundsIn)
        : rounds (roundsIn)
    {
        juce::LinuxEventLoop::registerFdCallback (commandFd, [this] (int fd) { readFrom (fd); });
    }

    ~Commands() { juce::LinuxEventLoop::unregisterFdCallback (commandFd); }

private:
    void readFrom (int fd)
    {
        char buffer[256];
        const auto got = ::read (fd, buffer, sizeof (buffer));

        if (got <= 0)
        {
            quit();
            return;
        }

        pending.append (buffer, (size_t) got);

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            const auto line = pending.substr (0, end);
            pending.erase (0, end + 1);
            handle (line);
        }
    }

    void handle (const std::string& line)
    {
        if (line.rfind ("run ", 0) == 0)
            rounds.start (std::max (1, std::atoi (line.c_str() + 4)));
        else if (line == "quit")
            quit();
    }

    static void quit() { juce::MessageManager::getInstance()->stopDispatchLoop(); }

    Rounds& rounds;
    std::string pending;

    JUCE_DECLARE_NON_COPYABLE (Commands)
};
} // namespace

int main()
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto setupPath = juce::SystemStats::getEnvironmentVariable ("LUMIVARD_BENCH_SETUP", {});
    const auto setup = juce::JSON::parse (juce::File (setupPath).loadFileAsString());

    if (setup.getDynamicObject() == nullptr)
    {
        say ("error LUMIVARD_BENCH_SETUP names no setup file (run bench/collab/run.sh)");
        return 1;
    }

    // The app writes its log lines into a log file; so do the members here (HOME is the run's own).
    const auto logFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("collab_bench.log");
    juce::FileLogger logger (logFile, "collab bench", 0);
    juce::Logger::setCurrentLogger (&logger);

    BackendAddress::setProvider ([url = setup["url"].toString()] { return url; });
    const auto ours = setup["ours"];
    const auto projectId = ours["projectId"].toString();
    auto result = 0;

    {
        Member a (ours["a"], projectId), b (ours["b"], projectId);

        runFor (setupTimeoutMs, [&] { return a.joined && b.joined; });
        a.view.grid.handlePatternDrop ("Bench", 1, 0.0f);
        runFor (setupTimeoutMs, [&] { return b.view.grid.clips.size() == 1; });

        if (! a.joined || ! b.joined || b.view.grid.clips.size() != 1 || a.view.grid.clips.size() != 1)
        {
            say ("error the members could not join the project and share a clip");
            result = 1;
        }
        else
        {
            Rounds rounds (a, b);
            Commands commands (rounds);
            say ("ready");
            juce::MessageManager::getInstance()->runDispatchLoop();
        }

        a.socket.closeShareSocket();
        b.socket.closeShareSocket();
    }

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
