#include "core/Palette.h"

#include <gtest/gtest.h>

TEST (Palette, ReadableColoursKeepTheirHueAndReachTheRatio)
{
    struct Case
    {
        juce::Colour background, wanted;
    };

    const Case cases[] = {
        { juce::Colour (0xff202020), juce::Colour (0xff008000) }, // accepted on a dark row
        { juce::Colour (0xffadd8e6), juce::Colour (0xffffffff) }, // white on the chosen row
        { juce::Colour (0xffadd8e6), juce::Colour (0xff008000) }, // accepted on the chosen row
        { juce::Colour (0xff2a2a2a), juce::Colour (0xff808080) }, // grey on a panel
        { juce::Colour (0xff808080), juce::Colour (0xff7f7f7f) }, // on middle grey either way
    };

    for (const auto& c : cases)
    {
        const auto readable = Palette::readableOn (c.background, c.wanted);
        EXPECT_GE (Palette::contrastRatio (readable, c.background), 4.5) << c.wanted.toDisplayString (true);

        if (c.wanted.getSaturation() > 0.2f)
        {
            EXPECT_NEAR (readable.getHue(), c.wanted.getHue(), 0.02f) << c.wanted.toDisplayString (true);
        }
    }

    // A colour that already reads is kept as it is.
    EXPECT_EQ (Palette::readableOn (juce::Colour (0xff202020), juce::Colours::white), juce::Colours::white);
}
