#include "SyncTestSupport.h"
#include "app/ServerConfig.h"
#include "sync/SyncSocket.h"

#include <gtest/gtest.h>

using lumivard::test::LogCapture;

namespace
{
constexpr int waitMs = 60000;
const juce::String reconnecting = "SHARE SOCKET: Reconnecting...";
const juce::String gaveUp = "SHARE SOCKET: Reconnect gave up";
} // namespace

// Regression: a sync socket that closed (error, server disconnect, ping time-out) never came back
// until the user signed in again.

TEST (SyncReconnect, ThreeAttemptsTwoSecondsApartThenAgainOnTheNextEdit)
{
    // Nothing listens there: every attempt fails at once.
    ::setenv (ServerConfig::environmentOverride, "https://127.0.0.1:9", 1);
    ServerConfig::getInstance().loadConfig();
    LogCapture log;

    {
        SyncSocket socket;
        socket.setAuthToken ("token");
        socket.setUserId ("someone");
        ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains (gaveUp); }, waitMs));
        EXPECT_EQ (log.count (reconnecting), SyncConnection::reconnectAttempts);
        EXPECT_TRUE (socket.isReconnecting());

        // The next edit starts again (the edit itself is dropped, never queued).
        log.clear();
        socket.sendShareMessage ("playlistSync", {});
        EXPECT_TRUE (log.contains ("!!! SEND FAILED - not connected (event: playlistSync)"));
        EXPECT_TRUE (log.contains ("[TOPBAR] initializeShareSocket() CALLED"));
        ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains (reconnecting); }, waitMs));

        // Closed by its owner (sign-out): no more attempts.
        socket.setAuthToken ({});
        EXPECT_FALSE (socket.isReconnecting());
        log.clear();
        lumivard::test::pumpMessages (SyncConnection::reconnectDelayMs + 500);
        EXPECT_FALSE (log.contains (reconnecting));
    }

    lumivard::test::useTestBackend();
}

TEST (SyncReconnect, AServerDisconnectRejoinsTheRoomAndAsksForTheProjectState)
{
    lumivard::test::useTestBackend();
    LogCapture log;
    const auto owner = lumivard::test::registerAndSignIn ("reconnect");
    const auto projectId = lumivard::test::createProject (owner, "Reconnect Song");

    SyncSocket socket;
    socket.setAuthToken (owner.token);
    socket.setUserId (owner.userId);
    socket.joinProjectRoom (projectId);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return socket.isShareUserRegistered(); }, waitMs));

    log.clear();
    lumivard::test::backendCall ("POST", "/test/sync/disconnect", owner.token);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.contains ("Asked for the project state after reconnecting: " + projectId); }, waitMs));
    EXPECT_TRUE (log.contains ("SHARE SOCKET: Sent auto-rejoin for project: " + projectId));
    EXPECT_TRUE (log.contains (">>> SEND EVENT: requestProjectState"));
    EXPECT_TRUE (socket.isShareSocketConnected());
    EXPECT_FALSE (socket.isReconnecting());
    EXPECT_EQ (socket.getProjectRoomId(), projectId);
}
