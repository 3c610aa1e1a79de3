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

TEST (AutomationNetworkSyncTest, ReceivedLanesTakeTheDefaultsOfTheirType)
{
    Member ben ("ben");
    AutomationLane lane ("remote-lane");
    lane.targetType = AutomationTargetType::MasterPan;
    lane.displayName = "Pan Ride";
    lane.color = juce::Colours::red;
    lane.readEnabled = false;
    auto data = std::make_unique<juce::DynamicObject>();
    data->setProperty ("laneId", "ignored");
    data->setProperty ("laneData", lane.toJson());
    data->setProperty ("projectId", "project-1");
    data->setProperty ("userId", "anna");

    ben.sync.handleNetworkMessage ("automationLaneCreate", juce::JSON::toString (juce::var (data.release())));
    const auto* created = ben.manager.getLane ("remote-lane");
    ASSERT_NE (created, nullptr);
    EXPECT_EQ (created->ownerTrackId, "master");
    EXPECT_EQ (created->displayName, "Pan Ride");
    EXPECT_EQ (created->color, juce::Colour (0xFF00FFFF));
    EXPECT_TRUE (created->readEnabled);

    // An update copies only the settings.
    lane.displayName = "Renamed";
    auto update = std::make_unique<juce::DynamicObject>();
    update->setProperty ("laneId", "remote-lane");
    update->setProperty ("laneData", lane.toJson());
    ben.sync.handleNetworkMessage ("automationLaneUpdate", juce::JSON::toString (juce::var (update.release())));
    EXPECT_EQ (ben.manager.getLane ("remote-lane")->displayName, "Renamed");
    EXPECT_EQ (ben.manager.getLane ("remote-lane")->color, juce::Colours::red);
    EXPECT_EQ (ben.manager.getLane ("remote-lane")->targetType, AutomationTargetType::MasterPan);

    // A plug-in lane keeps its instance and parameter.
    AutomationLane plugin ("plugin-lane");
    plugin.targetType = AutomationTargetType::PluginParameter;
    plugin.ownerTrackId = "3";
    plugin.pluginInstanceId = "track_1_slot_0";
    plugin.parameterIndex = 6;
    ben.sync.handleNetworkMessage ("automationLaneCreate", R"({"laneData": )" + juce::JSON::toString (plugin.toJson()) + "}");
    EXPECT_EQ (ben.manager.getLane ("plugin-lane")->getFullParameterId(), "plugin:3:track_1_slot_0:param:6");
    EXPECT_EQ (ben.manager.getLane ("plugin-lane")->displayName, "Param 6");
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
