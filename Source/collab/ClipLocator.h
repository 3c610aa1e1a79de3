#pragma once

#include <juce_core/juce_core.h>

class PlaylistNoteComponent;

/** Finds arrangement clips by their id ("clipId"), or, for peers and records that name none, by
    their place: track, start bar within 0.01 bar and pattern name. */
namespace ClipLocator
{
/** Bars within which two start bars name the same place. */
static constexpr float startBarTolerance = 0.01f;

struct Place
{
    int track = 0;
    float startBar = 0.0f;
    juce::String patternName;
};

/** The place an edit payload names ("track", "startBar", "patternName"); missing members read as
    the fallbacks. */
Place placeOf (const juce::var& data, int fallbackTrack = 0, float fallbackStartBar = 0.0f);

bool matches (const PlaylistNoteComponent& clip, const Place& place);

/** The first clip at the place, or -1. */
int find (const juce::Array<PlaylistNoteComponent*>& clips, const Place& place);

/** The clip at the index when it is at the place, else the first clip at the place, else -1. */
int resolve (const juce::Array<PlaylistNoteComponent*>& clips, int index, const Place& place);

/** The id an edit payload names ("clipId"), or empty when it names none (an older peer). */
juce::String idOf (const juce::var& data);

/** The clip with that id, or -1. */
int findById (const juce::Array<PlaylistNoteComponent*>& clips, const juce::String& clipId);

/** The clip an edit payload names: by its id when it names one (the clip at the index when it has
    that id, else the one found; -1 when no clip has it), else resolve (index, place). */
int locate (const juce::Array<PlaylistNoteComponent*>& clips, const juce::var& data, int index, const Place& place);

/** True when a clip at the place also has this length (within 0.01 bar): the same clip again. */
bool hasDuplicate (const juce::Array<PlaylistNoteComponent*>& clips, const Place& place, float lengthBars);
} // namespace ClipLocator
