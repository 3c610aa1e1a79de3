#pragma once

#include "PanelArrangement.h"
#include "PanelToggles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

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
    /** The four panels at the right, in their order from the right edge. */
    std::vector<std::pair<juce::Component*, PanelToggles::Panel>> sidePanels() const;

    /** Where the open panels go in the area (the rest is the playlist's); closes the ones that
        give way. */
    PanelArrangement::Result arrangePanels (juce::Rectangle<int> area);

    MainComponent& workspace;
    PanelToggles panels;
    std::unique_ptr<TimelineWindow> timelineWindow;
    bool timelinePoppedOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceLayout)
};
