/*
 * addTrack keeps a group's track list free of duplicates, and removeTrack does nothing for a track
 * not listed.
 */
#include "TrackGroup.h"

TrackGroup::TrackGroup (const juce::String& groupName, int groupId)
    : name (groupName),
      id (groupId)
{
}

void TrackGroup::addTrack (int track)
{
    tracks.addIfNotAlreadyThere (track);
}

void TrackGroup::removeTrack (int track)
{
    tracks.removeAllInstancesOf (track);
}

bool TrackGroup::containsTrack (int track) const
{
    return tracks.contains (track);
}
