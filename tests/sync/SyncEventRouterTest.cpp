#include "SyncTestSupport.h"
#include "sync/SyncEventRouter.h"
#include "sync/SyncSocket.h"

#include <gtest/gtest.h>

using lumivard::test::LogCapture;

namespace
{
juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}
} // namespace

TEST (SyncEventRouter, UnwrapsOnceAndDropsUnknownNamesWithALogLine)
{
    LogCapture log;
    SyncEventRouter router;
    juce::Array<SyncEventRouter::Event> seen;
    router.add ("known", [&] (const SyncEventRouter::Event& e) { seen.add (e); });

    router.dispatch ("unknown", json (R"({"userId":"u2"})"), "me");
    EXPECT_TRUE (seen.isEmpty());
    EXPECT_TRUE (log.contains ("SHARE RECV: Unhandled event type: unknown"));

    router.dispatch ("known", json (R"({"data":{"userId":"me","x":1},"projectId":"p"})"), "me");
    router.dispatch ("known", json (R"({"userId":"u2"})"), "me");
    router.dispatch ("known", juce::var ("text"), "me");
    ASSERT_EQ (seen.size(), 3);
    EXPECT_EQ (seen[0].d.getProperty ("x", {}).toString(), "1") << "the wrapped payload is unwrapped";
    EXPECT_EQ (seen[0].data.getProperty ("projectId", {}).toString(), "p") << "the data as received stays readable";
    EXPECT_TRUE (seen[0].ownId);
    EXPECT_EQ (seen[1].sender, "u2");
    EXPECT_FALSE (seen[1].ownId);
    EXPECT_FALSE (seen[2].dIsObject);
    EXPECT_EQ (log.count ("Unhandled"), 1);
}

// The collaboration events that the workspace registers are checked through a workspace's own
// handlers (tests/app/WorkspaceCollaborationTest.cpp).
TEST (SyncEventRouter, EveryEventNameOfTheSyncSocketReachesItsHandler)
{
    struct Case
    {
        const char* name;
        const char* data;
        const char* evidence; // a call the workspace or the top bar saw, an alert, or a log line
    };

    const juce::String hash = juce::String::repeatedString ("ab", 32);
    const auto audio = R"({"userId":"u2","audioHash":")" + hash + R"("})";

    const Case cases[] = {
        { "registerUser", R"({"status":"ok"})", "<<< registerUser: SUCCESS" },
        { "shareProjectAck", R"({"delivered":false,"recipientId":"r","projectName":"P"})", "Share Status: Project \"P\"" },
        { "shareProjectError", R"({"message":"m"})", "Share Failed: m" },
        { "plugin", R"({"type":"add"})", "plugin" },
        { "audioUploaded", audio.toRawUTF8(), "audio u2" },
        { "joinProjectAck", R"({"projectId":"p"})", "JOIN PROJECT: Server acknowledged join for project: p" },
        { "projectJoined", R"({"projectId":"q"})", "JOIN PROJECT: Server acknowledged join for project: q" },
        { "playbackState", R"({"userId":"u2","isPlaying":true})", "playback u2 1" },
        { "shareProject", R"({"senderId":"s","recipientId":"other"})", "SHARE EVENT: Not the recipient" },
        { "shareProjectUpdate", R"({"projectData":{}})", "update" },
    };

    juce::StringArray calls;
    SyncSocket::Workspace w;
    w.handlePluginShareMessage = [&] (const juce::var&) { calls.add ("plugin"); };
    w.handleAudioUploadedNotification = [&] (auto user, auto, auto, int, float) { calls.add ("audio " + user); };
    w.updateRemotePlaybackState = [&] (auto user, bool playing, double, auto) { calls.add ("playback " + user + " " + juce::String ((int) playing)); };
    w.applySharedProjectUpdate = [&] (const juce::var&) { calls.add ("update"); };

    LogCapture log;
    SyncSocket socket;
    socket.setWorkspace (std::move (w));
    socket.setAlertSink ([&] (juce::MessageBoxIconType, const juce::String& title, const juce::String& text) { calls.add (title + ": " + text); });
    socket.setUserId ("me");
    socket.closeShareSocket();

    juce::StringArray names;

    for (const auto& c : cases)
    {
        calls.clear();
        log.clear();
        names.add (c.name);
        socket.handleShareSocketEvent (c.name, json (c.data));
        EXPECT_TRUE (calls.joinIntoString ("|").contains (c.evidence) || log.contains (c.evidence)) << c.name;
        EXPECT_FALSE (log.contains ("Unhandled")) << c.name;
    }

    auto registered = socket.getEventRouter().getEventNames();
    registered.sort (false);
    names.sort (false);
    EXPECT_EQ (registered, names) << "a new handler gets a case here";
}
