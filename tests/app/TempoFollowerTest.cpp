/*
 * Runs a table of playback positions through the tempo follower's decision and checks whether the
 * shown tempo has to change, to what value, and under which heading.
 */
#include "app/TempoFollower.h"

#include <gtest/gtest.h>

TEST (TempoFollower, SwitchesAtTempoEventsUpToFiftyTicksEarly)
{
    using Event = TempoFollower::TempoEvent;
    const std::vector<Event> none;
    const std::vector<Event> one { { 3840, 90.0, false } };
    // At tick 1000 the second event is only 40 ticks ahead, so both rules apply and the crossing
    // has to win.
    const std::vector<Event> close { { 1000, 100.0, false }, { 1040, 140.0, false } };

    struct Case
    {
        const char* what;
        const std::vector<Event>& events;
        juce::int64 previousTicks, ticks;
        double tempo;
        int currentBpm;
        bool update;
        int newBpm;
        const char* heading;
    };

    // An event counts as crossed when previous < event <= current: 3830 to 3840 crosses the one at
    // 3840, while 3840 to 3900 does not. A previous tick of -1 stands for no earlier look, so
    // nothing can be crossed and the tempo at the position is simply compared with the shown one.
    const Case cases[] = {
        { "steady, no events", none, 0, 100, 120.0, 120, false, 0, "" },
        { "a new tempo without events", none, 0, 100, 100.4, 120, true, 100, "" },
        { "50 ticks before an event", one, 3700, 3790, 120.0, 120, true, 90, "APPROACHING EVENT" },
        { "51 ticks before an event", one, 3700, 3789, 120.0, 120, false, 0, "" },
        { "an event passed", one, 3800, 3900, 90.0, 120, true, 90, "BOUNDARY CROSSED" },
        { "exactly at the event", one, 3830, 3840, 90.0, 120, true, 90, "BOUNDARY CROSSED" },
        { "the previous look was at the event", one, 3840, 3900, 90.0, 90, false, 0, "" },
        { "the first look, past the event", one, -1, 3900, 90.0, 120, true, 90, "NORMAL CHANGE" },
        { "a passed event wins over an upcoming one", close, 990, 1000, 100.0, 120, true, 100, "BOUNDARY CROSSED" },
        { "an upcoming event with the shown tempo still updates", one, 3700, 3800, 90.0, 90, true, 90, "APPROACHING EVENT" },
    };

    for (const auto& c : cases)
    {
        const auto decision = TempoFollower::decide (c.events, c.previousTicks, c.ticks, c.tempo, c.currentBpm);
        EXPECT_EQ (decision.update, c.update) << c.what;

        // Without an update the tempo and heading are not compared, so those columns hold fillers.
        if (! c.update)
            continue;

        EXPECT_EQ (decision.newBpm, c.newBpm) << c.what;
        EXPECT_EQ (decision.reference == nullptr, juce::String (c.heading).isEmpty()) << c.what;
        EXPECT_TRUE (decision.heading.contains (c.heading)) << c.what;
    }
}
