/*
 * Tests how tracks are put into groups, how group volume, pan, mute and solo are kept, and how all
 * of it is saved and loaded. Adding a track through the manager moves it, so it is in one group at
 * most, while a loaded section may list a track twice. Changes go to the manager, and playback
 * reads a snapshot that later changes don't touch. Group ids are handed out by a counter that is
 * saved with the groups and must stay above the ids that were loaded.
 */
#include "model/TrackGroupManager.h"
#include "support/GoldenFile.h"

#include <gtest/gtest.h>

TEST (TrackGroupManagerTest, TracksBelongToAtMostOneGroup)
{
    TrackGroupManager groups;
    // A new manager counts its ids from 1. The value -1 means that a track has no group.
    EXPECT_EQ (groups.createGroup ("Drums"), 1);
    EXPECT_EQ (groups.createGroup ("Keys"), 2);
    EXPECT_EQ (groups.getGroupForTrack (3), -1);
    EXPECT_FLOAT_EQ (groups.getGroupVolume (1), 1.0f);
    EXPECT_FLOAT_EQ (groups.getGroupPan (1), 0.0f);

    groups.addTrackToGroup (3, 1);
    // Adding to group 2 also takes the track out of group 1; both the lookup and the old group's
    // list have to show it.
    groups.addTrackToGroup (3, 2);
    EXPECT_EQ (groups.getGroupForTrack (3), 2);
    EXPECT_FALSE (groups.getGroup (1)->containsTrack (3));

    groups.removeTrackFromGroup (3, 1); // not in group 1: stays in 2
    EXPECT_EQ (groups.getGroupForTrack (3), 2);

    groups.addTrackToGroup (4, 2);
    groups.addTrackToGroup (3, 2); // moves to the end
    EXPECT_EQ (groups.getTracksInGroup (2), juce::Array<int> (4, 3));

    // Adding to a group that doesn't exist still takes the track out of its old group, and no
    // group 99 is created.
    groups.addTrackToGroup (3, 99);
    EXPECT_EQ (groups.getGroupForTrack (3), -1);
    EXPECT_EQ (groups.getAllGroupIds(), juce::Array<int> (1, 2));
    EXPECT_EQ (groups.getGroup (99), nullptr);

    groups.addTrackToGroup (0, 1);
    groups.addTrackToGroup (1, 1);
    // Values out of range are clamped: volume 1.5 becomes 1.0 and pan -2.0 becomes -1.0.
    groups.setGroupVolume (1, 1.5f);
    groups.setGroupPan (1, -2.0f);
    EXPECT_FLOAT_EQ (groups.getGroupVolume (1), 1.0f);
    EXPECT_FLOAT_EQ (groups.getGroupPan (1), -1.0f);
    groups.setGroupVolume (1, 0.25f);

    // Deleting a group sets its tracks free, so no track is left pointing at an id that is gone.
    groups.deleteGroup (1);
    EXPECT_EQ (groups.getGroupForTrack (0), -1);
    EXPECT_EQ (groups.getGroupForTrack (1), -1);
    EXPECT_FLOAT_EQ (groups.getGroupVolume (1), 0.25f); // attributes outlive the group

    // Without a group id the track is taken out of whichever group holds it.
    groups.removeTrackFromGroup (4);
    EXPECT_EQ (groups.getGroupForTrack (4), -1);
}

TEST (TrackGroupManagerTest, SoloOfAnExistingGroupIsWhatPlaybackSees)
{
    TrackGroupManager groups;
    const auto id = groups.createGroup ("Lead");
    groups.setGroupSolo (77, true); // no such group
    EXPECT_FALSE (groups.isAnyGroupSoloed());

    groups.setGroupSolo (id, true);
    groups.setGroupMute (id, true);
    groups.addTrackToGroup (9, id);

    // Taken after the changes above, since a snapshot shows the state at the moment it was asked
    // for.
    auto snapshot = groups.getSnapshot();
    EXPECT_TRUE (snapshot->isAnyGroupSoloed());
    EXPECT_EQ (snapshot->getGroupForTrack (9), id);
    EXPECT_TRUE (snapshot->isGroupMuted (id));

    groups.deleteGroup (id);
    EXPECT_TRUE (snapshot->isAnyGroupSoloed()); // the reader keeps its snapshot
    EXPECT_FALSE (groups.isAnyGroupSoloed());
}

TEST (TrackGroupManagerTest, SectionMatchesTheGoldenTextAndReadsBack)
{
    TrackGroupManager groups;
    const auto drums = groups.createGroup ("Drums");
    groups.addTrackToGroup (0, drums);
    groups.addTrackToGroup (2, drums);
    const auto keys = groups.createGroup ("Keys");
    groups.addTrackToGroup (5, keys);
    groups.setGroupVolume (keys, 0.8f);
    groups.setGroupPan (keys, -0.5f);
    groups.setGroupMute (keys, true);

    const auto text = juce::JSON::toString (groups.serializeToJson(), true, 15);
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (text, "model/track_groups.json"));

    TrackGroupManager copy;
    // Loading into a fresh manager and saving again must give the same text, so a field lost on
    // either side shows up here.
    copy.deserializeFromJson (juce::JSON::parse (text));
    EXPECT_EQ (juce::JSON::toString (copy.serializeToJson(), true, 15), text);
    EXPECT_EQ (copy.getGroupForTrack (5), keys);

    // Loading tidies what it reads: the track listed twice is kept once, the entry 7 is skipped
    // because it isn't an object, and the dashes in the colour text are ignored.
    copy.deserializeFromJson (juce::JSON::parse (R"({"nextGroupId": 4, "groups": [{"id": 1, "name": "Odd", "color": "#ff-00-ff-00", "tracks": [1, 1, 2]}, 7]})"));
    EXPECT_EQ (copy.getGroup (1)->color, juce::Colour (0xFF00FF00));
    EXPECT_EQ (copy.getGroup (1)->tracks, juce::Array<int> (1, 2));
    EXPECT_EQ (copy.getNextGroupId(), 4);

    // Something that isn't an object clears the groups but leaves the counter at 4.
    copy.deserializeFromJson (juce::var ("not an object"));
    EXPECT_TRUE (copy.getAllGroupIds().isEmpty());
    EXPECT_EQ (copy.getNextGroupId(), 4);
}

// Regression: a section without "nextGroupId" (or with a low one) made the next new group replace
// a loaded group of the same id.
TEST (TrackGroupManagerTest, NewGroupsNeverReplaceLoadedOnes)
{
    TrackGroupManager groups;
    // The section has no counter, so the next id comes from the highest loaded one, 3 + 1 = 4. Id
    // 0 is an ordinary id here and must survive too.
    groups.deserializeFromJson (juce::JSON::parse (R"({"groups": [{"id": 0, "name": "Zero", "tracks": [1]}, {"id": 3, "name": "Three", "tracks": [2]}]})"));

    const auto created = groups.createGroup ("New");
    EXPECT_EQ (created, 4);
    EXPECT_EQ (groups.getGroup (0)->name, "Zero");
    EXPECT_EQ (groups.getGroup (3)->name, "Three");
    EXPECT_EQ (groups.getGroupForTrack (2), 3);

    // Without groups a missing "nextGroupId" reads as 0, and 0 is then free.
    TrackGroupManager empty;
    empty.deserializeFromJson (juce::JSON::parse (R"({"groups": []})"));
    EXPECT_EQ (empty.createGroup ("First"), 0);
    EXPECT_EQ (empty.createGroup ("Second"), 1);

    // A track listed by two groups is in both lists and maps to the later one.
    TrackGroupManager twice;
    // The saved counter of 1 is already taken by a loaded group, so the next id is raised past the
    // highest, 2, to 3.
    twice.deserializeFromJson (juce::JSON::parse (R"({"nextGroupId": 1, "groups": [{"id": 1, "tracks": [7]}, {"id": 2, "tracks": [7]}]})"));
    EXPECT_EQ (twice.getGroupForTrack (7), 2);
    EXPECT_TRUE (twice.getGroup (1)->containsTrack (7));
    EXPECT_EQ (twice.createGroup ("x"), 3);
}
