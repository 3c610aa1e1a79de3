/*
 * Drives an AutomationManager through its public calls and checks what it stores, whom it tells
 * and what playback reads from it. Changes go in by creating lanes, editing points or loading
 * JSON; results are read back through stored lanes, evaluation at a tick, the published snapshot
 * and JSON text. A recording listener turns each notification into a line of text, so order and
 * silence are checked by comparing a whole log. Each test builds its own manager, but steps within
 * a test build on the lanes left by earlier ones, so moving or adding a step can change later
 * counts. Loading a document replaces the lanes held before.
 */
#include "model/ProjectBounds.h"
#include "model/automation/AutomationManager.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace lumivard::automation;

namespace
{
/** Records every notification as one line, and what the manager shows at that moment. */
struct RecordingListener : AutomationManagerListener
{
    RecordingListener (AutomationManager& m, juce::String n, juce::StringArray& sharedLog) : manager (m), name (std::move (n)), log (sharedLog) {}

    // Looks the lane up by id while the notification is running, so the log shows whether the
    // manager tells before or after storing it.
    void automationLaneCreated (const AutomationLane& lane) override
    {
        log.add (name + " created " + lane.displayName + (manager.getLane (lane.id) == nullptr ? " (not stored yet)" : " (stored)"));
    }

    // Only the id is passed, so a listener that needs the lane's details depends on the lookup
    // still working at this moment.
    void automationLaneDeleted (const juce::String& laneId) override
    {
        log.add (name + " deleted" + (manager.getLane (laneId) != nullptr ? " (still stored)" : " (gone)"));
    }

    // The write flag is logged as 0 or 1; other settings do not appear, so the log cannot tell
    // apart updates that differ only in those.
    void automationLaneUpdated (const AutomationLane& lane) override { log.add (name + " updated " + juce::String ((int) lane.writeEnabled)); }
    void automationPointAdded (const juce::String&, const AutomationPoint& point) override { log.add (name + " added " + juce::String (point.timeTicks)); }
    void automationPointRemoved (const juce::String&, const juce::String& pointId) override { log.add (name + " removed " + pointId); }

    // The value is logged as it was told, to two decimals, which makes a value above 1 visible
    // even if the stored one is clamped.
    void automationPointMoved (const juce::String&, const juce::String& pointId, juce::int64 ticks, float value) override
    {
        log.add (name + " moved " + pointId + " " + juce::String (ticks) + " " + juce::String (value, 2));
    }

    // Held by reference, like the log: both must outlive the listener.
    AutomationManager& manager;
    juce::String name;
    // Several listeners can write to the same array, so the order of the lines is the order in
    // which they were told.
    juce::StringArray& log;
};
} // namespace

// All lanes go into one manager and stay there, because the counts at the end add up the table
// rows, the plug-in lane and the lane with a given id.
TEST (AutomationManagerTest, NewLanesTakeTheDefaultsOfTheirTarget)
{
    AutomationManager manager;

    // The type and givenName are the input; the other fields are what the created lane must show.
    struct Case
    {
        AutomationTargetType type;
        const char* givenName;
        const char* owner;
        const char* targetId;
        const char* name;
        // Alpha, red, green and blue from the highest byte down, as juce::Colour takes them:
        // 0xFFFFFF00 is opaque yellow.
        juce::uint32 colour;
        const char* parameterId;
    };

    // Every row is created for track "2", yet the master rows expect the owner "master": those
    // kinds override the track passed in. The tempo row keeps owner "2", although its parameter id
    // names no track. Two pan rows differ only in name and so share one parameter id, which the
    // manager allows.
    const Case cases[] = {
        { AutomationTargetType::TrackVolume, "", "2", "", "Volume", 0xFFFFFF00, "track:2:volume" },
        { AutomationTargetType::TrackPan, "", "2", "", "Pan", 0xFF00FFFF, "track:2:pan" },
        { AutomationTargetType::TrackPan, "Lead Pan", "2", "", "Lead Pan", 0xFF00FFFF, "track:2:pan" },
        { AutomationTargetType::TrackMute, "", "2", "", "Mute", 0xFFFF0000, "track:2:mute" },
        { AutomationTargetType::TrackSolo, "", "2", "", "Solo", 0xFFFF0000, "track:2:solo" },
        { AutomationTargetType::TrackSend, "", "2", "send:0", "Send 0", 0xFF008000, "track:2:send:send:0" },
        { AutomationTargetType::MasterVolume, "", "master", "volume", "Master Volume", 0xFFFFFF00, "master:volume" },
        { AutomationTargetType::MasterPan, "", "master", "pan", "Master Pan", 0xFF00FFFF, "master:pan" },
        { AutomationTargetType::GlobalTempo, "", "2", "", "Automation", 0xFF008000, "global:tempo" },
    };

    for (const auto& c : cases)
    {
        const auto* lane = manager.getLane (manager.createLaneForTrack ("2", c.type, c.givenName));
        // Stops the test here, since the checks below dereference the pointer.
        ASSERT_NE (lane, nullptr);
        EXPECT_EQ (lane->ownerTrackId, c.owner) << c.name;
        EXPECT_EQ (lane->targetId, c.targetId) << c.name;
        EXPECT_EQ (lane->displayName, c.name);
        EXPECT_EQ (lane->color, juce::Colour (c.colour)) << c.name;
        EXPECT_EQ (lane->getFullParameterId(), c.parameterId);
        EXPECT_TRUE (lane->readEnabled);
        EXPECT_EQ (lane->parameterIndex, -1);
        // No id was passed, so this is the manager's own generated id.
        EXPECT_EQ (lane->id.length(), 32);
    }

    // The empty name gives way to one made from the parameter index, 7 here, and the same index
    // goes into the target id. The full parameter id then joins owner track, plug-in instance and
    // target.
    const auto pluginLaneId = manager.createLaneForPluginParam ("0", "track_1_slot_2", 7, "");
    const auto* pluginLane = manager.getLane (pluginLaneId);
    EXPECT_EQ (pluginLane->displayName, "Param 7");
    EXPECT_EQ (pluginLane->targetId, "param:7");
    EXPECT_EQ (pluginLane->color, juce::Colour (0xFFFFA500));
    EXPECT_EQ (pluginLane->getFullParameterId(), "plugin:0:track_1_slot_2:param:7");
    // Compares addresses: the lookup must return the stored lane itself, not merely an equal one.
    EXPECT_EQ (manager.getLaneByParameterId ("plugin:0:track_1_slot_2:param:7"), pluginLane);
    EXPECT_EQ (manager.getLanesForPlugin ("track_1_slot_2").size(), 1u);

    // A given id is used, and a second lane under it replaces the first.
    EXPECT_EQ (manager.createLaneForTrack ("5", AutomationTargetType::TrackVolume, "", "remote-lane"), "remote-lane");
    // The replacement moves the lane from track 5 to track 6, so a lookup by track must no longer
    // find it under 5.
    manager.createLaneForTrack ("6", AutomationTargetType::TrackPan, "", "remote-lane");
    EXPECT_EQ (manager.getLane ("remote-lane")->ownerTrackId, "6");
    EXPECT_EQ (manager.getLanesForTrack ("5").size(), 0u);
    // Seven of the nine rows are owned by track 2; the two master rows are not.
    EXPECT_EQ (manager.getLanesForTrack ("2").size(), 7u);
    // Nine rows, one plug-in lane and one "remote-lane", which counts once because the second
    // create replaced the first.
    EXPECT_EQ (manager.getAllLaneIds().size(), 11);
}

TEST (AutomationManagerTest, ListenersAreToldInOrderAtTheDocumentedMoments)
{
    AutomationManager manager;
    juce::StringArray log;
    RecordingListener first (manager, "first", log), second (manager, "second", log);
    manager.addListener (&first);
    manager.addListener (&second);
    // If this registered twice, each "first" line below would appear double. It does not move the
    // listener behind "second" either.
    manager.addListener (&first); // once only
    manager.addListener (nullptr);

    const auto laneId = manager.createLaneForTrack ("1", AutomationTargetType::TrackVolume, "");
    AutomationPoint point (480, 0.5f, CurveShape::Linear, 0.0f);
    // A fixed id lets the expected lines name the point.
    point.id = "p1";
    manager.addPointToLane (laneId, point);
    manager.movePointInLane (laneId, "p1", 960, 1.4f);
    manager.movePointInLane (laneId, "absent", 10, 0.3f); // told even when no point has the id
    manager.removePointFromLane (laneId, "absent");       // told nobody
    manager.removePointFromLane (laneId, "p1");
    manager.setLaneWriteEnabled (laneId, true);
    // An unknown lane yields no notification, and the failed delete after it yields none either,
    // so neither appears in the expected log.
    manager.addPointToLane ("no lane", point);
    EXPECT_FALSE (manager.deleteLane ("no lane"));
    EXPECT_TRUE (manager.deleteLane (laneId));

    // Seven notifications, each told to both listeners in the order they were added. A created
    // lane cannot be looked up yet, so a listener has to use the lane it is handed; a deleted one
    // can still be looked up for its details.
    const juce::StringArray expected {
        "first created Volume (not stored yet)",
        "second created Volume (not stored yet)",
        "first added 480",
        "second added 480",
        "first moved p1 960 1.40",
        "second moved p1 960 1.40",
        "first moved absent 10 0.30",
        "second moved absent 10 0.30",
        "first removed p1",
        "second removed p1",
        "first updated 1",
        "second updated 1",
        "first deleted (still stored)",
        "second deleted (still stored)"
    };
    EXPECT_EQ (log, expected);

    // The moved point stored the clamped value, though 1.4 was told.
    log.clear();
    const auto lane2 = manager.createLaneForTrack ("1", AutomationTargetType::TrackPan, "");
    manager.addPointToLane (lane2, point);
    manager.movePointInLane (lane2, "p1", 0, 1.4f);
    EXPECT_FLOAT_EQ (manager.getLane (lane2)->points[0].value, 1.0f);

    // A listener that removes another during a pass stops that one from being told.
    struct Remover : AutomationManagerListener
    {
        AutomationManager* manager = nullptr;
        AutomationManagerListener* victim = nullptr;
        void automationPointAdded (const juce::String&, const AutomationPoint&) override { manager->removeListener (victim); }
    } remover;

    remover.manager = &manager;
    remover.victim = &second;
    // Both are taken off so that the remover can be registered ahead of its victim. With "second"
    // still in front, it would be told before the remover ran and the log would not stay empty.
    manager.removeListener (&first);
    manager.removeListener (&second);
    manager.addListener (&remover);
    manager.addListener (&second);
    log.clear();
    manager.addPointToLane (lane2, 10, 0.1f, CurveShape::Step);
    EXPECT_TRUE (log.isEmpty());

    manager.removeListener (&remover);
    manager.addListener (&first);
    // Clearing tells of each lane before dropping it. Only lane2 is left by now, hence a single
    // line.
    manager.clear();
    EXPECT_EQ (log, juce::StringArray ("first deleted (still stored)"));
    EXPECT_TRUE (manager.getAllLaneIds().isEmpty());
}

TEST (AutomationManagerTest, EvaluatesReadableLanesForPlaybackWithTheLaterLaneWinning)
{
    AutomationManager manager;
    const auto volume = manager.createLaneForTrack ("3", AutomationTargetType::TrackVolume, "");
    const auto pan = manager.createLaneForTrack ("3", AutomationTargetType::TrackPan, "");
    const auto duplicate = manager.createLaneForTrack ("3", AutomationTargetType::TrackVolume, "Again");
    // The owner track (2) and the track number inside the instance id (7) differ on purpose of the
    // check below: the parsed target must take its track from the owner.
    const auto plugin = manager.createLaneForPluginParam ("2", "track_7_slot_1", 4, "");
    const auto master = manager.createLaneForTrack ("", AutomationTargetType::MasterVolume, "");

    manager.addPointToLane (volume, 0, 0.2f, CurveShape::Linear);
    manager.addPointToLane (duplicate, 0, 0.9f, CurveShape::Linear);
    manager.addPointToLane (pan, 0, 0.0f, CurveShape::Linear);
    manager.addPointToLane (pan, 1000, 1.0f, CurveShape::Linear);
    manager.addPointToLane (plugin, 0, 0.3f, CurveShape::Step);
    manager.addPointToLane (master, 0, 0.4f, CurveShape::Step);

    const auto values = manager.evaluateAllAt (250);
    // Five lanes give four values, because the two volume lanes of track 3 share one parameter id.
    EXPECT_EQ (values.size(), 4u);
    // The lane created later supplies the value: 0.9, not the 0.2 of the first.
    EXPECT_FLOAT_EQ (values.at ("track:3:volume"), 0.9f);
    // A quarter of the way along a straight line from 0 at tick 0 to 1 at tick 1000.
    EXPECT_FLOAT_EQ (values.at ("track:3:pan"), 0.25f);

    // The audio thread's path gives the same values, each with its parsed target.
    AutomationValues realtime (16);
    // True means that everything fitted into the 16 places.
    ASSERT_TRUE (manager.evaluateAllAt (250, realtime));
    ASSERT_EQ (realtime.size(), 4u);
    // Keyed by kind so the checks do not depend on the order of the values. This works only while
    // the four values have four different kinds; two of the same kind would overwrite each other.
    std::map<AutomationTarget::Kind, AutomationValues::Value> byKind;

    for (const auto& v : realtime)
        byKind[v.target.kind] = v;

    EXPECT_FLOAT_EQ (byKind[AutomationTarget::Kind::trackVolume].value, 0.9f);
    EXPECT_EQ (byKind[AutomationTarget::Kind::trackVolume].target.trackIndex, 3);
    EXPECT_FLOAT_EQ (byKind[AutomationTarget::Kind::trackPan].value, 0.25f);
    EXPECT_EQ (byKind[AutomationTarget::Kind::pluginParameter].target.trackIndex, 2);
    // The slot comes from the end of the instance id, "track_7_slot_1".
    EXPECT_EQ (byKind[AutomationTarget::Kind::pluginParameter].target.slotIndex, 1);
    EXPECT_EQ (byKind[AutomationTarget::Kind::pluginParameter].target.parameterIndex, 4);
    EXPECT_EQ (byKind[AutomationTarget::Kind::other].target.trackIndex, -1); // master

    // Not read: a lane with reading off or bypassed drops out of both paths.
    AutomationLane off ("x");
    off.readEnabled = false;
    off.displayName = "Off";
    // Settings are copied but not the id: the lane is still found under its own id further down,
    // now named "Off".
    manager.copyLaneSettings (pan, off);
    EXPECT_EQ (manager.evaluateAllAt (250).count ("track:3:pan"), 0u);
    // The same buffer is used again; a size of 3 shows that the previous four values were dropped
    // first.
    manager.evaluateAllAt (250, realtime);
    EXPECT_EQ (realtime.size(), 3u);
    // The points alone would give 0.25 here. A lane that is not read gives the neutral 0.5, as
    // does an id that no lane has.
    EXPECT_FLOAT_EQ (manager.evaluateLane (pan, 250), 0.5f);
    EXPECT_FLOAT_EQ (manager.evaluateLane ("absent", 250), 0.5f);
    EXPECT_EQ (manager.getLane (pan)->displayName, "Off");

    // Too little room overflows instead of allocating.
    AutomationValues tiny (2);
    // Three values are due and two fit. The ones that fit are kept, so a caller must look at the
    // result or the overflow flag to learn that the set is incomplete.
    EXPECT_FALSE (manager.evaluateAllAt (250, tiny));
    EXPECT_EQ (tiny.size(), 2u);
    EXPECT_TRUE (tiny.hasOverflowed());
}

TEST (AutomationManagerTest, EachEvaluationLogLineIsWrittenOncePerProcess)
{
    // Capturing has to start before the first evaluation, since the line is not written a second
    // time.
    lumivard::test::LogCapture log;
    AutomationManager manager;
    // Track 41 appears in no other test of this file. Another test evaluating the same parameter
    // in this process could otherwise have used up its one line.
    const auto lane = manager.createLaneForTrack ("41", AutomationTargetType::TrackSolo, "");
    manager.addPointToLane (lane, 0, 0.5f, CurveShape::Linear);

    // From the audio thread's path the line waits for the message thread.
    AutomationValues values;
    // Three evaluations at the same tick, which must still lead to a single line.
    std::thread audio ([&] {
        for (int i = 0; i < 3; ++i)
            manager.evaluateAllAt (1234, values); });
    // The thread uses the manager and the buffer by reference, so it must end before this thread
    // touches them again.
    audio.join();

    // The line arrives only once the message loop runs, so the test has to run it rather than read
    // the log at once.
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return log.countStartingWith ("AUTOMATION: First evaluation of lane track:41:solo") > 0; }));
    manager.evaluateAllAt (99);
    // Compares the whole log: tick 1234 shows that the first evaluation wrote the line, and the
    // later one at 99 added nothing.
    EXPECT_EQ (log.lines().joinIntoString ("\n"), "AUTOMATION: First evaluation of lane track:41:solo with 1 points at 1234 ticks, value = 0.500");

    manager.fromJson (juce::JSON::parse (R"({"projectId": "p", "globalReadEnabled": false, "lanes": []})"));
    EXPECT_FALSE (manager.isGlobalReadEnabled());
    EXPECT_TRUE (manager.evaluateAllAt (10).empty());
    // An empty result is still a success; false is kept for values that did not fit.
    EXPECT_TRUE (manager.evaluateAllAt (10, values));
    EXPECT_EQ (values.size(), 0u);
    // Gives a second, unwanted line time to arrive before counting; without this the count could
    // be 1 merely because it was taken too early.
    lumivard::test::pumpMessages (300);
    EXPECT_EQ (log.count ("AUTOMATION: Global read is disabled - no automation will be evaluated"), 1);
}

TEST (AutomationManagerTest, RecordsOnlyWhenWritingIsOnEverywhere)
{
    AutomationManager manager;
    juce::StringArray log;
    RecordingListener listener (manager, "l", log);
    manager.addListener (&listener);

    // The lane itself allows writing while the global switch is off, so the first recording
    // attempt tests the global switch alone.
    auto json = juce::JSON::parse (R"({"projectId": "proj", "globalReadEnabled": true, "globalWriteEnabled": false,
        "lanes": [{"id": "w", "targetType": 0, "ownerTrackId": "1", "writeEnabled": true, "readEnabled": true, "writeMode": 1, "defaultCurve": 2}]})");
    manager.fromJson (json);
    EXPECT_TRUE (log.isEmpty()); // reading tells nobody
    EXPECT_EQ (manager.getProjectId(), "proj");

    manager.recordParameterChange ("w", 100, 0.5f);
    EXPECT_TRUE (manager.getLane ("w")->points.empty());

    // The var refers to a shared object, so this changes the document held in json, and loading it
    // again picks up the new switch.
    json.getDynamicObject()->setProperty ("globalWriteEnabled", true);
    manager.fromJson (json);
    // Recording clamps 1.5 to 1.0, takes the curve from the lane's defaultCurve (2, exponential)
    // and marks the lane as touched.
    manager.recordParameterChange ("w", 100, 1.5f);
    ASSERT_EQ (manager.getLane ("w")->points.size(), 1u);
    EXPECT_FLOAT_EQ (manager.getLane ("w")->points[0].value, 1.0f);
    EXPECT_EQ (manager.getLane ("w")->points[0].shape, CurveShape::Exponential);
    EXPECT_TRUE (manager.getLane ("w")->isTouched);
    // Recording is told as an ordinary added point; marking the lane as touched sends no update of
    // its own.
    EXPECT_EQ (log, juce::StringArray ("l added 100"));

    // Comparing text after a second load and save covers every field that is written out,
    // including the recorded point, without listing them.
    const auto text = juce::JSON::toString (manager.toJson(), true, 15);
    AutomationManager copy;
    copy.fromJson (juce::JSON::parse (text));
    EXPECT_EQ (juce::JSON::toString (copy.toJson(), true, 15), text);
    // The listener is declared after the manager and destroyed before it, so it is taken off while
    // both still exist.
    manager.removeListener (&listener);
}

TEST (AutomationManagerTest, ThePublishedSnapshotFollowsEveryChange)
{
    AutomationManager manager;
    const auto lane = manager.createLaneForTrack ("0", AutomationTargetType::TrackVolume, "");
    EXPECT_EQ (manager.getSnapshot()->getLanes().size(), 1u);
    // A lane without points evaluates to the neutral 0.5.
    EXPECT_FLOAT_EQ (manager.getSnapshot()->getLanes()[0]->evaluate (0), 0.5f);

    AutomationPoint point (0, 0.25f, CurveShape::Linear, 0.0f);
    manager.addPointToLane (lane, point);
    EXPECT_FLOAT_EQ (manager.getSnapshot()->getLanes()[0]->evaluate (0), 0.25f);

    // Silent towards listeners, but the snapshot must still be renewed. Tick 50 lies halfway
    // between 0.25 and 1.0, which gives 0.625.
    manager.addPointsWithoutNotification (lane, { AutomationPoint (100, 1.0f, CurveShape::Linear, 0.0f) });
    EXPECT_FLOAT_EQ (manager.getSnapshot()->getLanes()[0]->evaluate (50), 0.625f);

    // An unchanged lane is shared between snapshots rather than copied again.
    const auto other = manager.createLaneForTrack ("1", AutomationTargetType::TrackPan, "");
    // The address serves as the lane's identity: editing the other lane must leave the same object
    // in the next snapshot.
    const auto* firstLane = manager.getSnapshot()->getLanes()[0].get();
    manager.addPointToLane (other, 0, 0.1f, CurveShape::Linear);
    EXPECT_EQ (manager.getSnapshot()->getLanes()[0].get(), firstLane);

    // The move carries the point past the one at 100, so the lane has to be put in order again.
    // Tick 150 is then halfway from 1.0 at 100 to 0.0 at 200.
    manager.movePointInLane (lane, point.id, 200, 0.0f);
    EXPECT_FLOAT_EQ (manager.getSnapshot()->getLanes()[0]->evaluate (150), 0.5f);

    manager.deleteLane (lane);
    ASSERT_EQ (manager.getSnapshot()->getLanes().size(), 1u);
    EXPECT_EQ (manager.getSnapshot()->getLanes()[0]->parameterId, "track:1:pan");
}

// Faults: a collaborator's lane of 40 000 points was sorted once per point (69 s), and any number
// of lanes and points was kept. A project holds at most 512 lanes of at most 20 000 points: a lane
// past the bound is not created, a point past it not added (nobody is told of either), points are
// added to a lane whole and sorted once, and a document's lanes past the bound, or with points
// out of a lane's range, are left out.
TEST (AutomationManagerTest, LanesAndPointsStopAtTheProjectsBounds)
{
    AutomationManager manager;
    juce::StringArray log;
    RecordingListener listener (manager, "L", log);
    manager.addListener (&listener);

    // From i = 500 on the track numbers wrap round to 0, so some tracks get a second volume lane.
    // The bound counts lanes, not distinct parameters.
    for (int i = 0; i < ProjectBounds::maxAutomationLanes; ++i)
        ASSERT_TRUE (manager.createLaneForTrack (juce::String (i % 500), AutomationTargetType::TrackVolume, {}).isNotEmpty()) << i;

    // Drops the lines of the lanes just created, so that the later check for an empty log covers
    // only the refused calls and the silent adds.
    log.clear();
    EXPECT_TRUE (manager.isFull());
    // A refused create returns an empty id, which is how a caller learns of it.
    EXPECT_TRUE (manager.createLaneForTrack ("1", AutomationTargetType::TrackPan, {}).isEmpty());
    EXPECT_TRUE (manager.createLaneForPluginParam ("1", "plugin", 3, {}).isEmpty());
    EXPECT_EQ (manager.getAllLaneIds().size(), ProjectBounds::maxAutomationLanes);

    // Points taken whole, in reverse order: sorted once; past the bound nothing more is added.
    const auto laneId = manager.getAllLaneIds()[0];
    std::vector<AutomationPoint> points;

    // Times run down to 10 in steps of 10, the exact reverse of the order in which a lane keeps
    // its points.
    for (int i = ProjectBounds::maxAutomationPoints; i > 0; --i)
        points.emplace_back ((juce::int64) i * 10, 0.5f, CurveShape::Linear, 0.0f);

    manager.addPointsWithoutNotification (laneId, points);
    const auto& lane = *manager.getLane (laneId);
    ASSERT_EQ (lane.points.size(), (size_t) ProjectBounds::maxAutomationPoints);
    EXPECT_TRUE (std::is_sorted (lane.points.begin(), lane.points.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; }));

    // Neither this point nor the next carries an id from the lane, so both count as new and are
    // refused. A point with a known id would replace its namesake even in a full lane.
    manager.addPointToLane (laneId, 5, 0.5f, CurveShape::Linear);
    manager.addPointsWithoutNotification (laneId, { AutomationPoint (7, 0.5f, CurveShape::Linear, 0.0f) });
    EXPECT_EQ (manager.getLane (laneId)->points.size(), (size_t) ProjectBounds::maxAutomationPoints);
    EXPECT_TRUE (log.isEmpty()) << log.joinIntoString ("\n");
    manager.removeListener (&listener);

    // A document: more lanes than the bound, one of them with a value out of range.
    juce::Array<juce::var> lanes;

    // Ten entries above the bound, so lanes are still dropped after the invalid first one has been
    // left out.
    for (int i = 0; i < ProjectBounds::maxAutomationLanes + 10; ++i)
    {
        AutomationLane documentLane ("lane" + juce::String (i));
        documentLane.addPoint (AutomationPoint (960, 0.25f, CurveShape::Linear, 0.0f));
        auto json = documentLane.toJson();

        // Written into the JSON after the lane was converted, so the out-of-range value reaches
        // fromJson unchanged. The nested object is shared, so json itself is altered.
        if (i == 0)
            json["points"][0].getDynamicObject()->setProperty ("value", 1.0e30);

        lanes.add (json);
    }

    // Reference counted: the var made from it below takes over ownership, so there is no delete.
    auto* document = new juce::DynamicObject();
    document->setProperty ("lanes", lanes);
    manager.fromJson (juce::var (document));
    // The full number is reached although lane0 is refused, so a refused lane uses up no place.
    // The manager was also full before loading, so the document's lanes replaced the earlier ones.
    EXPECT_EQ (manager.getAllLaneIds().size(), ProjectBounds::maxAutomationLanes);
    EXPECT_EQ (manager.getLane ("lane0"), nullptr);
    EXPECT_NE (manager.getLane ("lane1"), nullptr);
}

// Fault: an add applied a second time (an own edit applied again on top of a state that held it
// already) was kept twice: a lane held each point twice. A point added under an id the lane holds
// already takes the add's values; one given twice in a list is kept once.
TEST (AutomationManagerTest, APointAddedAgainUnderItsIdKeepsOnePoint)
{
    AutomationManager manager;
    const auto laneId = manager.createLaneForTrack ("2", AutomationTargetType::TrackPan, "Pan");
    AutomationPoint point (960, 0.25f, CurveShape::Linear, 0.0f);
    point.id = "point-1";
    // Added before the listener is registered, so the log holds only what the repeated adds tell.
    manager.addPointToLane (laneId, point);

    juce::StringArray log;
    RecordingListener listener (manager, "L", log);
    manager.addListener (&listener);

    auto moved = point;
    moved.timeTicks = 480;
    moved.value = 0.75f;
    const AutomationPoint other (1920, 0.5f, CurveShape::Linear, 0.0f);

    // ticks is where "point-1" must stand after the add, and points is how many the lane must then
    // hold.
    struct Case
    {
        const char* name;
        std::function<void()> addAgain;
        juce::int64 ticks;
        size_t points;
    };

    // The rows run in order on the same lane. The first moves "point-1" from 960 to 480; the
    // second brings back its original 960 and adds the other point, which is listed twice but kept
    // once, making two.
    const Case cases[] = {
        { "the point added again", [&] { manager.addPointToLane (laneId, moved); }, 480, 1 },
        { "the points taken whole again", [&] { manager.addPointsWithoutNotification (laneId, { other, point, other }); }, 960, 2 },
    };

    for (const auto& c : cases)
    {
        c.addAgain();
        const auto& lane = *manager.getLane (laneId);
        EXPECT_EQ (std::count_if (lane.points.begin(), lane.points.end(), [&] (const auto& p) { return p.id == point.id; }), 1) << c.name;
        EXPECT_EQ (lane.getPointById (point.id)->timeTicks, c.ticks) << c.name;
        EXPECT_EQ (lane.points.size(), c.points) << c.name;
        EXPECT_TRUE (std::is_sorted (lane.points.begin(), lane.points.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; })) << c.name;
    }

    // Only the first row tells listeners; the points taken whole replace and add silently.
    EXPECT_EQ (log.joinIntoString ("|"), "L added 480");
    manager.removeListener (&listener);
}

// Fault: a point added again under its id to a lane at its bound was refused, where the server
// replaces it: the member kept the old point while the server and the sender held the new one. A
// point the full lane holds is replaced (and listeners told); a new one is still not added.
TEST (AutomationManagerTest, APointAddedAgainToAFullLaneReplacesIt)
{
    AutomationManager manager;
    const auto laneId = manager.createLaneForTrack ("2", AutomationTargetType::TrackVolume, {});
    std::vector<AutomationPoint> points;

    for (int i = 0; i < ProjectBounds::maxAutomationPoints; ++i)
    {
        points.emplace_back ((juce::int64) i * 10, 0.5f, CurveShape::Linear, 0.0f);
        // Known ids make it possible to aim at one point: "p5" stands at tick 50, between 40 and
        // 60.
        points.back().id = "p" + juce::String (i);
    }

    manager.addPointsWithoutNotification (laneId, points);
    ASSERT_EQ (manager.getLane (laneId)->points.size(), (size_t) ProjectBounds::maxAutomationPoints);

    juce::StringArray log;
    RecordingListener listener (manager, "L", log);
    manager.addListener (&listener);

    // Tick 55 keeps the point between its neighbours, so after sorting it is still at index 5.
    AutomationPoint again (55, 0.9f, CurveShape::Step, 0.0f);
    again.id = "p5";
    manager.addPointToLane (laneId, again);
    // Has no id from the lane, so it is new and must be refused, leaving no line in the log.
    manager.addPointToLane (laneId, 57, 0.1f, CurveShape::Linear);

    const auto& lane = *manager.getLane (laneId);
    ASSERT_EQ (lane.points.size(), (size_t) ProjectBounds::maxAutomationPoints);
    EXPECT_EQ (lane.points[5].id, "p5");
    EXPECT_EQ (lane.points[5].timeTicks, 55);
    EXPECT_FLOAT_EQ (lane.points[5].value, 0.9f);
    EXPECT_FLOAT_EQ (manager.evaluateLane (laneId, 55), 0.9f);
    EXPECT_EQ (log.joinIntoString ("|"), "L added 55");
    manager.removeListener (&listener);
}
