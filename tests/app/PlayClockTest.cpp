#include "app/PlayClock.h"

#include <gtest/gtest.h>

TEST (PlayClock, AdvancesByTheTempoAndStopsAtTheLoopEnd)
{
    struct Case
    {
        double position;
        int bpm;
        double loopEnd;
        double expected;
        bool reachedEnd;
    };

    // At 120 BPM one tick is 1/60 bar: 30 ticks a second, two seconds a bar.
    const Case cases[] = {
        { 0.0, 120, 100.0, 1.0 / 60.0, false },
        { 2.0, 60, 100.0, 2.0 + 1.0 / 120.0, false },
        { 9.99, 120, 10.0, 9.99 + 1.0 / 60.0, true },
        { 10.0 - 1.0 / 60.0, 120, 10.0, 10.0, true },
        { 5.0, 300, 5.0, 5.0 + 300.0 / 7200.0, true },
    };

    for (const auto& c : cases)
    {
        const auto tick = PlayClock::tick (c.position, c.bpm, c.loopEnd);
        EXPECT_DOUBLE_EQ (tick.position, c.expected) << c.position << " at " << c.bpm;
        EXPECT_EQ (tick.reachedLoopEnd, c.reachedEnd) << c.position << " at " << c.bpm;
    }
}

TEST (PlayClock, HandsThePositionToPlaybackOnEveryEighthTick)
{
    // The count is shared by the whole process, so only the spacing is fixed, not the phase.
    std::vector<int> handOvers;

    for (int i = 0; i < 4 * PlayClock::playbackHandOverTicks; ++i)
        if (PlayClock::tick (0.0, 120, 100.0).handToPlayback)
            handOvers.push_back (i);

    ASSERT_EQ (handOvers.size(), 4u);

    for (size_t i = 1; i < handOvers.size(); ++i)
        EXPECT_EQ (handOvers[i] - handOvers[i - 1], PlayClock::playbackHandOverTicks);
}
