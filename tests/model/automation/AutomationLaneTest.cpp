/*
 * Checks how an automation lane turns its points into values, decides when to record, names its
 * target, and survives JSON and edits. Each test builds lanes in memory and asks them directly,
 * often from a table of cases whose last field is the expected result. Points enter through
 * addPoint or addPoints, which keep them in tick order, and evaluate then reads between
 * neighbours. The order of points sharing a tick matters throughout, because it decides which
 * value is played there. Texts that must stay stable are compared with a golden file, so ids are
 * fixed by hand there.
 */
#include "model/automation/AutomationLane.h"
#include "support/GoldenFile.h"

#include <gtest/gtest.h>

using namespace lumivard::automation;

namespace
{
// The curve between two points is taken from the point that starts it, so firstShape goes to the
// first point and the rest stay linear.
AutomationLane laneFromPoints (std::initializer_list<std::pair<juce::int64, float>> points, CurveShape firstShape = CurveShape::Linear)
{
    AutomationLane lane ("lane");
    bool first = true;

    for (const auto& [ticks, value] : points)
    {
        AutomationPoint point (ticks, value, first ? firstShape : CurveShape::Linear, 0.0f);
        lane.addPoint (point);
        first = false;
    }

    return lane;
}
} // namespace

// Each case is read at tick 480 of a segment 960 ticks long, so the position t is 0.5 and the
// expected value can be worked out by hand.
TEST (AutomationLaneTest, EvaluatesTheSixCurveShapes)
{
    struct Case
    {
        CurveShape shape;
        float tension;
        float from, to;
        float expected;
    };

    // With t = 0.5 between 0.2 and 0.8, the exponential case squares t (0.2 + 0.6 * 0.25 = 0.35),
    // the logarithmic one takes its root, and step holds the start value. Bezier tension 1 adds
    // 0.25 at the middle whatever the span: 0.5 becomes 0.75, and a flat segment at 1.0 rises to
    // 1.25.
    const Case cases[] = {
        { CurveShape::Linear, 0.0f, 0.2f, 0.8f, 0.5f },
        { CurveShape::Step, 0.0f, 0.2f, 0.8f, 0.2f },
        { CurveShape::Exponential, 0.0f, 0.2f, 0.8f, 0.35f },
        { CurveShape::Logarithmic, 0.0f, 0.2f, 0.8f, 0.2f + 0.6f * std::sqrt (0.5f) },
        { CurveShape::SCurve, 0.0f, 0.2f, 0.8f, 0.5f },
        { CurveShape::Bezier, 0.0f, 0.0f, 1.0f, 0.5f },
        { CurveShape::Bezier, 1.0f, 0.0f, 1.0f, 0.75f },
        { CurveShape::Bezier, 1.0f, 1.0f, 1.0f, 1.25f }, // not clamped: consumers clamp
        { (CurveShape) 42, 0.0f, 0.2f, 0.8f, 0.5f },     // unknown shapes are linear
    };

    for (const auto& c : cases)
    {
        AutomationLane lane ("lane");
        AutomationPoint start (0, c.from, c.shape, c.tension);
        lane.addPoint (start);
        lane.addPoint (AutomationPoint (960, c.to, CurveShape::Linear, 0.0f));

        EXPECT_NEAR (lane.evaluate (480), c.expected, 1e-6f) << "shape " << (int) c.shape << " tension " << c.tension;
        // Outside its points a lane holds the nearest end value and does not extrapolate, whatever
        // the shape of the segment.
        EXPECT_FLOAT_EQ (lane.evaluate (-100), c.from);
        EXPECT_FLOAT_EQ (lane.evaluate (5000), c.to);
    }

    // A lane without points gives the middle value 0.5, and a lane with one point gives that
    // point's value on both sides of it.
    EXPECT_FLOAT_EQ (AutomationLane ("empty").evaluate (100), 0.5f);
    EXPECT_FLOAT_EQ (laneFromPoints ({ { 500, 0.3f } }).evaluate (-7), 0.3f);
    EXPECT_FLOAT_EQ (laneFromPoints ({ { 500, 0.3f } }).evaluate (9999), 0.3f);

    // S-curve away from the middle differs from linear.
    AutomationLane sCurve ("s");
    sCurve.addPoint (AutomationPoint (0, 0.0f, CurveShape::SCurve, 0.0f));
    sCurve.addPoint (AutomationPoint (1000, 1.0f, CurveShape::Linear, 0.0f));
    // 3t² - 2t³ at t = 0.25 is 0.1875 - 0.03125 = 0.15625, where linear would give 0.25. At the
    // middle both give 0.5, so the table above cannot tell them apart.
    EXPECT_NEAR (sCurve.evaluate (250), 0.15625f, 1e-6f);
}

// Two points at one tick are kept in the order they were added. The segment before the tick ends
// at the first of them and the segment after it starts from the second.
TEST (AutomationLaneTest, PointsAtOneTickMakeTheValueJump)
{
    AutomationLane lane ("lane");
    lane.addPoint (AutomationPoint (0, 0.1f, CurveShape::Linear, 0.0f));
    lane.addPoint (AutomationPoint (100, 0.2f, CurveShape::Linear, 0.0f));
    lane.addPoint (AutomationPoint (100, 0.9f, CurveShape::Linear, 0.0f));
    lane.addPoint (AutomationPoint (200, 0.5f, CurveShape::Linear, 0.0f));

    EXPECT_FLOAT_EQ (lane.evaluate (100), lane.points[2].value);
    // Halfway from 0.9 at tick 100 to 0.5 at tick 200 is 0.7; starting from the earlier point's
    // 0.2 would give 0.35.
    EXPECT_NEAR (lane.evaluate (150), (lane.points[2].value + 0.5f) / 2, 1e-6f);
    EXPECT_NEAR (lane.evaluate (50), 0.15f, 1e-6f);
}

TEST (AutomationLaneTest, ClampsWhereTheLaneBuildsOrMovesAPointButNotWhenReading)
{
    const AutomationPoint built (0, 1.7f, CurveShape::Bezier, -3.0f);
    EXPECT_FLOAT_EQ (built.value, 1.0f);
    EXPECT_FLOAT_EQ (built.tension, -1.0f);
    EXPECT_EQ (built.id.length(), 32);
    // NaN has no place in the range and becomes 0, so it cannot spread through later
    // interpolation.
    EXPECT_FLOAT_EQ (AutomationPoint (0, std::nanf (""), CurveShape::Linear, 0.0f).value, 0.0f);

    AutomationLane lane ("lane");
    lane.addPoint (built);
    // A move clamps the new value (-0.2 becomes 0) and leaves the point's id and shape as they
    // were.
    lane.movePoint (built.id, 50, -0.2f);
    EXPECT_FLOAT_EQ (lane.points[0].value, 0.0f);
    EXPECT_EQ (lane.points[0].timeTicks, 50);
    EXPECT_EQ (lane.points[0].shape, CurveShape::Bezier);
    lane.movePoint ("nobody", 1, 1.0f);
    EXPECT_FALSE (lane.removePoint ("nobody"));
    EXPECT_FALSE (lane.removePointAtIndex (1));
    EXPECT_EQ (lane.getPoint (1), nullptr);

    // Reading keeps 1.7 and -3 as written, so code that takes points from JSON has to check or
    // clamp the ranges itself.
    const auto read = AutomationPoint::fromJson (juce::JSON::parse (R"({"id": "p", "timeTicks": 10, "value": 1.7, "shape": 5, "tension": -3})"));
    EXPECT_FLOAT_EQ (read.value, 1.7f);
    EXPECT_FLOAT_EQ (read.tension, -3.0f);

    // JSON that is no object gives a default point with an empty id, unlike the constructor, which
    // generates one.
    const auto fallback = AutomationPoint::fromJson (juce::var (3));
    EXPECT_TRUE (fallback.id.isEmpty());
    EXPECT_EQ (fallback.timeTicks, 0);

    lane.addPoint (AutomationPoint (100, 0.5f, CurveShape::Linear, 0.0f));
    lane.addPoint (AutomationPoint (200, 0.5f, CurveShape::Linear, 0.0f));
    lane.addPoint (AutomationPoint (201, 0.5f, CurveShape::Linear, 0.0f));
    // Both ends of the range count: of the points at 50, 100, 200 and 201, those at 100 and 200
    // are returned.
    EXPECT_EQ (lane.getPointsInRange (100, 200).size(), 2u);

    float block[4] = {};
    // 120 beats a minute is 2 beats a second, so with 960 ticks to a beat 1920 ticks pass each
    // second, as many as there are samples. The four samples therefore fall on ticks 50 to 53.
    lane.evaluateBlock (50, 4, 120.0, 1920.0, block); // one tick per sample
    EXPECT_FLOAT_EQ (block[0], lane.evaluate (50));
    EXPECT_FLOAT_EQ (block[3], lane.evaluate (53));
}

TEST (AutomationLaneTest, RecordingFollowsTheWriteMode)
{
    struct Case
    {
        AutomationWriteMode mode;
        bool writeEnabled, touched;
        juce::int64 lastTouch, at;
        bool records;
    };

    // Latch goes on recording for 1920 ticks after the last touch, end excluded: touched at 1000,
    // it records at 2919 and has stopped at 2920. The latch case at tick 100 was never touched, so
    // it does not record although 100 is less than 1920. WriteAlways still needs writeEnabled, and
    // an unknown mode records nothing.
    const Case cases[] = {
        { AutomationWriteMode::WriteOff, true, true, 0, 0, false },
        { AutomationWriteMode::WriteAlways, false, true, 0, 0, false },
        { AutomationWriteMode::WriteAlways, true, false, 0, 0, true },
        { AutomationWriteMode::WriteTouch, true, false, 0, 0, false },
        { AutomationWriteMode::WriteTouch, true, true, 0, 0, true },
        { AutomationWriteMode::WriteLatch, true, false, 1000, 2919, true },
        { AutomationWriteMode::WriteLatch, true, false, 1000, 2920, false },
        { AutomationWriteMode::WriteLatch, true, false, 0, 100, false },
        { (AutomationWriteMode) 9, true, true, 0, 0, false },
    };

    for (const auto& c : cases)
    {
        AutomationLane lane ("lane");
        lane.writeMode = c.mode;
        lane.writeEnabled = c.writeEnabled;

        // A latch case needs a touch that is already over, so a positive lastTouch touches the
        // lane too and the release below ends it. The tick of the touch must outlive that release.
        if (c.touched || c.lastTouch > 0)
            lane.touchParameter (c.lastTouch, 0.5f);

        if (! c.touched)
            lane.releaseParameter();

        EXPECT_EQ (lane.shouldRecord (c.at), c.records) << "mode " << (int) c.mode << " at " << c.at;
    }
}

TEST (AutomationLaneTest, ParameterIdsNameTheTargetPlaybackSplits)
{
    struct Case
    {
        AutomationTargetType type;
        const char* expected;
    };

    // The send's targetId contains a colon itself, so code splitting "track:3:send:send:0" must
    // treat everything after the third colon as the target. An unknown type gives an empty id.
    const Case cases[] = {
        { AutomationTargetType::TrackVolume, "track:3:volume" },
        { AutomationTargetType::TrackPan, "track:3:pan" },
        { AutomationTargetType::TrackMute, "track:3:mute" },
        { AutomationTargetType::TrackSolo, "track:3:solo" },
        { AutomationTargetType::TrackSend, "track:3:send:send:0" },
        { AutomationTargetType::PluginParameter, "plugin:3:track_4_slot_0:param:5" },
        { AutomationTargetType::MasterVolume, "master:volume" },
        { AutomationTargetType::MasterPan, "master:pan" },
        { AutomationTargetType::GlobalTempo, "global:tempo" },
        { (AutomationTargetType) 99, "" },
    };

    for (const auto& c : cases)
    {
        AutomationLane lane ("lane");
        // Every field is filled for every type, so a case also shows which fields its id leaves
        // out: the master and global ids carry no track.
        lane.ownerTrackId = "3";
        lane.targetType = c.type;
        lane.targetId = "send:0";
        lane.pluginInstanceId = "track_4_slot_0";
        lane.parameterIndex = 5;
        EXPECT_EQ (lane.getFullParameterId(), c.expected);
    }
}

TEST (AutomationLaneTest, EditingUserColourIsTheSameOnEveryMachine)
{
    AutomationLane lane ("lane");
    EXPECT_EQ (lane.getEditingUserColor(), juce::Colour (0x00000000));

    lane.setEditingUser ("ab", "Anna");
    // The colour is computed from the user id "ab" alone; the name "Anna" does not enter it. That
    // is why members need not send each other the colour.
    EXPECT_GT (lane.editingStartTime, 0);
    // h = ((0 * 31 + 'a') % 256 * 31 + 'b') % 256 = 3105 % 256 = 33
    EXPECT_EQ (lane.getEditingUserColor(), juce::Colour::fromHSV (33.0f / 255.0f, 0.8f, 0.9f, 1.0f));

    lane.clearEditingUser();
    EXPECT_EQ (lane.editingStartTime, 0);
    EXPECT_TRUE (lane.getEditingUserColor().isTransparent());
}

TEST (AutomationLaneTest, JsonMatchesTheGoldenTextAndReadsWithItsDefaults)
{
    AutomationLane lane ("0123456789abcdef0123456789abcdef");
    lane.targetType = AutomationTargetType::TrackPan;
    lane.ownerTrackId = "2";
    lane.displayName = "Lead Pan";
    lane.writeMode = AutomationWriteMode::WriteLatch;
    lane.writeEnabled = true;
    AutomationPoint point (1920, 0.25f, CurveShape::SCurve, 0.5f);
    // The constructor gives a point a fresh id, which would change the text on each run, so a
    // fixed one replaces it before the point is added.
    point.id = "fedcba9876543210fedcba9876543210";
    lane.addPoint (point);
    lane.setEditingUser ("someone", "Some One"); // not written

    const auto text = juce::JSON::toString (lane.toJson(), true, 15);
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (text, "model/automation_lane.json"));
    // Reading the text and writing it again must give the same text, which covers each written
    // field without comparing them one by one.
    EXPECT_EQ (juce::JSON::toString (AutomationLane::fromJson (juce::JSON::parse (text)).toJson(), true, 15), text);

    // The entry 4 is no object and is skipped, and the two points left are sorted by tick, so "a"
    // at 10 comes before "b" at 20.
    const auto sparse = AutomationLane::fromJson (juce::JSON::parse (R"({"color": "ffff0000", "points": [{"id": "b", "timeTicks": 20}, 4, {"id": "a", "timeTicks": 10}]})"));
    EXPECT_TRUE (sparse.id.isEmpty());
    EXPECT_EQ (sparse.writeMode, AutomationWriteMode::WriteOff);
    EXPECT_FALSE (sparse.readEnabled); // a missing flag is false
    EXPECT_EQ (sparse.parameterIndex, 0);
    EXPECT_EQ (sparse.color, juce::Colour (0xFFFF0000));
    ASSERT_EQ (sparse.points.size(), 2u);
    EXPECT_EQ (sparse.points[0].id, "a");

    EXPECT_EQ (AutomationLane::fromJson (juce::JSON::parse (R"({"color": ""})")).color, juce::Colour (0xFF00FFFF));
    // A value that is no object gives a new lane with a generated id, while an object lacking "id"
    // keeps it empty, as the sparse lane above shows.
    EXPECT_EQ (AutomationLane::fromJson (juce::var()).id.length(), 32);
}

// Fault: a point added again under its id was taken out and put after the points of its tick,
// where the server's merged state replaces it where it stands and sorts the lane stably: at a tick
// two points share, a member played another value than the server's state gave a member who opened
// the project later. Adds and moves place a point as the server does.
TEST (AutomationLaneTest, PointsArePlacedAsTheServersStatePlacesThem)
{
    const auto pointOf = [] (const juce::String& id, juce::int64 ticks, float value) {
        AutomationPoint point (ticks, value, CurveShape::Linear, 0.0f);
        point.id = id;
        return point;
    };

    struct Case
    {
        const char* name;
        std::function<void (AutomationLane&)> edit;
        const char* order; // "id@tick" in lane order
    };

    // Each expected order follows from replacing the point in its slot, or appending a new one,
    // and then sorting stably by tick. With b set to 200 the slots read a@0 b@200 c@100 d@200, and
    // sorting gives a, c, b, d: b stays ahead of d because its slot was earlier. Taking b out and
    // appending it would put it after d.
    const Case cases[] = {
        { "b added again at the tick it shares with c", [&] (AutomationLane& l) { l.addPoint (pointOf ("b", 100, 0.3f)); }, "a@0 b@100 c@100 d@200" },
        { "c added again at its tick", [&] (AutomationLane& l) { l.addPoint (pointOf ("c", 100, 0.9f)); }, "a@0 b@100 c@100 d@200" },
        { "a added again at the tick b and c share", [&] (AutomationLane& l) { l.addPoint (pointOf ("a", 100, 0.3f)); }, "a@100 b@100 c@100 d@200" },
        { "d added again at the tick b and c share", [&] (AutomationLane& l) { l.addPoint (pointOf ("d", 100, 0.3f)); }, "a@0 b@100 c@100 d@100" },
        { "b added again at d's tick", [&] (AutomationLane& l) { l.addPoint (pointOf ("b", 200, 0.3f)); }, "a@0 c@100 b@200 d@200" },
        { "a new point at the tick b and c share", [&] (AutomationLane& l) { l.addPoint (pointOf ("e", 100, 0.3f)); }, "a@0 b@100 c@100 e@100 d@200" },
        { "a moved to the tick b and c share", [] (AutomationLane& l) { l.movePoint ("a", 100, 0.3f); }, "a@100 b@100 c@100 d@200" },
        { "d moved to the tick b and c share", [] (AutomationLane& l) { l.movePoint ("d", 100, 0.3f); }, "a@0 b@100 c@100 d@100" },
        { "b moved where it is", [] (AutomationLane& l) { l.movePoint ("b", 100, 0.3f); }, "a@0 b@100 c@100 d@200" },
        { "c moved to a's tick", [] (AutomationLane& l) { l.movePoint ("c", 0, 0.3f); }, "a@0 c@0 b@100 d@200" },
        // The first point of no id is the one a point of no id replaces.
        { "points of no id added twice", [&] (AutomationLane& l) { l.addPoint (pointOf ({}, 150, 0.3f)); l.addPoint (pointOf ({}, 50, 0.4f)); }, "a@0 @50 b@100 c@100 d@200" },
        { "points taken whole", [&] (AutomationLane& l) { l.addPoints ({ pointOf ("f", 100, 0.3f), pointOf ("b", 300, 0.3f), pointOf ("g", 0, 0.3f) }); }, "a@0 g@0 c@100 f@100 d@200 b@300" },
    };

    // Each case edits a lane of its own, since the edits change the order that the next case would
    // start from.
    const auto startingLane = [&] {
        AutomationLane lane ("lane");
        lane.addPoints ({ pointOf ("a", 0, 0.1f), pointOf ("b", 100, 0.2f), pointOf ("c", 100, 0.8f), pointOf ("d", 200, 0.5f) });
        return lane;
    };

    for (const auto& c : cases)
    {
        auto lane = startingLane();
        c.edit (lane);

        juce::StringArray order;

        for (const auto& point : lane.points)
            order.add (point.id + "@" + juce::String (point.timeTicks));

        EXPECT_EQ (order.joinIntoString (" "), c.order) << c.name;
    }

    // The value played at a tick two points share is the later one's: c's, whatever b's add again.
    auto lane = startingLane();
    lane.addPoint (pointOf ("b", 100, 0.3f));
    EXPECT_FLOAT_EQ (lane.evaluate (100), 0.8f);
}
