/*
 * Hands collaboration events straight to the workspace's sync socket and checks what the workspace
 * makes of them, by its models, its panels or its captured log. The fixture opens project "p" as
 * user "me" and closes the socket, so events enter through receive() and need no server. The table
 * of the first test runs in sequence on one workspace, so later cases build on what earlier ones
 * left. The other tests cover the user's own echoes, the accepted tempo range and adds that arrive
 * twice.
 */
#include "app/MainComponent.h"
#include "app/TopBar.h"
#include "collab/EditLocks.h"
#include "collab/MarkerMessage.h"
#include "collab/MultiCursorComponent.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationLane.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "social/CollaboratorListPanel.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// Must equal the projectId in the JSON that SetUp loads and in the lock events below, because the
// lock checks look items up under this id.
constexpr auto projectId = "p";

/** A signed-in workspace with the server project "p" open and its sync socket closed: received
    events are handed to the socket as its connection would hand them on. */
class WorkspaceDispatch : public ::testing::Test
{
protected:
    // The order matters: the user id is set first, so events stamped "me" count as the user's own
    // and "u2" as a collaborator's. The socket is closed once the project is loaded, and the log
    // is emptied last, so no line written during setup can satisfy a later logged() check.
    void SetUp() override
    {
        w->setToken ({}, "me");
        w->deserializeProjectFromJson (juce::JSON::parse (R"({"name":"Song","projectId":"p"})"), false);
        socket().closeShareSocket();
        log.clear();
    }

    SyncSocket& socket() const { return w->getTopBar()->getSyncSocket(); }
    // Calls the socket's event handler directly on the test's thread, so most cases can check the
    // effect as soon as this returns. An effect that comes later needs the message loop pumped, as
    // the editQueued case does.
    void receive (const juce::String& event, const juce::var& data) const { socket().handleShareSocketEvent (event, data); }
    void receiveJson (const juce::String& event, const juce::String& json) const { receive (event, juce::JSON::parse (json)); }

    // Searches everything captured since the last clear and removes nothing. A case that waits for
    // a text therefore needs one that no earlier event has logged, which is why the undo and redo
    // cases look for UNDO and REDO in the line.
    bool logged (const juce::String& text) const
    {
        for (const auto& line : log.lines())
            if (line.contains (text))
                return true;

        return false;
    }

    // Start bars are floats, so they match within 0.01 of a bar instead of exactly. The count,
    // rather than a yes or no, lets a test tell a missing clip (0) from a doubled one (2).
    int clipsAt (int track, float startBar) const
    {
        int n = 0;

        for (auto* clip : w.playlist().playlistPianoRoll.grid.clips)
            if (clip->track == track && std::abs (clip->startBar - startBar) < 0.01f)
                ++n;

        return n;
    }

    TrackMarkerManager& markers() const { return *w->getTrackMarkerManager(); }

    // Returns JSON text on a single line, not a var, because callers splice it into a larger raw
    // string, as in {"userId":"u2","marker": followed by this text and a closing brace.
    static juce::String marker (const juce::String& name, double position)
    {
        TrackMarker m;
        m.name = name;
        m.position = position;
        return juce::JSON::toString (MarkerMessage::markerToJson (m), true);
    }

    // Members are built in this order and destroyed in reverse: the log capture starts after the
    // workspace exists and goes away before it.
    TestWorkspace w;
    LogCapture log;
};

// The data must hold a DynamicObject, since the pointer is used without a check. A var shares its
// object by reference count, so the property also appears on the caller's var: after withUser
// ("u2", laneCreate), laneCreate itself carries the userId.
juce::var withUser (const juce::String& userId, juce::var data)
{
    data.getDynamicObject()->setProperty ("userId", userId);
    return data;
}
} // namespace

TEST_F (WorkspaceDispatch, EveryCollaborationEventReachesTheWorkspacesOwnHandler)
{
    using lumivard::automation::AutomationLane;
    lumivard::automation::TempoMap remoteMap;
    remoteMap.setDefaultTempo (90.0);
    AutomationLane lane ("lane-x");
    lane.displayName = "Ride";

    auto laneCreate = juce::var (new juce::DynamicObject());
    laneCreate.getDynamicObject()->setProperty ("laneId", "lane-x");
    laneCreate.getDynamicObject()->setProperty ("laneData", lane.toJson());
    auto tempoAutomation = juce::var (new juce::DynamicObject());
    tempoAutomation.getDynamicObject()->setProperty ("tempoMap", remoteMap.toJson());
    // Ten minutes ahead in milliseconds, so the locks in the table cannot run out while the test
    // is running. It is kept as text because it is spliced unquoted into the JSON, where it parses
    // as a number.
    const auto future = juce::String (juce::Time::currentTimeMillis() + 600000);

    struct Case
    {
        const char* name;
        juce::var data;
        std::function<bool()> applied;
    };

    const auto json = [] (const juce::String& text) { return juce::JSON::parse (text); };
    auto* manager = &w->getEditLocks().getManager();
    auto& members = *w->getCollaboratorPanel();
    // Sam starts offline, so the userJoinedProject case sees a real change. He must be in this
    // list before online() is called, because that lambda uses the lookup result without a null
    // check.
    members.parseCollaboratorsFromJson (json (R"([{"userId":"u2","username":"Sam","role":"editor","isOnline":false}])"));
    const auto online = [&members] { return members.findCollaboratorByUserId ("u2")->isOnline; };

    // The order of the rows is part of the test. The lane is created before it is updated and
    // deleted, "Verse" is added before it becomes "Chorus" and is deleted under that name, and the
    // denied lock on "Lead" exists before its release. The payloads are built here, but each check
    // runs only after its own event is delivered.
    const Case cases[] = {
        { "playlistSync", json (R"({"userId":"u2","action":"add","items":{"track":1,"startBar":2,"patternName":"Pattern1","lengthBars":1}})"),
          [&] { return clipsAt (1, 2.0f) == 1; } },
        { "tempoAutomation", withUser ("u2", tempoAutomation), [&] { return w->getTempoMap()->getDefaultTempo() == 90.0; } },
        { "tempoChange", json (R"({"userId":"u2","tempo":140})"), [&] { return w->getTopBar()->getTempo() == 140 && w->getTempoMap()->getDefaultTempo() == 140.0; } },
        { "automationLaneCreate", withUser ("u2", laneCreate), [&] { return w->getAutomationManager()->getLane ("lane-x") != nullptr; } },
        { "automationLaneUpdate", json (R"({"userId":"u2","laneId":"lane-x"})"), [&] { return logged ("AUTOMATION: Processed automationLaneUpdate from remote user"); } },
        { "automationPointAdd", json (R"({"userId":"u2","laneId":"lane-x"})"), [&] { return logged ("AUTOMATION: Processed automationPointAdd from remote user"); } },
        { "automationPointMove", json (R"({"userId":"u2","laneId":"lane-x"})"), [&] { return logged ("AUTOMATION: Processed automationPointMove from remote user"); } },
        { "automationPointRemove", json (R"({"userId":"u2","laneId":"lane-x"})"), [&] { return logged ("AUTOMATION: Processed automationPointRemove from remote user"); } },
        { "automationLaneDelete", json (R"({"userId":"u2","laneId":"lane-x"})"), [&] { return w->getAutomationManager()->getLane ("lane-x") == nullptr; } },
        { "undo", json (R"({"userId":"u2","projectId":"p","actionId":"a1","actionType":"X"})"),
          [&] { return logged ("Remote undo/redo: Applying UNDO action from user u2, actionType: X"); } },
        // Wrapped: the handler reads the inner payload, with the sender the server stamped outside.
        { "redo", json (R"({"data":{"userId":"u2","projectId":"p","actionId":"a1","actionType":"X"},"projectId":"p","userId":"u2"})"),
          [&] { return logged ("Remote undo/redo: Applying REDO action from user u2, actionType: X"); } },
        { "markerAdded", json (R"({"userId":"u2","marker":)" + marker ("Verse", 4.0) + "}"), [&] { return markers().getMarkers().size() == 1; } },
        { "patternSync", json (R"({"userId":"u2","patternId":"pat-x","action":"add","name":"Hook","pattern":{"name":"Hook","notes":[]}})"),
          [&] { return w->getPlaylistComponent()->patternPanel.getPatternById ("pat-x") != nullptr; } },
        { "markerUpdated", json (R"({"userId":"u2","markerIndex":0,"marker":)" + marker ("Chorus", 8.0) + R"(,"previousMarker":)" + marker ("Verse", 4.0) + "}"),
          [&] { return markers().getMarkers().size() == 1 && markers().getMarkers()[0].name == "Chorus"; } },
        { "markerDeleted", json (R"({"userId":"u2","markerIndex":0,"previousMarker":)" + marker ("Chorus", 8.0) + "}"),
          [&] { return markers().getMarkers().isEmpty(); } },
        { "cursorPosition", json (R"({"userId":"u2","username":"Sam","position":{"x":1,"y":2}})"),
          [&] {
              const auto* cursor = w->getMultiCursorComponent()->getCursor ("u2");
              return cursor != nullptr && cursor->username == "Sam";
          } },
        { "projectState", json (R"({"projectId":"other"})"), [&] { return logged ("PROJECT STATE: Ignored the state of another project: other"); } },
        { "playlistSyncConflict", json (R"({"projectId":"p","message":"The project changed","reason":"staleRevision"})"),
          [&] { return logged ("CONFLICT: The project changed - asking for the project state"); } },
        { "lockDenied", json (R"({"itemId":"Lead","itemType":"pattern","projectId":"p","lockedBy":"u2","expiresAt":)" + future + "}"),
          [&] { return manager->isLocked ("Lead", projectId).has_value() && manager->isLocked ("Lead", projectId)->lockedBy == "u2"; } },
        { "lockReleased", json (R"({"itemId":"Lead","projectId":"p"})"), [&] { return ! manager->isLocked ("Lead", projectId).has_value(); } },
        // Nobody edits that pattern here, so the grant goes back at once (the socket is closed, so the send fails).
        { "lockAcquired", json (R"({"itemId":"Lead","itemType":"pattern","projectId":"p","expiresAt":)" + future + "}"),
          [&] { return logged ("SEND FAILED - not connected (event: lockReleased)") && ! manager->isLocked ("Lead", projectId).has_value(); } },
        { "editQueued", json (R"({"itemId":"Lead","projectId":"p","ready":true,"editData":{"n":1}})"),
          [&] { return runMessageLoopUntil ([&] { return logged ("LOCKS: Queued edit ready for unknown Lead in project p"); }, 30000); } },
        { "userJoinedProject", json (R"({"projectId":"p","userId":"u2","username":"Sam"})"), [&] { return online(); } },
        { "userLeftProject", json (R"({"projectId":"p","userId":"u2"})"), [&] { return ! online(); } },
        { "permissionChanged", json (R"({"projectId":"p","userId":"me","role":"viewer"})"), [&] { return logged ("Permission notice for project p: reading the permissions again"); } },
        { "joinProjectError", json (R"({"projectId":"p","message":"You are not a member of this project"})"),
          [&] { return ! w.dialogs->messages.empty() && w.dialogs->messages.back().title == "Project Not Opened"; } },
        // Last: the removed member leaves the project.
        { "permissionRemoved", json (R"({"projectId":"p","userId":"me"})"), [&] { return w->getActiveProjectId().isEmpty() && w->hasUnsavedChanges(); } },
    };

    // Events the socket handles itself. They are not sent here; they are listed so that the
    // comparison at the end accounts for every registered name.
    const auto socketOwnNames = juce::StringArray ({ "registerUser", "shareProjectAck", "shareProjectError", "plugin", "audioUploaded", "joinProjectAck",
                                                     "projectJoined", "playbackState", "shareProject", "shareProjectUpdate" });
    auto names = socketOwnNames;

    for (const auto& c : cases)
    {
        names.add (c.name);
        receive (c.name, c.data);
        EXPECT_TRUE (c.applied()) << c.name;
        // The log is not cleared between cases, so one "Unhandled" line also fails every case
        // after it. The first name reported is the one to look at.
        EXPECT_FALSE (logged ("Unhandled")) << c.name;
    }

    // Presence in another project's room changes nothing here.
    receive ("userJoinedProject", json (R"({"projectId":"other","userId":"u2"})"));
    // The userLeftProject case left Sam offline, so he would show as online here only if the join
    // for project "other" had been applied.
    EXPECT_FALSE (online());

    // Both lists are sorted the same way, case-sensitively, so the order of registration does not
    // matter. A handler registered without a case fails the comparison, and so does a case whose
    // event has no registered handler.
    auto registered = socket().getEventRouter().getEventNames();
    registered.sort (false);
    names.sort (false);
    EXPECT_EQ (registered, names) << "a new handler gets a case here (or in the socket's own table)";
}

TEST_F (WorkspaceDispatch, OwnEchoesAreDroppedOnlyWhereTheTableSaysSo)
{
    lumivard::automation::AutomationLane lane ("own-lane");
    auto laneCreate = juce::var (new juce::DynamicObject());
    laneCreate.getDynamicObject()->setProperty ("laneId", "own-lane");
    laneCreate.getDynamicObject()->setProperty ("laneData", lane.toJson());

    // These four events carry the user's own id, and the checks below expect no effect from any of
    // them. The redo after them has no object as its payload and must end in a log line.
    receiveJson ("undo", R"({"userId":"me","projectId":"p","actionId":"a1","actionType":"X"})");
    receiveJson ("markerAdded", R"({"userId":"me","marker":)" + marker ("Mine", 1.0) + "}");
    receive ("automationLaneCreate", withUser ("me", laneCreate));
    receiveJson ("playlistSync", R"({"userId":"me","action":"add","items":{"track":3,"startBar":1,"patternName":"Pattern1"}})");
    receive ("redo", juce::var ("not an object"));

    EXPECT_FALSE (logged ("Remote undo/redo")) << "the user's own undo is dropped before its handler";
    EXPECT_TRUE (markers().getMarkers().isEmpty());
    EXPECT_EQ (w->getAutomationManager()->getLane ("own-lane"), nullptr);
    EXPECT_TRUE (logged ("AUTOMATION: Received automationLaneCreate event")) << "logged before the echo is dropped";
    EXPECT_EQ (clipsAt (3, 1.0f), 0) << "the edit pipeline's own clip is not added twice";
    EXPECT_TRUE (logged ("TopBar: redo event missing data payload"));

    // A cursor and a tempo are not own-echo tested: a cursor without a name shows the id, and
    // one without a context is the playlist's.
    receiveJson ("cursorPosition", R"({"userId":"me","username":"","position":{"x":1.5,"y":2}})");
    const auto* cursor = w->getMultiCursorComponent()->getCursor ("me");
    ASSERT_NE (cursor, nullptr);
    EXPECT_EQ (cursor->username, "me");
    receiveJson ("tempoChange", R"({"userId":"me","tempo":150})");
    EXPECT_EQ (w->getTopBar()->getTempo(), 150);
}

// A tempo outside 30 to 300 is ignored, not moved to the nearest limit: 29 leaves the tempo at 100
// instead of raising it to 30. Inside the range the fraction is dropped, so 120.9 gives 120, not
// 121.
TEST_F (WorkspaceDispatch, TempoChangesAreClampedToTheirRangeAndCutToIntegers)
{
    static constexpr int unchanged = 100;
    // The first members are raw JSON tokens pasted into the message, so "abc" carries its own
    // quotes to arrive as a string, while the others arrive as numbers.
    const std::pair<const char*, int> cases[] = { { "29", unchanged }, { "30", 30 }, { "300", 300 }, { "301", unchanged }, { "120.9", 120 }, { "\"abc\"", unchanged } };

    for (const auto& [tempo, expected] : cases)
    {
        // Both the tempo map and the top bar go back to 100 before each row. Otherwise the 301 row
        // would find the 300 of the row before it and could not show that the value was ignored.
        w->getTempoMap()->setDefaultTempo ((double) unchanged);
        w->getTopBar()->setTempo (unchanged, false);
        receiveJson ("tempoChange", juce::String (R"({"tempo":)") + tempo + R"(,"userId":"u2"})");
        EXPECT_EQ (w->getTopBar()->getTempo(), expected) << tempo;
        EXPECT_EQ (w->getTempoMap()->getDefaultTempo(), (double) expected) << tempo;
    }
}

// Fault: a collaborator's automation point received a second time (a resend) was kept twice. Every
// add received again, of a point, a lane, a clip, a marker or a pattern, keeps one object here.
TEST_F (WorkspaceDispatch, AnAddReceivedTwiceKeepsOneObject)
{
    using lumivard::automation::AutomationLane;
    using lumivard::automation::AutomationPoint;
    // The lane travels with one point already in it. Counting that point after the lane is created
    // twice shows whether the second delivery added the lane's contents again.
    AutomationLane lane ("lane-x");
    AutomationPoint first (960, 0.25f, lumivard::automation::CurveShape::Linear, 0.0f);
    first.id = "point-1";
    lane.points.push_back (first);

    auto laneCreate = juce::var (new juce::DynamicObject());
    laneCreate.getDynamicObject()->setProperty ("laneId", "lane-x");
    laneCreate.getDynamicObject()->setProperty ("laneData", lane.toJson());
    TrackMarker verse;
    verse.id = "marker-1";
    verse.name = "Verse";
    verse.position = 4.0;

    const auto json = [] (const juce::String& text) { return juce::JSON::parse (text); };
    auto* automation = w->getAutomationManager();
    // A missing lane counts as 0 instead of crashing, so a create that did nothing shows up as a
    // failed "once" check.
    const auto pointsWithId = [automation] (const juce::String& id) {
        const auto* found = automation->getLane ("lane-x");
        return found == nullptr ? 0 : (int) std::count_if (found->points.begin(), found->points.end(), [&] (const auto& p) { return p.id == id; });
    };
    const auto clipsWithId = [this] (const juce::String& id) {
        const auto& clips = w.playlist().playlistPianoRoll.grid.clips;
        return (int) std::count_if (clips.begin(), clips.end(), [&] (const auto* clip) { return clip->clipId == id; });
    };
    const auto patternsWithId = [this] (const juce::String& id) {
        auto& list = w.playlist().patternPanel;
        int n = 0;

        for (int i = 0; i < list.getNumPatterns(); ++i)
            n += list.getPattern (i)->patternId == id ? 1 : 0;

        return n;
    };

    struct Case
    {
        const char* name;
        juce::var data;
        std::function<int()> count;
    };

    // The lane row comes first because the point row adds to "lane-x". The marker row returns the
    // total number of markers once "marker-1" is present, so a copy stored under a different id
    // would be noticed too.
    const Case cases[] = {
        { "automationLaneCreate", withUser ("u2", laneCreate), [&] { return pointsWithId ("point-1"); } },
        { "automationPointAdd",
          json (R"({"userId":"u2","laneId":"lane-x","pointId":"point-2","pointData":{"id":"point-2","timeTicks":1920,"value":0.5,"shape":0,"tension":0.0}})"),
          [&] { return pointsWithId ("point-2"); } },
        { "playlistSync", json (R"({"userId":"u2","action":"add","items":{"clipId":"clip-1","track":1,"startBar":2,"patternName":"Pattern1","lengthBars":1}})"),
          [&] { return clipsWithId ("clip-1"); } },
        { "markerAdded", json (R"({"userId":"u2","marker":)" + juce::JSON::toString (MarkerMessage::markerToJson (verse), true) + "}"),
          [&] { return markers().indexOfId ("marker-1") >= 0 ? markers().getNumMarkers() : 0; } },
        { "patternSync", json (R"({"userId":"u2","patternId":"pat-x","action":"add","name":"Hook","pattern":{"name":"Hook","notes":[]}})"),
          [&] { return patternsWithId ("pat-x"); } },
    };

    for (const auto& c : cases)
    {
        receive (c.name, c.data);
        // Counting after each delivery separates two failures: 0 here means the add never took
        // effect, while 1 here and 2 after the resend means it was applied twice.
        const auto once = c.count();
        receive (c.name, c.data);
        EXPECT_EQ (once, 1) << c.name;
        EXPECT_EQ (c.count(), 1) << c.name;
    }
}
