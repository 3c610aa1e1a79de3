/*
 * Draws markers on a timeline strip and turns mouse presses on them into callbacks that carry the
 * marker's index. A marker is either a region with two ends or a single line. Painting and hit
 * testing both use the scale and visible start given to setTimelineParameters, so what is drawn
 * and what is clicked agree. The component edits no marker itself.
 */
#include "MarkerComponent.h"

#include "core/Palette.h"
#include "model/TrackMarkerManager.h"

namespace
{
constexpr float hitPixels = 5.0f;
} // namespace

MarkerComponent::MarkerComponent (TrackMarkerManager* manager)
    : markerManager (manager)
{
    setInterceptsMouseClicks (true, false);
    // The menu is asynchronous, so done is copied into its callback. The screen area is set after
    // the target component, whose bounds would otherwise place the menu; the 1 by 1 area opens it
    // at the pointer.
    showMenu = [] (juce::PopupMenu& menu, juce::Component* target, std::function<void (int)> done) {
        menu.showMenuAsync (juce::PopupMenu::Options()
                                .withTargetComponent (target)
                                .withTargetScreenArea (juce::Rectangle<int> (juce::Desktop::getMousePosition(), juce::Desktop::getMousePosition()).withSize (1, 1)),
                            [done] (int result) { done (result); });
    };
}

MarkerComponent::~MarkerComponent() = default;

void MarkerComponent::setMarkerManager (TrackMarkerManager* manager)
{
    markerManager = manager;
    repaint();
}

void MarkerComponent::setTimelineParameters (float newPixelsPerBar, int newStripHeight, double newVisibleStartBar, double newVisibleEndBar)
{
    pixelsPerBar = newPixelsPerBar;
    stripHeight = newStripHeight;
    visibleStartBar = newVisibleStartBar;
    visibleEndBar = newVisibleEndBar;
    repaint();
}

// Returns an index into the manager's list, or -1. Regions are tried before lines, so within the
// strip a region hides a line inside it. The first match in list order wins, not the nearest.
int MarkerComponent::getMarkerAtPosition (const juce::Point<int>& point) const
{
    if (markerManager == nullptr || markerManager->getNumMarkers() == 0 || pixelsPerBar <= 0.0f)
        return -1;

    // At 40 pixels per bar with bar 8 at the left edge, x = 100 gives 100 / 40 + 8 = bar 10.5.
    const auto bar = (double) ((float) point.x / pixelsPerBar) + visibleStartBar;
    const auto& markers = markerManager->getMarkers();

    for (int i = 0; i < markers.size(); ++i)
    {
        const auto& m = markers.getReference (i);

        if (m.isRegion && m.position <= bar && bar <= m.endPosition && point.y >= 0 && point.y <= stripHeight)
            return i;
    }

    for (int i = 0; i < markers.size(); ++i)
    {
        const auto& m = markers.getReference (i);

        // The tolerance is fixed in pixels and converted to bars: at 40 pixels per bar it is 5 /
        // 40 = 0.125 bar, so a press at bar 10.5 finds a line at 10.4.
        if (! m.isRegion && std::abs (bar - m.position) < hitPixels / pixelsPerBar)
            return i;
    }

    return -1;
}

void MarkerComponent::paint (juce::Graphics& g)
{
    if (markerManager == nullptr)
        return;

    const auto width = (float) getWidth();

    for (const auto& m : markerManager->getMarkers())
    {
        if (m.isRegion)
        {
            // A region is skipped only when wholly outside the view. One from bar 6 to 12, seen
            // from bar 8 at 40 pixels per bar, runs from x = -80 to 160 and is clipped at the
            // left.
            if (m.endPosition < visibleStartBar || m.position > visibleEndBar)
                continue;

            const auto x1 = (float) ((m.position - visibleStartBar) * pixelsPerBar);
            const auto x2 = (float) ((m.endPosition - visibleStartBar) * pixelsPerBar);
            const auto w = x2 - x1;

            if (w <= 0.0f || x1 >= width)
                continue;

            const juce::Rectangle<float> area (x1, 0.0f, w, (float) stripHeight);
            g.setColour (m.colour.withAlpha (0.3f));
            g.fillRect (area);
            g.setColour (m.colour);
            g.drawRect (area, 1.0f);
            g.setColour (Palette::text);
            g.setFont (10.0f);
            g.drawText (m.name, (int) x1 + 2, 2, (int) w - 4, stripHeight - 4, juce::Justification::centredLeft, true);
        }
        else
        {
            if (m.position < visibleStartBar || m.position > visibleEndBar)
                continue;

            const auto x = (float) ((m.position - visibleStartBar) * pixelsPerBar);

            // A line exactly at the visible end passes the bar check but can fall on x = width,
            // just outside the component.
            if (x < 0.0f || x >= width)
                continue;

            g.setColour (m.colour);
            g.drawLine (x, 0.0f, x, (float) stripHeight, 2.0f);
            juce::Path flag;
            flag.addTriangle (x, 0.0f, x - 5.0f, 8.0f, x + 5.0f, 8.0f);
            g.fillPath (flag);
            g.setColour (Palette::text);
            g.setFont (9.0f);
            g.drawText (m.name, (int) x + 8, 2, 100, stripHeight - 4, juce::Justification::centredLeft, true);
        }
    }
}

void MarkerComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto index = getMarkerAtPosition (e.getPosition());

    if (e.mods.isRightButtonDown())
    {
        if (index < 0)
            return;

        juce::PopupMenu menu;
        menu.addItem (1, "Edit Marker");
        menu.addSeparator();
        menu.addItem (2, "Delete Marker");

        // The component may be deleted while the menu is open, so the callback holds a weak
        // reference and does nothing once it is gone. A dismissed menu gives 0, which matches
        // neither choice.
        juce::WeakReference<MarkerComponent> weakThis (this);
        showMenu (menu, this, [weakThis, index] (int choice) {
            if (weakThis == nullptr)
                return;

            if (choice == 1 && weakThis->onMarkerEditRequested)
                weakThis->onMarkerEditRequested (index);
            else if (choice == 2 && weakThis->onMarkerDeleteRequested)
                weakThis->onMarkerDeleteRequested (index);
        });
        return;
    }

    if (index >= 0 && onMarkerClicked)
        onMarkerClicked (index);
}

// JUCE sends the presses of a double-click to mouseDown first, so onMarkerClicked has already run
// for a left double-click on a marker.
void MarkerComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto index = getMarkerAtPosition (e.getPosition());

    if (index >= 0 && onMarkerEditRequested)
        onMarkerEditRequested (index);
}
