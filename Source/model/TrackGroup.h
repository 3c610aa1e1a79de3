#pragma once

#include <juce_graphics/juce_graphics.h>

/** A named group of playlist tracks (0-based track indices, no duplicates, in the order they were
    added). Its volume, pan, solo and mute are kept by the `TrackGroupManager`. */
struct TrackGroup
{
    static constexpr juce::uint32 defaultColour = 0xFF6496C8;

    TrackGroup (const juce::String& groupName, int groupId);

    void addTrack (int track);
    void removeTrack (int track);
    bool containsTrack (int track) const;

    juce::String name;
    int id;
    juce::Array<int> tracks;
    juce::Colour color { defaultColour };
};
