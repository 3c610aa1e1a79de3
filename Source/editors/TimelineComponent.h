#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The piano roll's bar ruler: bar numbers with quarter and half-bar ticks; Ctrl+wheel asks to
    zoom through onZoom. */
class TimelineComponent : public juce::Component
{
public:
    static constexpr int minPixelsPerBar = 120;
    static constexpr int maxPixelsPerBar = 800;

    TimelineComponent() = default;
    ~TimelineComponent() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void setup (int bars, int newPixelsPerBar);

    /** The zoom that a Ctrl+wheel with this delta gives from the current bar width. */
    static int zoomedPixelsPerBar (int pixelsPerBar, float deltaY);

    std::function<void (int pixelsPerBar)> onZoom;
    int numBars = 0;
    int pixelsPerBar = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineComponent)
};
