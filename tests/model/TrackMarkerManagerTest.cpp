#include "model/ProjectBounds.h"
#include "model/TrackMarkerManager.h"
#include "support/GoldenFile.h"

#include <gtest/gtest.h>

#include <set>

#include <numeric>

namespace
{
juce::String describe (const TrackMarkerManager& markers)
{
    juce::StringArray result;

    for (const auto& m : markers.getMarkers())
        result.add (m.name + "@" + juce::String (m.position, 2) + (m.isRegion ? "-" + juce::String (m.endPosition, 2) : juce::String()) + "/"
                    + m.colour.toDisplayString (true));

    return result.joinIntoString (",");
}
} // namespace

TEST (TrackMarkerManagerTest, MarkersAreAddressedByIndexInTheirOrder)
{
    TrackMarkerManager markers;
    EXPECT_EQ (markers.addMarker ("A", 8.0, juce::Colours::red), 0);
    EXPECT_EQ (markers.addRegion ("Verse", 4.0, 8.0, juce::Colours::green), 0);
    EXPECT_EQ (markers.addMarker ("C", 1.0, juce::Colours::blue), 0);
    EXPECT_EQ (describe (markers), "C@1.00/FF0000FF,Verse@4.00-8.00/FF008000,A@8.00/FFFF0000");

    EXPECT_FALSE (markers.removeMarker (-1));
    EXPECT_FALSE (markers.removeMarker (3));
    EXPECT_TRUE (markers.removeMarker (0));
    EXPECT_EQ (markers.getMarker (0)->name, "Verse");
    EXPECT_EQ (markers.getMarker (2), nullptr);
    EXPECT_EQ (markers.getMarkers()[5].name, "Marker"); // reading past the end gives the default marker

    EXPECT_FALSE (markers.updateRegionPositions (1, 0.0, 1.0)); // a point marker
    EXPECT_DOUBLE_EQ (markers.getMarker (1)->position, 8.0);
    EXPECT_TRUE (markers.updateMarkerPosition (0, 9.0)); // a region's start moves past its end (the two swap), and past A
    EXPECT_EQ (describe (markers), "A@8.00/FFFF0000,Verse@8.00-9.00/FF008000");
    EXPECT_TRUE (markers.updateRegionPositions (1, 4.0, 8.0));
    EXPECT_EQ (describe (markers), "Verse@4.00-8.00/FF008000,A@8.00/FFFF0000");
    EXPECT_TRUE (markers.updateMarkerName (1, "Drop"));
    EXPECT_FALSE (markers.updateMarkerName (7, "x"));
    EXPECT_FALSE (markers.updateMarkerPosition (7, 1.0));
    EXPECT_EQ (describe (markers), "Verse@4.00-8.00/FF008000,Drop@8.00/FFFF0000");

    // A whole new value takes its place at once; the index it now has is returned.
    auto moved = *markers.getMarker (1);
    moved.position = 2.0;
    moved.name = "Pickup";
    EXPECT_EQ (markers.updateMarker (1, moved), 0);
    EXPECT_EQ (markers.updateMarker (9, moved), -1);
    EXPECT_EQ (describe (markers), "Pickup@2.00/FFFF0000,Verse@4.00-8.00/FF008000");
}

// Fault: markers were kept in the order each member added or received them, so members who added
// markers at the same moment held different lists and saved different files. Every member now holds
// one order (position, then name, then colour) whatever order the same markers arrived in.
TEST (TrackMarkerManagerTest, AnyArrivalOrderGivesTheSameList)
{
    const TrackMarker all[] = {
        { "Drop", 16.0, juce::Colours::red, false, 0.0, {} },
        { "B", 4.0, juce::Colours::red, false, 0.0, {} },
        { "A", 4.0, juce::Colours::red, false, 0.0, {} },
        { "A", 4.0, juce::Colours::blue, false, 0.0, {} },
        { "A", 4.0, juce::Colours::blue, true, 6.0, {} },
        { "Verse", 0.1 + 0.2, juce::Colours::green, true, 8.0, {} },
        { "Pickup", 0.3, juce::Colours::green, false, 0.0, {} },
        { "Start", -1.0, juce::Colours::white, false, 0.0, {} },
        { "Bad", std::nan (""), juce::Colours::white, false, 0.0, {} },
    };
    // A place before the arrangement, or none, is its start.
    const auto expected = "Bad@0.00/FFFFFFFF,Start@0.00/FFFFFFFF,Pickup@0.30/FF008000,Verse@0.30-8.00/FF008000,A@4.00/FF0000FF,"
                          "A@4.00-6.00/FF0000FF,A@4.00/FFFF0000,B@4.00/FFFF0000,Drop@16.00/FFFF0000";

    std::vector<int> order ((size_t) std::size (all));
    std::iota (order.begin(), order.end(), 0);
    juce::Random random (20261216);

    for (int round = 0; round < 50; ++round)
    {
        TrackMarkerManager markers;

        for (const auto i : order)
        {
            const auto& m = all[i];
            const auto index = m.isRegion ? markers.addRegion (m.name, m.position, m.endPosition, m.colour) : markers.addMarker (m.name, m.position, m.colour);
            EXPECT_EQ (markers.getMarker (index)->name, m.name);
        }

        EXPECT_EQ (describe (markers), expected) << "round " << round;

        // What a member loads from a file written in any order is the same list again.
        auto section = markers.serializeToJson();
        auto* list = section["markers"].getArray();
        std::reverse (list->begin(), list->end());
        TrackMarkerManager loaded;
        loaded.deserializeFromJson (section);
        EXPECT_EQ (describe (loaded), expected) << "round " << round;

        for (size_t i = order.size() - 1; i > 0; --i)
            std::swap (order[i], order[(size_t) random.nextInt ((int) i + 1)]);
    }
}

// Fault: a marker's add applied twice (an own edit applied again on top of a state that held it)
// listed it twice. A marker or region added under an id already listed takes the add's values.
TEST (TrackMarkerManagerTest, AnAddOfAnIdAlreadyListedKeepsOneMarker)
{
    TrackMarkerManager markers;
    markers.addMarker ("A", 8.0, juce::Colours::red, "m-a");
    markers.addRegion ("Verse", 4.0, 8.0, juce::Colours::green, "m-v");
    markers.addMarker ("C", 1.0, juce::Colours::blue);

    EXPECT_EQ (markers.addMarker ("A moved", 2.0, juce::Colours::red, "m-a"), 1);
    EXPECT_EQ (markers.addRegion ("Verse", 5.0, 6.0, juce::Colours::green, "m-v"), 2);
    EXPECT_EQ (describe (markers), "C@1.00/FF0000FF,A moved@2.00/FFFF0000,Verse@5.00-6.00/FF008000");
    EXPECT_EQ (markers.getMarker (1)->id, "m-a");
}

TEST (TrackMarkerManagerTest, HitTestsPointsWithinAHundredthOfABarAndRegionsInclusively)
{
    TrackMarkerManager markers;
    markers.addMarker ("near", 4.005, juce::Colours::red);
    markers.addMarker ("far", 4.02, juce::Colours::red);
    markers.addRegion ("region", 4.0, 8.0, juce::Colours::red);
    ASSERT_EQ (markers.getMarker (1)->name, "near");

    EXPECT_EQ (markers.getMarkersAtPosition (4.0), juce::Array<int> (1));
    EXPECT_EQ (markers.getRegionsContainingPosition (4.0), juce::Array<int> (0));
    EXPECT_EQ (markers.getRegionsContainingPosition (8.0), juce::Array<int> (0));
    EXPECT_TRUE (markers.getRegionsContainingPosition (8.01).isEmpty());
}

TEST (TrackMarkerManagerTest, PredefinedRegionsAreNumberedByTheRegionsOfTheirName)
{
    TrackMarkerManager markers;
    markers.addMarker ("Chorus point", 1.0, juce::Colours::red); // point markers do not count
    markers.addPredefinedRegion (TrackMarkerManager::Chorus, 0, 4);
    markers.addPredefinedRegion (TrackMarkerManager::Chorus, 4, 8);
    markers.addRegion ("Chorusline", 8, 9, juce::Colours::red);
    markers.addPredefinedRegion (TrackMarkerManager::Chorus, 9, 12);

    EXPECT_EQ (markers.getMarker (0)->name, "Chorus");
    EXPECT_EQ (markers.getMarker (2)->name, "Chorus 2");
    EXPECT_EQ (markers.getMarker (4)->name, "Chorus 4");
    EXPECT_EQ (markers.getMarker (0)->colour, juce::Colour (0xFFFFC864));

    EXPECT_EQ (TrackMarkerManager::getNameForRegionType ((TrackMarkerManager::RegionType) 7), "Region");
    EXPECT_EQ (TrackMarkerManager::getColorForRegionType ((TrackMarkerManager::RegionType) 7), juce::Colour (0xFF0000FF));
    EXPECT_EQ (TrackMarkerManager::getColorForRegionType (TrackMarkerManager::Outro), juce::Colour (0xFFC896FF));
}

TEST (TrackMarkerManagerTest, MarkersSectionMatchesTheGoldenTextAndReadsLeniently)
{
    TrackMarkerManager markers;
    markers.addMarker ("Drop", 16.0, juce::Colour (0xFFFF8000), "drop0000000000000000000000000001");
    markers.addRegion ("Verse", 4.0, 12.5, juce::Colour (0x80102030), "verse000000000000000000000000002");

    const auto text = juce::JSON::toString (markers.serializeToJson(), true, 15);
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (text, "model/markers.json"));
    EXPECT_FALSE (markers.serializeToJson()["markers"][1].getDynamicObject()->hasProperty ("endPosition"));

    TrackMarkerManager copy;
    copy.deserializeFromJson (juce::JSON::parse (text));
    EXPECT_EQ (juce::JSON::toString (copy.serializeToJson(), true, 15), text);

    copy.deserializeFromJson (juce::JSON::parse (R"({"markers": [{"name": "bare", "position": 4}, 3, {"isRegion": 1, "colorR": 300, "colorA": 255, "endPosition": 2}]})"));
    ASSERT_EQ (copy.getNumMarkers(), 2);
    EXPECT_FALSE (copy.getMarker (1)->isRegion);
    EXPECT_EQ (copy.getMarker (1)->colour, juce::Colour (0x00000000));
    EXPECT_TRUE (copy.getMarker (0)->isRegion);
    EXPECT_EQ (copy.getMarker (0)->colour.getRed(), 44);
    EXPECT_DOUBLE_EQ (copy.getMarker (0)->endPosition, 2.0);

    // Markers read without an id, with one that is not an id, or with one another marker took,
    // get their own; a valid one is kept.
    copy.deserializeFromJson (juce::JSON::parse (R"({"markers": [{"name": "a", "position": 1, "id": "kept"}, {"name": "b", "position": 2},
        {"name": "c", "position": 3, "id": "not an id!"}, {"name": "d", "position": 4, "id": "kept"}, {"name": "e", "position": 5, "id": 7}]})"));
    ASSERT_EQ (copy.getNumMarkers(), 5);
    EXPECT_EQ (copy.getMarker (0)->id, "kept");
    std::set<juce::String> ids;

    for (int i = 0; i < copy.getNumMarkers(); ++i)
        ids.insert (copy.getMarker (i)->id);

    EXPECT_EQ (ids.size(), 5u);
    EXPECT_EQ (ids.count (""), 0u);
    EXPECT_EQ (ids.count ("not an id!"), 0u);

    copy.deserializeFromJson (juce::JSON::parse (R"({"other": []})"));
    EXPECT_EQ (copy.getNumMarkers(), 0);
    EXPECT_EQ (juce::JSON::toString (copy.serializeToJson(), true, 15), R"({"markers": []})");
}

// Faults: loading markers was quadratic (25 000 took 7.4 s: each marker looked up every id before
// it and was inserted one place at a time), a peer's flood left any number of them, and markers at
// +-1e300 or regions ending before they start were kept. A section is read in one pass and one sort,
// by the project's rule: the first markers of the canonical order up to the bound, every place in
// the arrangement, every region from its start to its end, every name usable.
TEST (TrackMarkerManagerTest, ASectionIsReadByTheProjectsRuleAndBounded)
{
    struct Case
    {
        const char* name;
        juce::String marker;
        const char* read; // as describe () gives it
    };

    const Case cases[] = {
        { "far after the arrangement", R"({"name":"Far","position":1e300,"colorA":255})", "Far@10000.00/FF000000" },
        { "far before it", R"({"name":"Before","position":-1e300,"colorA":255})", "Before@0.00/FF000000" },
        { "a region ending before it starts", R"({"name":"Back","position":8,"isRegion":true,"endPosition":4,"colorA":255})", "Back@4.00-8.00/FF000000" },
        { "a region ending after the arrangement", R"({"name":"Long","position":8,"isRegion":true,"endPosition":1e20,"colorA":255})", "Long@8.00-10000.00/FF000000" },
        { "a name with control characters", R"({"name":"ab","position":1,"colorA":255})", "a b @1.00/FF000000" },
        { "a name of 300 characters", "{\"name\":\"" + juce::String::repeatedString ("n", 300) + R"(","position":1,"colorA":255})",
          nullptr },
    };

    for (const auto& c : cases)
    {
        TrackMarkerManager markers;
        markers.deserializeFromJson (juce::JSON::parse ("{\"markers\":[" + c.marker + "]}"));
        ASSERT_EQ (markers.getNumMarkers(), 1) << c.name;

        if (c.read != nullptr)
            EXPECT_EQ (describe (markers), c.read) << c.name;
        else
            EXPECT_EQ (markers.getMarker (0)->name, juce::String::repeatedString ("n", ProjectBounds::maxNameLength)) << c.name;
    }

    // 50 000 markers, in reverse order: the first of the canonical order are kept, sorted.
    juce::StringArray many;

    for (int i = 50000; --i >= 0;)
        many.add ("{\"name\":\"M" + juce::String (i).paddedLeft ('0', 5) + "\",\"position\":" + juce::String (i % 7000) + ",\"colorA\":255}");

    TrackMarkerManager markers;
    markers.deserializeFromJson (juce::JSON::parse ("{\"markers\":[" + many.joinIntoString (",") + "]}"));
    ASSERT_EQ (markers.getNumMarkers(), ProjectBounds::maxMarkers);
    EXPECT_EQ (markers.getMarker (0)->name, "M00000");
    EXPECT_EQ (markers.getMarker (1)->name, "M07000");

    for (int i = 1; i < markers.getNumMarkers(); ++i)
        ASSERT_TRUE (TrackMarkerManager::comesBefore (*markers.getMarker (i - 1), *markers.getMarker (i))) << i;

    // None is added past the bound, by a peer or the user; a change of one that is there still is.
    EXPECT_TRUE (markers.isFull());
    EXPECT_EQ (markers.addMarker ("One more", 1.0, juce::Colours::red), -1);
    EXPECT_EQ (markers.addRegion ("One more", 1.0, 2.0, juce::Colours::red), -1);
    EXPECT_EQ (markers.getNumMarkers(), ProjectBounds::maxMarkers);
    EXPECT_TRUE (markers.updateMarkerName (0, "Renamed"));
}
