#pragma once

#include <cmath>

/** The bounds of a clip's start and length in bars. Values from files and peers are bounded here,
    in double, before they are narrowed to float: 1e308 would become infinite as a float. */
struct ClipBars
{
    /** The largest start and length a clip takes. */
    static constexpr double maxBars = 10000.0;

    /** The least length a clip has; shorter (zero, negative) lengths are given this one, so that no
        clip is invisible. */
    static constexpr double minimumLengthBars = 0.25;

    /** Non-finite reads as 0; then clamped to 0..maxBars. */
    static float start (double bars)
    {
        if (! std::isfinite (bars) || bars <= 0.0)
            return 0.0f;

        return (float) (bars < maxBars ? bars : maxBars);
    }

    /** Non-finite reads as 0; a length that is 0 or less (also once narrowed) becomes
        minimumLengthBars; at most maxBars. */
    static float length (double bars)
    {
        const auto narrowed = start (bars);
        return narrowed > 0.0f ? narrowed : (float) minimumLengthBars;
    }
};
