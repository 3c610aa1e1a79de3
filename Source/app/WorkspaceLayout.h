#pragma once

#include "PanelToggles.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

class MainComponent;
class TimelineWindow;

/** Where the workspace's children go: the bars, the file browser, the side panels that the user
    shows and hides, and the playlist, in the workspace or popped out into a window of its own.
    Message thread only. */
class WorkspaceLayout
{
public:
    explicit WorkspaceLayout (MainComponent& workspace);
    ~WorkspaceLayout();

    void layOut();

    void toggle (PanelToggles::Panel panel);
    bool isVisible (PanelToggles::Panel panel) const;

    void setChatBadgeFromPanel();
    void updateStatusBar();

    void popOutTimeline();
    void reattachTimeline();
    TimelineWindow* getTimelineWindow() const { return timelineWindow.get(); }
    bool isTimelinePoppedOut() const { return timelinePoppedOut; }

    /** Deletes the timeline window, handing the playlist back to its owner first. */
    void closeTimelineWindow();

private:
    /** The side panels shown, from the right edge of the area, which keeps what is left. */
    void placeSidePanels (juce::Rectangle<int>& area);

    MainComponent& workspace;
    PanelToggles panels;
    std::unique_ptr<TimelineWindow> timelineWindow;
    bool timelinePoppedOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceLayout)
};
