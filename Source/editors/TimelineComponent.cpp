/*
 * Draws a ruler whose width follows from the bar count and the pixels per bar given to setup.
 * Ctrl+wheel computes a new bar width and hands it to onZoom without storing it, so the zoom takes
 * effect once the callback's owner calls setup with it.
 */
#include "TimelineComponent.h"

#include "core/Palette.h"

TimelineComponent::~TimelineComponent() = default;

void TimelineComponent::setup (int bars, int newPixelsPerBar)
{
    numBars = bars;
    pixelsPerBar = newPixelsPerBar;
    setSize (bars * newPixelsPerBar, getHeight());
}

int TimelineComponent::zoomedPixelsPerBar (int currentPixelsPerBar, float deltaY)
{
    // A deltaY of 1 gives a factor of 1.1, so 200 pixels become 220; -1 gives 180. One wheel event
    // can at most halve or triple the width before the outer limits of 120 and 800 apply.
    const auto factor = juce::jlimit (0.5f, 3.0f, 1.0f + deltaY * 0.1f);
    return juce::jlimit (minPixelsPerBar, maxPixelsPerBar, (int) ((float) currentPixelsPerBar * factor));
}

void TimelineComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! e.mods.isCtrlDown())
    {
        // The base class passes the event to the parent, so an enclosing viewport can still
        // scroll.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    if (onZoom)
        onZoom (zoomedPixelsPerBar (pixelsPerBar, wheel.deltaY));
}

void TimelineComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::editorCanvas);

    if (pixelsPerBar == 0 || numBars <= 0)
        return;

    g.setColour (Palette::text);
    // Kept as a float so that fractions add up correctly: 150 pixels per bar gives steps of 37.5.
    const auto step = (float) pixelsPerBar * 0.25f;
    const auto height = (float) getHeight();
    const auto clip = g.getClipBounds();
    const auto steps = juce::jmax (1, numBars * 4);
    float x = 0.0f;

    for (int i = 0; i < steps; ++i, x += step)
    {
        // Labels reach 35 pixels right of their line; nothing further out touches the repainted area.
        if (x + 40.0f < (float) clip.getX() || x - 1.0f > (float) clip.getRight())
            continue;

        // Four steps make a bar and numbering starts at 1, so i = 8 is labelled 3.
        if (i % 4 == 0)
        {
            g.drawText (juce::String (i / 4 + 1), (int) (x + 5.0f), 3, 30, 20, juce::Justification::left, true);
            g.drawLine (x, 0.0f, x, height);
        }
        else if (i % 2 == 1)
        {
            g.drawLine (x, 0.33f * height, x, height);
        }
        else
        {
            g.drawLine (x, 0.66f * height, x, height);
        }
    }
}
