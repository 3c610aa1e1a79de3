/*
 * Stacks a track's automation lane views and sizes itself to the ones shown. Changing the manager
 * or track rebuilds the views from the manager's lanes, all hidden; showLane and hideLane then
 * switch them by id. The tempo map, view range and zoom are stored as well as passed on, so views
 * built later start with the same values. Changes of visibility or height end in resized(), which
 * does the layout.
 */
#include "AutomationLaneContainer.h"

namespace lumivard::automation
{
AutomationLaneContainer::AutomationLaneContainer()
{
    setOpaque (false);
    setInterceptsMouseClicks (true, true);
}

AutomationLaneContainer::~AutomationLaneContainer()
{
    laneViews.clear();
}

void AutomationLaneContainer::setAutomationManager (AutomationManager* manager)
{
    automationManager = manager;
    rebuildLaneViews();
}

void AutomationLaneContainer::setTrackId (const juce::String& id)
{
    trackId = id;
    rebuildLaneViews();
}

void AutomationLaneContainer::setTempoMap (TempoMap* map)
{
    tempoMap = map;

    for (auto& entry : laneViews)
        entry.second->setTempoMap (map);
}

// Replaces every view, so pointers from getLaneView become invalid. The new views start hidden,
// and lanes meant to be open need showLane afterwards.
void AutomationLaneContainer::rebuildLaneViews()
{
    for (auto& entry : laneViews)
        removeChildComponent (entry.second.get());

    laneViews.clear();

    if (automationManager == nullptr || trackId.isEmpty())
        return;

    for (const auto* lane : automationManager->getLanesForTrack (trackId))
    {
        auto view = std::make_unique<AutomationLaneView>();
        view->setAutomationManager (automationManager);
        view->setLaneId (lane->id);
        view->setTempoMap (tempoMap);
        view->setViewRange (viewStart, viewEnd);
        view->setPixelsPerTick (pixelsPerTick);
        view->setSize (view->getWidth(), trackHeight);
        view->setLaneVisible (false);
        // Reads the container's onLaneEdited at the time of the edit, so it may be assigned after
        // the views are built.
        view->onLaneEdited = [this] {
            if (onLaneEdited)
                onLaneEdited();
        };
        addChildComponent (view.get());

        // If two lanes share an id, the earlier view is detached here and destroyed by the
        // assignment below, so the later lane wins.
        if (auto existing = laneViews.find (lane->id); existing != laneViews.end())
            removeChildComponent (existing->second.get());

        laneViews[lane->id] = std::move (view);
    }

    resized();
}

AutomationLaneView* AutomationLaneContainer::getLaneView (const juce::String& laneId) const
{
    const auto it = laneViews.find (laneId);
    return it != laneViews.end() ? it->second.get() : nullptr;
}

void AutomationLaneContainer::showLane (const juce::String& laneId)
{
    auto* view = getLaneView (laneId);

    // The lane may have been added to the manager since the last build, so the views are rebuilt
    // once before giving up. An id that is still unknown is ignored.
    if (view == nullptr)
    {
        rebuildLaneViews();
        view = getLaneView (laneId);
    }

    if (view == nullptr)
        return;

    view->setLaneVisible (true);
    resized();
}

void AutomationLaneContainer::hideLane (const juce::String& laneId)
{
    if (auto* view = getLaneView (laneId))
    {
        view->setLaneVisible (false);
        resized();
    }
}

void AutomationLaneContainer::hideAllLanes()
{
    for (auto& entry : laneViews)
        entry.second->setLaneVisible (false);

    resized();
}

juce::StringArray AutomationLaneContainer::getVisibleLaneIds() const
{
    juce::StringArray ids;

    for (const auto& entry : laneViews)
        if (entry.second->isLaneVisible())
            ids.add (entry.first);

    return ids;
}

void AutomationLaneContainer::setViewRange (juce::int64 start, juce::int64 end)
{
    viewStart = start;
    viewEnd = end;

    for (auto& entry : laneViews)
        entry.second->setViewRange (start, end);
}

void AutomationLaneContainer::setPixelsPerTick (double ppt)
{
    pixelsPerTick = ppt;

    for (auto& entry : laneViews)
    {
        // The view's setter only stores the number, so the repaint has to be asked for separately.
        entry.second->setPixelsPerTick (ppt);
        entry.second->repaint();
    }
}

void AutomationLaneContainer::setTrackHeight (int height)
{
    // Hidden views are not touched now; they get the new height from resized() once they are
    // shown.
    trackHeight = height;
    resized();
}

void AutomationLaneContainer::resized()
{
    int y = 0;

    // The map is sorted by lane id, so that is the order from top to bottom, not the order in
    // which the manager lists the lanes.
    for (auto& entry : laneViews)
    {
        auto& view = *entry.second;

        if (! view.isLaneVisible())
            continue;

        // With a height of 60 and two lanes shown, they sit at y = 0 and 60 and the container
        // becomes 120 high. Hidden lanes take no space.
        view.setBounds (0, y, getWidth(), trackHeight);
        view.setLaneHeight (trackHeight);
        y += trackHeight;
    }

    const auto height = juce::jmax (1, y);

    // setSize calls resized() again. The second pass finds the height already right and stops
    // there; it also means that a different height set from outside is replaced by the stack's
    // own.
    if (getHeight() != height)
        setSize (getWidth(), height);
}
} // namespace lumivard::automation
