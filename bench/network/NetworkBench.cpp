#include "app/CollaborationMenu.h"
#include "app/LoginComponent.h"
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "app/WindowLaunchers.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PatternComment.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/ProjectInvitationComponent.h"
#include "cloud/ProjectSelectionDlg.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/NetworkWait.h"
#include "core/PendingRequests.h"
#include "core/RequestService.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"
#include "support/BenchSetup.h"
#include "support/DelayProxy.h"
#include "support/RecordingDialogs.h"
#include "support/StallMonitor.h"
#include "sync/SharedAudioManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

// The longest time the message thread went without answering during each gesture of a real
// workspace whose server is 75 ms away each way (a 150 ms round trip): the development backend
// behind the test support's delaying proxy. Each gesture is measured from its start until its
// replies have arrived and what they start has run (or a settle time has passed).
namespace
{
constexpr int delayEachWayMs = 75;
constexpr int waitLimitMs = 60000;
constexpr int settleMs = 3000;
constexpr int numPatterns = 40;
constexpr int clipsPerPattern = 5;

using lumivard::test::DelayProxy;
using lumivard::test::RecordingDialogs;
using lumivard::test::StallMonitor;

juce::var readSetup() { return lumivard::test::readBenchSetup(); }

bool pumpUntil (const std::function<bool()>& condition, int limitMs = waitLimitMs) { return lumivard::test::pumpMessagesUntil (condition, limitMs); }

void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& m : members)
        o->setProperty (m.first, m.second);

    return juce::var (o);
}

/** A project document of 200 clips over 40 patterns, shifted by `firstBar`. */
juce::var documentWithClips (const juce::String& projectId, float firstBar)
{
    juce::Array<juce::var> notes;

    for (int p = 0; p < numPatterns; ++p)
        for (int c = 0; c < clipsPerPattern; ++c)
            notes.add (object ({ { "track", p % 16 }, { "startBar", (double) firstBar + p * 2.0 + c * 100.0 }, { "lengthBars", 1.0 }, { "noteNumber", 60 }, { "velocity", 100 }, { "patternName", "P" + juce::String (p) } }));

    return object ({ { "name", "Far" }, { "projectId", projectId }, { "playlist", object ({ { "notes", notes } }) } });
}

/** A workspace whose boxes are recorded, not shown. */
struct Workspace
{
    Workspace()
    {
        auto recording = std::make_unique<RecordingDialogs>();
        dialogs = recording.get();
        main = std::make_unique<MainComponent> ([] (const juce::String&) {});
        main->setUserDialogs (std::move (recording));
    }

    MainComponent* operator->() const { return main.get(); }

    std::unique_ptr<MainComponent> main;
    RecordingDialogs* dialogs = nullptr;
};

void runCollaborationMenuItem (MainComponent& main, const juce::String& text)
{
    juce::PopupMenu menu;
    main.getCollaborationMenu().addItems (menu);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action();
}

/** Measures one gesture: the longest gap from its start until `done` holds and `settle` ms more
    have passed (the replies' follow-ups). A gesture that does not end in time is reported. */
double measure (benchmark::State& state, const char* name, const std::function<void()>& gesture, const std::function<bool()>& done, int settle = 500)
{
    StallMonitor monitor;
    pump (50);
    monitor.reset();

    // Which waits on the network the message thread made, in the log for whoever looks into a figure.
    lumivard::net::setNetworkWaitHandler ([name] (const juce::String& what) { std::fprintf (stderr, "network wait in %s: %s\n", name, what.toRawUTF8()); });
    gesture();

    if (! pumpUntil (done))
        state.SkipWithError ((juce::String ("the gesture did not end: ") + name).toRawUTF8());

    pump (settle);
    lumivard::net::setNetworkWaitHandler ({});
    const auto stall = monitor.getLongestStallMs();
    state.counters[juce::String ("longest_stall_ms_" + juce::String (name)).toStdString()] = stall;
    return stall;
}
} // namespace

static void BM_Gestures (benchmark::State& state)
{
    const auto setup = readSetup();

    if (setup.getDynamicObject() == nullptr)
    {
        state.SkipWithError ("no setup (LUMIVARD_BENCH_SETUP)");
        return;
    }

    DelayProxy proxy (setup["url"].toString(), delayEachWayMs);
    ::setenv (ServerConfig::environmentOverride, proxy.getUrl().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();

    const auto owner = setup["owner"], member = setup["member"];
    const auto projectId = setup["projectId"].toString();

    for (auto _ : state)
    {
        // One request's round trip over a kept connection: the second of two to the same server.
        {
            lumivard::net::PendingRequests requests;
            std::vector<double> times;

            for (int i = 0; i < 6; ++i)
            {
                lumivard::net::HttpRequest request;
                request.url = proxy.getUrl() + "/health";
                bool answered = false;
                const auto start = juce::Time::getMillisecondCounterHiRes();
                double end = 0.0;
                requests.send (std::move (request), [&] (const lumivard::net::HttpResponse&) {
                    end = juce::Time::getMillisecondCounterHiRes();
                    answered = true;
                });
                pumpUntil ([&] { return answered; });

                if (i > 0)
                    times.push_back (end - start);
            }

            std::sort (times.begin(), times.end());
            state.counters["request_ms"] = times[times.size() / 2];
        }

        Workspace ownerSpace, memberSpace;

        // Sign in through the form.
        {
            std::optional<std::pair<juce::String, juce::String>> signedIn;
            LoginComponent login ([&] (const juce::String& token, const juce::String& userId) { signedIn.emplace (token, userId); });
            login.showAlert = [] (juce::MessageBoxIconType, const juce::String&, const juce::String&) {};
            login.getUsernameEditor().setText (setup["signIn"]["username"].toString());
            login.getPasswordEditor().setText (setup["signIn"]["password"].toString());
            measure (
                state, "sign_in", [&] { login.getLoginButton().triggerClick(); }, [&] { return signedIn.has_value() && ! login.isBusy(); });
        }

        ownerSpace->setToken (owner["token"].toString(), owner["userId"].toString());
        memberSpace->setToken (member["token"].toString(), member["userId"].toString());
        pump (settleMs);

        auto* comments = ownerSpace->getPatternCommentManager();
        measure (
            state, "open_cloud_project_file", [&] { ownerSpace->deserializeProjectFromJson (documentWithClips (projectId, 0.0f), false); },
            [&] { return comments->getCommentsForPattern ("P7").size() == 1 && ! comments->isBusy() && ! ownerSpace->isReadingPermissions(); });

        // The member sees the owner's live share; an update of it arrives.
        memberSpace->displaySharedProject (object ({ { "senderId", owner["userId"] }, { "senderUsername", "owner" }, { "projectId", projectId }, { "projectName", "Far" }, { "recipientRole", "viewer" }, { "projectData", documentWithClips (projectId, 0.0f) } }));
        pumpUntil ([&] { return memberSpace->getSharedProjectView().isSharedProjectViewActive() && ! memberSpace->getPatternCommentManager()->isBusy(); });
        pump (settleMs);
        measure (
            state, "live_share_update", [&] { memberSpace->applySharedProjectUpdate (object ({ { "senderId", owner["userId"] }, { "projectId", projectId }, { "projectData", documentWithClips (projectId, 1.0f) } })); },
            [&] { return ! memberSpace->getPatternCommentManager()->isBusy(); }, settleMs);

        // Paste 16 clips in the owner's open cloud project.
        {
            auto& grid = ownerSpace->getPlaylistComponent()->playlistPianoRoll.grid;

            for (auto* clip : grid.clips)
                clip->state = PlaylistNoteComponent::eNone;

            for (int i = 0; i < 16 && i < grid.clips.size(); ++i)
                grid.clips[i]->state = PlaylistNoteComponent::eSelected;

            grid.copySelectedNotes();
            const auto before = grid.clips.size();
            measure (
                state, "paste_16_clips", [&] { grid.pasteNotes(); }, [&] { return grid.clips.size() >= before + 16 && ! comments->isBusy(); }, settleMs);
        }

        // The panels, each opened once, until each shows what the server listed (a failed read
        // never ends the gesture: it is reported as a gesture that did not end).
        const auto windowContent = [&] (const char* title) -> juce::Component* {
            auto* window = ownerSpace->getCollaborationMenu().getOpenWindow (title);
            return window != nullptr ? window->getContentComponent() : nullptr;
        };
        measure (
            state, "open_permissions", [&] { runCollaborationMenuItem (*ownerSpace.main, "Manage Permissions"); },
            [&] {
                auto* panel = dynamic_cast<PermissionsManagementComponent*> (windowContent ("Project Permissions"));
                return panel != nullptr && ! panel->isBusy() && panel->getPermissions().size() == 2;
            });
        measure (
            state, "open_invitations", [&] { runCollaborationMenuItem (*ownerSpace.main, "Project Invitations"); },
            [&] {
                auto* panel = dynamic_cast<ProjectInvitationComponent*> (windowContent ("Project Invitations"));
                return panel != nullptr && ! panel->isLoading() && panel->getCurrentList().size() == 1;
            });
        measure (
            state, "open_snapshots", [&] { ownerSpace->toggleSnapshotPanel(); },
            [&] { return ! ownerSpace->getSnapshotPanel()->isBusy() && ownerSpace->getSnapshotPanel()->getNumSnapshots() == 1; });
        measure (
            state, "open_activity", [&] { ownerSpace->toggleActivityFeedPanel(); },
            [&] { return ! ownerSpace->getActivityFeedPanel()->isBusy() && ownerSpace->getActivityFeedPanel()->getNumActivities() > 0; });
        measure (
            state, "open_collaborators", [&] { ownerSpace->toggleCollaboratorPanel(); },
            [&] { return ! ownerSpace->getCollaboratorPanel()->isLoading() && ownerSpace->getCollaboratorPanel()->getCollaborators().size() == 2; });
        measure (
            state, "open_chat", [&] { ownerSpace->toggleChatPanel(); }, [&] { return ownerSpace->getChatPanel()->getFriends().size() == 1; });

        for (auto* title : { "Project Invitations", "Project Permissions" })
            if (auto* window = ownerSpace->getCollaborationMenu().getOpenWindow (title))
                delete window;

        // New Project, answered at once, until the created project is open.
        measure (
            state, "create_project", [&] {
            ownerSpace->showNewProjectDialog();
            ownerSpace.dialogs->answerPrompt (1, "Bench Song"); }, [&] { return ! ownerSpace->isCreatingProject(); });

        // The project picker, until its list arrived.
        {
            std::unique_ptr<ProjectSelectionDlg> picker;
            measure (
                state, "list_projects", [&] { picker = std::make_unique<ProjectSelectionDlg> (owner["token"].toString(), nullptr); },
                [&] { return ! picker->isLoading() && picker->getNumProjects() >= 1; });
        }
    }

    ::unsetenv (ServerConfig::environmentOverride);
    ServerConfig::getInstance().loadConfig();
}

// Pinning comments again on save, on the message thread: a song of 500 tracks where one loop
// pattern has 20 000 clips, with 2 000 comments on them (each already on a clip, so that nothing is
// reported and only the search for the nearest clip is measured).
static void BM_RepinComments (benchmark::State& state)
{
    std::vector<std::tuple<juce::String, int, float>> clips;

    for (int i = 0; i < 20000; ++i)
        clips.emplace_back ("Loop", i % 500, (float) (i / 500) * 4.0f);

    PatternCommentManager manager;
    manager.setProjectId ("bench");
    manager.setAuthToken ("bench");
    manager.setCurrentUserRole (UserRole::Owner);
    std::vector<PatternComment> comments;

    for (int i = 0; i < 2000; ++i)
    {
        PatternComment comment;
        comment.id = "c" + juce::String (i);
        comment.patternName = "Loop";
        comment.track = (i * 7) % 500;
        comment.startBar = (float) ((i * 13) % 40) * 4.0f;
        comments.push_back (comment);
    }

    manager.setCommentsForPattern ("Loop", comments);

    for (auto _ : state)
        manager.syncCommentPositionsWithNotes (clips);

    if (manager.isBusy())
        state.SkipWithError ("a comment moved");
}

BENCHMARK (BM_RepinComments)->Unit (benchmark::kMillisecond)->Iterations (20);

// JUCE installs its X error handlers only in a standalone application, so the windows the gestures
// open need an application factory even though no application object runs.
class BenchApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "Lumivard"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override {}
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};

juce::JUCEApplicationBase* createBenchApplication()
{
    return new BenchApplication();
}

BENCHMARK (BM_Gestures)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    int result = 0;
    juce::JUCEApplicationBase::createInstance = &createBenchApplication;
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        ServerConfig::installAsBackendAddress();
        SharedAudioManager::installAsAudioClipCache();
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        lumivard::net::RequestService::getInstance().shutdown();
        juce::Logger::setCurrentLogger (nullptr);
    }

    return result;
}
