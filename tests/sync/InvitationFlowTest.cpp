#include "SyncTestSupport.h"
#include "app/BackgroundTasks.h"
#include "sync/SyncSocket.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto o = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, value] : members)
        o->setProperty (name, value);

    return juce::var (o.release());
}

/** An invitation from the owner to the invitee, left pending or accepted by the invitee. */
void invite (const BackendUser& owner, const juce::String& projectId, const BackendUser& invitee, bool accepted)
{
    int status = 0;
    const auto invitation = backendCall ("POST", "/project/invite", owner.token, object ({ { "projectId", projectId }, { "inviteeId", invitee.userId }, { "role", "editor" } }), &status);
    ASSERT_EQ (status, 201);

    if (accepted)
    {
        backendCall ("POST", "/project/invitation/" + invitation["id"].toString() + "/accept", invitee.token, {}, &status);
        ASSERT_EQ (status, 200);
    }
}

juce::String invitationStatus (const BackendUser& invitee, const juce::String& projectId)
{
    const auto invitations = backendCall ("GET", "/project/invitations", invitee.token);

    if (const auto* received = invitations["received"].getArray())
        for (const auto& entry : *received)
            if (entry["projectId"].toString() == projectId)
                return entry["status"].toString();

    return {};
}
} // namespace

// Fault: a received share made up to three blocking invitation look-ups (5 s each) on the message
// thread before its dialog showed. The look-up now runs on a worker (the workspace's background
// tasks, or the transfer-worker registry without a workspace) and the decision is taken when it
// comes back; what is decided, the dialog's texts and its answer are as before.
TEST (InvitationFlow, AShareIsDecidedWhenItsInvitationLookUpComesBackOffTheMessageThread)
{
    useTestBackend();

    enum class Expect
    {
        dialogNamingTheInviter,
        openedWithoutAsking
    };

    struct Case
    {
        const char* name;
        // Sets up the invitations between the sharer (alice) and the receiver (bob) for the project.
        std::function<juce::String (const BackendUser& alice, const BackendUser& bob)> setUp;
        Expect expect;
    };

    const Case cases[] = {
        { "alice's pending invitation: the dialog names her, and Accept accepts it",
          [] (const BackendUser& alice, const BackendUser& bob) {
              const auto projectId = createProject (alice, "Song");
              invite (alice, projectId, bob, false);
              return projectId;
          },
          Expect::dialogNamingTheInviter },
        { "bob's invitation that alice accepted: opened without asking",
          [] (const BackendUser& alice, const BackendUser& bob) {
              const auto projectId = createProject (bob, "Song");
              invite (bob, projectId, alice, true);
              return projectId;
          },
          Expect::openedWithoutAsking },
        { "alice's invitation that bob accepted: opened without asking",
          [] (const BackendUser& alice, const BackendUser& bob) {
              const auto projectId = createProject (alice, "Song");
              invite (alice, projectId, bob, true);
              return projectId;
          },
          Expect::openedWithoutAsking },
    };

    for (const auto useWorkspaceTasks : { true, false })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (useWorkspaceTasks ? " (workspace tasks)" : " (transfer workers)"));
            const auto alice = registerAndSignIn ("alice");
            const auto bob = registerAndSignIn ("bob");
            const auto projectId = c.setUp (alice, bob);

            BackgroundTasks tasks;
            juce::Array<juce::var> opened;
            juce::StringArray prompts, recentlyAccepted;
            SyncSocket socket;
            SyncSocket::Workspace hooks;
            hooks.displaySharedProject = [&] (const juce::var& d) { opened.add (d); };
            hooks.setRecentlyAcceptedInviteeId = [&] (const juce::String& id) { recentlyAccepted.add (id); };

            if (useWorkspaceTasks)
                hooks.launchBackgroundTask = [&] (auto task) { return tasks.launch (std::move (task)); };

            socket.setWorkspace (hooks);
            socket.setInvitationDialog ([&] (const SyncSocket::InvitationPrompt& prompt, std::function<void (int)> answer) {
                prompts.add (prompt.projectName + " from " + prompt.senderName);
                answer (1); // Accept
            });
            socket.setAuthToken (bob.token);
            socket.setUserId (bob.userId);

            // No user name in the event: the look-up finds it. The same share twice, at once.
            const auto share = object ({ { "senderId", alice.userId }, { "recipientId", bob.userId }, { "projectId", projectId }, { "projectName", "Song" } });
            socket.handleShareSocketEvent ("shareProject", share);
            socket.handleShareSocketEvent ("shareProject", share);
            EXPECT_TRUE (prompts.isEmpty()) << "nothing is decided on the message thread before the look-up answers";
            EXPECT_TRUE (opened.isEmpty());

            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! opened.isEmpty(); }, 30000));
            pumpMessages (200); // a second answer would arrive here
            EXPECT_EQ (opened.size(), 1);

            if (c.expect == Expect::dialogNamingTheInviter)
            {
                EXPECT_EQ (prompts.joinIntoString ("|"), "Song from " + alice.username);
                EXPECT_EQ (invitationStatus (bob, projectId), "accepted");
            }
            else
            {
                EXPECT_TRUE (prompts.isEmpty()) << prompts.joinIntoString ("|");
            }

            EXPECT_EQ (tasks.getNumRunning(), 0);
        }
    }
}

TEST (InvitationFlow, ALookUpStillRunningAtShutDownEndsAndDecidesNothing)
{
    useTestBackend();
    const auto alice = registerAndSignIn ("alice");
    const auto bob = registerAndSignIn ("bob");
    const auto projectId = createProject (alice, "Song");
    invite (alice, projectId, bob, false);

    BackgroundTasks tasks;
    juce::StringArray prompts;
    auto socket = std::make_unique<SyncSocket>();
    SyncSocket::Workspace hooks;
    hooks.launchBackgroundTask = [&] (auto task) { return tasks.launch (std::move (task)); };
    socket->setWorkspace (hooks);
    socket->setInvitationDialog ([&] (const SyncSocket::InvitationPrompt& prompt, std::function<void (int)>) { prompts.add (prompt.senderName); });
    socket->setAuthToken (bob.token);
    socket->setUserId (bob.userId);

    socket->handleShareSocketEvent ("shareProject", object ({ { "senderId", alice.userId }, { "recipientId", bob.userId }, { "projectId", projectId } }));
    EXPECT_TRUE (tasks.shutdown (30000)) << "the workspace's shut-down joins the look-up";
    socket.reset();
    pumpMessages (200);
    EXPECT_TRUE (prompts.isEmpty()) << "an answer that comes back after its flow is gone is dropped";

    // Once shut down, a share starts no look-up and asks nothing.
    SyncSocket late;
    hooks.launchBackgroundTask = [&] (auto task) { return tasks.launch (std::move (task)); };
    late.setWorkspace (hooks);
    late.setInvitationDialog ([&] (const SyncSocket::InvitationPrompt& prompt, std::function<void (int)>) { prompts.add (prompt.senderName); });
    late.setAuthToken (bob.token);
    late.setUserId (bob.userId);
    late.handleShareSocketEvent ("shareProject", object ({ { "senderId", alice.userId }, { "recipientId", bob.userId }, { "projectId", projectId } }));
    pumpMessages (200);
    EXPECT_TRUE (prompts.isEmpty());
}

namespace
{
/** Bob with alice's pending invitation and her share asked about in the dialog, whose answer the
    test gives. Once asked, the workers launched wait until released (or cancelled), so the test
    can act while an answer's requests are outstanding. */
class AskedShare
{
public:
    AskedShare()
    {
        useTestBackend();
        alice = registerAndSignIn ("alice");
        bob = registerAndSignIn ("bob");
        projectId = createProject (alice, "Song");
        invite (alice, projectId, bob, false);

        socket = std::make_unique<SyncSocket>();
        hooks.displaySharedProject = [this] (const juce::var& d) { opened.add (d); };
        hooks.getActiveProjectId = [this] { return activeProject; };
        hooks.launchBackgroundTask = [this] (auto task) {
            if (! holdAnswers)
                return tasks.launch (std::move (task));

            return tasks.launch ([this, task = std::move (task)] (lumivard::net::RequestCanceller& canceller) {
                ++held;

                while (! release.wait (50) && ! canceller.isCancelled())
                {
                }

                task (canceller);
            });
        };
        socket->setWorkspace (hooks);
        socket->setAlertSink ([this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) { warnings.add (title + ": " + text); });
        socket->setInvitationDialog ([this] (const SyncSocket::InvitationPrompt&, std::function<void (int)> onResult) { answer = std::move (onResult); });
        socket->setAuthToken (bob.token);
        socket->setUserId (bob.userId);
        socket->handleShareSocketEvent ("shareProject", object ({ { "senderId", alice.userId }, { "recipientId", bob.userId }, { "projectId", projectId } }));
    }

    ~AskedShare()
    {
        release.signal();
        tasks.shutdown (30000);
    }

    /** Waits for the dialog, gives its answer and checks that it came back at once with its
        requests held on a worker while the message loop runs on. */
    void answerHeld (int result)
    {
        ASSERT_TRUE (runMessageLoopUntil ([this] { return answer != nullptr; }, 30000)) << "the dialog asks once the look-up is back";
        holdAnswers = true;
        answer (result);
        EXPECT_TRUE (opened.isEmpty()) << "nothing is decided before the requests come back";
        ASSERT_TRUE (runMessageLoopUntil ([this] { return held.load() == 1; }, 30000)) << "the requests went to a worker";

        auto ran = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([ran] { ran->store (true); });
        EXPECT_TRUE (runMessageLoopUntil ([ran] { return ran->load(); }, 30000)) << "the message loop runs on meanwhile";
        EXPECT_EQ (invitationStatus (bob, projectId), "pending") << "the answer has not reached the backend yet";
    }

    /** Lets the held requests go and runs the message loop until the line is logged, or until
        something is decided (a project opened, an alert shown) that the line should have spared. */
    bool releaseUntilLogged (const juce::String& line)
    {
        release.signal();
        return waitUntilLogged (line);
    }

    bool waitUntilLogged (const juce::String& line)
    {
        runMessageLoopUntil ([this, line] { return log.contains (line) || ! opened.isEmpty() || ! warnings.isEmpty(); }, 30000);
        pumpMessages (200); // a late open or alert would arrive here
        return log.contains (line);
    }

    BackendUser alice, bob;
    juce::String projectId, activeProject { "local-project" };
    LogCapture log;
    BackgroundTasks tasks;
    std::unique_ptr<SyncSocket> socket;
    SyncSocket::Workspace hooks;
    std::function<void (int)> answer;
    juce::Array<juce::var> opened;
    juce::StringArray warnings;
    std::atomic<bool> holdAnswers { false };
    std::atomic<int> held { 0 };
    juce::WaitableEvent release { true };
};
} // namespace

// Fault: Accept and Reject made two blocking requests (up to 10 s each) on the message thread,
// freezing the whole app. They now run on a worker and the answer is taken when they come back,
// with what it did before: Accept accepts the invitation and opens the share, Reject rejects it
// and opens nothing.
TEST (InvitationAnswer, AcceptAndRejectReachTheBackendWhileTheMessageThreadRunsOn)
{
    struct Case
    {
        int result;
        const char* status;
        const char* lastLine;
        int opened;
    };
    const Case cases[] = {
        { 1, "accepted", "SUCCESS: Invitation accepted", 1 },
        { 2, "rejected", "SUCCESS: Invitation rejected", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result == 1 ? "Accept" : "Reject");
        AskedShare share;
        share.answerHeld (c.result);
        EXPECT_TRUE (share.releaseUntilLogged (c.lastLine));
        EXPECT_EQ (share.opened.size(), c.opened);
        EXPECT_EQ (invitationStatus (share.bob, share.projectId), c.status);
        EXPECT_TRUE (share.warnings.isEmpty()) << share.warnings.joinIntoString ("|");
    }
}

// Fault guarded: a shut-down breaks the answer's requests off, and their failure would have read
// as a refused accept (an "Error" alert) followed by opening the project anyway.
TEST (InvitationAnswer, AShutDownWhileTheAnswerRunsEndsItAndDecidesNothing)
{
    AskedShare share;
    share.answerHeld (1);
    EXPECT_TRUE (share.tasks.shutdown (30000)) << "the workspace's shut-down ends and joins the answer";
    EXPECT_TRUE (share.waitUntilLogged ("was stopped by the shut-down - nothing decided"));
    EXPECT_TRUE (share.opened.isEmpty());
    EXPECT_TRUE (share.warnings.isEmpty()) << share.warnings.joinIntoString ("|");
    EXPECT_EQ (invitationStatus (share.bob, share.projectId), "pending");
}

// What the user did while the answer ran: another sign-in or another project drops the result (the
// project is not opened over them); a second answer to the same invitation is refused, where it
// would have found the invitation no longer pending and shown an "Error" alert.
TEST (InvitationAnswer, ChangesWhileTheAnswerRunsAreGuarded)
{
    struct Case
    {
        const char* name;
        std::function<void (AskedShare&)> meanwhile;
        const char* lastLine;
        int opened;
    };
    const Case cases[] = {
        { "signed in as another user",
          [] (AskedShare& s) {
              // Signing out closes the socket; then carol signs in.
              const auto carol = registerAndSignIn ("carol");
              s.socket->setAuthToken ({});
              s.socket->setUserId (carol.userId);
              s.socket->setAuthToken (carol.token);
          },
          "Signed in as another user since the answer", 0 },
        { "opened another project", [] (AskedShare& s) { s.activeProject = "another-project"; }, "Another project was opened since the answer", 0 },
        { "answered again",
          [] (AskedShare& s) {
              s.answer (1);
              EXPECT_TRUE (s.log.contains ("is already running - ignoring this one"));
          },
          "SUCCESS: Invitation accepted", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        AskedShare share;
        share.answerHeld (1);
        c.meanwhile (share);
        EXPECT_TRUE (share.releaseUntilLogged (c.lastLine));
        EXPECT_EQ (share.opened.size(), c.opened);
        EXPECT_EQ (share.held.load(), 1) << "one answer, one worker";
        EXPECT_TRUE (share.warnings.isEmpty()) << share.warnings.joinIntoString ("|");
        EXPECT_EQ (invitationStatus (share.bob, share.projectId), "accepted") << "the answer given reached the backend";
    }
}
