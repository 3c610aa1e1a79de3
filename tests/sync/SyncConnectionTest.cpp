#include "SyncTestSupport.h"
#include "sync/SyncSocket.h"
#include "sync/SyncSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using lumivard::syncsupport::makeObject;
using lumivard::test::LogCapture;

namespace
{
constexpr int eventTimeoutMs = 60000;

/** A sync socket signed in as the user and joined to the project's room. */
struct RoomMember
{
    RoomMember (const lumivard::test::BackendUser& user, const juce::String& projectId)
    {
        socket.getEventRouter().add ("joinProjectAck", [this] (const SyncEventRouter::Event&) { joined = true; });
        socket.setAuthToken (user.token);
        socket.setUserId (user.userId);
        socket.joinProjectRoom (projectId);
    }

    SyncSocket socket;
    bool joined = false;
};
} // namespace

// The worker hands each received frame to the message thread before it writes its log line, and
// a sent frame is logged after it was handed to the worker: neither reorders, drops or stops
// logging a single event of a burst sent without pause.
TEST (SyncConnectionLive, ABurstOfEventsArrivesWholeInOrderAndLogged)
{
    lumivard::test::useTestBackend();
    const auto owner = lumivard::test::registerAndSignIn ("burst");
    const auto editor = lumivard::test::registerAndSignIn ("burst");
    const auto projectId = lumivard::test::createProject (owner, "Burst Song");
    lumivard::test::addMember (owner, projectId, editor, "editor");

    LogCapture log;
    RoomMember sender (owner, projectId), receiver (editor, projectId);
    std::vector<int> received;
    receiver.socket.getEventRouter().add ("playlistSync", [&] (const SyncEventRouter::Event& e) {
        received.push_back ((int) e.d["items"]["startBar"]);
    });
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return sender.joined && receiver.joined; }, eventTimeoutMs));

    constexpr int burst = 300;

    for (int i = 0; i < burst; ++i)
        sender.socket.sendShareMessage ("playlistSync", makeObject ({ { "projectId", projectId },
                                                                      { "userId", owner.userId },
                                                                      { "action", "update" },
                                                                      { "items", makeObject ({ { "startBar", i } }) } }));

    // The worker writes a frame's line after handing the frame on: wait for both.
    const auto receivedLines = [&] { return log.count ("[TOPBAR] on_message received: 42/sync,[\"playlistSync\""); };
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return (int) received.size() >= burst && receivedLines() >= burst; }, eventTimeoutMs))
        << received.size();

    std::vector<int> expected (burst);
    std::iota (expected.begin(), expected.end(), 0);
    EXPECT_EQ (received, expected);
    EXPECT_EQ (log.count (">>> SEND EVENT: playlistSync"), burst);
    EXPECT_EQ (receivedLines(), burst);
    EXPECT_EQ (log.count ("!!! SEND"), 0);
}
