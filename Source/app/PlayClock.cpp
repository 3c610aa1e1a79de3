#include "PlayClock.h"

namespace
{
// One value for every top bar, kept for the life of the process.
int audioUpdateCounter = 0;
} // namespace

PlayClock::Tick PlayClock::tick (double position, int bpm, double loopEnd)
{
    Tick next;
    next.position = position + bpm * barsPerTickPerBpm;
    next.handToPlayback = ++audioUpdateCounter % playbackHandOverTicks == 0;
    next.reachedLoopEnd = next.position >= loopEnd;
    return next;
}
