/*
 * Turns an edit payload into an index in the clip array: by id when the payload carries one,
 * otherwise by track, start bar and pattern name. The index a caller passes along is only a hint,
 * checked against the clip found there before a linear scan takes over. Nothing here keeps state,
 * and null array entries are skipped.
 */
#include "ClipLocator.h"

#include "core/JsonReader.h"
#include "core/ObjectId.h"
#include "editors/PlaylistNoteComponent.h"

namespace ClipLocator
{
Place placeOf (const juce::var& data, int fallbackTrack, float fallbackStartBar)
{
    Place place { fallbackTrack, fallbackStartBar, {} };
    const auto& track = JsonReader::get (data, "track");
    const auto& startBar = JsonReader::get (data, "startBar");

    // Only whole-number values count: a track sent as 2.0 or as text keeps the fallback.
    if (track.isInt() || track.isInt64())
        place.track = (int) track;

    if (startBar.isDouble() || startBar.isInt() || startBar.isInt64())
        place.startBar = JsonReader::toFloat (startBar);

    place.patternName = JsonReader::get (data, "patternName").toString();
    return place;
}

bool matches (const PlaylistNoteComponent& clip, const Place& place)
{
    // The tolerance is exclusive: start bars 4.0 and 4.005 match, 4.0 and 4.02 do not.
    return clip.track == place.track && std::abs (clip.startBar - place.startBar) < startBarTolerance && clip.patternName == place.patternName;
}

int find (const juce::Array<PlaylistNoteComponent*>& clips, const Place& place)
{
    for (int i = 0; i < clips.size(); ++i)
        if (clips[i] != nullptr && matches (*clips[i], place))
            return i;

    return -1;
}

// When several clips share a place, the index decides which one is meant; find() alone would give
// the first.
int resolve (const juce::Array<PlaylistNoteComponent*>& clips, int index, const Place& place)
{
    if (juce::isPositiveAndBelow (index, clips.size()) && clips[index] != nullptr && matches (*clips[index], place))
        return index;

    return find (clips, place);
}

juce::String idOf (const juce::var& data)
{
    return ObjectId::read (JsonReader::get (data, "clipId"));
}

int findById (const juce::Array<PlaylistNoteComponent*>& clips, const juce::String& clipId)
{
    // Without this check an empty id would match the first clip that has no id itself.
    if (clipId.isEmpty())
        return -1;

    for (int i = 0; i < clips.size(); ++i)
        if (clips[i] != nullptr && clips[i]->clipId == clipId)
            return i;

    return -1;
}

int locate (const juce::Array<PlaylistNoteComponent*>& clips, const juce::var& data, int index, const Place& place)
{
    if (const auto id = idOf (data); id.isNotEmpty())
    {
        // The index a record names is where the clip usually still is: a gesture's many edits
        // are found without a search each.
        if (juce::isPositiveAndBelow (index, clips.size()) && clips[index] != nullptr && clips[index]->clipId == id)
            return index;

        // An unknown id gives -1 and never falls back to the place, so an edit cannot land on
        // another clip there.
        return findById (clips, id);
    }

    return resolve (clips, index, place);
}

bool hasDuplicate (const juce::Array<PlaylistNoteComponent*>& clips, const Place& place, float lengthBars)
{
    for (const auto* clip : clips)
        if (clip != nullptr && matches (*clip, place) && std::abs (clip->lengthBars - lengthBars) < startBarTolerance)
            return true;

    return false;
}
} // namespace ClipLocator
