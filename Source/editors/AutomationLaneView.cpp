/*
 * Draws one automation lane as a curve with round point handles and turns mouse actions into edits
 * of that lane. The view holds only the lane's id and looks the lane up in the manager for each
 * use, so painting and editing work on current data. Edits go through the manager, which the view
 * also listens to, so changes made elsewhere repaint it too. Four conversions between ticks and x
 * and between value and y link the data to the screen, and painting, hit testing and editing share
 * them. After a user edit onLaneEdited is called, for a drag at its end.
 */
#include "AutomationLaneView.h"

#include "core/Palette.h"

namespace lumivard::automation
{
namespace
{
    constexpr juce::int64 ticksPerQuarter = 960;
    // Four quarters of 960 ticks, so the time readout counts in bars of four beats.
    constexpr juce::int64 ticksPerBar = 3840;

    // The mark drawn inside a point's handle. Linear gives an empty string, and paint then leaves
    // the handle plain.
    juce::String shapeLetter (CurveShape shape)
    {
        switch (shape)
        {
            case CurveShape::Step: return "S";
            case CurveShape::Exponential: return "E";
            case CurveShape::Logarithmic: return "L";
            case CurveShape::SCurve: return "~";
            case CurveShape::Bezier: return "B";
            case CurveShape::Linear:
            default: return {};
        }
    }
} // namespace

AutomationLaneView::AutomationLaneView()
{
    setSize (400, 60);
    // Kept as a replaceable function, so that a menu choice can be supplied without opening a real
    // popup. The callback gets the chosen item id, or 0 when the menu is dismissed.
    showMenu = [] (juce::PopupMenu& menu, std::function<void (int)> done) {
        menu.showMenuAsync (juce::PopupMenu::Options(), [done] (int result) { done (result); });
    };
}

AutomationLaneView::~AutomationLaneView()
{
    // The manager holds a pointer to this view while it is registered, so it must be removed here.
    // The manager has to outlive the view, or be replaced through setAutomationManager before it
    // goes.
    if (automationManager != nullptr)
        automationManager->removeListener (this);
}

void AutomationLaneView::setAutomationManager (AutomationManager* manager)
{
    // Leaves the old manager before joining the new one, so the view hears from one manager at a
    // time. Passing null detaches it, after which getLane returns null and the mouse handlers do
    // nothing.
    if (automationManager != nullptr)
        automationManager->removeListener (this);

    automationManager = manager;

    if (automationManager != nullptr)
        automationManager->addListener (this);

    repaint();
}

void AutomationLaneView::setLaneId (const juce::String& newLaneId)
{
    laneId = newLaneId;
    repaint();
}

void AutomationLaneView::setViewRange (juce::int64 start, juce::int64 end)
{
    viewStart = start;
    viewEnd = end;
    repaint();
}

void AutomationLaneView::setLaneVisible (bool visible)
{
    // The flag records the choice for this lane itself, apart from the component's own visible
    // state.
    laneVisible = visible;
    setVisible (visible);
}

const AutomationLane* AutomationLaneView::getLane() const
{
    // Null without a manager or an id. A non-null result therefore also proves that
    // automationManager is set, which is why the editing methods use it without a test of their
    // own.
    return automationManager != nullptr && laneId.isNotEmpty() ? automationManager->getLane (laneId) : nullptr;
}

float AutomationLaneView::ticksToX (juce::int64 ticks) const
{
    // An empty or reversed range would divide by zero or mirror the lane, so everything maps to
    // the left edge. Normally the view is stretched over the width: at 400 pixels and a range of 0
    // to 61440, tick 15360 lies at x = 100.
    if (viewStart >= viewEnd)
        return 0.0f;

    return (float) ((double) getWidth() * (double) (ticks - viewStart) / (double) (viewEnd - viewStart));
}

juce::int64 AutomationLaneView::xToTicks (float x) const
{
    if (getWidth() <= 0)
        return viewStart;

    // The inverse of ticksToX, with fractions of a tick cut off. An x outside the component gives
    // a tick outside the view range.
    return viewStart + (juce::int64) ((double) (viewEnd - viewStart) * (double) x / (double) getWidth());
}

float AutomationLaneView::valueToY (float value) const
{
    // The value 1 is at the top and 0 at the bottom, since y grows downwards: at a height of 60, a
    // value of 0.25 gives y = 45. yToValue reverses this without clamping.
    return (float) getHeight() * (1.0f - value);
}

float AutomationLaneView::yToValue (float y) const
{
    if (getHeight() < 1)
        return 0.5f;

    return 1.0f - y / (float) getHeight();
}

juce::int64 AutomationLaneView::snapTimeToGrid (juce::int64 ticks) const
{
    if (gridTicks <= 0)
        return ticks;

    // Adding half a step and cutting off the remainder rounds to the nearest grid line. With a
    // grid of 960, tick 1500 becomes 1980 and then 1920, while tick 1400 becomes 1880 and then
    // 960.
    const auto shifted = ticks + gridTicks / 2;
    return shifted - (shifted % gridTicks);
}

juce::String AutomationLaneView::findPointAtPosition (juce::Point<float> position) const
{
    if (const auto* lane = getLane())
        for (const auto& point : lane->points)
            if (juce::Point<float> (ticksToX (point.timeTicks), valueToY (point.value)).getDistanceFrom (position) <= hitDistance)
                return point.id;

    return {};
}

juce::String AutomationLaneView::formatTicksAsTime (juce::int64 ticks)
{
    // Bars and beats count from 0, and leftover ticks are added only when there are some. Tick
    // 5000 is bar 1, beat 1 and 200 ticks, written "1.1.200"; tick 3840 is written "1.0".
    const auto bar = ticks / ticksPerBar;
    const auto beat = (ticks % ticksPerBar) / ticksPerQuarter;
    const auto rest = ticks % ticksPerQuarter;
    auto text = juce::String (bar) + "." + juce::String (beat);

    if (rest != 0)
        text << "." << juce::String (rest);

    return text;
}

void AutomationLaneView::paint (juce::Graphics& g)
{
    const auto* lane = getLane();

    if (lane == nullptr)
        return;

    const auto w = getWidth();
    const auto h = (float) getHeight();

    g.fillAll (Palette::shadow.withAlpha ((juce::uint8) 0x20));
    g.setColour (lane->color.withAlpha (0.3f));
    g.drawRect (getLocalBounds(), 1);

    g.setColour (Palette::overlay.withAlpha (0.1f));

    // The start is rounded down to a whole quarter so that the lines stay on the beats while the
    // view scrolls. With viewStart at 1000 the first line is tick 960, just left of the visible
    // area.
    if (viewEnd > viewStart)
        for (auto t = (viewStart / ticksPerQuarter) * ticksPerQuarter; t <= viewEnd; t += ticksPerQuarter)
            g.drawVerticalLine ((int) ticksToX (t), 0.0f, h);

    for (const auto fraction : { 0.25f, 0.5f, 0.75f })
        g.drawHorizontalLine ((int) (h * fraction), 0.0f, (float) w);

    g.setColour (Palette::overlay.withAlpha (0.5f));
    g.setFont (9.0f);
    g.drawText ("1.0", 2, 2, 24, 10, juce::Justification::left, false);
    g.drawText ("0.5", 2, (int) (h / 2) - 5, 24, 10, juce::Justification::left, false);
    g.drawText ("0.0", 2, (int) h - 12, 24, 10, juce::Justification::left, false);

    if (! lane->points.empty() && w > 0)
    {
        juce::Path curve;

        for (int i = 0; i < w; ++i)
        {
            // The curve is sampled once per pixel column instead of being joined from point to
            // point, so each curve shape appears as evaluate computes it, whatever the zoom.
            const auto t = viewStart + (juce::int64) ((double) (viewEnd - viewStart) * i / w);
            const auto y = h * (1.0f - lane->evaluate (t));

            if (i == 0)
                curve.startNewSubPath (0.0f, y);
            else
                curve.lineTo ((float) i, y);
        }

        g.setColour (lane->color);
        // Stroked while the path is still open. The lines added next run along the bottom to close
        // the area for the fill, and would show as an outline if they were stroked too.
        g.strokePath (curve, juce::PathStrokeType (2.0f));
        curve.lineTo ((float) (w - 1), h);
        curve.lineTo (0.0f, h);
        curve.closeSubPath();
        g.setColour (lane->color.withAlpha (0.15f));
        g.fillPath (curve);
    }

    for (const auto& point : lane->points)
    {
        // Handles outside the view are skipped. The curve still reflects those points, because it
        // is evaluated by tick and not drawn from the handles.
        if (point.timeTicks < viewStart || point.timeTicks > viewEnd)
            continue;

        const juce::Point<float> centre (ticksToX (point.timeTicks), valueToY (point.value));
        const auto bounds = juce::Rectangle<float> ((float) pointDiameter, (float) pointDiameter).withCentre (centre);
        const auto isSelected = point.id == selectedPointId;
        const auto isHovered = point.id == hoveredPointId;
        // Selection takes precedence over hovering when a point is both.
        g.setColour (isSelected ? Palette::text : isHovered ? lane->color.brighter (0.3f)
                                                            : lane->color);
        g.fillEllipse (bounds);
        g.setColour (Palette::text);
        g.drawEllipse (bounds, 1.0f);

        if (const auto letter = shapeLetter (point.shape); letter.isNotEmpty())
        {
            g.setColour (Palette::textOnLight);
            g.setFont (8.0f);
            g.drawText (letter, juce::Rectangle<float> (6.0f, 6.0f).withCentre (centre), juce::Justification::centred, false);
        }

        if (isSelected || isHovered)
        {
            const auto text = formatTicksAsTime (point.timeTicks);
            const juce::Font font (9.0f);
            const auto textWidth = (float) font.getStringWidth (text);
            const juce::Rectangle<float> box (centre.x - textWidth / 2.0f, centre.y - 20.0f, textWidth, 12.0f);
            g.setColour (Palette::text);
            g.fillRect (box);
            g.setColour (Palette::textOnLight);
            g.setFont (font);
            g.drawText (text, box, juce::Justification::centred, false);
        }
    }

    if (lane->editingUserId.isNotEmpty())
    {
        const auto userColour = lane->getEditingUserColor();
        g.setColour (userColour.withAlpha (0.2f));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);
        g.setColour (userColour);
        g.drawRoundedRectangle (getLocalBounds().toFloat(), 2.0f, 2.0f);
        g.setFont (10.0f);
        g.drawText (lane->editingUsername + " is editing", 4, (int) h - 16, 150, 14, juce::Justification::left, true);
    }

    g.setColour (Palette::text);
    g.setFont (11.0f);
    g.drawText (lane->displayName, 4, 2, 100, 14, juce::Justification::left, true);

    if (lane->writeEnabled)
    {
        g.setColour (Palette::signalRed);
        g.fillEllipse ((float) (w - 14), 4.0f, 10.0f, 10.0f);
    }

    // Drawn after the curve, the handles and the name, so the grey covers them all. The tooltip
    // comes later still and stays readable on a bypassed lane.
    if (lane->bypassed)
    {
        g.setColour (Palette::neutralGrey.withAlpha (0.5f));
        g.fillAll();
        g.setColour (Palette::text);
        g.drawText ("BYPASSED", getLocalBounds(), juce::Justification::centred, false);
    }

    if (showTooltip && hoverTicks >= 0)
    {
        const auto text = formatTicksAsTime (hoverTicks) + " | Value: " + juce::String (hoverValue, 3) + " | Ticks: " + juce::String (hoverTicks);
        const juce::Font font (10.0f);
        // The box is 16 high and starts 21 above the mouse, which leaves 5 pixels between its
        // lower edge and the pointer.
        const juce::Rectangle<float> box (mousePosition.x, mousePosition.y - 21.0f, (float) font.getStringWidth (text) + 8.0f, 16.0f);
        g.setColour (Palette::shadow.withAlpha (0.8f));
        g.fillRoundedRectangle (box, 2.0f);
        g.setColour (Palette::text);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

void AutomationLaneView::addPointAt (juce::Point<float> position)
{
    const auto* lane = getLane();

    if (lane == nullptr)
        return;

    auto ticks = xToTicks (position.x);

    // Snapping moves the new point in time only; its value stays where the pointer was. The point
    // takes the lane's default curve, which the context menu sets.
    if (snapToGrid)
        ticks = snapTimeToGrid (ticks);

    automationManager->addPointToLane (laneId, ticks, yToValue (position.y), lane->defaultCurve);

    if (onLaneEdited)
        onLaneEdited();
}

void AutomationLaneView::menuItemChosen (int item, juce::Point<float> position)
{
    // Looked up again because the menu is asynchronous and the lane may have been deleted while it
    // was open. An item of 0 means that nothing was chosen.
    const auto* lane = getLane();

    if (lane == nullptr || item <= 0)
        return;

    if (item == 1)
    {
        addPointAt (position);
        repaint();
        return;
    }

    // The order must match menu items 2 to 5 in mouseDown, since the item number less 2 is the
    // index: item 4 gives shapes[2], the S-curve.
    static const CurveShape shapes[] = { CurveShape::Linear, CurveShape::Step, CurveShape::SCurve, CurveShape::Bezier };

    if (item >= 2 && item <= 5)
    {
        // Through the manager, whose listeners mark the project modified and tell the collaborators.
        auto settings = *lane;
        settings.defaultCurve = shapes[item - 2];
        automationManager->copyLaneSettings (laneId, settings);

        if (onLaneEdited)
            onLaneEdited();
    }
}

void AutomationLaneView::mouseDown (const juce::MouseEvent& e)
{
    const auto* lane = getLane();

    if (lane == nullptr)
        return;

    const auto position = e.position;

    // The hit test comes before the button test, so a press on an existing point selects it with
    // either button. The menu opens, or a point is added, only on empty space.
    if (const auto hit = findPointAtPosition (position); hit.isNotEmpty())
    {
        selectedPointId = hit;
        dragging = true;
    }
    else if (e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        menu.addItem (1, "Add Point Here");
        menu.addSeparator();
        menu.addItem (2, "Linear Curve", true, lane->defaultCurve == CurveShape::Linear);
        menu.addItem (3, "Step Curve", true, lane->defaultCurve == CurveShape::Step);
        menu.addItem (4, "S-Curve", true, lane->defaultCurve == CurveShape::SCurve);
        menu.addItem (5, "Bezier Curve", true, lane->defaultCurve == CurveShape::Bezier);

        // The view may be deleted while the menu is open, so the callback checks a weak reference.
        // The position is copied so that "Add Point Here" uses the place of the click and not
        // where the mouse is by then.
        juce::WeakReference<AutomationLaneView> weakThis (this);
        showMenu (menu, [weakThis, position] (int item) {
            if (weakThis != nullptr)
                weakThis->menuItemChosen (item, position);
        });
    }
    else
    {
        addPointAt (position);
    }

    repaint();
}

void AutomationLaneView::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging || selectedPointId.isEmpty() || getLane() == nullptr)
        return;

    auto ticks = xToTicks (e.position.x);

    if (snapToGrid)
        ticks = snapTimeToGrid (ticks);

    // A drag can leave the component, so the value is limited: at a height of 60, y = -15 would
    // give 1.25 and is stored as 1. onLaneEdited is not called here but once in mouseUp, so a long
    // drag reports a single edit.
    automationManager->movePointInLane (laneId, selectedPointId, ticks, juce::jlimit (0.0f, 1.0f, yToValue (e.position.y)));
    repaint();
}

void AutomationLaneView::mouseUp (const juce::MouseEvent&)
{
    if (getLane() == nullptr)
        return;

    if (dragging && onLaneEdited)
        onLaneEdited();

    dragging = false;
}

void AutomationLaneView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (getLane() == nullptr)
        return;

    if (const auto hit = findPointAtPosition (e.position); hit.isNotEmpty())
    {
        automationManager->removePointFromLane (laneId, hit);
        // The id now names a removed point, so it must not stay behind as the selection.
        selectedPointId.clear();

        if (onLaneEdited)
            onLaneEdited();

        repaint();
    }
}

void AutomationLaneView::mouseMove (const juce::MouseEvent& e)
{
    const auto* lane = getLane();

    if (lane == nullptr)
        return;

    mousePosition = e.position;
    const auto hovered = findPointAtPosition (e.position);

    if (hovered != hoveredPointId)
        hoveredPointId = hovered;

    // Over a point the tooltip shows its stored time and value; elsewhere it shows what lies under
    // the pointer. Without this, a few pixels of offset from the handle's centre would show as a
    // wrong reading.
    if (const auto* point = hovered.isNotEmpty() ? lane->getPointById (hovered) : nullptr)
    {
        hoverTicks = point->timeTicks;
        hoverValue = point->value;
    }
    else
    {
        hoverTicks = xToTicks (e.position.x);
        hoverValue = yToValue (e.position.y);
    }

    showTooltip = true;
    repaint();
}

void AutomationLaneView::mouseExit (const juce::MouseEvent&)
{
    // Only the hover state ends here. The selected point keeps its highlight and its time label
    // after the mouse leaves.
    hoveredPointId.clear();
    showTooltip = false;
    repaint();
}

void AutomationLaneView::automationLaneUpdated (const AutomationLane& lane)
{
    // A collaborator's colour, bypass or write flag shows at once.
    if (lane.id == laneId)
        repaint();
}

void AutomationLaneView::automationPointAdded (const juce::String& changedLane, const AutomationPoint&)
{
    if (changedLane == laneId)
        repaint();
}

void AutomationLaneView::automationPointRemoved (const juce::String& changedLane, const juce::String& pointId)
{
    if (changedLane != laneId)
        return;

    // The selected point may be removed by something other than this view, even during a drag.
    // Ending the drag here stops mouseDrag from moving a point that no longer exists.
    if (pointId == selectedPointId)
    {
        selectedPointId.clear();
        dragging = false;
    }

    repaint();
}

void AutomationLaneView::automationPointMoved (const juce::String& changedLane, const juce::String&, juce::int64, float)
{
    if (changedLane == laneId)
        repaint();
}
} // namespace lumivard::automation
