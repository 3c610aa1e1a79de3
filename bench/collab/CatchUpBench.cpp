// How long a member who missed 1 000 edits takes to hold the same playlist as the others once it
// reconnects: two whole workspaces (A the project's owner, B an editor) on a development backend.
// B's sync socket is closed; A makes 1 000 clip edits (adds and moves, half each) and waits until
// the server has ordered them all; then B's socket is opened again, and the time runs from that
// moment until B's whole playlist document equals A's: the connection, the room's rejoin, the
// catch-up request and reply, and the application of what it brings.
//
// Prints one line per round, "round <ms>", then "catch_up_1000_ms <median>" (or "error <text>");
// the error output gets each round's stages (connected, catch-up asked, events applied, equal).
//   LUMIVARD_BENCH_SETUP=<setup.json> collab_catchup_bench [rounds]
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "app/TopBar.h"
#include "core/UserDialogs.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "sync/SyncSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace
{
constexpr int editsPerRound = 1000;
constexpr int setupTimeoutMs = 60000;
constexpr int roundTimeoutMs = 300000;
constexpr int tracksUsed = 16;

using Clock = std::chrono::steady_clock;

/** Shows nothing: a benchmark has no one to answer. */
struct SilentDialogs : UserDialogs
{
    void showMessage (juce::MessageBoxIconType, const juce::String& title, const juce::String& message, const juce::String&) override
    {
        std::cerr << "unexpected alert: " << title << " - " << message << std::endl;
    }
};

bool runFor (int milliseconds, const std::function<bool()>& done)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return done();

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void say (const std::string& line)
{
    std::cout << line << std::endl;
}

/** One member: a whole workspace, signed in, with the project open. */
struct Member
{
    Member (const juce::var& user, const juce::String& projectId)
    {
        workspace.setUserDialogs (std::make_unique<SilentDialogs>());
        workspace.setToken (user["token"].toString(), user["userId"].toString());
        auto* document = new juce::DynamicObject();
        document->setProperty ("name", "Catch-up");
        document->setProperty ("projectId", projectId);
        workspace.deserializeProjectFromJson (juce::var (document), false);
    }

    SyncSocket& socket() { return workspace.getTopBar()->getSyncSocket(); }
    const EditStream& stream() { return socket().getEditStream(); }
    PlaylistPianoRollComponent::PlaylistGridComponent& grid() { return workspace.getPlaylistComponent()->playlistPianoRoll.grid; }

    /** In the project room, caught up, and with nothing of its own on its way. */
    bool settled()
    {
        return socket().isShareSocketConnected() && stream().isOrdered() && stream().getLastSeq() >= 0 && ! stream().isCatchingUp()
               && stream().getUnacknowledgedCount() == 0;
    }

    /** The whole playlist document, its clips in one order (members may hold them in another). */
    juce::String playlist()
    {
        auto document = workspace.getPlaylistComponent()->serializePlaylistToJson();
        juce::StringArray clips;

        if (const auto* notes = document["notes"].getArray())
            for (const auto& clip : *notes)
                clips.add (juce::JSON::toString (clip, true));

        clips.sort (false);

        if (auto* object = document.getDynamicObject())
            object->removeProperty ("notes");

        return juce::JSON::toString (document, true) + "\n" + clips.joinIntoString ("\n");
    }

    MainComponent workspace;
};

/** A's edits of one round: a clip added, then that clip moved, in turn. */
void makeEdits (Member& a, int round)
{
    const auto pixelsPerBar = a.grid().getPixelsPerBar();
    const auto trackHeight = a.grid().getTrackHeight();

    for (int i = 0; i < editsPerRound / 2; ++i)
    {
        const auto track = i % tracksUsed;
        const auto bar = (float) (1 + (round * editsPerRound / 2 + i) / tracksUsed);
        a.grid().handlePatternDrop ("Bench", track, bar);
        auto* clip = a.grid().clips.getLast();
        clip->setTopLeftPosition ((int) std::round ((bar + 0.5f) * (float) pixelsPerBar), track * trackHeight);
        clip->onPositionMoved (clip);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    const auto rounds = juce::jlimit (1, 20, argc > 1 ? std::atoi (argv[1]) : 3);
    const auto setup = juce::JSON::parse (juce::File (juce::SystemStats::getEnvironmentVariable ("LUMIVARD_BENCH_SETUP", {})).loadFileAsString());

    if (setup.getDynamicObject() == nullptr)
    {
        say ("error LUMIVARD_BENCH_SETUP names no setup file (run bench/collab/run.sh)");
        return 1;
    }

    ::setenv (ServerConfig::environmentOverride, setup["url"].toString().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();
    ServerConfig::installAsBackendAddress();

    const auto pair = setup["ours"];
    const auto projectId = pair["projectId"].toString();
    auto result = 0;

    {
        Member a (pair["a"], projectId), b (pair["b"], projectId);

        // The owner's first clip starts the project on the server; B takes it.
        const auto started = runFor (setupTimeoutMs, [&] { return a.settled() && b.settled(); });
        a.grid().handlePatternDrop ("Bench", 0, 1.0f);

        if (! started || ! runFor (setupTimeoutMs, [&] { return a.settled() && b.settled() && b.grid().clips.size() == 1; }))
        {
            say ("error the members could not join the project and share a clip");
            result = 1;
        }

        std::vector<double> times;

        for (int round = 0; round < rounds && result == 0; ++round)
        {
            b.socket().closeShareSocket();
            makeEdits (a, round);

            // A's edits are all ordered, and their activity records posted: B's catch-up has the
            // machine to itself, as it would on a machine of its own.
            if (! runFor (roundTimeoutMs, [&] { return a.settled() && a.workspace.getBackgroundTasks().getNumRunning() == 0; }))
            {
                say ("error the server did not acknowledge A's edits");
                result = 1;
                break;
            }

            const auto target = a.playlist();
            const auto targetSeq = a.stream().getLastSeq();
            const auto reconnected = Clock::now();
            b.socket().initializeShareSocket();

            // The cheap checks first; the documents are compared once B is at A's place in the order.
            // When each stage was first seen goes to the error output, to show where the time goes.
            const auto since = [&] { return std::chrono::duration<double, std::milli> (Clock::now() - reconnected).count(); };
            double connectedAt = -1.0, askedAt = -1.0, orderedAt = -1.0;
            const auto caughtUp = runFor (roundTimeoutMs, [&] {
                if (connectedAt < 0.0 && b.socket().isShareSocketConnected())
                    connectedAt = since();

                if (askedAt < 0.0 && b.stream().isCatchingUp())
                    askedAt = since();

                if (orderedAt < 0.0 && b.stream().getLastSeq() >= targetSeq)
                    orderedAt = since();

                return b.stream().getLastSeq() >= targetSeq && ! b.stream().isCatchingUp() && b.grid().clips.size() == a.grid().clips.size() && b.playlist() == target;
            });
            const auto elapsed = since();
            std::cerr << "connected " << connectedAt << " ms, catch-up asked " << askedAt << " ms, events applied " << orderedAt << " ms, equal " << elapsed << " ms"
                      << std::endl;

            if (! caughtUp)
            {
                say ("error B's playlist did not come to equal A's (" + std::to_string (b.grid().clips.size()) + " of " + std::to_string (a.grid().clips.size())
                     + " clips)");
                std::cerr << target << "\n---\n"
                          << b.playlist() << std::endl;
                result = 1;
                break;
            }

            times.push_back (elapsed);
            say ("round " + std::to_string (elapsed));
        }

        if (result == 0)
        {
            std::sort (times.begin(), times.end());
            say ("catch_up_1000_ms " + std::to_string (times[times.size() / 2]));
        }

        a.socket().closeShareSocket();
        b.socket().closeShareSocket();
    }

    juce::Logger::setCurrentLogger (nullptr);
    return result;
}
