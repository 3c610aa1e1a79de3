/*
 * Checks marker messages from both ends: what markerToJson writes must read back equal, and
 * numbers a peer might send must come out bounded. The second test builds its objects by hand,
 * because a juce::Colour holds 8-bit channels and could not carry a red of 300 or an alpha of -5.
 */
#include "collab/MarkerMessage.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
juce::var markerWith (const juce::var& position, int red, int alpha)
{
    // The returned var takes shared ownership of this object, so nothing here deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", "Verse");
    object->setProperty ("position", position);
    object->setProperty ("colorR", red);
    object->setProperty ("colorG", 10);
    object->setProperty ("colorB", 20);
    object->setProperty ("colorA", alpha);
    return juce::var (object);
}

TEST (MarkerMessage, AMarkerAndARegionReadBackAsTheyWereSent)
{
    // The alpha of 0x80 would show a reader that drops transparency. The positions are exact in
    // binary, so they can be compared for equality.
    TrackMarker point { "Intro", 4.5, juce::Colour (0x80102030), false, 0.0, {} };
    TrackMarker region { "Chorus", 8.0, juce::Colour (0xff405060), true, 16.25, {} };

    for (const auto& marker : { point, region })
    {
        const auto json = MarkerMessage::markerToJson (marker);
        EXPECT_EQ (json["name"].toString(), marker.name);
        EXPECT_EQ ((bool) json["isRegion"], marker.isRegion);
        EXPECT_EQ (json.hasProperty ("endPosition"), marker.isRegion); // only regions carry an end
        EXPECT_EQ (MarkerMessage::finiteOrZero (json["position"]), marker.position);
        EXPECT_EQ (MarkerMessage::markerColourFrom (json), marker.colour);

        if (marker.isRegion)
        {
            EXPECT_EQ (MarkerMessage::finiteOrZero (json["endPosition"]), marker.endPosition);
        }
    }
}

// A peer's numbers are checked: channels are clamped and positions that are not finite read as 0.
TEST (MarkerMessage, APeersOutOfRangeValuesAreBounded)
{
    struct Case
    {
        juce::var position;
        int red, alpha;
        double expectedPosition;
        juce::uint8 expectedRed, expectedAlpha;
    };

    // Red 300 becomes 255 and alpha -5 becomes 0, while 128, 12 and 34 pass unchanged. The last
    // row has a void position, which also reads as 0.
    const Case cases[] {
        { 2.0, 300, -5, 2.0, 255, 0 },
        { std::numeric_limits<double>::infinity(), 0, 255, 0.0, 0, 255 },
        { std::numeric_limits<double>::quiet_NaN(), 128, 1000, 0.0, 128, 255 },
        { juce::var(), 12, 34, 0.0, 12, 34 },
    };

    for (const auto& c : cases)
    {
        const auto marker = markerWith (c.position, c.red, c.alpha);
        EXPECT_EQ (MarkerMessage::finiteOrZero (marker["position"]), c.expectedPosition);

        const auto colour = MarkerMessage::markerColourFrom (marker);
        EXPECT_EQ (colour.getRed(), c.expectedRed);
        // Green and blue are in range in each case, so they show that clamping red or alpha leaves
        // the other channels alone.
        EXPECT_EQ (colour.getGreen(), 10);
        EXPECT_EQ (colour.getBlue(), 20);
        EXPECT_EQ (colour.getAlpha(), c.expectedAlpha);
    }
}
} // namespace
