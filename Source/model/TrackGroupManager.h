#pragma once

#include "TrackGroup.h"
#include "TrackGroupSnapshot.h"
#include "core/RealtimeSnapshot.h"

#include <map>
#include <memory>
#include <unordered_map>

/** The project's track groups: each track's group (at most one), the groups' volume, pan, solo
    and mute, the next group id, and the "trackGroups" section of the project document.

    Changes run on the message thread (the track group dialog, loading a project). After each one
    the manager publishes an immutable `TrackGroupSnapshot`. The per-track queries that return values
    (`getGroupForTrack`, `getGroupVolume`, `getGroupPan`, `isGroupSoloed`, `isGroupMuted`,
    `isAnyGroupSoloed`, `getAllGroupIds`) read that snapshot and are safe on any thread; the audio
    thread takes `getSnapshot()` once per block instead. `getGroup` and `getTracksInGroup` are for the
    message thread. Groups are kept in ascending id order.
*/
class TrackGroupManager
{
public:
    TrackGroupManager();

    /** A new group under the next free id (ids in use are skipped); returns the id. */
    int createGroup (const juce::String& name);
    void deleteGroup (int groupId);

    /** Message thread; null when no group has the id. */
    const TrackGroup* getGroup (int groupId) const;

    void setGroupName (int groupId, const juce::String& name);

    /** The track leaves its group, then joins this one when it exists. */
    void addTrackToGroup (int track, int groupId);

    /** -1 removes the track from whatever group it is in. */
    void removeTrackFromGroup (int track, int groupId = -1);

    juce::Array<int> getTracksInGroup (int groupId) const;

    void setGroupVolume (int groupId, float volume); // clamped 0..1
    void setGroupPan (int groupId, float pan);       // clamped -1..1
    void setGroupSolo (int groupId, bool soloed);
    void setGroupMute (int groupId, bool muted);

    // Any thread: read from the published snapshot.
    int getGroupForTrack (int track) const;
    juce::Array<int> getAllGroupIds() const;
    float getGroupVolume (int groupId) const;
    float getGroupPan (int groupId) const;
    bool isGroupSoloed (int groupId) const;
    bool isGroupMuted (int groupId) const;
    bool isAnyGroupSoloed() const;

    /** Audio thread (or any): the published snapshot, wait-free; hold it for one block only. */
    RealtimeSnapshot<TrackGroupSnapshot>::Reader getSnapshot() const noexcept { return published.read(); }

    juce::var serializeToJson() const;

    /** No groups and nothing kept of any (their mix settings, the next id): as a new project starts. */
    void clear();

    /** Replaces the groups with those of a "trackGroups" section; afterwards the next id is above
        every group id, so a new group never replaces a loaded one. */
    void deserializeFromJson (const juce::var& json);

    int getNextGroupId() const noexcept { return nextGroupId; }

private:
    TrackGroup* findGroup (int groupId);
    void publish();

    std::map<int, std::unique_ptr<TrackGroup>> groups;
    std::unordered_map<int, int> trackToGroup;
    int nextGroupId = 1;
    std::unordered_map<int, float> groupVolumes;
    std::unordered_map<int, float> groupPans;
    std::unordered_map<int, bool> groupSolo;
    std::unordered_map<int, bool> groupMute;

    RealtimeSnapshot<TrackGroupSnapshot> published;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackGroupManager)
};
