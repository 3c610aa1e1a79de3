/*
 * Advances a given position by a tempo-scaled step; at 120 bpm that is 1/60 bar.
 */
#include "PlayClock.h"

PlayClock::Tick PlayClock::tick (double position, int bpm, double loopEnd)
{
    Tick next;
    next.position = position + bpm * barsPerTickPerBpm;
    next.handToPlayback = ++ticksSinceStart % playbackHandOverTicks == 0;
    next.reachedLoopEnd = next.position >= loopEnd;
    return next;
}
