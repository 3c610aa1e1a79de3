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
