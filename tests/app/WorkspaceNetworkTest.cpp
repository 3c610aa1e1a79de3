#include "app/MainComponent.h"
#include "app/ProjectFile.h"
#include "app/ServerConfig.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "cloud/PatternCommentManager.h"
#include "core/HttpRequest.h"
#include "core/NetworkWait.h"
#include "editors/PlayListComponent.h"
#include "support/BackendFixtures.h"
#include "support/DelayProxy.h"
#include "support/LogCapture.h"
#include "support/StallMonitor.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace lumivard::test;

namespace
{
constexpr int proxyDelayEachWayMs = 75;
constexpr int numPatterns = 40;
constexpr int clipsPerPattern = 5;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& m : members)
        o->setProperty (m.first, m.second);

    return juce::var (o);
}

/** A project document of many patterns, each with a few clips, shifted by `firstBar`. */
juce::var documentWithClips (const juce::String& projectId, float firstBar)
{
    juce::Array<juce::var> notes;

    for (int p = 0; p < numPatterns; ++p)
        for (int c = 0; c < clipsPerPattern; ++c)
            notes.add (object ({ { "track", p % 16 }, { "startBar", (double) firstBar + p * 2.0 + c * 100.0 }, { "lengthBars", 1.0 }, { "noteNumber", 60 }, { "velocity", 100 }, { "patternName", "P" + juce::String (p) } }));

    return object ({ { "name", "Far" }, { "projectId", projectId }, { "playlist", object ({ { "notes", notes } }) } });
}

int countLines (const juce::String& log, const juce::String& start)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (log))
        if (line.contains (start))
            ++count;

    return count;
}

/** The app's server behind a proxy that holds every byte 75 ms each way, and the network-wait seam
    failing the test whenever the message thread waits on the network. */
class WorkspaceNetworkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        proxy = std::make_unique<DelayProxy> (backendUrl(), proxyDelayEachWayMs);
        ::setenv (ServerConfig::environmentOverride, proxy->getUrl().toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();
    }

    void TearDown() override
    {
        lumivard::net::setNetworkWaitHandler ({});
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }

    /** From here on a network wait of the message thread fails the test. */
    void watchTheMessageThread()
    {
        lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest());
        monitor.reset();
    }

    std::unique_ptr<DelayProxy> proxy;
    StallMonitor monitor;
};
} // namespace

// Fault: each pattern of a collaborator's update asked for its comments twice, one blocking request
// at a time, so a live session of a few dozen patterns froze the window for tens of seconds at a
// 150 ms round trip. The project's comments are read once when it opens; an update asks for none.
TEST_F (WorkspaceNetworkTest, ALiveShareUpdateOfManyPatternsReadsNoCommentsAndKeepsTheWindowAnswering)
{
    const auto owner = registerAndSignIn ("far_owner");
    const auto member = registerAndSignIn ("far_member");
    const auto projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Far" } }))["id"].toString();
    ASSERT_TRUE (projectId.isNotEmpty());
    ASSERT_TRUE (addProjectMember (projectId, member.userId, "viewer", owner.userId));
    backendCall ("POST", "/project/" + projectId + "/pattern-comments", owner.token,
                 object ({ { "patternName", "P7" }, { "commentText", "listen here" }, { "track", 7 }, { "startBar", 14.0 } }));

    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (member.token, member.userId);
        w->displaySharedProject (object ({ { "senderId", owner.userId }, { "senderUsername", owner.username }, { "projectId", projectId }, { "projectName", "Far" }, { "recipientRole", "viewer" }, { "projectData", documentWithClips (projectId, 0.0f) } }));
    }

    // A viewer's shared view takes every update of its sender.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getSharedProjectView().isSharedProjectViewActive(); }, 60000));

    auto* comments = w->getPatternCommentManager();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return comments->getCommentsForPattern ("P7").size() == 1 && ! comments->isBusy(); }, 60000));
    // The backend logs a request once its reply is out: the read of the open is waited for.
    const auto commentReads = [&] { return countLines (backendRequestLog(), "GET /project/" + projectId + "/pattern-comments"); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return commentReads() >= 1; }, 30000));
    pumpMessages (1000); // every read of the open is in the log by now
    const auto commentReadsBefore = commentReads();

    watchTheMessageThread();
    w->applySharedProjectUpdate (object ({ { "senderId", owner.userId }, { "projectId", projectId }, { "projectData", documentWithClips (projectId, 1.0f) } }));
    pumpMessages (500); // the update's follow-ups, posted to the message thread
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! comments->isBusy(); }, 30000));
    const auto stallMs = monitor.getLongestStallMs();

    // The same result as before: the sender's clips, with the comment on the pattern it names.
    EXPECT_EQ (w.playlist().serializePlaylistToJson()["notes"].size(), numPatterns * clipsPerPattern);
    EXPECT_FLOAT_EQ ((float) (double) w.playlist().serializePlaylistToJson()["notes"][0]["startBar"], 1.0f);
    EXPECT_EQ (comments->getCommentsForPattern ("P7").size(), 1u);
    pumpMessages (500); // a read sent by the update would be in the log by now
    EXPECT_EQ (commentReads(), commentReadsBefore) << "an update reads no comments";
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// Fault: opening a project file of a server project read each pattern's comments and the
// permissions with blocking requests. Now one request reads all comments, the permissions
// follow, and the window answers all along.
TEST_F (WorkspaceNetworkTest, OpeningACloudProjectFileReadsItsCommentsOnceAndKeepsTheWindowAnswering)
{
    const auto owner = registerAndSignIn ("far_opener");
    const auto projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Far" } }))["id"].toString();
    ASSERT_TRUE (projectId.isNotEmpty());
    backendCall ("POST", "/project/" + projectId + "/pattern-comments", owner.token,
                 object ({ { "patternName", "P3" }, { "commentText", "here" }, { "track", 3 }, { "startBar", 6.0 } }));

    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (owner.token, owner.userId);
    }

    watchTheMessageThread();
    w->deserializeProjectFromJson (documentWithClips (projectId, 0.0f), false);
    auto* comments = w->getPatternCommentManager();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return comments->getCommentsForPattern ("P3").size() == 1 && ! comments->isBusy() && w->canEdit(); }, 60000));
    const auto stallMs = monitor.getLongestStallMs();

    EXPECT_EQ (w->getActiveProjectId(), projectId);
    EXPECT_EQ (w.playlist().serializePlaylistToJson()["notes"].size(), numPatterns * clipsPerPattern);
    pumpMessages (500); // the backend logs a request once its reply is out
    EXPECT_EQ (countLines (backendRequestLog(), "GET /project/" + projectId + "/pattern-comments"), 1) << "one read for all patterns";
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// Fault: re-pinning on save moved and reported every comment, even for a viewer, whom the backend
// refuses: the local document then kept a place the server never took. A viewer moves none; an
// editor's moves reach the backend.
TEST_F (WorkspaceNetworkTest, SavingRepinsOnlyTheCommentsTheUserMayMove)
{
    const auto owner = registerAndSignIn ("pin_owner");
    const auto viewer = registerAndSignIn ("pin_viewer");
    const auto projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Pins" } }))["id"].toString();
    ASSERT_TRUE (addProjectMember (projectId, viewer.userId, "viewer", owner.userId));
    backendCall ("POST", "/project/" + projectId + "/pattern-comments", owner.token,
                 object ({ { "patternName", "P0" }, { "commentText", "owner's" }, { "track", 9 }, { "startBar", 40.0 } }));

    for (const auto& [user, mayMove] : { std::pair<BackendUser, bool> { viewer, false }, { owner, true } })
    {
        SCOPED_TRACE (user.username);
        TestWorkspace w;
        {
            const lumivard::net::ScopedNetworkWaitAllowed setUp;
            w->setToken (user.token, user.userId);
        }

        w->deserializeProjectFromJson (documentWithClips (projectId, 0.0f), false);
        auto* comments = w->getPatternCommentManager();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return comments->getCommentsForPattern ("P0").size() == 1 && ! comments->isBusy() && ! w->isReadingPermissions(); }, 60000));

        watchTheMessageThread();
        const auto file = temporaryHome().getChildFile (uniqueName ("pins") + ".lumivard");
        ASSERT_TRUE (w->saveProjectToFile (file));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! comments->isBusy(); }, 60000));
        lumivard::net::setNetworkWaitHandler ({});

        const auto local = comments->getCommentsForPattern ("P0")[0];
        const auto remote = backendCall ("GET", "/project/" + projectId + "/pattern-comments/P0", owner.token)[0];
        EXPECT_EQ (local.track, mayMove ? 0 : 9);
        EXPECT_EQ ((int) remote["track"], local.track) << "the server holds the place the document keeps";
    }
}

// Fault: when the state shared with an invitee arrived, each of its patterns read its comments and
// the permissions were read, all blocking. The invitee's workspace takes the state, the role and
// the comments while the window answers.
TEST_F (WorkspaceNetworkTest, TheStateSharedWithAnInviteeArrivesWhileTheWindowAnswers)
{
    const auto owner = registerAndSignIn ("far_inviter");
    const auto invitee = registerAndSignIn ("far_invitee");
    const auto projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Far" } }))["id"].toString();
    ASSERT_TRUE (addProjectMember (projectId, invitee.userId, "editor", owner.userId));
    backendCall ("POST", "/project/" + projectId + "/pattern-comments", owner.token,
                 object ({ { "patternName", "P9" }, { "commentText", "hi" }, { "track", 9 }, { "startBar", 18.0 } }));

    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (invitee.token, invitee.userId);
    }

    watchTheMessageThread();
    w->displaySharedProject (object ({ { "senderId", owner.userId }, { "senderUsername", owner.username }, { "projectId", projectId }, { "projectName", "Far" }, { "role", "editor" }, { "projectData", documentWithClips (projectId, 0.0f) } }));
    auto* comments = w->getPatternCommentManager();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return comments->getCommentsForPattern ("P9").size() == 1 && ! comments->isBusy(); }, 60000));
    pumpMessages (500);
    const auto stallMs = monitor.getLongestStallMs();

    EXPECT_EQ (w->getActiveProjectId(), projectId);
    EXPECT_EQ (w.playlist().serializePlaylistToJson()["notes"].size(), numPatterns * clipsPerPattern);
    EXPECT_FALSE (w->isEditingLockedNow()) << "an editor edits";
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

namespace
{
bool isMenuItemEnabled (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().isEnabled;

    ADD_FAILURE() << "no menu item " << text;
    return false;
}
} // namespace

// Fault: New Project waited for the server's reply on the message thread. The project opens
// once the reply arrives, with the same effects, and New Project is disabled until then.
TEST_F (WorkspaceNetworkTest, NewProjectOpensTheServerProjectWhenTheReplyArrivesWhileTheWindowAnswers)
{
    const auto owner = registerAndSignIn ("far_creator");
    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (owner.token, owner.userId);
    }

    watchTheMessageThread();
    w->showNewProjectDialog();
    w.dialogs->answerPrompt (1, "Far Song");
    EXPECT_TRUE (w->isCreatingProject());
    EXPECT_TRUE (w->getActiveProjectId().isEmpty()) << "the project opens with the reply";
    EXPECT_FALSE (isMenuItemEnabled (w->getMenuForIndex (0, "File"), "New Project"));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isCreatingProject(); }, 60000));
    const auto stallMs = monitor.getLongestStallMs();

    EXPECT_FALSE (w->getActiveProjectId().isEmpty()) << w.dialogs->messageTitles().joinIntoString (",");
    EXPECT_EQ (w->getCurrentProjectName(), "Far Song");
    EXPECT_EQ (w.titles.strings.getLast(), "Lumivard - Far Song");
    EXPECT_EQ (w->getTopBar()->getCurrentUserRole(), UserRole::Owner);
    EXPECT_FALSE (w->isEditingLockedNow());
    EXPECT_TRUE (w.dialogs->messages.empty());
    EXPECT_TRUE (isMenuItemEnabled (w->getMenuForIndex (0, "File"), "New Project"));
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// Fault: behind a server that answered after 10 s, New Project said "Failed to create project."
// though the server had made it, and trying again made a second one. Now a slow answer is waited
// for, an answer lost on its way is told for what it is, and the retry opens the project the
// server made the first time instead of making another.
TEST_F (WorkspaceNetworkTest, NewProjectWaitsForASlowAnswerAndItsRetryMakesNoSecondProject)
{
    const auto owner = registerAndSignIn ("slow_creator");
    const auto projectsNamed = [&owner] (const juce::String& name) {
        juce::StringArray ids;
        const auto listed = backendCall ("GET", "/project?limit=100", owner.token)["projects"];

        for (int i = 0; i < listed.size(); ++i)
            if (listed[i]["name"].toString() == name)
                ids.add (listed[i]["id"].toString());

        return ids;
    };

    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (owner.token, owner.userId);
    }

    // Every answer 10 s late: the project opens, and nothing says it failed. (The sockets behind
    // such a server time out and say so in boxes of their own: only the creation's are counted.)
    const auto createAlerts = [&w] {
        juce::StringArray texts;

        for (const auto& m : w.dialogs->messages)
            if (m.title == "Create Failed")
                texts.add (m.message);

        return texts;
    };

    proxy->setMode (DelayProxy::Mode::slowReplies, 10000);
    w.createProject ("Slow Song");
    EXPECT_TRUE (createAlerts().isEmpty()) << createAlerts().joinIntoString ("\n");
    EXPECT_EQ (w->getCurrentProjectName(), "Slow Song");
    const auto made = projectsNamed ("Slow Song");
    ASSERT_EQ (made.size(), 1);
    EXPECT_EQ (w->getActiveProjectId(), made[0]);

    // The answer lost: the user is told it may exist, and New Project again opens that one.
    proxy->setMode (DelayProxy::Mode::lostReplies);
    w.createProject ("Lost Song");
    EXPECT_EQ (createAlerts(), juce::StringArray ("Failed to create project: The connection to the server was lost before its answer arrived. It may have "
                                                  "been created all the same: trying again opens it rather than making a second one."));
    // New Project left "Slow Song" first (its room and live share end with it), and nothing else opened.
    EXPECT_TRUE (w->getActiveProjectId().isEmpty()) << w->getActiveProjectId();

    proxy->setMode (DelayProxy::Mode::forward);
    w.createProject ("Lost Song");
    EXPECT_EQ (createAlerts().size(), 1) << createAlerts().joinIntoString ("\n");
    const auto lost = projectsNamed ("Lost Song");
    ASSERT_EQ (lost.size(), 1) << "the retry made a second project";
    EXPECT_EQ (w->getActiveProjectId(), lost[0]);
    EXPECT_EQ (w->getCurrentProjectName(), "Lost Song");

    // A new creation afterwards is a project of its own.
    w.createProject ("Lost Song");
    EXPECT_EQ (projectsNamed ("Lost Song").size(), 2);
}

// Fault: a clip-audio download bypassed the request service and could not be called off, so
// closing the window waited up to 5 s for it (and then left its thread running). Now every request
// of a transfer is tied to the transfer workers' canceller: closing the window ends it at once.
TEST_F (WorkspaceNetworkTest, ClosingTheWindowCallsOffAClipAudioTransferAtOnce)
{
    const auto owner = registerAndSignIn ("closing_owner");
    const auto projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Closing" } }))["id"].toString();
    ASSERT_TRUE (projectId.isNotEmpty());

    LogCapture log; // made first, so that what it puts back at the end outlives the workspace
    auto w = std::make_unique<TestWorkspace>();
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        (*w)->setToken (owner.token, owner.userId);
        (*w)->loadProject (projectId, "Closing");
    }
    ASSERT_TRUE (runMessageLoopUntil ([&] { return CloudSyncManager::getInstance().getProjectId() == projectId; }, 60000));
    juce::Logger::setCurrentLogger (&log); // in place of the workspace's own log, which it keeps then

    // The server stops answering; a collaborator's clip asks for audio this member lacks.
    proxy->setMode (DelayProxy::Mode::blackHole);
    const auto logged = [&log] (const juce::String& text) {
        const auto all = log.lines();
        return std::any_of (all.begin(), all.end(), [&text] (const juce::String& line) { return line.contains (text); });
    };
    (*w)->fetchAudioForAddedClip (juce::String::repeatedString ("c", 64));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return logged ("downloadAudio: Requesting download URL"); }, 60000));
    ASSERT_GT (TransferWorkers::getInstance().getRunningCount(), 0);

    w.reset(); // closing the window

    EXPECT_EQ (TransferWorkers::getInstance().getRunningCount(), 0) << "a transfer outlived the window";
    EXPECT_FALSE (logged ("did not stop in time")) << log.lines().joinIntoString ("\n");
    TransferWorkers::getInstance().resetForTesting();
}

// Fault: the health check waited for the server on the message thread. Its answer now comes
// through a callback, the same for a server that answers and one that is not there.
TEST_F (WorkspaceNetworkTest, TheHealthCheckAnswersThroughACallback)
{
    TestWorkspace w;
    watchTheMessageThread();

    std::optional<bool> reachable;
    w->testServerConnection ([&] (bool healthy) { reachable = healthy; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return reachable.has_value(); }, 60000));
    EXPECT_TRUE (*reachable);

    ::setenv (ServerConfig::environmentOverride, "http://127.0.0.1:1", 1);
    ServerConfig::getInstance().loadConfig();
    std::optional<bool> unreachable;
    w->testServerConnection ([&] (bool healthy) { unreachable = healthy; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return unreachable.has_value(); }, 60000));
    EXPECT_FALSE (*unreachable);
}

// Fault: the moves a save made were reported one after the other to the project open when each
// report went out: after another project was opened meanwhile, the rest went to that project's
// address, and the saved project's server kept the old places while its file held the new ones.
TEST_F (WorkspaceNetworkTest, MovesOfASaveReachTheirProjectWhenAnotherOpensMeanwhile)
{
    constexpr int numMoved = 4;
    const auto owner = registerAndSignIn ("pin_switcher");
    const auto first = backendCall ("POST", "/project", owner.token, object ({ { "name", "First" } }))["id"].toString();
    const auto second = backendCall ("POST", "/project", owner.token, object ({ { "name", "Second" } }))["id"].toString();
    ASSERT_TRUE (first.isNotEmpty() && second.isNotEmpty());

    // Off their clips: pattern Pn has its clips on track n.
    for (int p = 0; p < numMoved; ++p)
        backendCall ("POST", "/project/" + first + "/pattern-comments", owner.token,
                     object ({ { "patternName", "P" + juce::String (p) }, { "commentText", "move me" }, { "track", 9 }, { "startBar", 40.0 + p } }));

    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (owner.token, owner.userId);
    }

    auto* comments = w->getPatternCommentManager();
    w->deserializeProjectFromJson (documentWithClips (first, 0.0f), false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return comments->getNumComments() == numMoved && ! comments->isBusy() && ! w->isReadingPermissions(); }, 60000));

    watchTheMessageThread();
    ASSERT_TRUE (w->saveProjectToFile (temporaryHome().getChildFile (uniqueName ("first") + ".lumivard")));
    w->deserializeProjectFromJson (documentWithClips (second, 0.0f), false); // before the moves' reports went out
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getActiveProjectId() == second && ! comments->isBusy(); }, 60000));
    lumivard::net::setNetworkWaitHandler ({});
    pumpMessages (500); // the backend logs a request once its reply is out

    for (int p = 0; p < numMoved; ++p)
    {
        const auto remote = backendCall ("GET", "/project/" + first + "/pattern-comments/P" + juce::String (p), owner.token)[0];
        EXPECT_EQ ((int) remote["track"], p) << "P" << p << " is where the saved file has it";
    }

    int reportsToSecond = 0;

    for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
        if (line.contains ("/project/" + second + "/pattern-comments/") && line.contains ("/position"))
            ++reportsToSecond;

    EXPECT_EQ (reportsToSecond, 0);
}

// Fault: accepting a friend request or a project invitation from its notice waited for the server
// on the message thread. The answers go out through the request service; what follows a reply
// (the notice, entering the project with its role) runs when it arrives.
TEST_F (WorkspaceNetworkTest, AnsweringNoticesKeepsTheWindowAnswering)
{
    const auto owner = registerAndSignIn ("far_host");
    const auto guest = registerAndSignIn ("far_guest");
    const auto projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Far" } }))["id"].toString();
    const auto invitationId = backendCall ("POST", "/project/invite", owner.token, object ({ { "projectId", projectId }, { "inviteeId", guest.userId }, { "role", "editor" } }))["id"].toString();
    const auto requestId = backendCall ("POST", "/friend/request", owner.token, object ({ { "receiverId", guest.userId } }))["id"].toString();
    ASSERT_TRUE (projectId.isNotEmpty() && invitationId.isNotEmpty() && requestId.isNotEmpty());

    TestWorkspace w;
    {
        const lumivard::net::ScopedNetworkWaitAllowed setUp;
        w->setToken (guest.token, guest.userId);
    }

    watchTheMessageThread();
    w->acceptFriendRequest (requestId, owner.username);
    w->acceptProjectInvitation (invitationId, projectId, "Far");
    EXPECT_TRUE (w->getActiveProjectId().isEmpty()) << "the project opens with the reply";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getActiveProjectId() == projectId && w.dialogs->messageTitles().contains ("Success"); }, 60000))
        << w.dialogs->messageTitles().joinIntoString (",");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isReadingPermissions(); }, 60000));
    const auto stallMs = monitor.getLongestStallMs();

    EXPECT_EQ (w->getCurrentProjectName(), "Far");
    EXPECT_FALSE (w->isEditingLockedNow()) << "an editor edits";
    EXPECT_EQ (backendCall ("GET", "/friend/list", guest.token).size(), 1) << "the server took the answer";
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// A project opened while New Project waits for the server stays open: the created project's late
// reply does not switch the workspace to it.
// Fault: a local file had no id to tell it from the project New Project left, so the late reply
// took it over: the workspace joined the created project's room and took its id and name, and the
// next save wrote that id into the local file. The reply now counts the projects opened.
TEST_F (WorkspaceNetworkTest, AProjectOpenedWhileNewProjectWaitsStaysOpen)
{
    const auto owner = registerAndSignIn ("late_creator");
    const auto other = backendCall ("POST", "/project", owner.token, object ({ { "name", "Far" } }))["id"].toString();
    ASSERT_TRUE (other.isNotEmpty());
    const auto folder = temporaryHome().getChildFile ("late-reply");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    struct Way
    {
        const char* name;
        const char* expectedName;
        juce::String expectedId; // the project open afterwards: none for a local file
        std::function<void (TestWorkspace&)> open;
    };

    const Way ways[] = {
        { "a server project's document", "Far", other, [&] (TestWorkspace& w) { w->deserializeProjectFromJson (documentWithClips (other, 0.0f), false); } },
        { "a local file", "Hand Made", {}, [&] (TestWorkspace& w) {
             const auto file = folder.getChildFile ("Hand Made.lumivard");
             ASSERT_TRUE (ProjectFile::write (file, object ({ { "name", "Hand Made" }, { "playlist", object ({ { "notes", juce::Array<juce::var>() } }) } })));
             ASSERT_TRUE (w->loadProjectFromFile (file));
         } },
    };

    for (const auto& way : ways)
    {
        TestWorkspace w;
        {
            const lumivard::net::ScopedNetworkWaitAllowed setUp;
            w->setToken (owner.token, owner.userId);
        }

        w->showNewProjectDialog();
        w.dialogs->answerPrompt (1, "Late Song");
        ASSERT_TRUE (w->isCreatingProject()) << way.name;
        way.open (w);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isCreatingProject(); }, 60000)) << way.name;

        EXPECT_EQ (w->getActiveProjectId(), way.expectedId) << way.name;
        EXPECT_EQ (w->getCurrentProjectName(), juce::String (way.expectedName)) << way.name;
        EXPECT_EQ (w.titles.strings.getLast(), "Lumivard - " + juce::String (way.expectedName)) << way.name;
        EXPECT_EQ (w->getTopBar()->getSyncSocket().getProjectRoomId(), way.expectedId) << way.name;
        EXPECT_TRUE (w.dialogs->messages.empty()) << way.name;
        EXPECT_TRUE (w->getStatusBar()->getNoticeText().contains ("'Late Song' was created on the server; it is not opened")) << way.name;

        // Saved, the project keeps the id it had: none for a local file.
        const auto saved = folder.getChildFile ("Saved.lumivard");
        ASSERT_TRUE (w->saveProjectToFile (saved)) << way.name;
        EXPECT_EQ (ProjectFile::read (saved).document["projectId"].toString(), way.expectedId) << way.name;
    }
}
