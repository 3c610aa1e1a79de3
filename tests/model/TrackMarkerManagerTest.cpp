#include "model/TrackMarkerManager.h"
#include "support/GoldenFile.h"

#include <gtest/gtest.h>

TEST (TrackMarkerManagerTest, MarkersAreAddressedByIndexInTheOrderAdded)
{
    TrackMarkerManager markers;
    EXPECT_EQ (markers.addMarker ("A", 8.0, juce::Colours::red), 0);
    EXPECT_EQ (markers.addRegion ("Verse", 4.0, 8.0, juce::Colours::green), 1);
    EXPECT_EQ (markers.addMarker ("C", 1.0, juce::Colours::blue), 2);

    EXPECT_FALSE (markers.removeMarker (-1));
    EXPECT_FALSE (markers.removeMarker (3));
    EXPECT_TRUE (markers.removeMarker (0));
    EXPECT_EQ (markers.getMarker (0)->name, "Verse");
    EXPECT_EQ (markers.getMarker (2), nullptr);
    EXPECT_EQ (markers.getMarkers()[5].name, "Marker"); // reading past the end gives the default marker

    EXPECT_FALSE (markers.updateRegionPositions (1, 0.0, 1.0)); // a point marker
    EXPECT_DOUBLE_EQ (markers.getMarker (1)->position, 1.0);
    EXPECT_TRUE (markers.updateMarkerPosition (0, 9.0)); // a region's start moves past its end
    EXPECT_DOUBLE_EQ (markers.getMarker (0)->position, 9.0);
    EXPECT_DOUBLE_EQ (markers.getMarker (0)->endPosition, 8.0);
    EXPECT_TRUE (markers.updateRegionPositions (0, 4.0, 8.0));
    EXPECT_TRUE (markers.updateMarkerName (1, "Drop"));
    EXPECT_FALSE (markers.updateMarkerName (7, "x"));
    EXPECT_FALSE (markers.updateMarkerPosition (7, 1.0));
}

TEST (TrackMarkerManagerTest, HitTestsPointsWithinAHundredthOfABarAndRegionsInclusively)
{
    TrackMarkerManager markers;
    markers.addMarker ("near", 4.005, juce::Colours::red);
    markers.addMarker ("far", 4.02, juce::Colours::red);
    markers.addRegion ("region", 4.0, 8.0, juce::Colours::red);

    EXPECT_EQ (markers.getMarkersAtPosition (4.0), juce::Array<int> (0));
    EXPECT_EQ (markers.getRegionsContainingPosition (4.0), juce::Array<int> (2));
    EXPECT_EQ (markers.getRegionsContainingPosition (8.0), juce::Array<int> (2));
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

    EXPECT_EQ (markers.getMarker (1)->name, "Chorus");
    EXPECT_EQ (markers.getMarker (2)->name, "Chorus 2");
    EXPECT_EQ (markers.getMarker (4)->name, "Chorus 4");
    EXPECT_EQ (markers.getMarker (1)->colour, juce::Colour (0xFFFFC864));

    EXPECT_EQ (TrackMarkerManager::getNameForRegionType ((TrackMarkerManager::RegionType) 7), "Region");
    EXPECT_EQ (TrackMarkerManager::getColorForRegionType ((TrackMarkerManager::RegionType) 7), juce::Colour (0xFF0000FF));
    EXPECT_EQ (TrackMarkerManager::getColorForRegionType (TrackMarkerManager::Outro), juce::Colour (0xFFC896FF));
}

TEST (TrackMarkerManagerTest, MarkersSectionMatchesTheGoldenTextAndReadsLeniently)
{
    TrackMarkerManager markers;
    markers.addMarker ("Drop", 16.0, juce::Colour (0xFFFF8000));
    markers.addRegion ("Verse", 4.0, 12.5, juce::Colour (0x80102030));

    const auto text = juce::JSON::toString (markers.serializeToJson(), true, 15);
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (text, "model/markers.json"));
    EXPECT_FALSE (markers.serializeToJson()["markers"][0].getDynamicObject()->hasProperty ("endPosition"));

    TrackMarkerManager copy;
    copy.deserializeFromJson (juce::JSON::parse (text));
    EXPECT_EQ (juce::JSON::toString (copy.serializeToJson(), true, 15), text);

    copy.deserializeFromJson (juce::JSON::parse (R"({"markers": [{"name": "bare", "position": 4}, 3, {"isRegion": 1, "colorR": 300, "colorA": 255, "endPosition": 2}]})"));
    ASSERT_EQ (copy.getNumMarkers(), 2);
    EXPECT_FALSE (copy.getMarker (0)->isRegion);
    EXPECT_EQ (copy.getMarker (0)->colour, juce::Colour (0x00000000));
    EXPECT_TRUE (copy.getMarker (1)->isRegion);
    EXPECT_EQ (copy.getMarker (1)->colour.getRed(), 44);
    EXPECT_DOUBLE_EQ (copy.getMarker (1)->endPosition, 2.0);

    copy.deserializeFromJson (juce::JSON::parse (R"({"other": []})"));
    EXPECT_EQ (copy.getNumMarkers(), 0);
    EXPECT_EQ (juce::JSON::toString (copy.serializeToJson(), true, 15), R"({"markers": []})");
}
