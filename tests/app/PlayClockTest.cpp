/*
 * Checks the playback clock one tick at a time: how far a tick moves the position at a given
 * tempo, when it reports the loop end, and on which ticks it asks for a hand-over to playback.
 */
#include "app/PlayClock.h"

#include <gtest/gtest.h>

TEST (PlayClock, AdvancesByTheTempoAndStopsAtTheLoopEnd)
{
    // The expected position is the start plus bpm / 7200 bars, not clamped: 9.99 at 120 BPM gives
    // about 10.0067, past the loop end of 10. Landing exactly on the end counts as reaching it.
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
        PlayClock clock;
        const auto tick = clock.tick (c.position, c.bpm, c.loopEnd);
        EXPECT_DOUBLE_EQ (tick.position, c.expected) << c.position << " at " << c.bpm;
        EXPECT_EQ (tick.reachedLoopEnd, c.reachedEnd) << c.position << " at " << c.bpm;
    }
}

TEST (PlayClock, HandsThePositionToPlaybackOnEveryEighthTickFromItsStart)
{
    // Each clock counts its own ticks, and a reset starts the count again.
    PlayClock clock, other;
    // Returns the 1-based numbers of the ticks that hand over, counted within this call, while the
    // clock's own count runs on between calls.
    const auto handOvers = [&clock] (int ticks) {
        std::vector<int> result;

        for (int i = 1; i <= ticks; ++i)
            if (clock.tick (0.0, 120, 100.0).handToPlayback)
                result.push_back (i);

        return result;
    };

    EXPECT_EQ (handOvers (4 * PlayClock::playbackHandOverTicks), (std::vector<int> { 8, 16, 24, 32 }));

    // Leaves the count part way to a hand-over; without the reset the next ones would come at
    // ticks 5 and 13.
    handOvers (3);
    other.tick (0.0, 120, 100.0);
    clock.reset();
    EXPECT_EQ (handOvers (2 * PlayClock::playbackHandOverTicks), (std::vector<int> { 8, 16 }));
}
