#pragma once

#include "AutomationLaneView.h"

#include <map>
#include <memory>

namespace lumivard::automation
{
/** The stack of automation lane views of one playlist track: one view per lane of the track,
    each shown or hidden; its height is the sum of the shown lanes (at least 1 pixel, so the grid
    under a collapsed track stays clickable). */
class AutomationLaneContainer : public juce::Component
{
public:
    AutomationLaneContainer();
    ~AutomationLaneContainer() override;

    void resized() override;

    void setAutomationManager (AutomationManager* manager);
    void setTrackId (const juce::String& id);
    void setTempoMap (TempoMap* map);
    void showLane (const juce::String& laneId);
    void hideLane (const juce::String& laneId);
    void hideAllLanes();
    juce::StringArray getVisibleLaneIds() const;
    void setViewRange (juce::int64 start, juce::int64 end);
    void setPixelsPerTick (double ppt);
    void setTrackHeight (int height);
    void rebuildLaneViews();

    AutomationLaneView* getLaneView (const juce::String& laneId) const;
    int getNumLaneViews() const { return (int) laneViews.size(); }
    juce::String getTrackId() const { return trackId; }

    std::function<void()> onLaneEdited;

private:
    AutomationManager* automationManager = nullptr;
    TempoMap* tempoMap = nullptr;
    juce::String trackId;
    int trackHeight = 60;
    juce::int64 viewStart = 0, viewEnd = 61440;
    double pixelsPerTick = 0.1;
    std::map<juce::String, std::unique_ptr<AutomationLaneView>> laneViews;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLaneContainer)
};
} // namespace lumivard::automation
