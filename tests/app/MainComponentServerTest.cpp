/*
 * Runs whole workspaces against a running test backend and compares what the user sees with what
 * the server stored. The usual path is to register users, hand a token to a workspace, act through
 * its dialogs or methods, wait for the background work, then read the server directly with the
 * same token. Those waits carry the tests: tasks and permission reads finish later than the calls
 * that start them, so a check made too early would see the old state. The create-failure test
 * swaps the backend for canned replies, by changing the configured server address before a
 * workspace is built.
 */
#include "app/CustomFileBrowserComponent.h"
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "cloud/PermissionsManager.h"
#include "social/NotificationSocket.h"
#include "support/BackendFixtures.h"
#include "support/BackendWorkspaceTest.h"
#include "support/CannedHttpServer.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include "core/NetworkWait.h"
#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// Adds two direct readers of the backend to the base fixture. They bypass the workspace, so a test
// can check what the server holds instead of what the window claims.
class MainComponentServerTest : public BackendWorkspaceTest
{
protected:
    using Workspace = TestWorkspace;

    // Sends a blocking GET and drops the status code. A body that is not JSON gives a void var,
    // and an error reply gives whatever its body parses to, so callers must check the content or
    // the size.
    static juce::var getJson (const juce::String& path, const juce::String& token)
    {
        lumivard::net::HttpRequest request;
        request.url = backendUrl() + path;
        request.extraHeaders = lumivard::net::bearerHeaders (token, false);
        // Stays alive until the function returns, so it covers the blocking request made in the
        // return statement.
        const lumivard::net::ScopedNetworkWaitAllowed fixture;
        return juce::JSON::parse (request.perform().body);
    }

    // Flattens each entry to "actionType: description", so that a whole history can be compared as
    // one list. At most 50 entries are asked for. A reply that is no array has size 0 and gives an
    // empty list.
    static juce::StringArray activityTypes (const juce::String& projectId, const juce::String& token)
    {
        juce::StringArray types;
        const auto entries = getJson ("/project/" + projectId + "/activity?limit=50", token);

        // The reply is walked from its end because the newest entry comes first: three entries are
        // visited as 2, 1, 0. An empty reply ends the loop before the first pass.
        for (int i = entries.size(); --i >= 0;) // oldest first
            types.add (entries[i]["actionType"].toString() + ": " + entries[i]["description"].toString());

        return types;
    }
};
} // namespace

// Signing out, or in as another user, ends the previous token on the server, from a worker.
TEST_F (MainComponentServerTest, ASignOutEndsThePreviousTokenOnTheServer)
{
    // Probes a token with a plain read of the project list: 200 means that the server still takes
    // it, 401 that it does not.
    const auto statusOf = [] (const juce::String& token) {
        lumivard::net::HttpRequest request;
        request.url = backendUrl() + "/project";
        request.extraHeaders = lumivard::net::bearerHeaders (token, false);
        return request.perform().statusCode;
    };

    // The first pass signs out with an empty token, the second replaces one user by another. Both
    // must end the old token.
    for (const bool anotherUser : { false, true })
    {
        // Both users are registered anew in each pass, since the leaving token is of no use once a
        // pass is over.
        const auto leaving = registerAndSignIn ("leaving");
        const auto arriving = registerAndSignIn ("arriving");
        Workspace w;
        w->setToken (leaving.token, leaving.userId);
        // Shows that the token worked beforehand. Without this, a token that never worked would
        // also give the 401 expected below.
        ASSERT_EQ (statusOf (leaving.token), 200);

        if (anotherUser)
            w->setToken (arriving.token, arriving.userId);
        else
            w->setToken ({}, {});

        // The server is told from a background task, so the status may only be read once the tasks
        // are idle; before that the old token could still answer 200.
        ASSERT_TRUE (w->getBackgroundTasks().waitUntilIdle (60000)) << anotherUser;
        EXPECT_EQ (statusOf (leaving.token), 401) << anotherUser;
        // The other user's token must survive in both passes, including the sign-out, where the
        // workspace never held it.
        EXPECT_EQ (statusOf (arriving.token), 200) << anotherUser;
    }
}

// A token the server no longer takes (ended by a sign-out, or expired) reads as one it never took.
TEST_F (MainComponentServerTest, AnEndedTokenIsRefusedAsAForgedOneIs)
{
    // The token is ended by a direct request, so the workspaces below are given it without having
    // taken part in the sign-out.
    const auto ended = registerAndSignIn ("ended");
    lumivard::net::HttpRequest signOut;
    signOut.method = "POST";
    signOut.url = backendUrl() + "/auth/logout";
    signOut.extraHeaders = lumivard::net::bearerHeaders (ended.token, true);
    signOut.body = "{}";
    ASSERT_EQ (signOut.perform().statusCode, 200);

    juce::StringArray outcomes;

    for (const auto& token : { ended.token, juce::String::repeatedString ("0", 64) })
    {
        Workspace w;
        w->setToken (token, ended.userId);
        w.createProject ("Refused");
        // Joins the project id and the alert titles into one text. "|Create Failed" therefore
        // means that no project became active and that exactly one alert was shown.
        outcomes.add (w->getActiveProjectId() + "|" + w.dialogs->messageTitles().joinIntoString (","));
    }

    EXPECT_EQ (outcomes[0], "|Create Failed");
    EXPECT_EQ (outcomes[0], outcomes[1]);
}

// Follows one project from its first offline entries to a saved snapshot. The steps build on each
// other: the activity lists checked later are only right if the earlier entries were discarded.
TEST_F (MainComponentServerTest, NewProjectCreatesTheServerProjectAndPostsThePendingEntriesInOrder)
{
    const auto user = registerAndSignIn ("owner");
    Workspace w;
    w->setToken (user.token, user.userId);

    // Entries made before any server project are kept locally, with their time.
    w->logActivity ("pattern_created", "Created pattern: Pattern2", {});
    w->logActivity ("note_added", "Added note", {});
    ASSERT_EQ (w->getPendingActivities().size(), 2);
    EXPECT_TRUE (w->getPendingActivities()[0].hasProperty ("timestamp"));

    // New Project discards them; entries made after it are posted once the project exists.
    w->showNewProjectDialog();
    // Answer 0 cancels the prompt. The typed name is then ignored, and a cancelled dialog must
    // leave the two waiting entries alone.
    w.dialogs->answerPrompt (0, "ignored");
    EXPECT_EQ (w->getPendingActivities().size(), 2);

    w.createProject ("Night Drive");
    const auto projectId = w->getActiveProjectId();
    // An empty id would spoil each server address built below, so the test stops here and prints
    // the alert titles as the reason.
    ASSERT_FALSE (projectId.isEmpty()) << w.dialogs->messageTitles().joinIntoString (",");
    EXPECT_TRUE (w->getPendingActivities().isEmpty());
    EXPECT_EQ (w->getCurrentProjectName(), "Night Drive");
    EXPECT_EQ (w.titles.strings.getLast(), "Lumivard - Night Drive");
    EXPECT_EQ (w->getTopBar()->getCurrentUserRole(), UserRole::Owner);
    EXPECT_EQ (w->getStatusBar()->getRoleLabel().getText(), "Role: Owner");
    EXPECT_EQ (w->getStatusBar()->getProjectLabel().getText(), "Project: Night Drive");
    EXPECT_FALSE (w->isEditingLockedNow());

    // The text holds a multi-byte UTF-8 character, so the comparison below also checks its
    // encoding on the way to the server and back.
    w->logActivity ("pattern_created", juce::String::fromUTF8 ("Renamed pattern: A \xe2\x86\x92 B"), {});
    ASSERT_TRUE (w->getBackgroundTasks().waitUntilIdle (10000));
    // Compares the whole list, not just one entry: a single element proves that the two entries
    // made before the project were never posted.
    EXPECT_EQ (activityTypes (projectId, user.token), juce::StringArray (juce::String::fromUTF8 ("pattern_created: Renamed pattern: A \xe2\x86\x92 B")));

    // Saving a server project posts "project_saved", "snapshot_created" and the snapshot itself.
    const auto file = temporaryHome().getChildFile ("NightDrive.lumivard");
    ASSERT_TRUE (w->saveProjectToFile (file));
    ASSERT_TRUE (w->getBackgroundTasks().waitUntilIdle (10000));
    const auto types = activityTypes (projectId, user.token);
    // The description uses the file name without its extension, "NightDrive", and not the project
    // name "Night Drive". The order of the entries posted by a save is left open.
    EXPECT_TRUE (types.contains ("project_saved: Saved project: NightDrive")) << types.joinIntoString ("|");
    EXPECT_TRUE (types.contains ("snapshot_created: Auto-snapshot on save")) << types.joinIntoString ("|");
    const auto snapshots = getJson ("/project/" + projectId + "/snapshots", user.token);
    ASSERT_EQ (snapshots.size(), 1);
    EXPECT_EQ (snapshots[0]["description"].toString(), "Auto-snapshot on save");
    // The saved file carries the server's project id. The match includes the space after the
    // colon, so a change of JSON formatting would fail here too.
    EXPECT_TRUE (file.loadFileAsString().contains ("\"projectId\": \"" + projectId + "\""));

    // The token reaches neither the cursor log nor the backend's request log.
    w->getBackgroundTasks().waitUntilIdle (5000);
    EXPECT_FALSE (w->getCursorLogFile().loadFileAsString().contains (user.token));
    // Proves that the sign-in was logged at all; an empty log would pass the check above without
    // showing anything.
    EXPECT_TRUE (w->getCursorLogFile().loadFileAsString().contains ("Token length: 64"));
    EXPECT_FALSE (backendRequestLog().contains (user.token));
}

// Opens one owner's project as four different users, then changes the owner's own role while the
// project is open. The first part covers roles read from the server, the second those reported by
// the permissions manager.
TEST_F (MainComponentServerTest, PermissionsDecideTheEditingLockForEachRole)
{
    const auto owner = registerAndSignIn ("owner");
    Workspace ownerSpace;
    ownerSpace->setToken (owner.token, owner.userId);
    ownerSpace.createProject ("Shared");
    const auto projectId = ownerSpace->getActiveProjectId();
    ASSERT_FALSE (projectId.isEmpty());

    struct Case
    {
        juce::String role; // empty: not a member
        bool locked;
        UserRole shown;
    };

    // Only the roles that are known and may not edit lock the project. A user who is no member has
    // the read refused, stays at None and is not locked.
    const Case cases[] = {
        { "editor", false, UserRole::Editor },
        { "viewer", true, UserRole::Viewer },
        { "commenter", true, UserRole::Commenter },
        { "", false, UserRole::None },
    };

    for (const auto& c : cases)
    {
        // A new user for each case keeps a role granted in an earlier pass from counting in this
        // one.
        const auto member = registerAndSignIn ("member");

        if (c.role.isNotEmpty())
        {
            // The membership has to exist before the project is loaded, because loading it starts
            // the read of the role.
            ASSERT_TRUE (addProjectMember (projectId, member.userId, c.role, owner.userId));
        }

        Workspace w;
        w->setToken (member.token, member.userId);
        w->loadProject (projectId, "Shared");
        // The role arrives through the message loop after loadProject has returned; checks made
        // before that would see the state without an answer.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isReadingPermissions(); }, 60000));

        EXPECT_EQ (w->getActiveProjectId(), projectId) << c.role;
        EXPECT_EQ (w->isEditingLockedNow(), c.locked) << c.role;
        EXPECT_EQ (w->getTopBar()->getCurrentUserRole(), c.shown) << c.role;
        EXPECT_EQ (w->getTopBar()->getPlayButton().isEnabled(), ! c.locked) << c.role;
        EXPECT_EQ (w->getFileBrowser()->isEnabled(), ! c.locked) << c.role;

        if (c.locked)
        {
            EXPECT_EQ (w->getEditingLockReason(), "You don't have permission to edit this project") << c.role;
        }

        EXPECT_TRUE (w.dialogs->messages.empty()) << c.role << "\n"
                                                  << w.dialogs->messageLog(); // a refused fetch is silent
    }

    // A change of the signed-in user's role on the open project locks and unlocks at once.
    ownerSpace->getPermissionsManager()->setPermission (projectId, owner.userId, UserRole::Viewer);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ownerSpace->isEditingLockedNow(); }));
    EXPECT_EQ (ownerSpace->getEditingLockReason(), "Permission changed to viewer");
    // Owner rights on a different project must not lift the lock on the open one.
    ownerSpace->getPermissionsManager()->setPermission ("another project", owner.userId, UserRole::Owner);
    // A change that must not happen cannot be waited for, so the loop runs for a short time to let
    // a wrong unlock show itself.
    pumpMessages (50);
    EXPECT_TRUE (ownerSpace->isEditingLockedNow());
    ownerSpace->getPermissionsManager()->setPermission (projectId, owner.userId, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! ownerSpace->isEditingLockedNow(); }));
}

// Fault: an invitation's role stood above the server's answer: a member invited as Editor and made
// a Commenter before its role was first read (the change's notice never reached it) kept "Role:
// Editor" after every read, while the server refused each edit. The invitation's role stands only
// until the server's answer, which is the role from then on.
TEST_F (MainComponentServerTest, TheServersRoleReplacesAnInvitationsRoleOnceRead)
{
    const auto owner = registerAndSignIn ("owner");
    const auto invitee = registerAndSignIn ("invitee");
    Workspace ownerSpace;
    ownerSpace->setToken (owner.token, owner.userId);
    ownerSpace.createProject ("Invites");
    const auto projectId = ownerSpace->getActiveProjectId();

    // The invitee's first reads of its role fail (the one of the acceptance, and the one of the
    // owner's live share that may follow it) and are tried again.
    Workspace w;
    w->setToken (invitee.token, invitee.userId);
    // The invitation is sent only after the subscription stands, otherwise its notification could
    // be missed and the question would never appear.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getNotificationSocket().isInvitationsSubscribed(); }, 60000));
    // Queues three 503 replies for reads of this project's permissions. The path is added
    // separately because the project id is known only at run time.
    auto failure = juce::JSON::parse (R"({"method": "GET", "replies": [{"status": 503}, {"status": 503}, {"status": 503}]})");
    failure.getDynamicObject()->setProperty ("path", "/project/" + projectId + "/permissions");
    int status = 0;
    // The replies are in place before the invitation goes out, so that even the first read after
    // accepting meets a failure.
    backendCall ("POST", "/test/replies", invitee.token, failure, &status);
    ASSERT_EQ (status, 201);
    auto invitation = juce::JSON::parse (R"({"role": "editor"})");
    invitation.getDynamicObject()->setProperty ("projectId", projectId);
    invitation.getDynamicObject()->setProperty ("inviteeId", invitee.userId);
    backendCall ("POST", "/project/invite", owner.token, invitation, &status);
    ASSERT_EQ (status, 201);

    auto& asked = w.dialogs->questions;
    // The emptiness test comes first, since back() on an empty list is undefined.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! asked.empty() && asked.back().title == "Project Invitation Received"; }, 60000));
    w.dialogs->answerQuestion (1);
    // The notice is the sign that a read has failed, which is the state in which the invitation's
    // role still has to stand.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getStatusBar()->getNoticeText().contains ("could not be read"); }, 60000));
    EXPECT_EQ (w->getActiveProjectId(), projectId);
    EXPECT_EQ (w->getTopBar()->getCurrentUserRole(), UserRole::Editor) << "the invitation's role until the server's answer";

    // Made a Commenter meanwhile, without a notice: the read tried again names it, and so does
    // every later read (the project opened again from the list).
    ASSERT_TRUE (setProjectMemberRole (projectId, invitee.userId, "commenter"));

    // The first pass waits for the retry that is already scheduled, the second starts a new read
    // by loading the project again.
    for (const auto* read : { "tried again", "on opening it again" })
    {
        if (juce::String (read) == "on opening it again")
            w->loadProject (projectId, "Invites");

        // Both flags are needed: between attempts nothing is being read but a retry is scheduled,
        // and during an attempt the reverse can hold.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isPermissionReadRetryScheduled() && ! w->isReadingPermissions(); }, 60000)) << read;
        EXPECT_EQ (w->getCurrentUserRole(), UserRole::Commenter) << read;
        EXPECT_EQ (w->getTopBar()->getCurrentUserRole(), UserRole::Commenter) << read;
        EXPECT_EQ (w->getStatusBar()->getRoleLabel().getText(), "Role: Commenter") << read;
        EXPECT_TRUE (w->isEditingLockedNow()) << read;
        // The invitation's role is cleared once the server has answered, so it cannot cover a
        // later answer.
        EXPECT_EQ (w->getPendingInvitationRole(), UserRole::None) << read;
    }
}

TEST_F (MainComponentServerTest, CreateFailuresShowTheServersMessage)
{
    struct Case
    {
        int status;
        juce::String body, alert;
        bool idChanges;
    };

    // A JSON object with a "message" shows that text, and a plain body is shown as it is. An empty
    // "_id" falls back to "id", which is the one case that succeeds and shows no alert.
    const Case cases[] = {
        { 201, "{\"name\": \"x\"}", "Project created but failed to get project ID from server response.", true },
        { 201, "[1]", "Invalid response from server.", false },
        { 500, "{\"message\": \"Database down\"}", "Database down", false },
        { 500, "plain failure", "plain failure", false },
        { 201, "{\"_id\": \"\", \"id\": \"from-id\"}", "", true },
    };

    for (const auto& c : cases)
    {
        // Declared before the workspace and so destroyed after it, which keeps the server up for
        // as long as the workspace may call it.
        CannedHttpServer server (c.status, c.body);
        ::setenv (ServerConfig::environmentOverride, server.getUrl().toRawUTF8(), 1);
        // The address is read from the environment here, so this has to follow setenv and come
        // before the workspace is built.
        ServerConfig::getInstance().loadConfig();

        Workspace w;
        w->setToken ("canned-token", "u1");
        w.createProject ("Song");

        // No message at all counts as an empty text, which is what the successful case expects.
        EXPECT_EQ (w.dialogs->messages.empty() ? juce::String() : w.dialogs->messages.back().message, c.alert) << c.body;
        // The id is "from-id" only when idChanges is set and no alert is expected. A reply without
        // an id sets the flag too but has an alert, so an empty id is expected, as in the
        // remaining cases.
        EXPECT_EQ (w->getActiveProjectId(), c.idChanges ? (c.alert.isEmpty() ? juce::String ("from-id") : juce::String()) : juce::String()) << c.body;
        w->getBackgroundTasks().shutdown (100);
    }

    // With nothing listening the user is told that no connection was made.
    ::setenv (ServerConfig::environmentOverride, "http://127.0.0.1:1", 1);
    ServerConfig::getInstance().loadConfig();
    Workspace offline;
    offline->setToken ("t", "u1");
    offline.createProject ("Song");
    ASSERT_FALSE (offline.dialogs->messages.empty());
    EXPECT_EQ (offline.dialogs->messages.back().title, "Create Failed");
    EXPECT_EQ (offline.dialogs->messages.back().message, "Failed to create project: Could not connect to the server.");

    // An empty id gets its own message instead of the connection failure that a request would meet
    // here.
    offline->loadProject ({}, "x");
    EXPECT_EQ (offline.dialogs->messages.back().message, "Invalid project ID.");
}
