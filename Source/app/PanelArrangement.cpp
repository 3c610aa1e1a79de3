/*
 * Finds a layout by trial: arrange asks tryPlace to fit the panels, drops the one with the lowest
 * openedOrder after each failure, and tries again. If even a single panel fails, placeAnyway gives
 * it its width without regard to the playlist's minimum. The caller reads the placed bounds, the
 * panels left out and the playlist's remaining area from one Result.
 */
#include "PanelArrangement.h"

#include <algorithm>

juce::Rectangle<int> PanelArrangement::Result::boundsOf (int id) const
{
    for (const auto& [shownId, bounds] : shown)
        if (shownId == id)
            return bounds;

    return {};
}

bool PanelArrangement::Result::isShown (int id) const
{
    return std::any_of (shown.begin(), shown.end(), [id] (const auto& s) { return s.first == id; });
}

PanelArrangement::Result PanelArrangement::arrange (juce::Rectangle<int> area, std::vector<Panel> open, int minimumPlaylistWidth)
{
    std::vector<Panel> kept = open;
    Result result;

    while (! tryPlace (area, kept, minimumPlaylistWidth, result))
    {
        if (kept.size() <= 1)
        {
            // There is a panel to take here, because tryPlace accepts an empty list.
            result = placeAnyway (area, kept.front());
            break;
        }

        // The panel opened longest ago gives way.
        kept.erase (std::min_element (kept.begin(), kept.end(), [] (const Panel& a, const Panel& b) { return a.openedOrder < b.openedOrder; }));
    }

    std::vector<Panel> gone;

    for (const auto& panel : open)
        if (! result.isShown (panel.id))
            gone.push_back (panel);

    // The panels come in layout order, so they are sorted by opening order before their ids are
    // reported.
    std::sort (gone.begin(), gone.end(), [] (const Panel& a, const Panel& b) { return a.openedOrder < b.openedOrder; });

    for (const auto& panel : gone)
        result.gaveWay.push_back (panel.id);

    return result;
}

bool PanelArrangement::tryPlace (juce::Rectangle<int> area, const std::vector<Panel>& panels, int minimumPlaylistWidth, Result& result)
{
    // Clears what a failed attempt left behind, as left panels are recorded before the checks that
    // can fail.
    result = {};
    auto rest = area;

    for (const auto& panel : panels)
        if (panel.atLeft)
            result.shown.push_back ({ panel.id, rest.removeFromLeft (panel.width) });

    if (! panels.empty() && rest.getWidth() < minimumPlaylistWidth)
        return false;

    // Columns from the right: a panel that would leave the playlist too narrow joins a column
    // that has the height for it, the last one first.
    struct Column
    {
        // Points into the caller's vector, which must stay unchanged until the bounds are
        // assigned.
        std::vector<const Panel*> panels;
        int width = 0, minimumHeight = 0;
    };

    const auto room = rest.getWidth() - minimumPlaylistWidth;
    std::vector<Column> columns;
    auto taken = 0;

    for (const auto& panel : panels)
    {
        if (panel.atLeft)
            continue;

        if (taken + panel.width <= room)
        {
            columns.push_back ({ { &panel }, panel.width, panel.minimumHeight });
            taken += panel.width;
            continue;
        }

        auto joined = false;

        for (auto column = columns.rbegin(); column != columns.rend() && ! joined; ++column)
        {
            // Joining costs only the extra width. With room 320 and one column of 250, a panel of
            // 300 cannot open a column (550), but joining adds 50 and brings taken to 300, which
            // fits if the minimum heights do too.
            const auto wider = juce::jmax (0, panel.width - column->width);

            if (column->minimumHeight + panel.minimumHeight <= rest.getHeight() && taken + wider <= room)
            {
                column->panels.push_back (&panel);
                column->minimumHeight += panel.minimumHeight;
                column->width += wider;
                taken += wider;
                joined = true;
            }
        }

        if (! joined)
            return false;
    }

    for (const auto& column : columns)
    {
        auto columnArea = rest.removeFromRight (column.width);
        // Height beyond the minimums is shared equally. In a column 400 high with minimums 100 and
        // 120, spare is 90: the upper panel gets 190 and the last one takes the remaining 210,
        // which also absorbs any rounding.
        const auto spare = (columnArea.getHeight() - column.minimumHeight) / (int) column.panels.size();

        for (size_t i = 0; i < column.panels.size(); ++i)
        {
            const auto* panel = column.panels[i];
            const auto height = i + 1 < column.panels.size() ? panel->minimumHeight + spare : columnArea.getHeight();
            result.shown.push_back ({ panel->id, columnArea.removeFromTop (height) });
        }
    }

    result.playlist = rest;
    return true;
}

PanelArrangement::Result PanelArrangement::placeAnyway (juce::Rectangle<int> area, const Panel& panel)
{
    Result result;
    result.shown.push_back ({ panel.id, panel.atLeft ? area.removeFromLeft (panel.width) : area.removeFromRight (panel.width) });
    result.playlist = area;
    return result;
}
