/*
 * Checks how the activity feed words its rows, orders and limits them, and loads them from a
 * project's log on a test backend. Rows can be added directly, which needs no server, or by
 * loadActivities, which needs the token and project id set first and finishes later, so those
 * tests wait until the feed is idle before reading rows. For replies the real log would not give,
 * a test first posts a script to the backend, naming the request and the reply it should get.
 */
#include "CloudTestSupport.h"
#include "cloud/ActivityFeedComponent.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

TEST (ActivityFeedComponent, LabelsEveryActivityType)
{
    // Known types have fixed labels. Others are made readable by turning underscores into spaces
    // and raising the first letter, so "marker_deleted" becomes "Marker deleted". The lookup minds
    // case: "Note_Added" misses the known "note_added" and comes out as "Note Added" instead of
    // "Added note". An empty type stays empty.
    const std::pair<const char*, const char*> cases[] = {
        { "note_added", "Added note" },
        { "note_deleted", "Deleted note" },
        { "note_updated", "Updated note" },
        { "pattern_created", "Created pattern" },
        { "pattern_deleted", "Deleted pattern" },
        { "pattern_updated", "Updated pattern" },
        { "project_saved", "Saved project" },
        { "project_loaded", "Loaded project" },
        { "snapshot_created", "Created snapshot" },
        { "snapshot_restored", "Restored snapshot" },
        { "playlist_pattern_added", "Added pattern to playlist" },
        { "playlist_pattern_deleted", "Removed pattern from playlist" },
        { "playlist_pattern_moved", "Moved pattern in playlist" },
        { "playlist_pattern_resized", "Resized pattern in playlist" },
        { "playlist_pattern_updated", "Updated pattern in playlist" },
        { "marker_deleted", "Marker deleted" },
        { "x", "X" },
        { "Note_Added", "Note Added" },
        { "", "" },
    };

    ActivityFeedComponent feed;

    for (const auto& [type, label] : cases)
        EXPECT_EQ (feed.formatActionType (type), label) << type;
}

TEST (ActivityFeedComponent, ShowsTheTimeOfDayAndTheLabelWithItsDescription)
{
    ActivityFeedComponent feed;
    // JUCE counts months from 0, so this is 5 March; only the time of day is shown, with each part
    // padded to two digits.
    const juce::Time morning (2024, 2, 5, 7, 4, 9);
    EXPECT_EQ (feed.formatTimestamp (morning), "07:04:09");

    feed.addActivity ("ann", "note_added", "C4", morning);
    feed.addActivity ("bob", "project_saved", {}, morning);
    feed.addActivity ("cat", "", "only a description", morning);
    // New entries go on top, so row 0 is the last one added. The colon depends on the description
    // alone: it is written even after an empty label and left out when there is no description.
    EXPECT_EQ (feed.getRowText (0), ": only a description");
    EXPECT_EQ (feed.getRowText (1), "Saved project");
    EXPECT_EQ (feed.getRowText (2), "Added note: C4");

    // With the three above this makes 123 entries, more than the feed keeps. The oldest have to
    // drop out at the bottom while the newest, "119", stays in row 0.
    for (int i = 0; i < 120; ++i)
        feed.addActivity ("ann", "note_added", juce::String (i), morning);

    EXPECT_EQ (feed.getNumActivities(), ActivityFeedComponent::maxEntries);
    EXPECT_EQ (feed.getActivity (0).description, "119");
}

TEST (ActivityFeedComponent, LoadsTheProjectsLogNewestFirst)
{
    useTestBackend();
    const auto owner = registerAndSignIn ("owner");
    const auto projectId = createServerProject (owner, "Feed");

    // Posted one after another, so the log's order is known: marker_deleted is the newest and must
    // be the first row.
    for (const auto* type : { "pattern_created", "note_added", "marker_deleted" })
    {
        juce::var body (new juce::DynamicObject());
        body.getDynamicObject()->setProperty ("actionType", type);
        body.getDynamicObject()->setProperty ("description", juce::String ("about ") + type);
        ASSERT_EQ (backendRequest ("POST", "/project/" + projectId + "/activity", owner.token, body).statusCode, 201);
    }

    ActivityFeedComponent feed;
    feed.authToken = owner.token;
    feed.projectId = projectId;
    feed.setSize (360, 400);
    ScopedNetworkWaitCheck check;
    feed.loadActivities();

    // Loading only starts the request; rows read before the feed is idle would be the old ones.
    ASSERT_TRUE (waitUntilIdle (feed));
    ASSERT_EQ (feed.getNumActivities(), 3);
    EXPECT_EQ (feed.getActivity (0).username, owner.username);
    EXPECT_EQ (feed.getRowText (0), "Marker deleted: about marker_deleted");
    EXPECT_EQ (feed.getRowText (2), "Created pattern: about pattern_created");
    // The time is set by the backend, so it is only compared within ten minutes of the local
    // clock.
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - feed.getActivity (0).timestamp).inSeconds()), 600.0);
    saveSnapshotImage (feed, "activity_feed");

    // An object instead of an array leaves the rows alone.
    juce::var script (new juce::DynamicObject());
    script.getDynamicObject()->setProperty ("method", "GET");
    script.getDynamicObject()->setProperty ("path", "/project/" + projectId + "/activity");
    juce::var reply (new juce::DynamicObject());
    // A successful status on purpose: the shape of the body is then the only reason to refuse it,
    // and the three rows already shown must survive.
    reply.getDynamicObject()->setProperty ("status", 200);
    reply.getDynamicObject()->setProperty ("body", juce::JSON::parse (R"({"message":"not a list"})"));
    script.getDynamicObject()->setProperty ("replies", juce::Array<juce::var> { reply });
    ASSERT_TRUE (backendRequest ("POST", "/test/replies", owner.token, script).isSuccess());
    feed.loadActivities();
    ASSERT_TRUE (waitUntilIdle (feed));
    EXPECT_EQ (feed.getNumActivities(), 3);
}

TEST (ActivityFeedComponent, ImplausibleTimesShowTheTimeOfLoading)
{
    useTestBackend();
    const auto owner = registerAndSignIn ("owner");
    const auto projectId = createServerProject (owner, "Times");
    const auto now = juce::Time::getCurrentTime();
    const auto iso = [] (juce::Time t) { return t.toISO8601 (true); };

    // Pairs a time as the server sends it with whether the feed should show it or replace it with
    // the time of loading.
    struct Case
    {
        juce::String createdAt;
        bool keptAsSent;
    };

    // The cases lie on both sides of each limit: 30 seconds ahead is kept but 2 minutes is not,
    // 364 days back is kept but 366 is not. The gaps leave room for the seconds the test itself
    // takes.
    const Case cases[] = {
        { "1970-01-01T00:00:00.000Z", false },
        { "not a time", false },
        { iso (now + juce::RelativeTime::minutes (2)), false },
        { iso (now - juce::RelativeTime::days (366)), false },
        { iso (now + juce::RelativeTime::seconds (30)), true },
        { iso (now - juce::RelativeTime::days (364)), true },
    };

    juce::Array<juce::var> entries;

    for (const auto& c : cases)
    {
        juce::var entry (new juce::DynamicObject());
        entry.getDynamicObject()->setProperty ("id", juce::Uuid().toString());
        entry.getDynamicObject()->setProperty ("username", "ann");
        entry.getDynamicObject()->setProperty ("actionType", "note_added");
        entry.getDynamicObject()->setProperty ("created_at", c.createdAt);
        entries.add (entry);
    }

    juce::var script (new juce::DynamicObject());
    script.getDynamicObject()->setProperty ("method", "GET");
    script.getDynamicObject()->setProperty ("path", "/project/" + projectId + "/activity");
    juce::var reply (new juce::DynamicObject());
    reply.getDynamicObject()->setProperty ("status", 200);
    // Sent as a scripted reply, because the posted entries of the other test carry no time of
    // their own.
    reply.getDynamicObject()->setProperty ("body", entries);
    script.getDynamicObject()->setProperty ("replies", juce::Array<juce::var> { reply });
    ASSERT_TRUE (backendRequest ("POST", "/test/replies", owner.token, script).isSuccess());

    ActivityFeedComponent feed;
    feed.authToken = owner.token;
    feed.projectId = projectId;
    ScopedNetworkWaitCheck check;
    // Taken on both sides of the load, so a replaced time can be checked against a range without
    // knowing the exact moment.
    const auto before = juce::Time::getCurrentTime();
    feed.loadActivities();
    ASSERT_TRUE (waitUntilIdle (feed));
    const auto after = juce::Time::getCurrentTime();
    ASSERT_EQ (feed.getNumActivities(), (int) std::size (cases));

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        // Row i belongs to case i, which holds because the feed keeps the order of the reply and
        // does not sort by time.
        const auto shown = feed.getActivity (i).timestamp;

        // A kept time must match to the millisecond after parsing. A replaced one has to fall
        // between the two readings, with a second of slack at the start.
        if (cases[i].keptAsSent)
            EXPECT_EQ (shown.toMilliseconds(), juce::Time::fromISO8601 (cases[i].createdAt).toMilliseconds()) << cases[i].createdAt;
        else
            EXPECT_TRUE (shown >= before - juce::RelativeTime::seconds (1) && shown <= after) << cases[i].createdAt;
    }
}
