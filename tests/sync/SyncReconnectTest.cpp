#include "SyncTestSupport.h"
#include "app/ServerConfig.h"
#include "sync/SyncSocket.h"

#include <gtest/gtest.h>

using lumivard::test::LogCapture;

namespace
{
constexpr int waitMs = 60000;
const juce::String reconnecting = "SHARE SOCKET: Reconnecting...";
} // namespace

// Regression: a sync socket that closed (error, server disconnect, ping time-out) never came back
// until the user signed in again; later it gave up after three attempts and waited for a local
// edit, so a member who only listened never came back. It now tries again by itself, waiting
// longer after each failure, up to 30 s apart, for as long as the user is signed in.

TEST (SyncReconnect, TheWaitDoublesFromOneSecondUpToThirtySeconds)
{
    const std::pair<int, int> cases[] = { { 0, 1000 }, { 1, 2000 }, { 2, 4000 }, { 4, 16000 }, { 5, 30000 }, { 40, 30000 }, { -3, 1000 } };

    for (const auto& [failures, delay] : cases)
        EXPECT_EQ (SyncConnection::reconnectDelayAfter (failures), delay) << failures;
}

TEST (SyncReconnect, KeepsTryingByItselfWithoutWaitingForAnEditUntilClosedOnPurpose)
{
    // Nothing listens there: every attempt fails at once.
    ::setenv (ServerConfig::environmentOverride, "https://127.0.0.1:9", 1);
    ServerConfig::getInstance().loadConfig();
    LogCapture log;

    {
        SyncSocket socket;
        socket.setAuthToken ("token");
        socket.setUserId ("someone");

        // Past the three attempts after which it used to wait for an edit; nothing is sent meanwhile.
        ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.count (reconnecting) >= 4; }, waitMs));
        EXPECT_TRUE (log.contains ("SHARE SOCKET: Reconnecting in 1000 ms"));
        EXPECT_TRUE (log.contains ("SHARE SOCKET: Reconnecting in 2000 ms"));
        EXPECT_TRUE (log.contains ("SHARE SOCKET: Reconnecting in 4000 ms"));
        EXPECT_TRUE (socket.isReconnecting());
        EXPECT_EQ (socket.getSentEventCount(), 0);

        // Closed by its owner (sign-out): no more attempts.
        socket.setAuthToken ({});
        EXPECT_FALSE (socket.isReconnecting());
        log.clear();
        lumivard::test::pumpMessages (SyncConnection::reconnectFirstDelayMs * 3);
        EXPECT_FALSE (log.contains (reconnecting));
    }

    lumivard::test::useTestBackend();
}

TEST (SyncReconnect, AServerDisconnectRejoinsTheRoomAndCatchesUp)
{
    lumivard::test::useTestBackend();
    LogCapture log;
    const auto owner = lumivard::test::registerAndSignIn ("reconnect");
    const auto projectId = lumivard::test::createProject (owner, "Reconnect Song");

    SyncSocket socket;
    socket.setAuthToken (owner.token);
    socket.setUserId (owner.userId);
    socket.joinProjectRoom (projectId);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return socket.isShareUserRegistered() && socket.getEditStream().isOrdered(); }, waitMs));

    // The server orders edits: after the rejoin the socket asks for what it missed.
    log.clear();
    lumivard::test::backendCall ("POST", "/test/sync/disconnect", owner.token);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("EDIT STREAM: Caught up with project " + projectId); }, waitMs));
    EXPECT_TRUE (log.contains ("SHARE SOCKET: Sent auto-rejoin for project: " + projectId));
    EXPECT_TRUE (log.contains ("EDIT STREAM: Catching up with project " + projectId + " after 0"));
    EXPECT_TRUE (log.contains (">>> SEND EVENT: requestProjectState"));
    EXPECT_TRUE (socket.isShareSocketConnected());
    EXPECT_FALSE (socket.isReconnecting());
    EXPECT_EQ (socket.getProjectRoomId(), projectId);
}

// Regression: the rejoin scheduled when the socket connected named the room of that moment, so a
// project opened within the rejoin's delay took the socket back into the old project's room: the
// member showed online there for good and heard none of the new project's edits.
TEST (SyncReconnect, AProjectOpenedBeforeTheRejoinKeepsTheSocketInItsRoom)
{
    lumivard::test::useTestBackend();
    LogCapture log;
    const auto owner = lumivard::test::registerAndSignIn ("switcher");
    const auto first = lumivard::test::createProject (owner, "First Song");
    const auto second = lumivard::test::createProject (owner, "Second Song");

    const auto onlineIn = [&] (const juce::String& projectId) {
        const auto members = lumivard::test::backendCall ("GET", "/project/" + projectId + "/collaborators", owner.token);
        if (auto* list = members.getArray())
            for (const auto& member : *list)
                if (member.getProperty ("userId", {}).toString() == owner.userId)
                    return (bool) member.getProperty ("isOnline", false);
        return false;
    };

    SyncSocket socket;
    socket.setAuthToken (owner.token);
    socket.setUserId (owner.userId);
    socket.joinProjectRoom (first);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return socket.isShareSocketConnected(); }, waitMs));

    // Within the rejoin's delay: the switch sends its own join at once.
    socket.joinProjectRoom (second);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] {
        return log.contains ("SHARE SOCKET: Sent auto-rejoin for project: " + first) || log.contains ("SHARE SOCKET: No rejoin of " + first + ": the socket moved to " + second);
    },
                                                      waitMs));

    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return onlineIn (second); }, waitMs)) << "in the room of the project it opened";
    EXPECT_FALSE (onlineIn (first));
    EXPECT_EQ (socket.getProjectRoomId(), second);
}
