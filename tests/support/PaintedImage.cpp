/*
 * Paints a component into an image and reads numbers back from the pixels: how far a text stands
 * out and which columns its ink takes. Both measurements clip the area to the image, take its most
 * frequent colour as background and compare pixels with it by relative luminance, ignoring alpha.
 */
#include "PaintedImage.h"

#include "TestEnvironment.h"

#include <cmath>
#include <map>

namespace lumivard::test
{
namespace
{
    double linear (juce::uint8 channel)
    {
        // A channel of 10 gives 0.039 and takes the straight part of the curve; 11 gives 0.043 and
        // takes the power.
        const auto c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
    }

    double luminanceOf (juce::Colour c)
    {
        return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
    }

    juce::Colour backgroundOf (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        // For an empty area this is end(), which the check on return keeps from being read. On a
        // tie the lower ARGB value stays.
        auto best = counts.begin();

        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it->second > best->second)
                best = it;

        return counts.empty() ? juce::Colour() : juce::Colour (best->first);
    }

    // Anti-aliased edges differ a little; ink is what differs clearly.
    constexpr double inkThreshold = 1.5;
} // namespace

juce::Image paintComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

void saveArtefact (const juce::Image& image, const juce::String& fileName)
{
    auto file = artefactsFolder().getChildFile (fileName);
    // A FileOutputStream appends to an existing file, so the old image has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

double contrastRatio (juce::Colour a, juce::Colour b)
{
    const auto la = luminanceOf (a), lb = luminanceOf (b);
    // White on black gives 1.05 / 0.05 = 21; the 0.05 also keeps black from dividing by zero.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

double textContrastIn (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    const auto background = backgroundOf (image, area);
    double best = 1.0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            best = juce::jmax (best, contrastRatio (image.getPixelAt (x, y), background));

    return best;
}

juce::Range<int> inkColumnsIn (const juce::Image& image, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    const auto background = backgroundOf (image, area);
    juce::Range<int> ink;

    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (contrastRatio (image.getPixelAt (x, y), background) >= inkThreshold)
            {
                // An empty range is replaced, not joined, or its 0 would pull the start to the
                // left edge. Ink in columns 3 and 9 gives 3 to 10, the gap included.
                ink = ink.isEmpty() ? juce::Range<int> (x, x + 1) : ink.getUnionWith (juce::Range<int> (x, x + 1));
                break;
            }

    return ink;
}
} // namespace lumivard::test
