#pragma once

#include <unordered_map>
#include <vector>

/** What playback reads of the track groups: each track's group and each group's volume, pan,
    solo and mute. Immutable; the `TrackGroupManager` publishes a new one after every change.

    The audio thread reads it once per block, without locks or allocation:
    @code
    auto groups = trackGroupManager.getSnapshot();   // RealtimeSnapshot<TrackGroupSnapshot>::Reader
    const bool anySolo = groups->isAnyGroupSoloed();
    for (int track = 0; track < numTracks; ++track)
    {
        const auto group = groups->getGroupForTrack (track);   // -1 for none
        if (group >= 0) { groups->getGroupVolume (group); groups->isGroupMuted (group); ... }
    }
    @endcode                                         // release the Reader before the block ends
*/
class TrackGroupSnapshot
{
public:
    struct Mix
    {
        float volume = 1.0f; // 0..1
        float pan = 0.0f;    // -1 (left) .. 1 (right)
        bool solo = false;
        bool mute = false;
    };

    TrackGroupSnapshot() = default;
    TrackGroupSnapshot (std::unordered_map<int, int> trackToGroup, std::unordered_map<int, Mix> mixOfGroup, std::vector<int> groupIds);

    int getGroupForTrack (int track) const noexcept;
    float getGroupVolume (int groupId) const noexcept { return mixOf (groupId).volume; }
    float getGroupPan (int groupId) const noexcept { return mixOf (groupId).pan; }
    bool isGroupSoloed (int groupId) const noexcept { return mixOf (groupId).solo; }
    bool isGroupMuted (int groupId) const noexcept { return mixOf (groupId).mute; }

    /** Whether an existing group is soloed (so that tracks outside soloed groups fall silent). */
    bool isAnyGroupSoloed() const noexcept { return anyGroupSoloed; }

    /** The ids of the existing groups, ascending. */
    const std::vector<int>& getGroupIds() const noexcept { return groupIds; }

private:
    const Mix& mixOf (int groupId) const noexcept;

    std::unordered_map<int, int> trackToGroup;
    std::unordered_map<int, Mix> mix;
    std::vector<int> groupIds;
    bool anyGroupSoloed = false;
};
