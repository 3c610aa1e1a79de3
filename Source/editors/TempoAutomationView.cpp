/*
 * Draws tempo events as a stepped line and turns mouse gestures into edits of a TempoMap that it
 * points to but doesn't own. Painting and hit testing share ticksToX and bpmToY, so an event is
 * grabbed where it is drawn; xToTicks and yToBpm take the pointer back to ticks and BPM. A press
 * selects or adds an event, drags replace the selected one, and release ends the gesture. The
 * event list is read from the map on each use, and the selection is kept as an index into it.
 */
#include "TempoAutomationView.h"

#include "core/Palette.h"

namespace lumivard::automation
{
TempoAutomationView::TempoAutomationView()
{
    // An opaque component promises to cover its whole area, which paint keeps by filling the
    // background before its early return for a missing map.
    setOpaque (true);
}

TempoAutomationView::~TempoAutomationView() = default;

// The map must outlive the view or be replaced first. With null, paint shows just the background
// and the mouse handlers do nothing.
void TempoAutomationView::setTempoMap (TempoMap* map)
{
    tempoMap = map;
    repaint();
}

void TempoAutomationView::setPlaybackPosition (juce::int64 ticks)
{
    playbackPosition = ticks;
    repaint();
}

void TempoAutomationView::setPixelsPerTick (double ppt)
{
    pixelsPerTick = ppt;
    repaint();
}

void TempoAutomationView::setVisibleTimeRange (juce::int64 start, juce::int64 end)
{
    visibleStart = start;
    visibleEnd = end;
    repaint();
}

// With visibleStart 3840 and 0.05 pixels per tick, tick 7680 lands at x = 192. Ticks before
// visibleStart give a negative x.
float TempoAutomationView::ticksToX (juce::int64 ticks) const
{
    return (float) ((double) (ticks - visibleStart) * pixelsPerTick);
}

juce::int64 TempoAutomationView::xToTicks (float x) const
{
    // A zero scale (before any layout) maps every x to the visible start.
    if (pixelsPerTick <= 0.0)
        return visibleStart;

    return (juce::int64) ((double) x / pixelsPerTick) + visibleStart;
}

// Y grows downwards, so 300 BPM is at the top and 30 at the bottom; 165 BPM gives (165 - 30) / 270
// = 0.5, half the height. A tempo outside the range is drawn at the nearer edge.
float TempoAutomationView::bpmToY (double bpm) const
{
    return (float) getHeight() * (1.0f - (float) juce::jlimit (0.0, 1.0, (bpm - minBpm) / (maxBpm - minBpm)));
}

double TempoAutomationView::yToBpm (float y) const
{
    const auto h = (float) getHeight();
    // A view without height would divide by zero, so it takes the middle of the range, 165 BPM.
    const auto fraction = h > 0.0f ? juce::jlimit (0.0f, 1.0f, y / h) : 0.5f;
    return maxBpm - (maxBpm - minBpm) * fraction;
}

juce::int64 TempoAutomationView::snapTimeToGrid (juce::int64 ticks) const
{
    if (tempoMap == nullptr)
        return ticks;

    // Integer division drops the remainder, so a time moves back to the start of its quarter: 1900
    // becomes 960.
    return ticks / ticksPerQuarter * ticksPerQuarter;
}

int TempoAutomationView::findEventAtPosition (juce::Point<float> position) const
{
    if (tempoMap == nullptr)
        return -1;

    const auto& events = tempoMap->getTempoEvents();

    // The first event in list order whose centre is under 10 pixels away wins, even if a later one
    // is closer.
    for (size_t i = 0; i < events.size(); ++i)
        if (juce::Point<float> (ticksToX (events[i].timeTicks), bpmToY (events[i].bpm)).getDistanceFrom (position) < 10.0f)
            return (int) i;

    return -1;
}

// Matches the exact tick, without snapping. The pointer refers to an element of the event list, so
// don't keep it across an edit of the map.
const TempoEvent* TempoAutomationView::getTempoEventAt (juce::int64 ticks) const
{
    if (tempoMap == nullptr)
        return nullptr;

    for (const auto& event : tempoMap->getTempoEvents())
        if (event.timeTicks == ticks)
            return &event;

    return nullptr;
}

void TempoAutomationView::paint (juce::Graphics& g)
{
    g.fillAll (Palette::editorCanvas.darker (0.3f));

    if (tempoMap == nullptr)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto clip = g.getClipBounds();

    g.setColour (Palette::editorCanvas.darker (0.2f));

    if (visibleEnd >= visibleStart && pixelsPerTick > 0.0)
    {
        // Bars before the repainted area are skipped; the lines drawn are the same.
        auto first = (visibleStart / ticksPerBar) * ticksPerBar;
        const auto firstVisible = visibleStart + (juce::int64) ((double) clip.getX() / pixelsPerTick);
        // Starts one bar before the clip's left edge, but not before the bar that holds
        // visibleStart. With visibleStart 0, 0.05 pixels per tick and a clip at x = 500,
        // firstVisible is 10000, in bar 2, so drawing starts at bar 1, tick 3840.
        first = juce::jmax (first, (firstVisible / ticksPerBar - 1) * ticksPerBar);

        for (auto t = first; t <= visibleEnd; t += ticksPerBar)
        {
            const auto x = (int) ticksToX (t);

            // x grows with t, so the remaining bars lie further right still.
            if (x > clip.getRight())
                break;

            g.drawVerticalLine (x, 0.0f, height);
        }
    }

    g.setColour (Palette::neutralGrey);
    g.setFont (10.0f);

    for (int bpm = 30; bpm <= 300; bpm += 30)
    {
        const auto y = bpmToY (bpm);
        g.drawText (juce::String (bpm), 2, (int) y - 8, 30, 16, juce::Justification::left, false);
        // Starts at x = 35 to stay clear of the label, which ends at 32.
        g.drawHorizontalLine ((int) y, 35.0f, width);
    }

    const auto& events = tempoMap->getTempoEvents();

    if (! events.empty())
    {
        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& event = events[i];
            const auto x = ticksToX (event.timeTicks);
            const auto y = bpmToY (event.bpm);
            // A tempo holds until the next event, so its line runs flat to that event's x; the
            // last one runs to visibleEnd. This relies on the list being in time order.
            const auto nextX = i + 1 < events.size() ? ticksToX (events[i + 1].timeTicks) : ticksToX (visibleEnd);
            g.setColour (Palette::tempoLine.withAlpha (0.6f));
            g.drawLine (x, y, nextX, y, 2.0f);
            g.setColour (Palette::tempoLine);
            g.fillEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f);
            g.setColour (Palette::textOnLight);
            g.drawEllipse (x - 4.0f, y - 4.0f, 8.0f, 8.0f, 1.0f);
            g.setColour (Palette::text);
            g.drawText (juce::String (event.bpm, 1) + " BPM", (int) x + 5, (int) y - 10, 80, 20, juce::Justification::left, false);
        }
    }
    else
    {
        const auto tempo = tempoMap->getDefaultTempo();
        const auto y = bpmToY (tempo);
        g.setColour (Palette::tempoLine.withAlpha (0.5f));
        g.drawLine (0.0f, y, width, y, 2.0f);
        g.setColour (Palette::text);
        g.drawText ("Default: " + juce::String (tempo, 1) + " BPM", 10, (int) y - 10, 150, 20, juce::Justification::left, false);
    }

    // Drawn last so that the playhead lies over the events; both ends of the visible range count
    // as inside.
    if (playbackPosition >= visibleStart && playbackPosition <= visibleEnd)
    {
        const auto x = ticksToX (playbackPosition);
        g.setColour (Palette::playhead);
        g.drawLine (x, 0.0f, x, height, 2.0f);
    }
}

// The stage text goes to the log alone; the callback gets no argument and must read the map
// itself.
void TempoAutomationView::notifyTempoChanged (const juce::String& stage)
{
    if (onTempoChanged)
    {
        juce::Logger::writeToLog ("TEMPO AUTOMATION VIEW: " + stage + " - Calling onTempoChanged callback");
        onTempoChanged();
    }
    else
    {
        juce::Logger::writeToLog ("TEMPO AUTOMATION VIEW: " + stage + " - onTempoChanged callback is null!");
    }
}

void TempoAutomationView::mouseDown (const juce::MouseEvent& e)
{
    if (tempoMap == nullptr)
        return;

    const auto hit = findEventAtPosition (e.position);

    // Grabbing an existing event changes nothing in the map yet, so no notification is sent here.
    if (hit >= 0)
    {
        selectedEventIndex = hit;
        dragging = true;
        return;
    }

    const auto bpm = juce::jlimit (minBpm, maxBpm, yToBpm (e.position.y));
    // Rounds down to a quarter note: at 0.05 pixels per tick from tick 0, x = 100 is tick 2000,
    // which becomes 1920.
    const auto ticks = xToTicks (e.position.x) / ticksPerQuarter * ticksPerQuarter;
    tempoMap->addTempoEvent ({ ticks, bpm, false });

    const auto& events = tempoMap->getTempoEvents();
    // The map decides where the new event goes in its list, so its index is looked up by tick. It
    // stays -1 if no event has that tick, and dragging then moves nothing.
    selectedEventIndex = -1;

    for (size_t i = 0; i < events.size(); ++i)
    {
        if (events[i].timeTicks == ticks)
        {
            selectedEventIndex = (int) i;
            break;
        }
    }

    dragging = true;
    notifyTempoChanged ("mouseDown");
    repaint();
}

void TempoAutomationView::mouseDrag (const juce::MouseEvent& e)
{
    if (tempoMap == nullptr || ! dragging)
        return;

    const auto bpm = juce::jlimit (minBpm, maxBpm, yToBpm (e.position.y));
    auto ticks = xToTicks (e.position.x);

    // Dragging left of the song's start gives negative ticks, which are held at 0.
    if (ticks < 1)
        ticks = 0;

    const auto& events = tempoMap->getTempoEvents();

    if (selectedEventIndex >= 0 && selectedEventIndex < (int) events.size())
    {
        // An event is moved by removing it and adding a new one at the pointer's quarter and
        // tempo. The old tick must be read before the removal changes the list.
        tempoMap->removeTempoEventAt (events[(size_t) selectedEventIndex].timeTicks);
        ticks = ticks / ticksPerQuarter * ticksPerQuarter;
        tempoMap->addTempoEvent ({ ticks, bpm, false });

        const auto& updated = tempoMap->getTempoEvents();
        selectedEventIndex = -1;

        for (size_t i = 0; i < updated.size(); ++i)
        {
            // The index may change when the event passes others, so it is found again by tick and
            // tempo, with a 0.1 BPM tolerance for the comparison of doubles. Without this, the
            // next drag could move a different event.
            if (updated[i].timeTicks == ticks && std::abs (updated[i].bpm - bpm) < 0.1)
            {
                selectedEventIndex = (int) i;
                break;
            }
        }
    }

    repaint();
    notifyTempoChanged ("mouseDrag");
}

void TempoAutomationView::mouseUp (const juce::MouseEvent&)
{
    if (tempoMap == nullptr)
        return;

    // Also sent after a plain click on an event. The dragging flag is cleared afterwards, so it is
    // still set while the callback runs.
    if (dragging)
        notifyTempoChanged ("mouseUp");

    dragging = false;
}

void TempoAutomationView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (tempoMap == nullptr)
        return;

    const auto hit = findEventAtPosition (e.position);
    const auto& events = tempoMap->getTempoEvents();

    // The size test keeps at least one event in the map. The hit index is still valid here because
    // the list hasn't changed since the search.
    if (hit >= 0 && events.size() > 1)
    {
        tempoMap->removeTempoEventAt (events[(size_t) hit].timeTicks);

        if (onTempoChanged)
            onTempoChanged();

        repaint();
    }
}
} // namespace lumivard::automation
