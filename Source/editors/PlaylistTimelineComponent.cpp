/*
 * Draws a ruler of numbered bars with a playhead, and turns mouse input on it into seeking and
 * zoom requests. Positions are in bars and become pixels through pixelsPerBar, which setup
 * supplies. A seek moves the playhead and reports the bar through onTimelineDrag; Ctrl with the
 * wheel only asks for a new scale through onZoomRequested.
 */
#include "PlaylistPianoRollComponent.h"

#include "core/Palette.h"

using Timeline = PlaylistPianoRollComponent::PlaylistTimelineComponent;

Timeline::PlaylistTimelineComponent() = default;
Timeline::~PlaylistTimelineComponent() = default;

void Timeline::setup (int bars, int newPixelsPerBar)
{
    numBars = bars;
    pixelsPerBar = newPixelsPerBar;
}

void Timeline::setLoopEndTime (double bars)
{
    loopEndTime = bars;
    repaint();
}

void Timeline::setCurrentPlaybackTime (double bars)
{
    // Stored before the visibility check, so a hidden ruler has the right position once it is
    // painted again.
    currentPlaybackTime = bars;

    if (! isVisible())
        return;

    const auto x = juce::jlimit (0, juce::jmax (0, getWidth() - 1), (int) (pixelsPerBar * bars));

    if (x == lastDrawnX)
        return;

    // Only the strips under the old and the new playhead are repainted.
    if (lastDrawnX >= 0)
        repaint (juce::jmax (lastDrawnX, 10) - 10, 0, 20, getHeight());

    // Ten pixels to each side are enough for the triangle's half-width of 8 and its outline.
    repaint (juce::jmax (x, 10) - 10, 0, 20, getHeight());
    lastDrawnX = x;
}

void Timeline::seek (const juce::MouseEvent& e)
{
    if (getWidth() <= 0 || pixelsPerBar <= 0)
        return;

    auto t = (double) e.x / (double) pixelsPerBar;
    // A drag can leave the component, so e.x may be negative or too large: at 100 pixels per bar,
    // x = 450 with the loop ending at 4 gives 4.0.
    t = t < 0.0 ? 0.0 : juce::jmin (t, loopEndTime);
    currentPlaybackTime = t;

    if (onTimelineDrag)
        onTimelineDrag (t);

    repaint();
}

void Timeline::mouseDown (const juce::MouseEvent& e)
{
    seek (e);
}

void Timeline::mouseDrag (const juce::MouseEvent& e)
{
    seek (e);
}

void Timeline::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown())
    {
        if (onZoomRequested)
        {
            const auto factor = juce::jlimit (0.5f, 3.0f, 1.0f + 0.1f * wheel.deltaY);
            // At 100 pixels per bar, a deltaY of 1 asks for 110.
            onZoomRequested (juce::jlimit (minPixelsPerBar, maxPixelsPerBar, (int) ((float) pixelsPerBar * factor)));
        }

        return;
    }

    juce::Component::mouseWheelMove (e, wheel);
}

void Timeline::paint (juce::Graphics& g)
{
    g.fillAll (Palette::editorCanvas);

    if (pixelsPerBar <= 0 || numBars <= 0)
        return;

    const auto width = getWidth();
    const auto height = (float) getHeight();
    const auto step = (float) pixelsPerBar / 16.0f;
    const auto clip = g.getClipBounds();
    g.setFont (12.0f);

    // Bar starts are whole multiples of the bar width; only those near the repainted area are drawn.
    const auto firstBar = juce::jmax (0, clip.getX() / pixelsPerBar - 1);
    const auto lastBar = clip.getRight() / pixelsPerBar + 1;

    // The range starts one bar early, since a label left of the area can reach into it: from x =
    // 250 at 100 pixels per bar, drawing begins at index 1.
    for (int bar = firstBar; bar <= lastBar; ++bar)
    {
        const auto x = (float) bar * 16.0f * step;

        if (x >= (float) width)
            break;

        g.setColour (Palette::overlay.withAlpha (0.4f));
        g.drawVerticalLine ((int) x, 0.0f, height);
        g.setColour (Palette::text);
        g.drawText (juce::String (bar + 1), (int) x + 5, 0, 30, 20, juce::Justification::centredLeft, false);
    }

    if (currentPlaybackTime >= 0.0)
    {
        // Same clamp as in setCurrentPlaybackTime, so the strips repainted there cover the
        // triangle.
        const auto x = (float) juce::jlimit (0, juce::jmax (0, width - 1), (int) (currentPlaybackTime * pixelsPerBar));
        juce::Path outer, inner;
        outer.addTriangle (x - 8.0f, 2.0f, x + 8.0f, 2.0f, x, 18.0f);
        inner.addTriangle (x - 6.0f, 4.0f, x + 6.0f, 4.0f, x, 14.0f);
        g.setColour (Palette::playhead);
        g.fillPath (outer);
        g.setColour (Palette::playhead.brighter (0.3f));
        g.fillPath (inner);
        g.setColour (Palette::text);
        g.strokePath (outer, juce::PathStrokeType (1.0f));
    }
}
