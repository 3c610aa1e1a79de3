/*
 * Sends JSON payloads through the event router and checks what comes out: the Event a handler
 * gets, the log lines, and whether the received value was left alone. Most tests put a collecting
 * or counting handler on a bare router and call dispatch with an event name, the data and the
 * user's own id. The last one goes through a SyncSocket with recording hooks instead, so that the
 * handlers the socket registers itself are exercised. Handlers run within the dispatch call, so
 * results are read straight after it without a message loop. The case tables share one router, so
 * the list or counter is reset before each case.
 */
#include "SyncTestSupport.h"
#include "model/automation/TempoMap.h"
#include "sync/SyncEventChecks.h"
#include "sync/SyncEventRouter.h"
#include "sync/SyncSocket.h"

#include <gtest/gtest.h>

using lumivard::test::LogCapture;

namespace
{
// Text that does not parse gives a void var rather than an error, so a mistyped literal would
// reach the router as a payload that is not an object.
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

    // The three payload shapes in turn: wrapped in "data", bare, and no object at all. The first
    // is the user's own because its outer "userId" equals the last argument, "me"; the second
    // comes from "u2". The third still reaches the handler, which has to look at dIsObject before
    // it reads members.
    router.dispatch ("known", json (R"({"data":{"userId":"me","x":1},"projectId":"p","userId":"me"})"), "me");
    router.dispatch ("known", json (R"({"userId":"u2"})"), "me");
    router.dispatch ("known", juce::var ("text"), "me");
    // Ends the test if an event is missing, because the indexed checks below would then read
    // default-made events and fail misleadingly.
    ASSERT_EQ (seen.size(), 3);
    EXPECT_EQ (seen[0].d.getProperty ("x", {}).toString(), "1") << "the wrapped payload is unwrapped";
    EXPECT_EQ (seen[0].data.getProperty ("projectId", {}).toString(), "p") << "the data as received stays readable";
    EXPECT_TRUE (seen[0].ownId);
    EXPECT_EQ (seen[1].sender, "u2");
    EXPECT_FALSE (seen[1].ownId);
    EXPECT_FALSE (seen[2].dIsObject);
    EXPECT_EQ (log.count ("Unhandled"), 1);
}

// Fault: the sender was read from the inner "data", which the server does not stamp, so a friend
// could name any sender there. The outer, stamped sender is the one handlers see.
TEST (SyncEventRouter, HandlersSeeTheSenderTheServerStampedOnTheOuterPayload)
{
    // One payload and the two ids expected in the unwrapped object; an empty string means that the
    // member is absent or blank there.
    struct Case
    {
        const char* data;
        const char* userId;   // D's "userId" as the handler sees it, or "refused"
        const char* senderId; // D's "senderId"
    };

    // An inner id that contradicts the outer one refuses the event: carol outside, alice inside.
    // An equal inner id is kept, and a missing one is filled in from outside, so the fourth row
    // still yields "carol". With no outer id the inner ones are blanked, but the event is
    // delivered. Each id is matched by its own name: a "senderId" does not fill in "userId".
    const Case cases[] = {
        { R"({"senderId":"carol","data":{"senderId":"alice","projectData":{}}})", "refused", "" },
        { R"({"userId":"carol","data":{"userId":"alice","action":"add"}})", "refused", "" },
        { R"({"senderId":"carol","data":{"senderId":"carol","projectData":{}}})", "", "carol" },
        { R"({"senderId":"carol","data":{"projectData":{}}})", "", "carol" },
        // Nobody vouched for an inner sender without an outer one.
        { R"({"recipientId":"bob","data":{"senderId":"alice","userId":"alice"}})", "", "" },
        { R"({"userId":"carol","senderId":"carol","action":"add"})", "carol", "carol" },
    };

    LogCapture log;
    SyncEventRouter router;
    juce::Array<SyncEventRouter::Event> seen;
    router.add ("event", [&] (const SyncEventRouter::Event& e) { seen.add (e); });

    for (const auto& c : cases)
    {
        seen.clear();
        const auto data = json (c.data);
        // A juce::var refers to its object rather than holding a copy, so an id written into the
        // payload during dispatch would show up in data as well. Comparing the text from before
        // and after catches that.
        const auto before = juce::JSON::toString (data);
        router.dispatch ("event", data, "bob");
        EXPECT_EQ (juce::JSON::toString (data), before) << "the received value is left as it arrived";

        if (juce::String (c.userId) == "refused")
        {
            EXPECT_TRUE (seen.isEmpty()) << c.data;
            // No event was delivered, so there is nothing to index below.
            continue;
        }

        ASSERT_EQ (seen.size(), 1) << c.data;
        EXPECT_EQ (seen[0].d.getProperty ("userId", {}).toString(), c.userId) << c.data;
        EXPECT_EQ (seen[0].d.getProperty ("senderId", {}).toString(), c.senderId) << c.data;
        // The sender follows "userId" alone: the third row has "senderId" carol and still expects
        // an empty sender.
        EXPECT_EQ (seen[0].sender, c.userId) << c.data;
    }

    // Two rows are refused, both from carol and in quick succession, so the second refusal adds no
    // line. The count of 1 holds only while both fall within the same second.
    EXPECT_EQ (log.count ("SYNC: Refused event from carol: its inner"), 1) << "one line a second for one sender";
}

// Members no member's app could send are refused before any handler; what the handlers drop
// themselves (a payload that is not an object) still reaches them.
TEST (SyncEventRouter, EventsWithMembersNoMemberCouldSendAreRefused)
{
    struct Case
    {
        const char* event;
        const char* data;
        // Whether the handler is expected to run, not whether a real handler would act on the
        // payload.
        bool applied;
    };

    // Limits depend on the event: track -1 is refused inside an undo's "actionData" but accepted
    // in "audioUploaded", where the hash "x" passes the router too. A lane id with a dot or a
    // space is refused even where both places agree on it, as with "lane.1".
    const Case cases[] = {
        { "playlistSync", R"({"action":"add","items":{"track":3,"startBar":1.5,"patternName":"Bass"}})", true },
        { "playlistSync", R"({"action":"add","items":{"track":500,"startBar":1,"patternName":"Bass"}})", false },
        { "playlistSync", R"({"action":"delete","items":{"track":3,"startBar":1,"patternName":"Bass","reverseData":5}})", false },
        { "playlistSync", R"({"action":"fullSync","items":[]})", true },
        { "markerUpdated", R"({"markerIndex":0,"marker":{"name":"  ","position":1}})", false },
        { "markerDeleted", R"({"markerIndex":0,"previousMarker":{"name":"x","position":1}})", true },
        { "undo", R"({"actionType":"UPDATE_PLAYLIST_NOTE","actionData":{"track":-1}})", false },
        { "redo", R"({"actionType":"UPDATE_PATTERN","actionData":{"newName":"a\nb"}})", false },
        { "automationPointAdd", R"({"laneId":"l","pointData":{"timeTicks":0,"value":1.5}})", false },
        { "automationPointMove", R"({"laneId":"l","pointId":"p","newTime":960,"newValue":0.5})", true },
        // Lanes by the ids the server keys them under, a new one under its "laneId".
        { "automationLaneCreate", R"({"laneId":"Lane_1-a","laneData":{"id":"Lane_1-a"}})", true },
        { "automationLaneCreate", R"({"laneId":"lane-1","laneData":{"targetType":0}})", true },
        { "automationLaneCreate", R"({"laneId":"lane-1","laneData":{"id":"lane-2"}})", false },
        { "automationLaneCreate", R"({"laneData":{"id":"lane-1"}})", false },
        { "automationLaneCreate", R"({"laneId":"lane.1","laneData":{"id":"lane.1"}})", false },
        { "automationLaneUpdate", R"({"laneId":"lane-1","laneData":{"id":"lane 1"}})", false },
        { "automationPointAdd", R"({"laneId":"a b","pointData":{"timeTicks":0}})", false },
        { "automationLaneDelete", R"({"laneId":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})", false }, // 65 characters
        { "audioUploaded", R"({"audioHash":"x","track":-1})", true },
        { "plugin", R"({"type":"add","trackIndex":70000})", false },
        { "cursorPosition", R"("not an object")", true },
    };

    LogCapture log;
    SyncEventRouter router;
    int applied = 0;

    // Several rows share an event name, so add is called repeatedly for it. A name keeps one
    // handler: if they piled up, a single accepted "playlistSync" would count more than 1 below.
    for (const auto& c : cases)
        router.add (c.event, [&] (const SyncEventRouter::Event&) { ++applied; });

    for (const auto& c : cases)
    {
        applied = 0;
        router.dispatch (c.event, json (c.data), "me");
        EXPECT_EQ (applied, c.applied ? 1 : 0) << c.event << " " << c.data;
    }

    // Built from the limit itself, one character over it, so the check follows a change of
    // maxNameLength. nameProblem answers with the problem as text, and with an empty string for a
    // name that may be used; characters outside ASCII are no problem in themselves.
    const auto name = juce::var (juce::String::repeatedString ("n", SyncEventChecks::maxNameLength + 1));
    EXPECT_TRUE (SyncEventChecks::nameProblem (name).isNotEmpty());
    EXPECT_TRUE (SyncEventChecks::nameProblem (juce::String::fromUTF8 ("Bass \xef\xbf\xbd")).isNotEmpty());
    EXPECT_TRUE (SyncEventChecks::nameProblem (juce::String::fromUTF8 ("Basse \xc3\xa9l\xc3\xa9gante")).isEmpty());
}

// Fault: a peer's map of 60 000 tempo events was kept up to its first 10 000 while the server left it
// out of the project, so members differed. A map of more events than a map holds is refused whole,
// by the server's rule; one of as many as a map holds is applied.
TEST (SyncEventRouter, ATempoMapOfMoreEventsThanAMapHoldsIsRefusedWhole)
{
    const auto most = (int) lumivard::automation::TempoMap::maxEvents;
    // Builds a JSON list by putting the index in place of "#": a count of 2 gives timeTicks 0 and
    // 1, so no two events share a position. A count of 0 gives "[]".
    const auto events = [] (const char* element, int count) {
        juce::StringArray elements;

        for (int i = 0; i < count; ++i)
            elements.add (juce::String (element).replace ("#", juce::String (i)));

        return "[" + elements.joinIntoString (",") + "]";
    };
    const auto tempo = [&] (int count) { return events (R"({"timeTicks":#,"bpm":100})", count); };
    const auto signatures = [&] (int count) { return events (R"({"barNumber":#,"numerator":3,"denominator":4})", count); };
    // The opening part ends in a comma and the closing braces end both objects, so members must be
    // at least one complete member without a comma at either end.
    const auto map = [] (const juce::String& members) { return R"({"tempoMap":{"defaultTempo":121,)" + members + "}}"; };

    struct Case
    {
        const char* name;
        // Owns its text, unlike the literals in the other tables, because the lists are put
        // together at run time.
        juce::String data;
        bool applied;
    };

    // The lists are counted separately: the second row fails on its signatures although its tempo
    // list is empty, while the last row passes with twice maxEvents in total.
    const Case cases[] = {
        { "60 000 tempo events", map ("\"tempoEvents\":" + tempo (60000)), false },
        { "one signature event too many", map ("\"tempoEvents\":[],\"timeSigEvents\":" + signatures (most + 1)), false },
        { "tempo events that are no list", map (R"("tempoEvents":{"0":{"timeTicks":0,"bpm":90}})"), false },
        { "as many of each as a map holds", map ("\"tempoEvents\":" + tempo (most) + ",\"timeSigEvents\":" + signatures (most)), true },
    };

    LogCapture log;
    SyncEventRouter router;
    int applied = 0;
    router.add ("tempoAutomation", [&] (const SyncEventRouter::Event&) { ++applied; });

    for (const auto& c : cases)
    {
        applied = 0;
        router.dispatch ("tempoAutomation", json (c.data), "me");
        EXPECT_EQ (applied, c.applied ? 1 : 0) << c.name;
    }

    // The number is written out here while the rows take theirs from TempoMap::maxEvents, so a new
    // limit has to be changed in both places.
    EXPECT_TRUE (log.contains ("\"tempoEvents\" holds more than 10000 events")) << log.lines().joinIntoString ("\n");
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
    // Kept in a variable of its own because its case below stores only a pointer into this string,
    // which must live as long as the table.
    const auto audio = R"({"userId":"u2","audioHash":")" + hash + R"("})";

    // The payloads are chosen to end in something visible without a dialog: the share is addressed
    // to "other", so no invitation is asked, and the update carries no revision stamp, so it is
    // not dropped as stale. The two join replies log the same sentence, hence the different ids
    // "p" and "q".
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

    // Declared before the socket because the hooks and the alert sink refer to it, and locals are
    // destroyed in reverse order.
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
    // The id gives the share's recipient something to be compared with. Closing comes after it, so
    // that only the events injected below reach the handlers.
    socket.setUserId ("me");
    socket.closeShareSocket();

    juce::StringArray names;

    for (const auto& c : cases)
    {
        // Both records are emptied so that evidence left by an earlier case cannot satisfy this
        // one.
        calls.clear();
        log.clear();
        names.add (c.name);
        socket.handleShareSocketEvent (c.name, json (c.data));
        // Joined into one text because the evidence may be only part of a call or an alert, which
        // a lookup of whole entries would miss.
        EXPECT_TRUE (calls.joinIntoString ("|").contains (c.evidence) || log.contains (c.evidence)) << c.name;
        EXPECT_FALSE (log.contains ("Unhandled")) << c.name;
    }

    // Sorting both lists makes the comparison independent of registration order. It fails in both
    // directions: for a handler without a case and for a case whose handler is gone.
    auto registered = socket.getEventRouter().getEventNames();
    registered.sort (false);
    names.sort (false);
    EXPECT_EQ (registered, names) << "a new handler gets a case here";
}
