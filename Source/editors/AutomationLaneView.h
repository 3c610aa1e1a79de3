#pragma once

#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationManagerListener.h"
#include "model/automation/TempoMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace lumivard::automation
{
/** One automation lane under a playlist track: its curve, points, grid and labels. A click adds
    a point, a drag moves it, a double-click deletes it, a right-click offers a menu. Changes go
    through the AutomationManager, whose notifications repaint the view. Time in tempo ticks
    (3840 per 4/4 bar). Message thread only. */
class AutomationLaneView : public juce::Component,
                           public AutomationManagerListener
{
public:
    static constexpr int pointDiameter = 12;
    static constexpr float hitDistance = 10.0f;

    AutomationLaneView();
    ~AutomationLaneView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    void automationLaneUpdated (const AutomationLane& lane) override;
    void automationPointAdded (const juce::String& laneId, const AutomationPoint&) override;
    void automationPointRemoved (const juce::String& laneId, const juce::String& pointId) override;
    void automationPointMoved (const juce::String& laneId, const juce::String& pointId, juce::int64, float) override;

    void setAutomationManager (AutomationManager* manager);
    void setLaneId (const juce::String& laneId);
    void setViewRange (juce::int64 start, juce::int64 end);
    void setPixelsPerTick (double ppt) { pixelsPerTick = ppt; }
    void setLaneHeight (int height) { laneHeight = height; }
    void setLaneVisible (bool visible);
    bool isLaneVisible() const { return laneVisible; }
    void setTempoMap (TempoMap* map) { tempoMap = map; }
    void setSnapToGrid (bool snap) { snapToGrid = snap; }
    juce::String getLaneId() const { return laneId; }
    juce::String getSelectedPointId() const { return selectedPointId; }

    float ticksToX (juce::int64 ticks) const;
    juce::int64 xToTicks (float x) const;
    float valueToY (float value) const;
    float yToValue (float y) const;
    juce::int64 snapTimeToGrid (juce::int64 ticks) const;
    juce::String findPointAtPosition (juce::Point<float> position) const;
    static juce::String formatTicksAsTime (juce::int64 ticks);

    /** Adds a point at a position as a left click does. */
    void addPointAt (juce::Point<float> position);

    /** Called after every edit made through the view: a point added, moved or deleted, or the
        default curve changed from the menu. */
    std::function<void()> onLaneEdited;

    /** Shows the right-click menu; tests replace it to pick an item (0: dismissed). */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> showMenu;

private:
    const AutomationLane* getLane() const;
    void menuItemChosen (int item, juce::Point<float> position);

    AutomationManager* automationManager = nullptr;
    TempoMap* tempoMap = nullptr;
    juce::String laneId;
    juce::int64 viewStart = 0;
    juce::int64 viewEnd = 61440;
    double pixelsPerTick = 0.1;
    int laneHeight = 60;
    bool laneVisible = true;
    bool snapToGrid = true;
    juce::int64 gridTicks = 240;
    juce::String selectedPointId;
    juce::String hoveredPointId;
    bool dragging = false;
    juce::Point<float> mousePosition;
    juce::int64 hoverTicks = -1;
    float hoverValue = 0.0f;
    bool showTooltip = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutomationLaneView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLaneView)
};
} // namespace lumivard::automation
