/*
 * Turns clip edits into a type and a sentence for the activity list, one function for a single
 * edit and one for a group. Additions and removals are worded straight from the payload. Updates
 * are compared with the earlier values under "reverseData", and an edit that changed neither
 * track, start nor length gives an empty pair.
 */
#include "ClipActivity.h"

#include <cmath>
#include <cstdio>

namespace
{
/** printf's %g: six significant digits, no trailing zeros. */
juce::String shortNumber (const juce::var& value)
{
    // Narrowed to float before printing: 16.0 reads "16" and 4.25 reads "4.25".
    const auto number = value.isDouble() ? (float) (double) value : 0.0f;
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) number);
    return text;
}

int oneBasedTrack (const juce::var& value)
{
    // Tracks count from 0 in the payload and from 1 in the text, so track 0 is shown as 1; a value
    // that is no integer is shown as 1 too.
    return (value.isInt() || value.isInt64() ? (int) value : 0) + 1;
}
} // namespace

std::pair<juce::String, juce::String> describeClipAction (const juce::String& type, const juce::var& payload)
{
    const auto isObject = payload.getDynamicObject() != nullptr;
    const auto name = isObject ? payload["patternName"].toString() : juce::String();
    const auto track = juce::String (oneBasedTrack (payload["track"]));
    const auto start = shortNumber (payload["startBar"]);

    if (type == "ADD_PLAYLIST_NOTE")
    {
        if (! isObject)
            return { "playlist_pattern_added", "Added pattern to playlist" };

        return { "playlist_pattern_added", (name.isNotEmpty() ? "Added pattern '" + name + "' to track " : juce::String ("Added pattern to track "))
                                               + track + " at bar " + start };
    }

    if (type == "DELETE_PLAYLIST_NOTE")
    {
        if (! isObject)
            return { "playlist_pattern_deleted", "Removed pattern from playlist" };

        return { "playlist_pattern_deleted", (name.isNotEmpty() ? "Removed pattern '" + name + "' from track " : juce::String ("Removed pattern from track ")) + track };
    }

    if (type != "UPDATE_PLAYLIST_NOTE")
        return {};

    const auto old = payload["reverseData"];

    if (! isObject || old.getDynamicObject() == nullptr)
        return { "playlist_pattern_updated", "Updated pattern in playlist" };

    const auto newTrack = (int) payload["track"], oldTrack = (int) old["track"];
    const auto newStart = (double) payload["startBar"], oldStart = (double) old["startBar"];
    const auto newLength = (double) payload["lengthBars"], oldLength = (double) old["lengthBars"];
    const auto named = name.isNotEmpty();

    // The order of these tests picks the wording when several values changed: a new track wins
    // over all else. Start 4 with length 2 to 4 reads as "Resized pattern from 2 to 4 bars", while
    // start 4 to 5 with length 4 to 3 reads as a move to bar 5.
    if (newTrack != oldTrack)
        return { "playlist_pattern_moved", (named ? "Moved pattern '" + name + "' to track " : juce::String ("Moved pattern to track ")) + track + " at bar " + start };

    // Differences up to 0.001 bars count as no change, here and in the group's tests.
    if (std::abs (newLength - oldLength) > 0.001 && std::abs (newStart - oldStart) <= 0.001)
        return { "playlist_pattern_resized", (named ? "Resized pattern '" + name + "' from " : juce::String ("Resized pattern from "))
                                                 + shortNumber (old["lengthBars"]) + " to " + shortNumber (payload["lengthBars"]) + " bars" };

    if (std::abs (newStart - oldStart) > 0.001)
        return { "playlist_pattern_moved", (named ? "Moved pattern '" + name + "' to bar " : juce::String ("Moved pattern to bar ")) + start };

    return {};
}

std::pair<juce::String, juce::String> describeClipGroup (const juce::String& type, const juce::Array<juce::var>& payloads)
{
    const auto count = juce::String (payloads.size());

    if (type == "ADD_PLAYLIST_NOTE")
        return { "playlist_pattern_added", "Added " + count + " patterns to playlist" };

    if (type == "DELETE_PLAYLIST_NOTE")
        return { "playlist_pattern_deleted", "Removed " + count + " patterns from playlist" };

    if (type != "UPDATE_PLAYLIST_NOTE")
        return {};

    // The entry of the kind most members have: a move of a selection reads as a move.
    auto moved = 0, resized = 0;

    for (const auto& payload : payloads)
    {
        const auto& old = payload["reverseData"];

        // Without both the new and the earlier values there is nothing to compare, so such a
        // member counts for neither kind.
        if (payload.getDynamicObject() == nullptr || old.getDynamicObject() == nullptr)
            continue;

        const auto startMoved = std::abs ((double) payload["startBar"] - (double) old["startBar"]) > 0.001;

        if ((int) payload["track"] != (int) old["track"] || startMoved)
            ++moved;
        else if (std::abs ((double) payload["lengthBars"] - (double) old["lengthBars"]) > 0.001)
            ++resized;
    }

    if (moved == 0 && resized == 0)
        return {};

    // A tie reads as a move. The number is that of the winning kind, not of the whole group: 3
    // moved and 2 resized give "Moved 3 patterns".
    if (moved >= resized)
        return { "playlist_pattern_moved", "Moved " + juce::String (moved) + " patterns" };

    return { "playlist_pattern_resized", "Resized " + juce::String (resized) + " patterns" };
}
