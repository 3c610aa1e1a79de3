#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

/** The clips of the arrangement by pattern, track and start bar, for pinning comments again: the
    clip of a pattern nearest to a place is found by looking at the nearest tracks first and, on
    each, at the clips around the place's bar, instead of measuring the distance to every clip of
    the pattern (a big song has thousands of clips of one pattern and many comments on them).

    The distance is sqrt (bar difference² + track difference²) as a float; of equally near clips
    the one earliest in the list wins, as a scan of the list in order would give.
*/
class NearestClipIndex
{
public:
    using Place = std::pair<int, float>; // track, start bar

    /** (pattern name, track, start bar) of each clip, in the arrangement's order. */
    explicit NearestClipIndex (const std::vector<std::tuple<juce::String, int, float>>& clips);

    /** The pattern's first clip in the list, or none when the pattern has no clip. */
    std::optional<Place> first (const juce::String& pattern) const;

    /** The pattern's clip nearest to (track, bar); none when no clip lies at a finite distance
        (no clip, or the place's bar is not finite). */
    std::optional<Place> nearest (const juce::String& pattern, int track, float bar) const;

private:
    struct Entry
    {
        float bar;
        size_t order;
    };

    struct Pattern
    {
        Place first;
        std::map<int, std::vector<Entry>> tracks; // each sorted by bar, then by order
    };

    std::map<juce::String, Pattern> patterns;
};
