#include "app/PanelArrangement.h"

#include <gtest/gtest.h>

namespace
{
using Panel = PanelArrangement::Panel;

// The rules beyond the workspace's own sizes: a panel joins a column only where the column has
// the height for it and may widen it only within the room; the oldest panels give way first, and
// the last one opened stays even where nothing fits beside it.
TEST (PanelArrangement, PanelsShareColumnsWithinTheRoomAndTheOldestGiveWay)
{
    const juce::Rectangle<int> area (0, 0, 1000, 500);
    const Panel browser { 1, true, 200, 0, 0 }, wide { 2, false, 300, 200, 3 }, narrow { 3, false, 200, 200, 2 }, tall { 4, false, 200, 400, 1 };

    struct Case
    {
        const char* name;
        std::vector<Panel> open;
        int minimumPlaylist;
        std::vector<std::pair<int, juce::Rectangle<int>>> shown;
        std::vector<int> gaveWay;
        juce::Rectangle<int> playlist;
    };

    const Case cases[] = {
        { "nothing open", {}, 400, {}, {}, area },
        { "side by side", { wide, narrow }, 400, { { 2, { 700, 0, 300, 500 } }, { 3, { 500, 0, 200, 500 } } }, {}, { 0, 0, 500, 500 } },
        // The narrow panel joins the wide one's column, which has the height for both.
        { "stacked", { browser, wide, narrow }, 400, { { 1, { 0, 0, 200, 500 } }, { 2, { 700, 0, 300, 250 } }, { 3, { 700, 250, 300, 250 } } }, {}, { 200, 0, 500, 500 } },
        // A narrow column widens for a wide panel within the room, and not past it.
        { "widened", { narrow, wide }, 650, { { 3, { 700, 0, 300, 250 } }, { 2, { 700, 250, 300, 250 } } }, {}, { 0, 0, 700, 500 } },
        { "too wide to join", { narrow, wide }, 750, { { 2, { 700, 0, 300, 500 } } }, { 3 }, { 0, 0, 700, 500 } },
        // The tall panel has no column with the height for it: the oldest (the browser) gives way,
        // then the tall panel itself, opened before the others.
        { "the oldest give way", { browser, wide, narrow, tall }, 500, { { 2, { 700, 0, 300, 500 } }, { 3, { 500, 0, 200, 500 } } }, { 1, 4 }, { 0, 0, 500, 500 } },
        // Below the supported size the last one opened stays whatever is left.
        { "nothing fits", { browser, wide }, 900, { { 2, { 700, 0, 300, 500 } } }, { 1 }, { 0, 0, 700, 500 } },
        { "the browser alone", { browser }, 900, { { 1, { 0, 0, 200, 500 } } }, {}, { 200, 0, 800, 500 } },
    };

    for (const auto& c : cases)
    {
        const auto result = PanelArrangement::arrange (area, c.open, c.minimumPlaylist);
        EXPECT_EQ (result.playlist, c.playlist) << c.name;
        EXPECT_EQ (result.gaveWay, c.gaveWay) << c.name;
        EXPECT_EQ (result.shown.size(), c.shown.size()) << c.name;

        for (const auto& [id, bounds] : c.shown)
        {
            EXPECT_TRUE (result.isShown (id)) << c.name << " " << id;
            EXPECT_EQ (result.boundsOf (id), bounds) << c.name << " " << id;
        }
    }
}
} // namespace
