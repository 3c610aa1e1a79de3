#include "SocialTestSupport.h"
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "app/TopBar.h"
#include "core/HttpRequest.h"
#include "social/ChatPanel.h"
#include "support/BackendFixtures.h"
#include "support/CannedHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestWorkspace.h"
#include "sync/CloudSyncManager.h"

#include "core/NetworkWait.h"
#include <gtest/gtest.h>

#include <cerrno>

using namespace lumivard::test;

namespace
{
constexpr int eventWaitMs = 20000;

juce::String statusOf (TestWorkspace& w)
{
    return w->getNotificationStatusLabel().getText();
}

bool hasQuestion (const RecordingDialogs& d, const juce::String& title)
{
    for (const auto& q : d.questions)
        if (q.title == title)
            return true;

    return false;
}

bool hasMessage (const RecordingDialogs& d, const juce::String& title)
{
    return d.messageTitles().contains (title);
}

void waitUntilReady (TestWorkspace& w)
{
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statusOf (w) == "Notifications: Ready (All)"; }, eventWaitMs)) << statusOf (w);
}

/** A development backend of this test's own, which it can stop. */
struct PrivateBackend
{
    PrivateBackend()
    {
        const auto script = repositoryRoot().getChildFile ("scripts/test-services").getFullPathName();
        folder.createDirectory();
        juce::ChildProcess start;
        start.start (juce::StringArray (script, "start", "backend", folder.getFullPathName()));
        start.waitForProcessToFinish (60000);
        url = folder.getChildFile ("backend-url").loadFileAsString().trim();
    }

    ~PrivateBackend() { stop(); }

    void stop()
    {
        if (stopped)
            return;

        stopped = true;
        juce::ChildProcess stopper;
        stopper.start (juce::StringArray (repositoryRoot().getChildFile ("scripts/test-services").getFullPathName(), "stop", "backend", folder.getFullPathName()));
        stopper.waitForProcessToFinish (60000);
        folder.deleteRecursively();
    }

    BackendUser signUp (const juce::String& prefix) const
    {
        BackendUser user;
        user.username = uniqueName (prefix);
        user.password = "pw-" + juce::Uuid().toString();
        user.email = user.username + "@example.test";
        auto post = [this] (const juce::String& path, const juce::var& body) {
            lumivard::net::HttpRequest request;
            request.method = "POST";
            request.url = url + path;
            request.body = juce::JSON::toString (body);
            request.extraHeaders = "Content-Type: application/json";
            const lumivard::net::ScopedNetworkWaitAllowed fixture;
            return juce::JSON::parse (request.perform().body);
        };
        post ("/auth/register", object ({ { "first_name", "T" }, { "last_name", "U" }, { "username", user.username }, { "email", user.email }, { "password", user.password } }));
        const auto login = post ("/auth/login", object ({ { "username", user.username }, { "password", user.password }, { "hwid", "test" } }));
        user.token = login["token"].toString();
        user.userId = login["userId"].toString();
        return user;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("lumivard-private-backend", {});
    juce::String url;
    bool stopped = false;
};
} // namespace

TEST (NotificationSocket, ClassifiesConnectionErrors)
{
    struct Case
    {
        const char* message;
        int code;
        const char* expected;
    };

    const Case cases[] = { { "cannot resolve host", 0, "Server Not Found" }, { "bad host name", 0, "Server Not Found" }, { "x", 2, "Server Not Found" }, { "Connection refused", 0, "Connection Refused" }, { "connection reset", 0, "Connection Refused" }, { "x", 10061, "Connection Refused" }, { "read timeout", 0, "Connection Timeout" }, { "x", 110, "Connection Timeout" }, { "Timed out", 60, "Error (60)" }, { "x", ECONNREFUSED, "Connection Refused" }, { "x", ETIMEDOUT, "Connection Timeout" }, { "Operation canceled", 125, "Error (125)" } };

    for (const auto& c : cases)
        EXPECT_EQ (NotificationSocket::classifyError (c.message, c.code), c.expected) << c.message;
}

// Regression: the error code was always 0, and the failure's text names the endpoint, whose host
// ("localhost") read as a failed name look-up: a refused connection showed "Server Not Found".
TEST (NotificationSocket, AConnectionErrorIsClassifiedByItsErrorNumber)
{
    {
        CannedHttpServer health (200, "{\"status\":\"ok\"}", 1); // answers the health check, then goes away
        const auto url = "http://localhost:" + health.getUrl().fromLastOccurrenceOf (":", false, false);
        ::setenv (ServerConfig::environmentOverride, url.toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();

        TestWorkspace w;
        LogCapture log;
        w->getNotificationSocket().setCredentials ("token", "user"); // never signed in: no other request goes out
        w->getNotificationSocket().initialize();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return statusOf (w) == "Notifications: Connection Refused"; }, eventWaitMs)) << statusOf (w) << "\n"
                                                                                                                             << log.lines().joinIntoString ("\n");
        EXPECT_EQ (log.countStartingWith ("WebSocket error: "), 1);
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("(code: " + juce::String (ECONNREFUSED) + ")")) << log.lines().joinIntoString ("\n");
    }

    ::unsetenv (ServerConfig::environmentOverride);
    ServerConfig::getInstance().loadConfig();
}

TEST (NotificationSocket, MissingCredentialsOpenNothing)
{
    TestWorkspace w;
    w->initializeInvitationWebSocket();
    EXPECT_EQ (statusOf (w), "Notifications: Missing Credentials");
    EXPECT_FALSE (w->getNotificationSocket().hasClient());
}

// Health check first, the join with its three subscriptions, and each notice reaching its dialog;
// the token proves every subscription and never reaches the log.
TEST (NotificationSocket, NoticesReachTheirDialogs)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");

    TestWorkspace w;
    LogCapture log; // after the workspace, which installs a logger of its own
    w->setToken (bob.token, bob.userId);
    waitUntilReady (w);
    EXPECT_TRUE (w->getNotificationSocket().isInvitationsSubscribed());
    EXPECT_TRUE (w->getNotificationSocket().isFriendRequestsSubscribed());

    const auto lines = log.lines();
    const auto health = lines.indexOf ("Testing server connection before WebSocket...");
    const auto subscription = lines.indexOf ("Sending WebSocket subscription: subscribeProjectInvitations");
    ASSERT_GE (health, 0);
    ASSERT_GT (subscription, health);
    EXPECT_GT (lines.indexOf ("Sending WebSocket subscription: subscribeFriendRequests"), subscription);
    EXPECT_GT (lines.indexOf ("[SHARE] Sending registerUser event for collaboration"), subscription);

    // A friend request: the three-button box, whose "Accept" answers it on the server.
    callApi ("POST", "/friend/request", ann.token, object ({ { "receiverId", bob.userId } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasQuestion (*w.dialogs, "New Friend Request"); }, eventWaitMs));
    EXPECT_TRUE (w.dialogs->questions.front().message.contains ("From: " + ann.username));
    EXPECT_EQ (w.dialogs->questions.front().buttons, juce::StringArray ({ "Accept", "Reject", "Cancel" }));
    w.dialogs->answerQuestion (1);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return hasMessage (*w.dialogs, "Success"); }, eventWaitMs));
    EXPECT_EQ (callApi ("GET", "/friend/list", bob.token)[0]["user_id"].toString(), ann.userId);

    // Bob's own request, rejected by cat: the status notice.
    callApi ("POST", "/friend/request", bob.token, object ({ { "receiverId", cat.userId } }));
    const auto requests = callApi ("GET", "/friend/requests", cat.token);
    callApi ("POST", "/friend/request/" + requests["received"][0]["id"].toString() + "/reject", cat.token);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasMessage (*w.dialogs, "Friend Request Rejected"); }, eventWaitMs));

    // A project invitation: one notice per id, with "Accept" and "Later"; its cancellation.
    const auto projectId = createServerProject (ann, "Song");
    const auto invitation = callApi ("POST", "/project/invite", ann.token, object ({ { "projectId", projectId }, { "inviteeId", bob.userId }, { "role", "viewer" } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasQuestion (*w.dialogs, "Project Invitation Received"); }, eventWaitMs));
    EXPECT_TRUE (w->getNotificationCenter().getShownInvitationIds().contains (invitation["id"].toString()));
    w.dialogs->answerQuestion (0);
    callApi ("DELETE", "/project/invitation/" + invitation["id"].toString(), ann.token);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasMessage (*w.dialogs, "Project Invitation Cancelled"); }, eventWaitMs));
    EXPECT_TRUE (w->getActiveProjectId().isEmpty());

    for (const auto& line : log.lines())
        ASSERT_FALSE (line.contains (bob.token)) << line;
}

TEST (NotificationSocket, ReconnectsWhenTheServerDropsIt)
{
    UsingTestBackend backend;
    const auto bob = registerAndSignIn ("bob");
    TestWorkspace w;
    LogCapture log;
    w->setToken (bob.token, bob.userId);
    waitUntilReady (w);

    int status = 0;
    callApi ("POST", "/test/sockets/disconnect", bob.token, object ({ { "namespace", "/ws" } }), &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.count ("Scheduling WebSocket retry (attempt 1) in 1000 ms...") == 1; }, eventWaitMs));

    // The retry joins again, which resets the count.
    waitUntilReady (w);
    EXPECT_EQ (w->getNotificationSocket().getRetryCount(), 0);
    EXPECT_EQ (w->getNotificationSocket().getAttemptCount(), 2);
}

// The token in the CONNECT packet is the proof of the user: a forged one never gets to subscribe.
TEST (NotificationSocket, AForgedTokenIsRefused)
{
    UsingTestBackend backend;
    const auto bob = registerAndSignIn ("bob");
    TestWorkspace w;
    LogCapture log;
    w->setToken (bob.token + "x", bob.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return statusOf (w) == "Notifications: Failed (Max Retries)"; }, 60000)) << statusOf (w);
    EXPECT_FALSE (w->getNotificationSocket().isInvitationsSubscribed());
    EXPECT_EQ (log.count ("Sending WebSocket subscription: subscribeProjectInvitations"), 0);
}

// Fault: a server that went away got three more attempts, 2 s apart, and then none: the notices
// were dead until the app restarted. Now it is asked again, later each time (1 s doubling to
// 30 s), for as long as it takes; only a refused sign-in ends the attempts.
TEST (NotificationSocket, KeepsTryingLaterEachTimeWhileTheServerIsAway)
{
    PrivateBackend server;
    ASSERT_TRUE (server.url.isNotEmpty());
    ::setenv (ServerConfig::environmentOverride, server.url.toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();
    const auto bob = server.signUp ("bob");
    ASSERT_TRUE (bob.token.isNotEmpty());

    {
        TestWorkspace w;
        LogCapture log;
        w->setToken (bob.token, bob.userId);
        waitUntilReady (w);

        server.stop();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getNotificationSocket().getRetryCount() >= 5; }, 60000)) << statusOf (w);

        const int delays[] = { 1000, 2000, 4000, 8000 };

        for (int attempt = 1; attempt <= 4; ++attempt)
            EXPECT_EQ (log.count ("Scheduling WebSocket retry (attempt " + juce::String (attempt) + ") in " + juce::String (delays[attempt - 1]) + " ms..."), 1) << attempt;

        EXPECT_EQ (log.count ("Max retry count reached. Stopping connection attempts."), 0);
        EXPECT_TRUE (w->getNotificationSocket().isReconnecting());
        EXPECT_FALSE (w->getNotificationSocket().hasGivenUp());
        EXPECT_NE (statusOf (w), "Notifications: Failed (Max Retries)");
        EXPECT_EQ (NotificationSocket::retryDelayAfter (20), 30000) << "at most 30 s apart";
    }

    ::unsetenv (ServerConfig::environmentOverride);
    ServerConfig::getInstance().loadConfig();
}

TEST (NotificationCenter, StatusNoticesAreDedupedAndAcceptancesNeedTheOpenProject)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    TestWorkspace w;
    w->setToken (ann.token, ann.userId);
    auto& center = w->getNotificationCenter();
    const auto notice = [] (const juce::String& inviterId, const juce::String& status, const juce::String& project) {
        return juce::JSON::toString (object ({ { "type", "project_invitation_status_changed" },
                                               { "data", object ({ { "status", status }, { "projectName", project }, { "inviter", object ({ { "id", inviterId }, { "username", "me" } }) }, { "invitee", object ({ { "id", "u9" }, { "username", "zed" } }) } }) } }));
    };
    const auto notices = [&w] {
        juce::StringArray texts;

        for (const auto& m : w.dialogs->messages)
            if (m.title == "Project Invitation")
                texts.add (m.message);

        return texts;
    };

    // Not the inviter: no notice.
    center.handleInvitationWebSocketMessage (notice ("someone-else", "accepted", "P"));
    EXPECT_TRUE (notices().isEmpty());

    center.handleInvitationWebSocketMessage ("[1,2]");
    center.handleInvitationWebSocketMessage ("not json");
    EXPECT_TRUE (notices().isEmpty());

    // As the inviter: the server's repeat of the same notice is suppressed; another project's shows.
    center.handleInvitationWebSocketMessage (notice (ann.userId, "accepted", "P"));
    center.handleInvitationWebSocketMessage (notice (ann.userId, "accepted", "P"));
    EXPECT_EQ (notices(), juce::StringArray ("zed accepted invitation."));
    center.handleInvitationWebSocketMessage (notice (ann.userId, "accepted", "Q"));
    center.handleInvitationWebSocketMessage (notice (ann.userId, "rejected", "Q"));
    EXPECT_EQ (notices(), juce::StringArray ({ "zed accepted invitation.", "zed accepted invitation.", "zed rejected invitation." }));

    // An acceptance for a project that is not open shares nothing and tracks nobody (the accepted
    // notices above tracked u9; a newer invitee replaces it).
    center.handleInvitationWebSocketMessage (juce::JSON::toString (object ({ { "type", "projectInvitationAccepted" }, { "data", object ({ { "projectId", "elsewhere" }, { "inviteeId", "u7" }, { "role", "editor" } }) } })));
    EXPECT_NE (center.getRecentlyAcceptedInviteeId(), "u7");
    EXPECT_FALSE (center.shouldAutoAcceptShareFrom ("u7"));

    // Without a project id in the event, the invitee is tracked: their share is taken at once.
    center.handleInvitationWebSocketMessage (juce::JSON::toString (object ({ { "event", "projectInvitationAccepted" }, { "data", object ({ { "invitee", object ({ { "id", "u8" }, { "username", "zed" } }) }, { "collaborator", object ({ { "role", "viewer" } }) } }) } })));
    EXPECT_EQ (center.getRecentlyAcceptedInviteeId(), "u8");
    EXPECT_TRUE (w->shouldAutoAcceptShareFrom ("u8"));
    EXPECT_FALSE (w->shouldAutoAcceptShareFrom ("u9"));
    EXPECT_FALSE (w->shouldAutoAcceptShareFrom (""));
}

// Fault: a sign-in in the same window without a sign-out left the notification socket on the last
// user's token (it was "already running"): the last user's notices kept reaching the window until
// the server ended that session, and then the socket retried with the dead token and gave up, so
// the new user heard nothing. The sync socket, the open cloud project's sync socket and the open
// Collaboration windows held the last user's token too. Each connection (the chat's as well) now
// follows the signed-in user, and a sign-out closes them all.
TEST (PerUserChannels, FollowASignInAsAnotherUserAndEndAtTheSignOut)
{
    UsingTestBackend backend;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");
    const auto dan = registerAndSignIn ("dan");

    TestWorkspace w;
    auto& notifications = w->getNotificationSocket();
    auto& sync = w->getTopBar()->getSyncSocket();
    auto& chat = *w->getChatPanel();
    const auto friendRequestsFrom = [&w] {
        juce::StringArray senders;

        for (const auto& q : w.dialogs->questions)
            if (q.title == "New Friend Request")
                senders.add (q.message.fromFirstOccurrenceOf ("From: ", false, false).upToFirstOccurrenceOf ("\n", false, false).trim());

        return senders;
    };
    const std::function<bool()> signedInEverywhere = [&] {
        return notifications.isInvitationsSubscribed() && notifications.isFriendRequestsSubscribed() && sync.isShareUserRegistered() && chat.isNamespaceJoined();
    };

    w->setToken (ann.token, ann.userId);
    ASSERT_TRUE (runMessageLoopUntil (signedInEverywhere, eventWaitMs)) << statusOf (w);
    w.createProject ("Ann's song"); // with the cloud sync socket of its own
    auto& cloud = CloudSyncManager::getInstance();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cloud.isConnected(); }, eventWaitMs));
    runCollaborationMenuItem (*w.main, "Friend Requests");
    const juce::Component::SafePointer<juce::DialogWindow> annsWindow (w->getCollaborationMenu().getOpenWindow ("Friend Requests"));

    // Bob signs in over Ann: nothing of Ann's connections is left once the sign-in returns.
    w->setToken (bob.token, bob.userId);
    EXPECT_FALSE (notifications.isJoined());
    EXPECT_FALSE (sync.isShareSocketConnected());
    EXPECT_FALSE (chat.isNamespaceJoined());
    EXPECT_TRUE (cloud.isSignedInAs (bob.userId, bob.token));
    EXPECT_TRUE (annsWindow == nullptr || ! annsWindow->isVisible()) << "Ann's friend requests stay open for Bob";
    callApi ("POST", "/friend/request", cat.token, object ({ { "receiverId", ann.userId } }));

    // Bob's notices reach the window once his connections are up; Ann's, before and after, never.
    ASSERT_TRUE (runMessageLoopUntil (signedInEverywhere, eventWaitMs)) << statusOf (w);
    EXPECT_EQ (sync.getAuthToken(), bob.token);
    callApi ("POST", "/friend/request", dan.token, object ({ { "receiverId", bob.userId } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return friendRequestsFrom().contains (dan.username); }, eventWaitMs)) << statusOf (w);
    callApi ("POST", "/friend/request", dan.token, object ({ { "receiverId", ann.userId } }));
    callApi ("POST", "/friend/request", cat.token, object ({ { "receiverId", bob.userId } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return friendRequestsFrom().contains (cat.username); }, eventWaitMs)) << statusOf (w);
    EXPECT_EQ (friendRequestsFrom().joinIntoString (", "), dan.username + ", " + cat.username) << "one of Ann's requests reached Bob's window";

    // Bob signs in again (the login window used again): his first token is signed out, and the
    // notices come through the new one.
    const auto again = callApi ("POST", "/auth/login", {}, object ({ { "username", bob.username }, { "password", bob.password }, { "hwid", "test" } }));
    ASSERT_TRUE (again["token"].toString().isNotEmpty());
    w->setToken (again["token"].toString(), bob.userId);
    ASSERT_TRUE (runMessageLoopUntil (signedInEverywhere, eventWaitMs)) << statusOf (w);
    const auto eve = registerAndSignIn ("eve");
    callApi ("POST", "/friend/request", eve.token, object ({ { "receiverId", bob.userId } }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return friendRequestsFrom().contains (eve.username); }, eventWaitMs)) << statusOf (w);

    // A sign-out closes every one of them, with no retry left to open one again.
    w->setToken ({}, {});
    EXPECT_FALSE (notifications.hasClient());
    EXPECT_FALSE (notifications.isReconnecting());
    EXPECT_FALSE (sync.isShareSocketRunning());
    EXPECT_FALSE (sync.isReconnecting());
    EXPECT_FALSE (chat.isConnecting() || chat.isNamespaceJoined());
    EXPECT_TRUE (cloud.getProjectId().isEmpty());
    EXPECT_FALSE (cloud.isConnected());
}
