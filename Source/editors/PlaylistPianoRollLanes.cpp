/*
 * Keeps three kinds of child components lined up with the arrangement's bars: the marker strip,
 * the tempo lane and one automation container per track. They share one scale, as a bar width from
 * the grid or a default is turned into pixelsPerTick. setAutomationContext stores the manager and
 * map, then creates or updates the lanes; applyLaneScale pushes a changed scale into them and the
 * layout methods place them. The children are owned here through smart pointers, while the grid or
 * viewport only displays them.
 */
#include "PlaylistPianoRollComponent.h"

#include "AutomationLaneContainer.h"
#include "MarkerComponent.h"
#include "TempoAutomationView.h"
#include "model/automation/TempoMap.h"

// What the arrangement view hosts over its ruler and grid: the marker strip, the tempo lane and
// the tracks' automation lanes, laid out at the grid's scale.

//==============================================================================
void PlaylistPianoRollComponent::setMarkerManager (TrackMarkerManager* manager)
{
    markerManager = manager;

    // The strip is built for the first non-null manager and kept from then on; later managers,
    // null included, are handed to the existing component.
    if (manager != nullptr && markerComponent == nullptr)
    {
        markerComponent = std::make_unique<MarkerComponent> (manager);
        timelineViewport.addAndMakeVisible (markerComponent.get());
        markerComponent->setInterceptsMouseClicks (true, false);
    }
    else if (markerComponent != nullptr)
    {
        markerComponent->setMarkerManager (manager);
    }

    if (markerComponent != nullptr)
    {
        markerComponent->toFront (false);
        updateMarkerComponentParameters();
    }
}

void PlaylistPianoRollComponent::updateMarkerComponentParameters()
{
    if (markerComponent == nullptr || markerManager == nullptr)
        return;

    // Before the first layout the scale is 0: the default scale stands in for it.
    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    // The strip is a child of the viewport itself, so it stays put while the content scrolls and
    // gets the scroll position as a range of bars. At 100 pixels per bar, scrolled to 250 with 800
    // visible, that is 2.5 to 10.5.
    const auto first = (double) timelineViewport.getViewPositionX() / (double) ppb;
    const auto visibleWidth = timelineViewport.getViewWidth();
    markerComponent->setTimelineParameters ((float) ppb, rulerHeight, first, first + (double) visibleWidth / (double) ppb);
    markerComponent->setBounds (0, 0, visibleWidth, rulerHeight);
    markerComponent->setVisible (true);
    markerComponent->toFront (false);
    markerComponent->repaint();
}

//==============================================================================
void PlaylistPianoRollComponent::applyLaneScale()
{
    if (automationManager == nullptr)
        return;

    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    pixelsPerTick = (double) ppb / tempoTicksPerBar;
    // Fractions of a bar count: a grid 850 pixels wide at 100 pixels per bar ends at 8.5 bars'
    // worth of ticks.
    const auto endTicks = (juce::int64) ((double) grid.getWidth() / ppb * tempoTicksPerBar);

    if (tempoAutomationView != nullptr)
    {
        tempoAutomationView->setPixelsPerTick (pixelsPerTick);
        tempoAutomationView->setVisibleTimeRange (0, endTicks);
    }

    for (auto& container : automationContainers)
    {
        if (container != nullptr)
        {
            container->setPixelsPerTick (pixelsPerTick);
            container->setViewRange (0, endTicks);
        }
    }
}

void PlaylistPianoRollComponent::layoutAutomationContainers()
{
    const auto rowH = grid.trackHeight;

    // Bounded by both counts, since the grid's rows and the containers may differ in number. A
    // container keeps its own height, so expanded lanes can reach below their row.
    for (size_t i = 0; i < automationContainers.size() && (int) i < grid.numTracks; ++i)
        if (auto& container = automationContainers[i]; container != nullptr)
            container->setBounds (0, (int) i * rowH, grid.getWidth(), juce::jmax (1, container->getHeight()));
}

void PlaylistPianoRollComponent::layoutTempoAutomationView()
{
    if (tempoAutomationView == nullptr)
        return;

    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    tempoAutomationView->setBounds (0, 0, totalBars * ppb, tempoLaneHeight);
    tempoAutomationView->setVisibleTimeRange (0, (juce::int64) totalBars * tempoTicksPerBar);
    tempoAutomationView->toFront (false);
}

// Both callers make sure that tempoMap and pixelsPerTick are set first, because the new lane is
// configured from those members.
void PlaylistPianoRollComponent::createTempoLane()
{
    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    tempoAutomationView = std::make_unique<lumivard::automation::TempoAutomationView>();
    tempoAutomationView->setTempoMap (tempoMap);
    tempoAutomationView->setPixelsPerTick (pixelsPerTick);
    tempoAutomationView->setVisibleTimeRange (0, (juce::int64) totalBars * tempoTicksPerBar);
    tempoAutomationView->setSize (totalBars * ppb, tempoLaneHeight);
    tempoAutomationView->setInterceptsMouseClicks (true, true);
    // onTempoAutomationChanged is looked up when the tempo changes, not now, so it may be assigned
    // after the lane exists.
    tempoAutomationView->onTempoChanged = [this] {
        if (onTempoAutomationChanged)
            onTempoAutomationChanged();
    };
    grid.addAndMakeVisible (tempoAutomationView.get());
    // Must follow addAndMakeVisible, which shows the lane regardless of the stored flag.
    tempoAutomationView->setVisible (tempoAutomationVisible);
}

// Returns null while no tempo map is set, so callers have to check before using it.
std::shared_ptr<const lumivard::automation::TempoMapSnapshot> PlaylistPianoRollComponent::createTempoMapSnapshot() const
{
    return tempoMap != nullptr ? tempoMap->getSharedSnapshot() : nullptr;
}

void PlaylistPianoRollComponent::setAutomationContext (lumivard::automation::AutomationManager* manager, lumivard::automation::TempoMap* map)
{
    automationManager = manager;
    tempoMap = map;

    // A context set before the first layout has no scale yet: the default one stands in.
    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    const auto rowH = grid.trackHeight > 0 ? grid.trackHeight : defaultTrackHeight;
    const auto gridWidth = grid.getWidth() > 0 ? grid.getWidth() : totalBars * ppb;
    pixelsPerTick = (double) ppb / tempoTicksPerBar;

    if (tempoAutomationView != nullptr)
    {
        tempoAutomationView->setTempoMap (map);
        tempoAutomationView->onTempoChanged = [this] {
            if (onTempoAutomationChanged)
                onTempoAutomationChanged();
        };
        tempoAutomationView->setPixelsPerTick (pixelsPerTick);
        layoutTempoAutomationView();
    }
    else if (map != nullptr)
    {
        createTempoLane();
    }

    // Shrinking destroys the containers past the new end, and with them the targets of pointers
    // handed out by getAutomationContainer; growing adds null entries that the loop fills.
    automationContainers.resize ((size_t) numTracksTotal);
    const auto endTicks = (juce::int64) (gridWidth / ppb) * tempoTicksPerBar;

    for (int i = 0; i < numTracksTotal; ++i)
    {
        auto& container = automationContainers[(size_t) i];

        if (container == nullptr)
        {
            container = std::make_unique<lumivard::automation::AutomationLaneContainer>();
            container->setAutomationManager (manager);
            container->setTempoMap (map);
            // The id is the track's index as text and must match the key that
            // refreshAutomationLanesForTrack passes to getLanesForTrack.
            container->setTrackId (juce::String (i));
            container->setInterceptsMouseClicks (true, true);
            container->setOpaque (false);
            container->setSize (gridWidth, rowH);
            grid.addAndMakeVisible (container.get());
            container->toBack();
        }

        container->setPixelsPerTick (pixelsPerTick);
        container->setViewRange (0, endTicks);
        container->setTrackHeight (rowH);
    }

    layoutAutomationContainers();
    layoutTempoAutomationView();
}

// The flag is kept even when there is no lane yet, and createTempoLane applies it later. With a
// map but no lane, the call builds the lane for either value of visible.
void PlaylistPianoRollComponent::setTempoAutomationVisible (bool visible)
{
    tempoAutomationVisible = visible;

    if (tempoAutomationView != nullptr)
    {
        tempoAutomationView->setVisible (visible);
        layoutTempoAutomationView();
        repaint();
    }
    else if (tempoMap != nullptr)
    {
        const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
        pixelsPerTick = (double) ppb / tempoTicksPerBar;
        createTempoLane();
        layoutTempoAutomationView();
        repaint();
    }
}

// Gives a non-owning pointer, or null for an index outside the list that setAutomationContext
// sizes.
lumivard::automation::AutomationLaneContainer* PlaylistPianoRollComponent::getAutomationContainer (int track) const
{
    return track >= 0 && track < (int) automationContainers.size() ? automationContainers[(size_t) track].get() : nullptr;
}

void PlaylistPianoRollComponent::refreshAutomationLanesForTrack (int track, bool expanded)
{
    if (automationManager == nullptr || tempoMap == nullptr || track < 0 || track >= (int) automationContainers.size())
        return;

    auto* container = automationContainers[(size_t) track].get();

    if (container == nullptr)
        return;

    const auto ppb = grid.pixelsPerBar > 0 ? grid.pixelsPerBar : defaultPixelsPerBar;
    const auto rowH = grid.trackHeight > 0 ? grid.trackHeight : defaultTrackHeight;
    container->setTrackId (juce::String (track));
    container->setTrackHeight (rowH);

    if (expanded)
    {
        // Hiding everything first means that lanes the manager no longer lists do not linger from
        // an earlier expansion.
        container->hideAllLanes();

        for (const auto* lane : automationManager->getLanesForTrack (juce::String (track)))
            container->showLane (lane->id);

        pixelsPerTick = (double) ppb / tempoTicksPerBar;
        container->setPixelsPerTick (pixelsPerTick);
        container->setViewRange (0, (juce::int64) ((double) grid.getWidth() / ppb * tempoTicksPerBar));
        container->resized();
        // Read after the lanes are shown and resized has run, so that any height the container
        // gave itself is used; a height of 0 falls back to one row.
        const auto height = container->getHeight() > 0 ? container->getHeight() : rowH;
        container->setBounds (0, track * rowH, grid.getWidth(), height);
        container->toBack();
        container->setVisible (true);
        container->repaint();
        grid.repaint();
    }
    else
    {
        container->hideAllLanes();
        // Back to a single row, because layoutAutomationContainers keeps whatever height it finds
        // and would otherwise carry the expanded one along.
        container->setBounds (0, track * rowH, grid.getWidth(), rowH);
        container->setVisible (false);
    }
}
