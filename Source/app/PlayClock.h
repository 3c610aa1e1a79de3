#pragma once

/** The transport's play clock: while playing, the top bar's timer ticks it every 33 ms; each tick
    advances the song position by the tempo, and every eighth tick hands the position to the
    playback manager. Plain arithmetic on the message thread.

    Each top bar has its own clock, restarted (reset) when the transport stops or seeks, so the
    hand-over falls on the eighth tick after the start whatever happened before or elsewhere.
*/
class PlayClock
{
public:
    static constexpr int intervalMs = 33;
    static constexpr int playbackHandOverTicks = 8;

    // Bars per clock tick: four beats per bar and 30 ticks a second assumed (the timer runs at 33 ms).
    static constexpr double barsPerTickPerBpm = 1.0 / 7200.0;

    struct Tick
    {
        double position = 0.0;       // bars, before any rewind at the loop end
        bool handToPlayback = false; // the eighth tick: the playback manager gets the position
        bool reachedLoopEnd = false; // stop and rewind to the start
    };

    /** One tick of the clock from the position (bars) at the tempo. */
    Tick tick (double position, int bpm, double loopEnd);

    /** Counts the ticks from zero again. */
    void reset() { ticksSinceStart = 0; }

private:
    int ticksSinceStart = 0;
};
