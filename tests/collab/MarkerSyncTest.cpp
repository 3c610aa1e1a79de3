#include "CollabTestSupport.h"
#include "collab/MarkerMessage.h"
#include "collab/MarkerSync.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
struct MarkerSyncTest : public ::testing::Test, public CollabFixture
{
    MarkerSync sync { context };

    juce::String names() const
    {
        juce::StringArray result;

        for (const auto& m : markers.getMarkers())
            result.add (m.name + "@" + juce::String (m.position, 1));

        return result.joinIntoString (",");
    }

    TrackMarker marker (const juce::String& name, double position) const
    {
        TrackMarker m;
        m.name = name;
        m.position = position;
        return m;
    }
};
} // namespace

TEST_F (MarkerSyncTest, UpdatesAndDeletesApplyToTheMarkerTheyNamedOrToNone)
{
    // Regression: markers were addressed by index alone, so after a collaborator's add or delete
    // an update or a delete hit a different marker on each machine.
    struct Case
    {
        const char* name;
        const char* event;
        int index;
        juce::var previous;
        const char* expected;
    };

    const auto intro = MarkerMessage::markerToJson (marker ("Intro", 1.0));
    const auto drop = MarkerMessage::markerToJson (marker ("Drop", 9.0));
    const auto gone = MarkerMessage::markerToJson (marker ("Gone", 3.0));

    const Case cases[] = {
        { "delete at a matching index", "markerDeleted", 0, intro, "Verse@5.0,Drop@9.0" },
        { "delete at a moved index is searched", "markerDeleted", 0, drop, "Intro@1.0,Verse@5.0" },
        { "delete of a marker that is gone is skipped", "markerDeleted", 1, gone, "Intro@1.0,Verse@5.0,Drop@9.0" },
        { "an older peer's delete uses its index", "markerDeleted", 1, {}, "Intro@1.0,Drop@9.0" },
        { "update at a moved index is searched", "markerUpdated", 0, drop, "Intro@1.0,Verse@5.0,Outro@12.0" },
        { "update of a marker that is gone is skipped", "markerUpdated", 2, gone, "Intro@1.0,Verse@5.0,Drop@9.0" },
    };

    for (const auto& c : cases)
    {
        markers.clear();
        markers.addMarker ("Intro", 1.0, juce::Colour (0xFFFFFF00));
        markers.addMarker ("Verse", 5.0, juce::Colour (0xFFFFFF00));
        markers.addMarker ("Drop", 9.0, juce::Colour (0xFFFFFF00));

        SyncEventRouter router;
        router.add ({ "markerAdded", "markerUpdated", "markerDeleted" }, [this] (const SyncEventRouter::Event& e) { sync.onMarkerEvent (e); });
        auto data = object ({ { "projectId", "P" }, { "userId", "u2" }, { "markerIndex", c.index } });

        if (juce::String (c.event) == "markerUpdated")
            data.getDynamicObject()->setProperty ("marker", MarkerMessage::markerToJson (marker ("Outro", 12.0)));

        if (! c.previous.isVoid())
            data.getDynamicObject()->setProperty ("previousMarker", c.previous);

        router.dispatch (c.event, data, "me");
        EXPECT_EQ (names(), c.expected) << c.name;
    }
}

// Markers are kept in one order on every member, so the index an update or a delete carries (the
// marker's index on the sender before the change) names the same marker on the receiver: a peer
// that reads only the index (no "previousMarker") applies it to the right marker too.
TEST_F (MarkerSyncTest, TheIndexAnEditCarriesNamesTheSameMarkerOnEveryMember)
{
    for (const auto indexOnly : { false, true })
    {
        SCOPED_TRACE (indexOnly ? "a peer that reads the index only" : "a peer that checks the previous value");

        // The sender: its own list, the same markers added in another order.
        TrackMarkerManager senderMarkers;
        std::vector<std::pair<juce::String, juce::var>> senderSent;
        CollabContext senderContext;
        senderContext.getUserId = [] { return juce::String ("u2"); };
        senderContext.getProjectId = [] { return juce::String ("P"); };
        senderContext.getMarkers = [&] { return &senderMarkers; };
        senderContext.send = [&] (const juce::String& event, const juce::var& data) { senderSent.emplace_back (event, data); };
        MarkerSync senderSync (senderContext);

        const std::pair<const char*, double> intro { "Intro", 1.0 }, verse { "Verse", 5.0 }, drop { "Drop", 9.0 };
        markers.clear();

        // Both lists hold the same markers (synced, so under the same ids), added in other orders.
        for (const auto& [name, position] : { verse, drop, intro })
            markers.addMarker (name, position, juce::Colours::red, juce::String (name) + "-id");

        for (const auto& [name, position] : { drop, intro, verse })
            senderMarkers.addMarker (name, position, juce::Colours::red, juce::String (name) + "-id");

        ASSERT_EQ (names(), "Intro@1.0,Verse@5.0,Drop@9.0");

        // Intro becomes Bridge at bar 7, past Verse, as the marker dialog changes it; then Drop goes.
        const auto previous = *senderMarkers.getMarker (0);
        auto changed = previous;
        changed.name = "Bridge";
        changed.position = 7.0;
        const auto now = senderMarkers.updateMarker (0, changed);
        EXPECT_EQ (now, 1);
        senderSync.broadcastMarkerUpdated (0, *senderMarkers.getMarker (now), previous);
        const auto dropped = *senderMarkers.getMarker (2);
        senderMarkers.removeMarker (2);
        senderSync.broadcastMarkerDeleted (2, dropped);

        SyncEventRouter router;
        router.add ({ "markerAdded", "markerUpdated", "markerDeleted" }, [this] (const SyncEventRouter::Event& e) { sync.onMarkerEvent (e); });

        for (auto& [event, data] : senderSent)
        {
            // An older peer names markers by index (and previous value) only.
            for (const auto* key : { "marker", "previousMarker" })
                if (auto* marker = data[key].getDynamicObject())
                    marker->removeProperty ("id");

            if (indexOnly)
                data.getDynamicObject()->removeProperty ("previousMarker");

            router.dispatch (event, data, "me");
        }

        EXPECT_EQ (names(), "Verse@5.0,Bridge@7.0");
        EXPECT_EQ (juce::JSON::toString (markers.serializeToJson()), juce::JSON::toString (senderMarkers.serializeToJson()));
    }
}

TEST_F (MarkerSyncTest, UpdatesAndDeletesCarryThePreviousValue)
{
    sync.broadcastMarkerUpdated (2, marker ("New", 4.0), marker ("Old", 3.0));
    sync.broadcastMarkerDeleted (1, marker ("Old", 3.0));
    sync.broadcastMarkerAdded (0, marker ("Added", 2.0));
    ASSERT_EQ (sentEvents().joinIntoString (","), "markerUpdated,markerDeleted,markerAdded");
    EXPECT_EQ (sent[0].second["previousMarker"]["name"].toString(), "Old");
    EXPECT_EQ ((int) sent[0].second["markerIndex"], 2);
    EXPECT_EQ (sent[1].second["previousMarker"]["position"], juce::var (3.0));
    EXPECT_FALSE (sent[2].second.hasProperty ("previousMarker"));

    // Nothing leaves without a project.
    projectId.clear();
    sync.broadcastMarkerDeleted (1, marker ("Old", 3.0));
    EXPECT_EQ (sent.size(), 3u);
}

TEST_F (MarkerSyncTest, ResolveChecksTheIndexThenSearchesByValue)
{
    markers.addMarker ("A", 1.0, juce::Colours::red);
    markers.addRegion ("R", 2.0, 4.0, juce::Colours::blue);
    auto region = marker ("R", 2.0);
    region.isRegion = true;
    region.endPosition = 4.0;
    region.colour = juce::Colours::blue;
    auto a = marker ("A", 1.0);
    a.colour = juce::Colours::red;

    EXPECT_EQ (MarkerSync::resolve (markers, 1, region), 1);
    EXPECT_EQ (MarkerSync::resolve (markers, 0, region), 1);
    EXPECT_EQ (MarkerSync::resolve (markers, 7, a), 0);
    region.endPosition = 5.0;
    EXPECT_EQ (MarkerSync::resolve (markers, 1, region), -1);
}
