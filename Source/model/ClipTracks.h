#pragma once

#include <juce_core/juce_core.h>

/** The tracks of the arrangement a clip may sit on: 0 to 499. A track from a file or a peer is
    bounded here before it places a clip (the grid lays a clip out at track * track height). */
struct ClipTracks
{
    static constexpr int count = 500;

    static bool contains (juce::int64 track) { return track >= 0 && track < count; }

    /** The nearest track of the arrangement. */
    static int clamp (juce::int64 track) { return (int) juce::jlimit ((juce::int64) 0, (juce::int64) count - 1, track); }
};
