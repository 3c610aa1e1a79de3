#include "Palette.h"

#include <cmath>

namespace Palette
{
namespace
{
    double linear (juce::uint8 channel)
    {
        const auto c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    double luminanceOf (juce::Colour c)
    {
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    constexpr int steps = 50;
} // namespace

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = luminanceOf (a), lb = luminanceOf (b);
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

juce::Colour readableOn (juce::Colour background, juce::Colour wanted, double minimumContrast)
{
    background = background.withAlpha (1.0f);
    wanted = background.overlaidWith (wanted);

    if (contrastRatio (background, wanted) >= minimumContrast)
        return wanted;

    // Towards black on a light background, towards white on a dark one; the other way only when
    // the first cannot reach the ratio (a background of middle brightness).
    const auto lightBackground = contrastRatio (background, juce::Colours::black) > contrastRatio (background, juce::Colours::white);

    for (const auto end : { lightBackground ? juce::Colours::black : juce::Colours::white, lightBackground ? juce::Colours::white : juce::Colours::black })
        for (int i = 1; i <= steps; ++i)
            if (const auto candidate = wanted.interpolatedWith (end, (float) i / (float) steps); contrastRatio (background, candidate) >= minimumContrast)
                return candidate;

    return lightBackground ? juce::Colours::black : juce::Colours::white;
}
} // namespace Palette
