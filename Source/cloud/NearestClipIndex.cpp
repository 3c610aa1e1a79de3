#include "NearestClipIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
float distanceBetween (int clipTrack, float clipBar, int track, float bar)
{
    const auto barDifference = clipBar - bar;
    const auto trackDifference = (double) clipTrack - (double) track;
    return (float) std::sqrt ((double) barDifference * barDifference + trackDifference * trackDifference);
}
} // namespace

NearestClipIndex::NearestClipIndex (const std::vector<std::tuple<juce::String, int, float>>& clips)
{
    for (size_t i = 0; i < clips.size(); ++i)
    {
        const auto& [name, track, bar] = clips[i];
        auto [found, isNew] = patterns.try_emplace (name);

        if (isNew)
            found->second.first = { track, bar };

        // A clip at no finite place is never the nearest; it can only be the first.
        if (std::isfinite (bar))
            found->second.tracks[track].push_back ({ bar, i });
    }

    for (auto& [name, pattern] : patterns)
        for (auto& [track, entries] : pattern.tracks)
            std::sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) { return a.bar < b.bar || (a.bar == b.bar && a.order < b.order); });
}

std::optional<NearestClipIndex::Place> NearestClipIndex::first (const juce::String& pattern) const
{
    const auto found = patterns.find (pattern);

    if (found == patterns.end())
        return std::nullopt;

    return found->second.first;
}

std::optional<NearestClipIndex::Place> NearestClipIndex::nearest (const juce::String& pattern, int track, float bar) const
{
    const auto found = patterns.find (pattern);

    if (found == patterns.end() || ! std::isfinite (bar))
        return std::nullopt;

    auto best = std::numeric_limits<float>::max();
    auto bestOrder = std::numeric_limits<size_t>::max();
    Place bestPlace;

    // False once the clip is farther than the best so far: so is every clip beyond it on its track.
    const auto consider = [&] (int clipTrack, const Entry& entry) {
        const auto distance = distanceBetween (clipTrack, entry.bar, track, bar);

        if (! (distance <= best))
            return false;

        if (distance < best || (bestOrder != std::numeric_limits<size_t>::max() && entry.order < bestOrder))
        {
            best = distance;
            bestOrder = entry.order;
            bestPlace = { clipTrack, entry.bar };
        }

        return true;
    };

    const auto searchTrack = [&] (int clipTrack, const std::vector<Entry>& entries) {
        const auto start = std::lower_bound (entries.begin(), entries.end(), bar, [] (const Entry& e, float b) { return e.bar < b; });

        for (auto it = start; it != entries.end() && consider (clipTrack, *it); ++it)
        {
        }

        for (auto it = start; it != entries.begin();)
            if (! consider (clipTrack, *--it))
                break;
    };

    // Every clip on a track is at least the track difference away: the tracks are visited from the
    // nearest outwards, and a side ends at the first track farther than the best clip so far.
    const auto& tracks = found->second.tracks;
    auto up = tracks.lower_bound (track);
    auto down = up;
    const auto trackDistance = [track] (int clipTrack) { return (float) std::abs ((double) clipTrack - (double) track); };

    for (;;)
    {
        const auto upOpen = up != tracks.end() && trackDistance (up->first) <= best;
        const auto downOpen = down != tracks.begin() && trackDistance (std::prev (down)->first) <= best;

        if (! upOpen && ! downOpen)
            break;

        if (upOpen && (! downOpen || trackDistance (up->first) <= trackDistance (std::prev (down)->first)))
        {
            searchTrack (up->first, up->second);
            ++up;
        }
        else
        {
            --down;
            searchTrack (down->first, down->second);
        }
    }

    if (bestOrder == std::numeric_limits<size_t>::max())
        return std::nullopt;

    return bestPlace;
}
