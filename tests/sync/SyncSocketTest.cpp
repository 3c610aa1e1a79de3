#include "SyncTestSupport.h"
#include "app/ServerConfig.h"
#include "app/TopBar.h"
#include "core/NetworkWait.h"
#include "support/OwnBackend.h"
#include "support/RecordingDialogs.h"
#include "sync/EventSocket.h"
#include "sync/FrameLimits.h"
#include "sync/SyncSocket.h"

#include <gtest/gtest.h>

using lumivard::test::LogCapture;

namespace
{
juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}

/** A workspace that records what the sync socket hands it. */
struct RecordingWorkspace
{
    juce::StringArray calls;
    juce::var lastValue;
    int statusBarUpdates = 0;
    bool connectedAtLastStatus = false;
    juce::var project;
    juce::Array<juce::var> sharesOpened, updatesApplied;
    juce::Array<double> projectTakenMs; // when the socket took the project to send it
    juce::String activeProjectId;

    /** The socket's hooks into this workspace, and router entries for two collaboration events
        (registered as the app's workspace registers its own) that show what the server relayed. */
    SyncSocket::Workspace hooks (SyncSocket& socket)
    {
        auto& router = socket.getEventRouter();
        router.add ("playlistSync", [this] (const SyncEventRouter::Event& e) {
            calls.add ("playlist " + e.sender + " " + e.d.getProperty ("action", {}).toString());
            lastValue = e.d.getProperty ("items", {});
        });
        router.add ("cursorPosition", [this] (const SyncEventRouter::Event& e) {
            const auto position = e.d.getProperty ("position", {});
            calls.add ("cursor " + e.sender + " " + e.d.getProperty ("username", {}).toString() + " " + position.getProperty ("x", {}).toString() + ","
                       + position.getProperty ("y", {}).toString());
        });

        SyncSocket::Workspace w;
        w.updateStatusBar = [this, &socket] { ++statusBarUpdates; connectedAtLastStatus = socket.isShareSocketConnected(); };
        w.getActiveProjectId = [this] { return activeProjectId; };
        w.handlePluginShareMessage = [this] (const juce::var& m) { calls.add ("plugin"); lastValue = m; };
        w.handleAudioUploadedNotification = [this] (auto user, auto hash, auto pattern, int track, float startBar) { calls.add ("audio " + user + " " + hash + " " + pattern + " " + juce::String (track) + " " + juce::String (startBar, 1)); };
        w.getProjectDataForSharing = [this] {
            projectTakenMs.add (juce::Time::getMillisecondCounterHiRes());
            return project;
        };
        w.displaySharedProject = [this] (const juce::var& d) { sharesOpened.add (d); };
        w.applySharedProjectUpdate = [this] (const juce::var& d) { updatesApplied.add (d); };
        return w;
    }
};

struct Alerts
{
    juce::StringArray shown;
    AlertSink sink()
    {
        return [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) { shown.add (title + ": " + text); };
    }
};
} // namespace

//==============================================================================================
// Received texts and the dispatch table, without a connection

class SyncSocketDispatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        socket.setWorkspace (workspace.hooks (socket));
        socket.setAlertSink (alerts.sink());
        socket.setUserId ({}); // nothing opens without an id
    }

    SyncSocket socket;
    RecordingWorkspace workspace;
    Alerts alerts;
    LogCapture log;
};

TEST_F (SyncSocketDispatch, FramesOfEveryFormReachTheirHandler)
{
    struct Case
    {
        juce::String frame, expectedCall;
    };

    const Case cases[] = {
        { R"(42/sync,["playlistSync",{"userId":"u2","action":"add","items":[1]}])", "playlist u2 add" },
        { R"(42["playlistSync",{}])", "playlist  " },
        { R"({"event":"plugin","data":1})", "plugin" },
        { R"(42/sync,["plugin",{"data":{"type":"add"},"projectId":"p"}])", "plugin" },
        { R"(0{"sid":"x","pingInterval":25000})", "" },
        { R"(42/sync,{"event":"plugin"})", "" },
        { R"(42/sync,[])", "" },
        { "41/sync", "" },
        { "44/sync,{\"message\":\"no\"}", "" },
        { "not json", "" },
        { R"({"event":"","data":1})", "" },
    };

    for (const auto& c : cases)
    {
        workspace.calls.clear();
        socket.handleShareSocketMessage (c.frame);
        EXPECT_EQ (workspace.calls.joinIntoString ("|"), c.expectedCall) << c.frame;
    }

    // An event packet with a name but no data dispatches the name with void data.
    log.clear();
    socket.handleShareSocketMessage (R"(42/sync,["somethingElse"])");
    EXPECT_TRUE (log.contains ("SHARE RECV: Unhandled event type: somethingElse"));
    EXPECT_FALSE (socket.isShareSocketConnected()) << "a disconnect or error packet changes nothing here";
}

TEST_F (SyncSocketDispatch, WrappedPayloadsAreUnwrappedButRepliesAreReadAtTheTop)
{
    socket.handleShareSocketEvent ("plugin", json (R"({"data":{"type":"add","trackIndex":2},"projectId":"p1"})"));
    EXPECT_EQ (workspace.lastValue.getProperty ("trackIndex", {}).toString(), "2");

    socket.handleShareSocketEvent ("registerUser", json (R"({"data":{"status":"ok"}})"));
    EXPECT_FALSE (socket.isShareUserRegistered());
    EXPECT_EQ (alerts.shown.joinIntoString ("|"), "Share Connection: Could not register with collaboration server. ");
}

TEST_F (SyncSocketDispatch, RegisterUserRepliesDecideByTheirStatus)
{
    for (const auto* reply : { R"({"status":"OK"})", R"({"status":true})" })
    {
        alerts.shown.clear();
        socket.handleShareSocketEvent ("registerUser", json (reply));
        EXPECT_TRUE (socket.isShareUserRegistered()) << reply;
        EXPECT_TRUE (alerts.shown.isEmpty());
        socket.setUserId ({});
    }

    socket.handleRegisterUserResponse (json (R"({"status":"error","message":"Invalid"})"));
    EXPECT_FALSE (socket.isShareUserRegistered());
    EXPECT_EQ (alerts.shown.joinIntoString ("|"), "Share Connection: Could not register with collaboration server. Invalid");
}

// Own echoes, tempo ranges and the other collaboration payloads are checked through a workspace's
// handlers (tests/app/WorkspaceCollaborationTest.cpp).
TEST_F (SyncSocketDispatch, AudioNoticesAreReadWithDefaultsAndOnlyWithAValidHash)
{
    // The user's id is set without opening anything: no token, so no socket either.
    socket.setUserId ("me");
    socket.closeShareSocket();

    const juce::String hash = juce::String::repeatedString ("ab", 32);
    socket.handleShareSocketEvent ("audioUploaded", json (R"({"userId":"u2","audioHash":")" + hash + R"(","patternName":"Kick"})"));
    socket.handleShareSocketEvent ("audioUploaded", json (R"({"userId":"u2","audioHash":")" + hash + R"(","patternName":"Kick","track":3,"startBar":4})"));
    // Bounded before it becomes a float: 1e308 was infinite.
    socket.handleShareSocketEvent ("audioUploaded", json (R"({"userId":"u2","audioHash":")" + hash + R"(","patternName":"Kick","track":3,"startBar":1e308})"));
    socket.handleShareSocketEvent ("audioUploaded", json (R"({"userId":"u2","audioHash":"../../x","patternName":"Kick"})"));
    socket.handleShareSocketEvent ("audioUploaded", json (R"({"userId":"me","audioHash":")" + hash + R"(","patternName":"Own"})"));

    EXPECT_EQ (workspace.calls.joinIntoString ("|"), "audio u2 " + hash + " Kick -1 -1.0|audio u2 " + hash + " Kick 3 4.0|audio u2 " + hash
                                                         + " Kick 3 10000.0|audio me " + hash + " Own -1 -1.0")
        << "the user's own notice is handed on: its handler decides";
}

TEST_F (SyncSocketDispatch, NothingIsSentOrQueuedBeforeTheJoin)
{
    socket.sendSyncSocketMessage (R"({"event":"playlistSync","data":{}})");
    EXPECT_FALSE (log.contains ("SEND"));

    socket.sendShareMessage ("playlistSync", {});
    EXPECT_TRUE (log.contains ("!!! SEND FAILED - not connected (event: playlistSync)"));

    socket.joinProjectRoom ("p1");
    EXPECT_TRUE (log.contains ("JOIN PROJECT ROOM: Skipping - projectId or userId is empty"));
    EXPECT_TRUE (socket.getProjectRoomId().isEmpty());
}

TEST_F (SyncSocketDispatch, ShareRepliesAndUnwantedSharesChangeOnlyWhatTheyShould)
{
    socket.handleShareSocketEvent ("shareProjectError", json ("{}"));
    socket.handleShareSocketEvent ("shareProjectAck", json (R"({"data":{"delivered":true,"recipientId":"r"}})"));
    EXPECT_FALSE (socket.isLiveShareActive()) << "members of the acknowledgement are read at the top level";
    EXPECT_EQ (alerts.shown.joinIntoString ("|"),
               "Share Failed: Unknown error while sharing project.|Share Status: Project \"\" could not be delivered to  (recipient offline).");

    socket.setUserId ("me");
    socket.handleShareSocketEvent ("shareProject", json (R"({"senderId":"s","recipientId":"ME","projectId":"p"})"));
    EXPECT_TRUE (workspace.sharesOpened.isEmpty());
    EXPECT_TRUE (log.contains ("SHARE EVENT: Not the recipient"));
}

// Fault: one flag stood for every share just started, so the acknowledgement of the first of two
// shares started together cleared it and the second, not delivered, showed an alert after all.
TEST_F (SyncSocketDispatch, EachShareJustStartedKeepsItsOwnAcknowledgementQuiet)
{
    socket.setUserId ("me");
    workspace.project = json (R"({"version":1,"name":"Song","patterns":[]})");
    socket.startSharingToUser ("bob", "Bob", UserRole::Editor);
    socket.startSharingToUser ("carol", "Carol", UserRole::Viewer);

    socket.handleShareSocketEvent ("shareProjectAck", json (R"({"delivered":true,"recipientId":"bob","projectName":"Song"})"));
    socket.handleShareSocketEvent ("shareProjectAck", json (R"({"delivered":false,"recipientId":"carol","projectName":"Song"})"));
    EXPECT_TRUE (alerts.shown.isEmpty()) << alerts.shown.joinIntoString ("|");
    EXPECT_FALSE (socket.isLiveShareActive());

    // Carol's share was answered: a later refusal for her is news.
    socket.handleShareSocketEvent ("shareProjectAck", json (R"({"delivered":false,"recipientId":"carol","projectName":"Song"})"));
    EXPECT_EQ (alerts.shown.joinIntoString ("|"), "Share Status: Project \"Song\" could not be delivered to carol (recipient offline).");
}

// Fault: a session start sent back the copy its partner had just sent, and the partner took it,
// losing its edits made since. Each state carries a stamp; a copy not newer than this state is stale.
TEST_F (SyncSocketDispatch, AnUpdateNotNewerThanTheOpenStateIsStale)
{
    socket.setUserId ("bob");
    const auto stamped = [] (int revision, const juce::String& author) {
        return json (R"({"senderId":"x","stateRevision":)" + juce::String (revision) + R"(,"stateAuthor":")" + author + R"("})");
    };

    EXPECT_FALSE (socket.isStaleUpdate (json (R"({"senderId":"x"})"))) << "an older peer's update has no stamp and is taken";
    socket.adoptStateOf (stamped (3, "alice"));
    EXPECT_EQ (socket.getStateRevision(), 3);

    struct Case
    {
        int revision;
        const char* author;
        bool stale;
    };
    const Case cases[] = {
        { 3, "alice", true }, // the state given, coming back
        { 2, "zed", true },   // older
        { 4, "", false },     // newer
        { 3, "carol", false } // the same revision from a later author id
    };

    for (const auto& c : cases)
        EXPECT_EQ (socket.isStaleUpdate (stamped (c.revision, c.author)), c.stale) << c.revision << " " << c.author;

    // A local change, live sharing or not, makes this user's state newer than the copy it holds.
    socket.notifyProjectModified();
    EXPECT_EQ (socket.getStateRevision(), 4);
    EXPECT_TRUE (socket.isStaleUpdate (stamped (4, "alice"))) << "an edit made at the same time by a lower id";
    EXPECT_FALSE (socket.isStaleUpdate (stamped (4, "carol")));
    EXPECT_FALSE (socket.isStaleUpdate (stamped (5, "alice")));
}

TEST_F (SyncSocketDispatch, AShareForThisUserAsksThroughTheProcessDialogSeam)
{
    lumivard::test::RecordingDialogs dialogs;
    UserDialogs::setCurrent (&dialogs);
    socket.setUserId ("me");
    socket.handleShareSocketEvent ("shareProject", json (R"({"senderId":"s","senderUsername":"Sam","recipientId":"me","projectId":"p","projectName":"Song"})"));

    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].title, "Project Invitation Confirmation");
    EXPECT_EQ (dialogs.questions[0].buttons, juce::StringArray ({ "Accept", "Reject", "Cancel" }));
    EXPECT_TRUE (workspace.sharesOpened.isEmpty());

    dialogs.answerQuestion (1); // Accept
    EXPECT_EQ (workspace.sharesOpened.size(), 1);
    UserDialogs::setCurrent (nullptr);
}

//==============================================================================================
// Against the development backend

class SyncSocketLive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lumivard::test::useTestBackend();
    }

    /** A sync socket signed in as the user, joined and registered. */
    std::unique_ptr<SyncSocket> signedIn (const lumivard::test::BackendUser& user, RecordingWorkspace& workspace, Alerts* alerts = nullptr)
    {
        auto socket = std::make_unique<SyncSocket>();
        socket->setWorkspace (workspace.hooks (*socket));

        if (alerts != nullptr)
            socket->setAlertSink (alerts->sink());

        socket->setAuthToken (user.token);
        socket->setUserId (user.userId);
        EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return socket->isShareUserRegistered(); }, 10000)) << user.username;
        return socket;
    }

    LogCapture log;
};

TEST_F (SyncSocketLive, SurvivesABlockedMessageThreadAndEndsCleanlyWhenTheServerDisconnects)
{
    const lumivard::test::OwnBackend backend (lumivard::test::OwnBackend::quickPings);
    ASSERT_TRUE (backend.isRunning());
    lumivard::test::useTestBackend();
    RecordingWorkspace workspace;
    const auto user = lumivard::test::registerAndSignIn ("live");
    auto socket = signedIn (user, workspace);
    EXPECT_TRUE (workspace.connectedAtLastStatus);

    // Longer than the backend's ping interval plus time-out: the worker answers the pings.
    juce::Thread::sleep (4000);
    lumivard::test::pumpMessages (200);
    EXPECT_TRUE (socket->isShareSocketConnected());
    EXPECT_FALSE (log.contains ("Socket CLOSED"));

    lumivard::test::backendCall ("POST", "/test/sync/disconnect", user.token);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return ! socket->isShareSocketRunning(); }, 10000));
    EXPECT_FALSE (socket->isShareSocketConnected());
    EXPECT_FALSE (workspace.connectedAtLastStatus) << "the status bar says Disconnected";

    log.clear();
    socket->sendShareMessage ("cursorPosition", {});
    EXPECT_TRUE (log.contains ("!!! SEND FAILED - not connected (event: cursorPosition)"));

    // It can be opened again.
    socket->setUserId (user.userId);
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return socket->isShareUserRegistered(); }, 10000));
}

TEST_F (SyncSocketLive, AWrongTokenEndsTheSocketAsAClose)
{
    RecordingWorkspace workspace;
    SyncSocket socket;
    socket.setWorkspace (workspace.hooks (socket));
    socket.setAuthToken (juce::String::repeatedString ("e", 64));
    socket.setUserId ("someone");
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("namespace refused by the server"); }, 10000));
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return ! socket.isShareSocketRunning(); }, 10000));
    EXPECT_FALSE (socket.isShareSocketConnected());
    EXPECT_FALSE (log.contains (juce::String::repeatedString ("e", 64))) << "the token is never logged";
}

TEST_F (SyncSocketLive, TwoUsersShareARoomAndViewersCannotEdit)
{
    const auto owner = lumivard::test::registerAndSignIn ("owner");
    const auto editor = lumivard::test::registerAndSignIn ("editor");
    const auto viewer = lumivard::test::registerAndSignIn ("viewer");
    const auto projectId = lumivard::test::createProject (owner, "Room Song");
    lumivard::test::addMember (owner, projectId, editor, "editor");
    lumivard::test::addMember (owner, projectId, viewer, "viewer");

    RecordingWorkspace atOwner, atOwnerSecond, atEditor, atViewer;
    auto ownerSocket = signedIn (owner, atOwner);
    auto ownerSecond = signedIn (owner, atOwnerSecond);
    auto editorSocket = signedIn (editor, atEditor);
    auto viewerSocket = signedIn (viewer, atViewer);

    for (auto* s : { ownerSocket.get(), ownerSecond.get(), editorSocket.get(), viewerSocket.get() })
        s->joinProjectRoom (projectId);

    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.count ("JOIN PROJECT: Server acknowledged join for project: " + projectId) >= 4; }));

    const auto edit = R"({"event":"playlistSync","data":{"projectId":")" + projectId + R"(","userId":")" + owner.userId
                      + R"(","action":"update","items":{"track":2},"timestamp":1}})";
    ownerSocket->sendSyncSocketMessage (edit);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atEditor.calls.size() == 1 && atOwnerSecond.calls.size() == 1; }));
    EXPECT_EQ (atEditor.calls[0], "playlist " + owner.userId + " update");
    EXPECT_EQ (atOwnerSecond.calls[0], atEditor.calls[0]) << "the sender's second socket hears it";

    viewerSocket->sendSyncSocketMessage (edit.replace (owner.userId, viewer.userId));
    viewerSocket->sendShareMessage ("cursorPosition", json (R"({"projectId":")" + projectId + R"(","userId":"x","username":"V","position":{"x":1,"y":2}})"));
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atEditor.calls.size() == 2; }));
    lumivard::test::pumpMessages (300);
    EXPECT_EQ (atEditor.calls.joinIntoString ("|"), "playlist " + owner.userId + " update|cursor " + viewer.userId + " " + viewer.username + " 1,2")
        << "the viewer's edit is dropped, its cursor is relayed with its own id and user name";
    EXPECT_EQ (atOwner.calls.size(), 1) << "no echo to the sending socket";
}

// Fault: the friend list read at sign-in, and the recipient's name looked up before a share to a
// user named only by id, waited on the network on the message thread. Both run on the request
// service now; the share goes out once the name is there.
TEST_F (SyncSocketLive, TheFriendListAndTheRecipientsNameAreReadWithoutWaiting)
{
    const auto alice = lumivard::test::registerAndSignIn ("alice");
    const auto bob = lumivard::test::registerAndSignIn ("bob");
    lumivard::test::befriend (alice, bob);

    RecordingWorkspace atAlice, atBob;
    atAlice.project = json (R"({"version":1,"name":"Far Song","patterns":[]})");
    auto receiver = signedIn (bob, atBob);
    receiver->setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });

    lumivard::net::setNetworkWaitHandler (lumivard::test::networkWaitFailsTheTest());
    auto sender = signedIn (alice, atAlice);
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return sender->findFriendNameById (bob.userId) == "Test User"; }, 10000));

    sender->startSharingToUser (bob.userId, bob.userId, UserRole::Viewer);
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atBob.sharesOpened.size() == 1; }, 10000));
    lumivard::net::setNetworkWaitHandler ({});
    EXPECT_TRUE (log.contains ("Found username from friends API: " + bob.username));
    EXPECT_TRUE (log.contains ("SHARE PENDING: Share sent to " + bob.username));
    EXPECT_FALSE (sender->hasPendingShareWaiting());
}

TEST_F (SyncSocketLive, LiveSharingOpensAcknowledgesAndThrottlesUpdates)
{
    const auto alice = lumivard::test::registerAndSignIn ("alice");
    const auto bob = lumivard::test::registerAndSignIn ("bob");
    const auto carol = lumivard::test::registerAndSignIn ("carol");
    lumivard::test::befriend (alice, bob);

    RecordingWorkspace atAlice, atBob;
    atAlice.project = json (R"({"version":1,"name":"Shared Song","patterns":[]})");
    Alerts alertsAtAlice;
    auto sender = signedIn (alice, atAlice, &alertsAtAlice);
    auto receiver = signedIn (bob, atBob);

    juce::StringArray prompts;
    receiver->setInvitationDialog ([&] (const SyncSocket::InvitationPrompt& prompt, std::function<void (int)> answer) {
        prompts.add (prompt.projectName + " from " + prompt.senderName);
        answer (1);
    });

    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return sender->findFriendNameById (bob.userId) == "Test User"; }, 10000)) << "the friend list is loaded at sign-in";
    sender->startSharingToUser (bob.userId, {}, UserRole::Editor);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atBob.sharesOpened.size() == 1; }, 10000));
    EXPECT_EQ (prompts.joinIntoString ("|"), "Shared Song from " + alice.username) << "the server stamps the sender's user name";
    EXPECT_EQ (atBob.sharesOpened[0].getProperty ("recipientRole", {}).toString(), "editor");
    EXPECT_EQ (atBob.sharesOpened[0].getProperty ("projectData", {}).getProperty ("name", {}).toString(), "Shared Song");

    // The delivered acknowledgement starts live sharing and its first update follows. The spacing
    // is checked where it is made, at the sender, and only from below: a loaded machine can only
    // make it longer there (on arrival, a first update held up in transit shortens it).
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return sender->isLiveShareActive(); }));
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atBob.updatesApplied.size() == 1; }, 5000));
    const auto firstUpdateTakenMs = atAlice.projectTakenMs.getLast();

    // A burst of changes right after an update gives one deferred update, not three.
    for (int i = 0; i < 3; ++i)
        sender->notifyProjectModified();
    EXPECT_TRUE (sender->isLiveShareUpdateScheduled());
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atBob.updatesApplied.size() == 2; }, 5000));
    EXPECT_GE (atAlice.projectTakenMs.getLast() - firstUpdateTakenMs, 1000.0) << "updates are sent at least about 1200 ms apart";
    lumivard::test::pumpMessages (1500);
    EXPECT_EQ (atBob.updatesApplied.size(), 2);

    // The same share again from the same sender for the same project asks no second time.
    sender->startSharingToUser (bob.userId, "Bob", UserRole::Editor);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("skipping duplicate dialog") || atBob.sharesOpened.size() > 1; }, 10000));
    EXPECT_EQ (prompts.size(), 1);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.count ("<<< shareProjectAck: delivered=YES") == 2; }, 10000));

    // An offline recipient: not delivered, live sharing stops, and a share just started shows no alert.
    sender->startSharingToUser (carol.userId, "Carol", UserRole::Viewer);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("<<< shareProjectAck: delivered=NO, recipient=" + carol.userId); }, 10000));
    EXPECT_FALSE (sender->isLiveShareActive());
    EXPECT_TRUE (sender->getLiveShareCollaboratorIds().isEmpty());
    EXPECT_TRUE (alertsAtAlice.shown.isEmpty()) << alertsAtAlice.shown.joinIntoString ("|");
}

TEST_F (SyncSocketLive, EventSocketsHearThatInvitationsChanged)
{
    const auto owner = lumivard::test::registerAndSignIn ("evowner");
    const auto invitee = lumivard::test::registerAndSignIn ("evinvitee");
    const auto projectId = lumivard::test::createProject (owner, "Event Song");

    juce::StringArray heard;
    bool opened = false;
    lumivard::net::EventSocket::Handlers handlers;
    handlers.onOpen = [&] { opened = true; };
    handlers.onEvent = [&] (const juce::String& event, const juce::var& data) { heard.add (event + " " + data.getProperty ("projectId", {}).toString()); };
    lumivard::net::EventSocket socket (invitee.token, handlers);
    ASSERT_TRUE (socket.open());
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return opened; }, 10000));

    EXPECT_EQ (lumivard::net::EventSocket::makeFrame ("subscribeProjectInvitations", json (R"({"userId":"u"})")),
               "{\r\n  \"event\": \"subscribeProjectInvitations\",\r\n  \"data\": {\r\n    \"userId\": \"u\"\r\n  }\r\n}");
    socket.send ("subscribeProjectInvitations", json (R"({"userId":")" + invitee.userId + R"("})"));
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return heard.contains ("subscribed "); }));

    lumivard::test::addMember (owner, projectId, invitee, "viewer");
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return heard.contains ("projectInvitationReceived " + projectId); }));
    socket.close();
    EXPECT_FALSE (socket.isOpen());
}

// Fault: a frame of 16 MiB of "{}," from the server took the client from 37 MB to 692 MB (and it
// kept 549 MB): only the frames it sent had their values counted. A frame from the server is now
// counted before it is parsed, as the server counts what it takes: one of more values than a frame
// of the socket's size may hold ends the connection unread, as a frame over the size does, and one
// just within still arrives.
TEST (SyncSocketFrames, AFrameOfMoreValuesThanTheSocketTakesEndsTheConnectionUnread)
{
    namespace FrameLimits = lumivard::net::FrameLimits;
    constexpr auto values = (int) FrameLimits::receivedFrameValues (FrameLimits::syncReceivedFrameBytes);
    const auto bytesFor = [] (int counted) { return counted / 2 * 3; }; // "{}," counts as two values: "{" and ","

    struct Case
    {
        const char* name;
        int bytes;
        bool read;
    };

    const Case cases[] = {
        { "just within the values a frame may hold", bytesFor (values - 64), true },
        { "just over them", bytesFor (values + 64), false },
        { "16 MiB of {},", (int) FrameLimits::syncReceivedFrameBytes - 1024, false },
    };

    for (const auto& c : cases)
    {
        lumivard::test::HostileSocketServer server ({ { "joinProjectAck", 1024 }, { "denseFrame", c.bytes, true }, { "afterIt", 1024 } });
        ASSERT_TRUE (server.getUrl().isNotEmpty());
        ::setenv (ServerConfig::environmentOverride, server.getUrl().toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();

        {
            LogCapture log;
            SyncSocket socket;
            socket.setUserId ("someone");

            ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("JOIN PROJECT: Server acknowledged join for project: p"); }, 60000)) << c.name;

            if (c.read)
            {
                EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("afterIt"); }, 60000)) << c.name << "\n"
                                                                                                                    << log.lines().joinIntoString ("\n").substring (0, 5000);
                EXPECT_TRUE (log.contains ("denseFrame")) << c.name;
            }
            else
            {
                EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return ! socket.isShareSocketRunning(); }, 60000)) << c.name << ": the connection ended";
                EXPECT_FALSE (log.contains ("denseFrame")) << c.name << ": the frame was never read";
                EXPECT_FALSE (log.contains ("afterIt")) << c.name;
            }
        }

        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }
}

// Fault: the client took whatever message limit the server announced (up to 1 TiB), so a 300 MB
// frame cost 2 GB and froze the message thread. The sync socket takes frames up to its own cap
// whatever the server says: one just below it (with the room the server's relay may add to what a
// peer sent under the cap) arrives whole; one just above ends the connection before it is read.
TEST (SyncSocketFrames, TheSocketsOwnCapHoldsWhateverTheServerAnnounces)
{
    constexpr auto cap = (int) lumivard::net::FrameLimits::syncReceivedFrameBytes;
    lumivard::test::HostileSocketServer server ({ { "joinProjectAck", cap - 1024 }, { "bigFrame", cap + 1024 } });
    ASSERT_TRUE (server.getUrl().isNotEmpty());
    ::setenv (ServerConfig::environmentOverride, server.getUrl().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();

    {
        LogCapture log;
        SyncSocket socket;
        socket.setUserId ("someone");

        EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("JOIN PROJECT: Server acknowledged join for project: p"); }, 60000));
        EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return ! socket.isShareSocketRunning(); }, 60000)) << "the connection ended";
        EXPECT_FALSE (log.contains ("bigFrame")) << "the frame over the cap was never read";
    }

    ::unsetenv (ServerConfig::environmentOverride);
    ServerConfig::getInstance().loadConfig();
}
