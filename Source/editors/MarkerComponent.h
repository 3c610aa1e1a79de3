#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TrackMarkerManager;

/** The marker strip: a transparent band over a bar ruler that draws the project's markers and
    regions and turns clicks on them into requests (go there, edit, delete). It reads the markers
    and never changes them. Positions in bars. Message thread only. */
class MarkerComponent : public juce::Component
{
public:
    explicit MarkerComponent (TrackMarkerManager* manager);
    ~MarkerComponent() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void setTimelineParameters (float pixelsPerBar, int stripHeight, double visibleStartBar, double visibleEndBar);
    void setMarkerManager (TrackMarkerManager* manager);

    /** The index of the region or marker under a point (strip coordinates), or -1. */
    int getMarkerAtPosition (const juce::Point<int>& point) const;

    float getPixelsPerBar() const { return pixelsPerBar; }
    double getVisibleStartBar() const { return visibleStartBar; }
    double getVisibleEndBar() const { return visibleEndBar; }

    std::function<void (int index)> onMarkerClicked;
    std::function<void (int index)> onMarkerEditRequested;
    std::function<void (int index)> onMarkerDeleteRequested;

    /** Shows the context menu; tests replace it to choose an item (0: dismissed). */
    std::function<void (juce::PopupMenu&, juce::Component* target, std::function<void (int)>)> showMenu;

private:
    TrackMarkerManager* markerManager;
    float pixelsPerBar = 100.0f;
    int stripHeight = 30;
    double visibleStartBar = 0.0;
    double visibleEndBar = 100.0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkerComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarkerComponent)
};
