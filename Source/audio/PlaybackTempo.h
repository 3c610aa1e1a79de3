#pragma once

#include <cmath>

/** The transport's tempo as playback and the audio export both use it: four beats to the bar,
    note ticks at 1920 per bar (480 per quarter note). */
namespace PlaybackTempo
{
static constexpr double minimumBpm = 20.0;
static constexpr double maximumBpm = 400.0;
static constexpr double defaultBpm = 120.0;
static constexpr double noteTicksPerBar = 1920.0;

/** ≤ 0, below 20 or not a number becomes 120; above 400 becomes 400. */
inline double bounded (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0 || bpm < minimumBpm)
        return defaultBpm;

    return bpm > maximumBpm ? maximumBpm : bpm;
}

inline double secondsPerBar (double bpm) { return 240.0 / bounded (bpm); }

/** Seconds from a clip's start to a note tick, scaled as playback scales it (ticks to bars first). */
inline double noteSeconds (double ticks, double secondsPerBar) { return ticks / noteTicksPerBar * secondsPerBar; }
} // namespace PlaybackTempo
