// Automation edits from a peer that speaks the wire directly, through the real backend: the member
// holds each lane as the server's state holds it, which a member who opens the project later takes.
#include "HostileRoom.h"
#include "model/ProjectBounds.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class HostileAutomationTest : public HostilePeerFixture
{
};

juce::String pointJson (const juce::String& id, juce::int64 ticks, double value)
{
    return "{\"id\":" + quoted (id) + ",\"timeTicks\":" + juce::String (ticks) + ",\"value\":" + juce::String (value) + ",\"shape\":0,\"tension\":0}";
}

/** The members of a lane create of a volume lane: settings are members of laneData ("," first). */
juce::String laneCreate (const juce::String& laneId, const juce::String& track, const juce::String& settings, const juce::StringArray& points)
{
    return "\"laneId\":" + quoted (laneId) + ",\"laneData\":{\"id\":" + quoted (laneId) + ",\"targetType\":0,\"ownerTrackId\":" + quoted (track) + settings + ",\"points\":["
           + points.joinIntoString (",") + "]}";
}

/** The lane's first points, "id@tick" in lane order; "missing" without the lane. */
juce::String orderOf (const Collaborator& c, const juce::String& laneId, int most = 8)
{
    const auto* lane = c->getAutomationManager()->getLane (laneId);

    if (lane == nullptr)
        return "missing";

    juce::StringArray order;

    for (size_t i = 0; i < lane->points.size() && (int) i < most; ++i)
        order.add (lane->points[i].id + "@" + juce::String (lane->points[i].timeTicks));

    return order.joinIntoString (" ");
}

/** The whole lane as a project saves it; "missing" without it. */
juce::String laneOf (const Collaborator& c, const juce::String& laneId)
{
    const auto* lane = c->getAutomationManager()->getLane (laneId);
    return lane != nullptr ? juce::JSON::toString (lane->toJson(), true) : "missing";
}

/** Opens the project as a member who was not there: it takes the server's state, with the lanes
    named (and the sentinel clip on that track, which came after every edit). */
bool openLate (Collaborator& late, const juce::String& projectId, const juce::StringArray& lanes, int sentinelTrack)
{
    late.open (projectId);
    return runMessageLoopUntil (
        [&] {
            for (const auto& id : lanes)
                if (late->getAutomationManager()->getLane (id) == nullptr)
                    return false;

            return settled (late) && late.findClip (sentinelTrack, 1.0f, "Sentinel") != nullptr;
        },
        collabWaitMs);
}
} // namespace

// Faults: a point added again under its id at a tick another point shares went after that point
// here, before it on the server and on a member who opened the project later, so the two played
// another value at that tick; added again to a lane at its 20 000-point bound it was refused here
// while the server replaced it and acknowledged it to its sender. Every add and move, a peer's and
// the member's own, places a point as the server's state does.
TEST_F (HostileAutomationTest, PointsAddedAgainOrMovedLandWhereTheServersStatePutsThem)
{
    HostileRoom room;
    Collaborator late ("alice");
    addMember (room.member.user, room.projectId, late.user, "editor");
    ASSERT_TRUE (room.ready());
    auto* automation = room.member->getAutomationManager();
    const juce::StringArray shared { pointJson ("a", 0, 0.1), pointJson ("b", 100, 0.2), pointJson ("c", 100, 0.8), pointJson ("d", 200, 0.5) };

    juce::StringArray full;

    for (int i = 0; i < ProjectBounds::maxAutomationPoints; ++i)
        full.add ("{\"id\":\"p" + juce::String (i) + "\",\"timeTicks\":" + juce::String (i * 10) + "}");

    int named = 0;
    const auto sendNamed = [&] (const char* event, const juce::String& members) { return room.sendNamed (event, "edit" + juce::String (named++), members); };
    const auto addAgain = [&] (const juce::String& lane, const juce::String& point) {
        return sendNamed ("automationPointAdd", "\"laneId\":" + quoted (lane) + ",\"pointData\":" + point);
    };
    const auto ownPoint = [] (const char* id, juce::int64 ticks, float value) {
        lumivard::automation::AutomationPoint point (ticks, value, lumivard::automation::CurveShape::Linear, 0.0f);
        point.id = id;
        return point;
    };

    struct Case
    {
        const char* name;
        juce::StringArray points;                            // the lane's at the start
        std::function<bool (const juce::String& lane)> edit; // false when it could not be sent
        const char* order;                                   // its first points afterwards
    };

    const Case cases[] = {
        { "a peer adds b again at the tick it shares with c", shared, [&] (const juce::String& l) { return addAgain (l, pointJson ("b", 100, 0.3)); }, "a@0 b@100 c@100 d@200" },
        { "a peer adds a again at that tick", shared, [&] (const juce::String& l) { return addAgain (l, pointJson ("a", 100, 0.3)); }, "a@100 b@100 c@100 d@200" },
        { "a peer adds b again at d's tick", shared, [&] (const juce::String& l) { return addAgain (l, pointJson ("b", 200, 0.3)); }, "a@0 c@100 b@200 d@200" },
        { "a peer adds a point of no id twice", shared,
          [&] (const juce::String& l) { return addAgain (l, R"({"timeTicks":150,"value":0.3})") && addAgain (l, R"({"timeTicks":50,"value":0.4})"); }, "a@0 @50 b@100 c@100 d@200" },
        { "a peer moves c to a's tick", shared,
          [&] (const juce::String& l) { return sendNamed ("automationPointMove", "\"laneId\":" + quoted (l) + R"(,"pointId":"c","newTime":0,"newValue":0.3)"); }, "a@0 c@0 b@100 d@200" },
        { "the member adds b again at its tick", shared,
          [&] (const juce::String& l) {
              automation->addPointToLane (l, ownPoint ("b", 100, 0.3f));
              return true;
          },
          "a@0 b@100 c@100 d@200" },
        { "the member moves d to the tick b and c share", shared,
          [&] (const juce::String& l) {
              automation->movePointInLane (l, "d", 100, 0.3f);
              return true;
          },
          "a@0 b@100 c@100 d@100" },
        { "the member adds a point at that tick", shared,
          [&] (const juce::String& l) {
              automation->addPointToLane (l, ownPoint ("e", 100, 0.3f));
              return true;
          },
          "a@0 b@100 c@100 e@100 d@200" },
        { "a peer adds a point again to a lane of 20 000 points", full, [&] (const juce::String& l) { return addAgain (l, pointJson ("p5", 55, 0.9)); },
          "p0@0 p1@10 p2@20 p3@30 p4@40 p5@55 p6@60 p7@70" },
    };

    juce::StringArray lanes;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto laneId = "lane" + juce::String (i);
        lanes.add (laneId);
        ASSERT_TRUE (sendNamed ("automationLaneCreate", laneCreate (laneId, juce::String (i), {}, cases[i].points))) << cases[i].name;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return automation->getLane (laneId) != nullptr; }, collabWaitMs)) << cases[i].name;
        ASSERT_TRUE (cases[i].edit (laneId)) << cases[i].name;
    }

    ASSERT_TRUE (room.sentinel (9));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (room.member) && room.hostile.received ("editAck") == named; }, collabWaitMs)) << room.hostile.received ("editAck");

    for (int i = 0; i < (int) std::size (cases); ++i)
        EXPECT_EQ (orderOf (room.member, lanes[i]), juce::String (cases[i].order)) << cases[i].name;

    EXPECT_EQ (automation->getLane (lanes[(int) std::size (cases) - 1])->points.size(), (size_t) ProjectBounds::maxAutomationPoints);

    // A member who opens the project now holds every lane as this one does, and plays the same.
    ASSERT_TRUE (openLate (late, room.projectId, lanes, 9));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        EXPECT_EQ (laneOf (late, lanes[i]), laneOf (room.member, lanes[i])) << cases[i].name;

        for (const juce::int64 tick : { 0, 50, 55, 100, 150, 200 })
            EXPECT_FLOAT_EQ (late->getAutomationManager()->evaluateLane (lanes[i], tick), automation->evaluateLane (lanes[i], tick)) << cases[i].name << " at " << tick;
    }
}

// Fault: a lane a peer created with its own settings (colour, read, write, bypass, curve) took the
// defaults of its kind here, while the server and a member who opened the project later kept the
// given ones: a bypassed lane still played here. The member keeps the given settings, each read
// as the server's state keeps it.
TEST_F (HostileAutomationTest, ALaneKeepsTheSettingsItWasCreatedWithOnEveryMember)
{
    HostileRoom room;
    Collaborator late ("alice");
    addMember (room.member.user, room.projectId, late.user, "editor");
    ASSERT_TRUE (room.ready());

    struct Case
    {
        const char* name;
        const char* settings; // members of laneData
        const char* held;     // read, write, bypassed, colour and curve as a member holds them
        bool played;          // the lane's value is played at its tick
    };

    const Case cases[] = {
        { "bypassed and red", R"(,"bypassed":true,"color":"ffff0000")", "r1 w0 b1 ffff0000 c0", false },
        { "not read, written, on an S-curve", R"(,"readEnabled":false,"writeEnabled":true,"defaultCurve":4,"color":"ff123456")", "r0 w1 b0 ff123456 c4", false },
        { "flags that are not true or false", R"(,"readEnabled":"no","bypassed":1,"writeEnabled":0)", "r1 w0 b0 ffffff00 c0", true },
        { "nothing but its kind", "", "r1 w0 b0 ffffff00 c0", true },
    };

    const auto heldOn = [] (const Collaborator& c, const juce::String& laneId) -> juce::String {
        const auto* lane = c->getAutomationManager()->getLane (laneId);

        if (lane == nullptr)
            return "missing";

        return "r" + juce::String ((int) lane->readEnabled) + " w" + juce::String ((int) lane->writeEnabled) + " b" + juce::String ((int) lane->bypassed) + " " + lane->color.toString()
               + " c" + juce::String ((int) lane->defaultCurve);
    };
    const auto plays = [] (const Collaborator& c, int track) { return c->getAutomationManager()->evaluateAllAt ((juce::int64) 0).count ("track:" + std::to_string (track) + ":volume") > 0; };

    juce::StringArray lanes;

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        lanes.add ("lane" + juce::String (i));
        ASSERT_TRUE (room.send ("automationLaneCreate", laneCreate (lanes[i], juce::String (i), cases[i].settings, { pointJson ("p", 0, 0.9) }))) << cases[i].name;
    }

    ASSERT_TRUE (room.sentinel (9));
    ASSERT_TRUE (openLate (late, room.projectId, lanes, 9));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        EXPECT_EQ (heldOn (room.member, lanes[i]), juce::String (cases[i].held)) << cases[i].name;
        EXPECT_EQ (plays (room.member, i), cases[i].played) << cases[i].name;
        EXPECT_EQ (laneOf (late, lanes[i]), laneOf (room.member, lanes[i])) << cases[i].name;
        EXPECT_EQ (plays (late, i), cases[i].played) << cases[i].name;
    }
}

// Faults: a lane create whose data named another id than its "laneId" was kept here under the
// data's id, where the server keeps it under "laneId"; lane ids with a dot or a space, or of 65
// characters, were taken here while the server keeps no lane under them. Such creates are refused
// (whether the server relays them or not); lanes under the ids the server keys are taken by every
// member alike.
TEST_F (HostileAutomationTest, LaneCreatesUnderIdsTheServerKeysNoLaneByAreRefused)
{
    HostileRoom room;
    Collaborator late ("alice");
    addMember (room.member.user, room.projectId, late.user, "editor");
    ASSERT_TRUE (room.ready());

    const auto longest = juce::String::repeatedString ("y", 64);
    const auto laneData = [] (const juce::String& innerId) {
        return "\"laneData\":{" + (innerId.isNotEmpty() ? "\"id\":" + quoted (innerId) + "," : juce::String()) + R"("targetType":0,"ownerTrackId":"1","points":[{"id":"p","timeTicks":0,"value":0.5}]})";
    };

    struct Case
    {
        const char* name;
        juce::String members;
        bool taken;
    };

    const Case cases[] = {
        { "data naming another id", "\"laneId\":\"one\"," + laneData ("two"), false },
        { "an id with a dot", "\"laneId\":\"a.b\"," + laneData ("a.b"), false },
        { "an id with a space", "\"laneId\":\"a b\"," + laneData ("a b"), false },
        { "an id of 65 characters", "\"laneId\":" + quoted (juce::String::repeatedString ("x", 65)) + "," + laneData (juce::String::repeatedString ("x", 65)), false },
        { "no lane id", laneData ("lone"), false },
        { "an id of 64 characters", "\"laneId\":" + quoted (longest) + "," + laneData (longest), true },
        { "data naming no id", "\"laneId\":\"Mix_Bus-2\"," + laneData ({}), true },
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
        ASSERT_TRUE (room.sendNamed ("automationLaneCreate", "lane" + juce::String (i), cases[i].members)) << cases[i].name;

    ASSERT_TRUE (room.sentinel (9));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.hostile.received ("editAck") == (int) std::size (cases); }, collabWaitMs)) << room.hostile.received ("editAck");

    const juce::StringArray taken { longest, "Mix_Bus-2" };
    auto ids = room.member->getAutomationManager()->getAllLaneIds();
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (","), "Mix_Bus-2," + longest);

    // A member who opens the project now holds the lanes taken as this one does.
    ASSERT_TRUE (openLate (late, room.projectId, taken, 9));

    for (const auto& id : taken)
        EXPECT_EQ (laneOf (late, id), laneOf (room.member, id)) << id;
}
