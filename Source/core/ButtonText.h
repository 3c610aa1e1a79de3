#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace ButtonText
{
/** The width a text button needs to show its text on one line, unsqueezed, at the font and with
    the indents its look-and-feel draws it with at that height. */
int widthToFit (juce::TextButton&, int height);

/** A button of a row, with the width its layout gives it when there is room (0: its text's). */
struct Cell
{
    juce::TextButton* button;
    int preferredWidth = 0;
};

/** Lays a row of buttons out from the left, each in a cell inset on every side: at their preferred
    widths when the row has room for them all, else each as wide as its text needs and what the
    row has over shared out equally, so that no text is cut or squeezed while it can be avoided. */
void layOutRow (juce::Rectangle<int> row, const std::vector<Cell>& cells, int inset);

/** The narrowest row, of that height, in which layOutRow shows every text whole. */
int rowWidthToFit (const std::vector<Cell>& cells, int rowHeight, int inset);
} // namespace ButtonText
