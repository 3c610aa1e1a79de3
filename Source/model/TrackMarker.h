#pragma once

#include <juce_graphics/juce_graphics.h>

/** A named place on the timeline: a point marker at one position or a region from a start to an
    end, in bars (bar 0 at the start of the playlist). */
struct TrackMarker
{
    juce::String name { "Marker" };
    double position = 0.0;
    juce::Colour colour { 0xFFFFFF00 };
    bool isRegion = false;
    double endPosition = 0.0; // regions only

    /** The marker's stable id ("id" in files and events); the marker store gives one to a marker
        added without. */
    juce::String id;
};
