/*
 * Pins down how an avatar turns a name into letters and a colour, first through the static
 * functions, then through components that are given a name or an id, clicked and painted. The
 * later tests compute their expected colour with generateColourFromString, so the fixed values of
 * the first test anchor them.
 */
#include "social/UserAvatar.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (UserAvatar, ColoursComeFromTheNameWithEveryChannelAtLeastOneHundred)
{
    struct Case
    {
        const char* name;
        juce::uint8 r, g, b;
    };

    // The empty name fixes the floor of 100 in each channel; in "Bob" blue alone rises above it,
    // to 149.
    const Case cases[] = { { "abc", 100, 120, 100 }, { "alice", 137, 150, 128 }, { "Bob", 100, 100, 149 }, { "", 100, 100, 100 } };

    for (const auto& c : cases)
    {
        const auto colour = UserAvatar::generateColourFromString (c.name);
        EXPECT_EQ (colour.getRed(), c.r) << c.name;
        EXPECT_EQ (colour.getGreen(), c.g) << c.name;
        EXPECT_EQ (colour.getBlue(), c.b) << c.name;
        EXPECT_EQ (colour.getAlpha(), 255) << c.name;
    }
}

TEST (UserAvatar, InitialsOfNames)
{
    // One word gives its first two letters, several give the initials of the first and last, so
    // "Ann Lee Ray" skips the L. The trailing space in "ann " changes the result to A instead of
    // AN, and a lone space gives nothing where the empty name gives a question mark.
    const std::pair<const char*, const char*> cases[] = { { "alice", "AL" }, { "a", "A" }, { "Ann Lee Ray", "AR" }, { "ann ", "A" }, { " ", "" }, { "", "?" } };

    for (const auto& [name, initials] : cases)
        EXPECT_EQ (UserAvatar::getInitials (name), initials) << "'" << name << "'";
}

TEST (UserAvatar, ANameKeepsItsColourWhenTheIdFollowsAndAnIdAloneColoursIt)
{
    UserAvatar named;
    named.setUsername ("alice");
    named.setUserId ("u-1");
    EXPECT_EQ (named.getAvatarColour(), UserAvatar::generateColourFromString ("alice"));

    UserAvatar byId;
    byId.setUserId ("u-1");
    EXPECT_EQ (byId.getAvatarColour(), UserAvatar::generateColourFromString ("u-1"));

    int clicks = 0;
    byId.onClick = [&clicks] { ++clicks; };
    byId.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                      juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &byId, &byId,
                                      juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (clicks, 1);
}

TEST (UserAvatar, PaintsItsInitialsOnItsColour)
{
    UserAvatar avatar;
    avatar.setUsername ("Ann Lee");
    juce::Image image (juce::Image::ARGB, UserAvatar::defaultSize, UserAvatar::defaultSize, true);
    {
        // The Graphics has to end before the pixels are read, as a native image may hold drawing
        // back until then.
        juce::Graphics g (image);
        avatar.paintEntireComponent (g, true);
    }

    // The rim is the colour darkened; the middle carries white initials on the colour.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    const auto colour = UserAvatar::generateColourFromString ("Ann Lee");
    int white = 0, coloured = 0;

    for (int y = 4; y < 20; ++y)
        for (int x = 4; x < 20; ++x)
        {
            const auto p = image.getPixelAt (x, y);
            white += p.getBrightness() > 0.95f && p.getSaturation() < 0.1f ? 1 : 0;
            coloured += p == colour ? 1 : 0;
        }

    EXPECT_GT (white, 5);
    EXPECT_GT (coloured, 50);
    juce::PNGImageFormat png;
    auto file = lumivard::test::artefactsFolder().getChildFile ("social-avatar.png");
    // FileOutputStream appends to an existing file, so a picture left by an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    png.writeImageToStream (image.rescaled (96, 96, juce::Graphics::lowResamplingQuality), out);
}
