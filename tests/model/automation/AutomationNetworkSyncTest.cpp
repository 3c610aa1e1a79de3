#include "model/automation/AutomationNetworkSync.h"
#include "support/GoldenFile.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace lumivard::automation;

namespace
{
struct Sent
{
    juce::String name, json;
};

/** One member's manager and sync object, recording what it sends. */
struct Member
{
    explicit Member (const juce::String& user)
    {
        sync.setAutomationManager (&manager);
        sync.setNetworkSendCallback ([this] (const juce::String& name, const juce::String& json) { sent.push_back ({ name, json }); });
        sync.projectId = "project-1";
        sync.userId = user;
    }

    /** Delivers everything sent so far to another member, as the sync socket would. */
    void deliverTo (Member& other)
    {
        for (const auto& message : sent)
            other.sync.handleNetworkMessage (message.name, message.json);

        sent.clear();
    }

    AutomationManager manager;
    AutomationNetworkSync sync;
    std::vector<Sent> sent;
};
} // namespace

TEST (AutomationNetworkSyncTest, NothingIsSentUntilProjectAndUserAreKnown)
{
    Member anna ("anna");
    anna.sync.projectId = {};
    const auto lane = anna.manager.createLaneForTrack ("1", AutomationTargetType::TrackVolume, "");
    EXPECT_TRUE (anna.sent.empty());

    anna.sync.projectId = "project-1";
    anna.sync.userId = {};
    anna.manager.addPointToLane (lane, 0, 0.5f, CurveShape::Linear);
    EXPECT_TRUE (anna.sent.empty());

    anna.sync.userId = "anna";
    anna.manager.addPointToLane (lane, 10, 0.5f, CurveShape::Linear);
    ASSERT_EQ (anna.sent.size(), 1u);
    EXPECT_EQ (anna.sent[0].name, "automationPointAdd");
}

TEST (AutomationNetworkSyncTest, EventsCarryTheirKeysAndTheProjectAndUser)
{
    Member anna ("anna");
    const auto laneId = anna.manager.createLaneForTrack ("4", AutomationTargetType::TrackPan, "", "lane-1");
    AutomationPoint point (960, 0.25f, CurveShape::Bezier, 0.5f);
    point.id = "point-1";
    anna.manager.addPointToLane (laneId, point);
    anna.manager.movePointInLane (laneId, "point-1", 1920, 1.4f);
    anna.manager.removePointFromLane (laneId, "point-1");
    anna.manager.setLaneWriteEnabled (laneId, true);
    anna.manager.deleteLane (laneId);

    juce::StringArray names;

    for (const auto& message : anna.sent)
        names.add (message.name);

    EXPECT_EQ (names, juce::StringArray ({ "automationLaneCreate", "automationPointAdd", "automationPointMove", "automationPointRemove", "automationLaneUpdate", "automationLaneDelete" }));

    // The socket form: multi-line JSON, the event's keys, then projectId and userId.
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (anna.sent[2].json, "model/automation_point_move_event.json"));
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (anna.sent[0].json, "model/automation_lane_create_event.json"));

    const auto move = juce::JSON::parse (anna.sent[2].json);
    EXPECT_EQ (move["newTime"], juce::var (1920));
    EXPECT_NEAR ((double) move["newValue"], 1.4, 1e-6);                                // as asked, before clamping
    EXPECT_EQ (juce::JSON::parse (anna.sent[0].json)["laneData"]["points"].size(), 0); // announced before points exist

    // An update carries the lane's settings, not its points (which it leaves as they are).
    const auto update = juce::JSON::parse (anna.sent[4].json)["laneData"];
    EXPECT_TRUE ((bool) update["writeEnabled"]);
    EXPECT_EQ (update["targetType"], juce::var ((int) AutomationTargetType::TrackPan));
    EXPECT_FALSE (update.hasProperty ("points"));
}

TEST (AutomationNetworkSyncTest, ReceivedChangesApplyOnceAndAreNeverEchoed)
{
    Member anna ("anna"), ben ("ben");
    const auto laneId = anna.manager.createLaneForTrack ("2", AutomationTargetType::TrackVolume, "Lead");
    AutomationPoint point (0, 0.3f, CurveShape::Linear, 0.0f);
    anna.manager.addPointToLane (laneId, point);

    const auto createEvent = anna.sent[0];
    anna.deliverTo (ben);
    EXPECT_TRUE (ben.sent.empty()); // nothing goes back

    const auto* received = ben.manager.getLane (laneId);
    ASSERT_NE (received, nullptr);
    EXPECT_EQ (received->displayName, "Lead");
    ASSERT_EQ (received->points.size(), 1u);
    EXPECT_EQ (received->points[0].id, point.id);
    EXPECT_EQ (received->editingUserId, "anna");

    // A second identical create changes nothing.
    ben.sync.handleNetworkMessage (createEvent.name, createEvent.json);
    EXPECT_EQ (ben.manager.getAllLaneIds().size(), 1);
    EXPECT_EQ (ben.manager.getLane (laneId)->points.size(), 1u);

    anna.manager.movePointInLane (laneId, point.id, 480, 1.4f);
    anna.deliverTo (ben);
    EXPECT_FLOAT_EQ (ben.manager.getLane (laneId)->points[0].value, 1.0f);
    EXPECT_EQ (ben.manager.getLane (laneId)->points[0].timeTicks, 480);

    // Ben's own edits go out again as usual once the received one is applied.
    ben.manager.removePointFromLane (laneId, point.id);
    ASSERT_EQ (ben.sent.size(), 1u);
    ben.deliverTo (anna);
    EXPECT_TRUE (anna.manager.getLane (laneId)->points.empty());
    EXPECT_TRUE (anna.sent.empty());

    anna.manager.deleteLane (laneId);
    anna.deliverTo (ben);
    EXPECT_EQ (ben.manager.getLane (laneId), nullptr);
}

// Fault: a collaborator's lane made with its own settings took the defaults of its kind here, while
// the server and a member who opened the project afterwards kept the given ones: a bypassed lane
// still played on this member. A lane keeps the settings it was made with, each read as the
// server's state keeps it (a flag only when true or false, a colour only as text), whether it
// comes as an event or in a project's state or file; an update takes the settings it gives.
TEST (AutomationNetworkSyncTest, ReceivedLanesKeepTheSettingsTheyWereMadeWith)
{
    struct Case
    {
        const char* name;
        const char* laneData; // the members of a master pan lane besides its id and kind
        const char* settings; // name, read, write, bypassed, colour, curve as the member holds them
    };

    const Case cases[] = {
        { "every setting given", R"("displayName":"Pan Ride","readEnabled":false,"writeEnabled":true,"bypassed":true,"color":"ffff0000","defaultCurve":4)",
          "Pan Ride r0 w1 b1 ffff0000 c4" },
        { "none given", R"("points":[])", "Master Pan r1 w0 b0 ff00ffff c0" },
        { "none readable", R"("displayName":7,"readEnabled":0,"writeEnabled":"yes","bypassed":1,"color":255,"defaultCurve":"4")", "Master Pan r1 w0 b0 ff00ffff c0" },
        { "an empty name and colour", R"("displayName":"","color":"","bypassed":false)", "Master Pan r1 w0 b0 ff00ffff c0" },
    };

    const auto settingsOf = [] (const AutomationLane* lane) -> juce::String {
        if (lane == nullptr)
            return "missing";

        return lane->displayName + " r" + juce::String ((int) lane->readEnabled) + " w" + juce::String ((int) lane->writeEnabled) + " b" + juce::String ((int) lane->bypassed) + " "
               + lane->color.toString() + " c" + juce::String ((int) lane->defaultCurve);
    };

    for (const auto& c : cases)
    {
        const auto laneData = juce::String (R"({"id":"remote-lane","targetType":7,)") + c.laneData + "}";

        // As an event, and in a project's state (or file), lanes by id.
        Member ben ("ben");
        ben.sync.handleNetworkMessage ("automationLaneCreate", R"({"laneId":"remote-lane","projectId":"project-1","userId":"anna","laneData":)" + laneData + "}");
        EXPECT_EQ (settingsOf (ben.manager.getLane ("remote-lane")), juce::String (c.settings)) << c.name;
        EXPECT_EQ (ben.manager.getLane ("remote-lane")->ownerTrackId, "master") << c.name;

        Member late ("late");
        late.sync.replaceLanes (juce::JSON::parse (R"({"lanes":{"remote-lane":)" + laneData + "}}"));
        EXPECT_EQ (settingsOf (late.manager.getLane ("remote-lane")), juce::String (c.settings)) << c.name;
        EXPECT_TRUE (ben.sent.empty() && late.sent.empty()) << c.name;
    }

    // A bypassed lane is not played.
    Member ben ("ben");
    ben.sync.handleNetworkMessage ("automationLaneCreate", R"({"laneId":"muted","laneData":{"id":"muted","targetType":0,"ownerTrackId":"1","bypassed":true,"points":[{"id":"p","timeTicks":0,"value":0.9}]}})");
    ASSERT_NE (ben.manager.getLane ("muted"), nullptr);
    EXPECT_EQ (ben.manager.evaluateAllAt ((juce::int64) 0).count ("track:1:volume"), 0u);

    // An update takes what it gives readably; the rest stays as it is.
    ben.sync.handleNetworkMessage ("automationLaneUpdate", R"({"laneId":"muted","laneData":{"displayName":"Renamed","bypassed":"no","color":"ff00ff00"}})");
    EXPECT_EQ (settingsOf (ben.manager.getLane ("muted")), "Renamed r1 w0 b1 ff00ff00 c0");
    ben.sync.handleNetworkMessage ("automationLaneUpdate", R"({"laneId":"muted","laneData":{"bypassed":false,"targetType":5}})");
    EXPECT_EQ (settingsOf (ben.manager.getLane ("muted")), "Renamed r1 w0 b0 ff00ff00 c0");
    EXPECT_EQ (ben.manager.getLane ("muted")->targetType, AutomationTargetType::TrackVolume);
    EXPECT_FLOAT_EQ (ben.manager.evaluateAllAt ((juce::int64) 0).at ("track:1:volume"), 0.9f);

    // A plug-in lane keeps its instance and parameter.
    AutomationLane plugin ("plugin-lane");
    plugin.targetType = AutomationTargetType::PluginParameter;
    plugin.ownerTrackId = "3";
    plugin.pluginInstanceId = "track_1_slot_0";
    plugin.parameterIndex = 6;
    ben.sync.handleNetworkMessage ("automationLaneCreate", R"({"laneId":"plugin-lane","laneData": )" + juce::JSON::toString (plugin.toJson()) + "}");
    EXPECT_EQ (ben.manager.getLane ("plugin-lane")->getFullParameterId(), "plugin:3:track_1_slot_0:param:6");
    EXPECT_EQ (ben.manager.getLane ("plugin-lane")->displayName, "Param 6");
}

// Faults: a lane create whose data named another id than its "laneId" was kept under the data's id
// (the server keeps it under "laneId"), one whose data named none under an id each member made up,
// and lane ids of any 1 to 256 characters were taken where the server keys only 1 to 64 letters,
// digits, '-' and '_'. A lane is kept under its "laneId" by that rule, or refused: from an event,
// a project's state or a file alike.
TEST (AutomationNetworkSyncTest, LanesAreKeptUnderTheirLaneIdOrRefused)
{
    const auto longest = juce::String::repeatedString ("y", 64);
    const auto tooLong = juce::String::repeatedString ("x", 65);
    const auto quoted = [] (const juce::String& text) { return juce::JSON::toString (text); };

    struct Case
    {
        juce::var laneId;  // the event's "laneId" (void: none)
        juce::var innerId; // laneData's "id" (void: none)
        juce::String kept; // the lane's id here, or empty when refused
    };

    const Case cases[] = {
        { "one", "two", {} },
        { "three", {}, "three" },
        { {}, "four", {} },
        { "a.b", "a.b", {} },
        { "a b", "a b", {} },
        { tooLong, tooLong, {} },
        { longest, longest, longest },
        { "Mix_Bus-2", "Mix_Bus-2", "Mix_Bus-2" },
        { 5, 5, {} },
        { "five", 5, {} },
    };

    for (const auto& c : cases)
    {
        auto laneData = juce::JSON::parse (R"({"targetType":0,"ownerTrackId":"1"})");

        if (! c.innerId.isVoid())
            laneData.getDynamicObject()->setProperty ("id", c.innerId);

        auto event = juce::JSON::parse ("{}");
        event.getDynamicObject()->setProperty ("laneData", laneData);

        if (! c.laneId.isVoid())
            event.getDynamicObject()->setProperty ("laneId", c.laneId);

        const auto what = juce::JSON::toString (event, true);

        Member ben ("ben");
        ben.sync.handleNetworkMessage ("automationLaneCreate", juce::JSON::toString (event));
        EXPECT_EQ (ben.manager.getAllLaneIds().joinIntoString (","), c.kept) << what;

        // Lanes by id in a state or file: the key is the lane's id.
        if (c.laneId.isString())
        {
            Member late ("late");
            late.sync.replaceLanes (juce::JSON::parse ("{\"lanes\":{" + quoted (c.laneId) + ":" + juce::JSON::toString (laneData) + "}}"));
            EXPECT_EQ (late.manager.getAllLaneIds().joinIntoString (","), c.kept) << what;
        }
    }

    // A list of lanes names each by its own id, by the same rule; so does a manager's document.
    Member late ("late");
    late.sync.replaceLanes (juce::JSON::parse (R"({"lanes":[{"id":"ok"},{"id":"not ok"},{"id":"x.y"},{}]})"));
    EXPECT_EQ (late.manager.getAllLaneIds().joinIntoString (","), "ok");

    AutomationManager manager;
    manager.fromJson (juce::JSON::parse (R"({"lanes":[{"id":"ok"},{"id":"not ok"},{"id":"x.y"},{}]})"));
    EXPECT_EQ (manager.getAllLaneIds().joinIntoString (","), "ok");
}

TEST (AutomationNetworkSyncTest, MalformedAndForeignEventsAreIgnored)
{
    Member ben ("ben");
    const auto laneId = ben.manager.createLaneForTrack ("1", AutomationTargetType::TrackVolume, "");
    AutomationPoint point (0, 0.5f, CurveShape::Linear, 0.0f);
    ben.manager.addPointToLane (laneId, point);
    ben.sent.clear();

    const auto points = [&] { return ben.manager.getLane (laneId)->points.size(); };

    ben.sync.handleNetworkMessage ("automationPointRemove", R"({"laneId": ")" + laneId + R"(", "pointId": ""})");
    ben.sync.handleNetworkMessage ("automationPointRemove", R"([{"laneId": ")" + laneId + R"(", "pointId": ")" + point.id + "\"}]");
    ben.sync.handleNetworkMessage ("automationPointDelete", R"({"laneId": ")" + laneId + R"(", "pointId": ")" + point.id + "\"}");
    ben.sync.handleNetworkMessage ("automationLaneUpdate", R"({"laneId": "absent", "laneData": {"displayName": "x"}})");
    ben.sync.handleNetworkMessage ("automationPointAdd", R"({"laneId": "absent", "pointData": {"id": "p"}})");
    ben.sync.handleNetworkMessage ("automationLaneDelete", "not json");
    EXPECT_EQ (points(), 1u);
    EXPECT_EQ (ben.manager.getAllLaneIds().size(), 1);

    // Regression: an event of another project was applied to the open one.
    lumivard::test::LogCapture log;
    ben.sync.handleNetworkMessage ("automationPointRemove", R"({"laneId": ")" + laneId + R"(", "pointId": ")" + point.id + R"(", "projectId": "project-2", "userId": "anna"})");
    EXPECT_EQ (points(), 1u);
    EXPECT_EQ (log.count ("AUTOMATION: Ignored automationPointRemove for project project-2 (open project project-1)"), 1);

    ben.sync.handleNetworkMessage ("automationPointRemove", R"({"laneId": ")" + laneId + R"(", "pointId": ")" + point.id + R"(", "projectId": "project-1"})");
    EXPECT_EQ (points(), 0u);
    EXPECT_TRUE (ben.sent.empty());

    // Without a manager nothing happens at all.
    AutomationNetworkSync detached;
    detached.handleNetworkMessage ("automationLaneDelete", R"({"laneId": "x"})");
}
