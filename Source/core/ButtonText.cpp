/*
 * Measures button texts and shares a row's width out in two passes: the first adds up what each
 * cell needs and prefers, the second places the cells from the left. Both public measures rest on
 * widthToFit, so a row of rowWidthToFit's width has exactly the room layOutRow needs.
 */
#include "ButtonText.h"

namespace ButtonText
{
int widthToFit (juce::TextButton& button, int height)
{
    // As juce::LookAndFeel_V2::drawButtonText indents the text: by 60 % of the font's height at
    // most, and a pixel more for rounding.
    const auto font = button.getLookAndFeel().getTextButtonFont (button, height);
    const auto indent = juce::roundToInt (font.getHeight() * 0.6f);
    return (int) std::ceil (font.getStringWidthFloat (button.getButtonText())) + 2 * indent + 2;
}

void layOutRow (juce::Rectangle<int> row, const std::vector<Cell>& cells, int inset)
{
    if (cells.empty())
        return;

    const auto buttonHeight = juce::jmax (0, row.getHeight() - 2 * inset);
    std::vector<int> preferred, needed;
    auto preferredTotal = 0, neededTotal = 0;

    for (const auto& cell : cells)
    {
        needed.push_back (widthToFit (*cell.button, buttonHeight) + 2 * inset);
        // Never below the text's need, so a row with room for the preferred widths cuts no text.
        preferred.push_back (cell.preferredWidth > 0 ? juce::jmax (cell.preferredWidth, needed.back()) : needed.back());
        neededTotal += needed.back();
        preferredTotal += preferred.back();
    }

    // With room, the buttons without a width of their own share what is over; without, all do.
    const auto roomy = preferredTotal <= row.getWidth();
    auto sharing = 0;

    for (const auto& cell : cells)
        if (! roomy || cell.preferredWidth <= 0)
            ++sharing;

    // Row 200, needs 60, 50 and 40, preferred 100, 0 and 80: 230 does not fit, so the spare 50
    // gives each cell 16, for widths of 76 and 66.
    const auto spare = sharing > 0 ? juce::jmax (0, row.getWidth() - (roomy ? preferredTotal : neededTotal)) / sharing : 0;

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto shares = ! roomy || cells[i].preferredWidth <= 0;
        const auto width = (roomy ? preferred[i] : needed[i]) + (shares ? spare : 0);
        // The last cell takes what is left, here 58, with the division's remainder.
        const auto isLastSharing = shares && i + 1 == cells.size();
        cells[i].button->setBounds (row.removeFromLeft (isLastSharing ? row.getWidth() : width).reduced (inset));
    }
}
int rowWidthToFit (const std::vector<Cell>& cells, int rowHeight, int inset)
{
    auto total = 0;

    for (const auto& cell : cells)
        total += widthToFit (*cell.button, juce::jmax (0, rowHeight - 2 * inset)) + 2 * inset;

    return total;
}
} // namespace ButtonText
