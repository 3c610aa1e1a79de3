/*
 * Answers playback's lookups from maps handed over once at construction and not changed
 * afterwards. The solo question is settled there too, so asking it costs no search.
 */
#include "TrackGroupSnapshot.h"

TrackGroupSnapshot::TrackGroupSnapshot (std::unordered_map<int, int> tracks, std::unordered_map<int, Mix> mixOfGroup, std::vector<int> ids)
    : trackToGroup (std::move (tracks)),
      mix (std::move (mixOfGroup)),
      groupIds (std::move (ids))
{
    // Goes through the existing groups, not the mix entries, because settings of a deleted group
    // may still be among them.
    for (const auto id : groupIds)
        if (mixOf (id).solo)
            anyGroupSoloed = true;
}

int TrackGroupSnapshot::getGroupForTrack (int track) const noexcept
{
    const auto found = trackToGroup.find (track);
    return found != trackToGroup.end() ? found->second : -1;
}

const TrackGroupSnapshot::Mix& TrackGroupSnapshot::mixOf (int groupId) const noexcept
{
    // Static, so the reference returned for an id without settings outlives the call.
    static constexpr Mix neutral {};
    const auto found = mix.find (groupId);
    return found != mix.end() ? found->second : neutral;
}
