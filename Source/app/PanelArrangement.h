#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Where the open side panels go beside the playlist: the file browser at the left, the others in
    columns at the right, stacked in a column when another would leave the playlist too narrow.
    The playlist keeps its minimum width and each panel its minimum height (one readable row); when
    the open panels cannot all have that, the ones opened longest ago give way. A pure layout. */
class PanelArrangement
{
public:
    struct Panel
    {
        int id = 0;          // the caller's name for it
        bool atLeft = false; // the browser's side; the others go right, the first given rightmost
        int width = 0;
        int minimumHeight = 0; // the height in which it shows at least one readable row
        int openedOrder = 0;   // larger for a panel opened later
    };

    struct Result
    {
        std::vector<std::pair<int, juce::Rectangle<int>>> shown; // id and bounds
        std::vector<int> gaveWay;                                // open panels left out, oldest first
        juce::Rectangle<int> playlist;                           // the room left in the middle

        juce::Rectangle<int> boundsOf (int id) const;
        bool isShown (int id) const;
    };

    /** The panels that are open, in their order from the right (the left one anywhere). The last
        panel opened stays even where nothing fits beside it (a window below the supported size). */
    static Result arrange (juce::Rectangle<int> area, std::vector<Panel> open, int minimumPlaylistWidth);

private:
    static bool tryPlace (juce::Rectangle<int> area, const std::vector<Panel>& panels, int minimumPlaylistWidth, Result& result);
    static Result placeAnyway (juce::Rectangle<int> area, const Panel& panel);
};
