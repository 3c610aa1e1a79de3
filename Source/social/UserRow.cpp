/*
 * Turns a user's fields into two lines of text, finds where they go in a row and paints them.
 * UserRowText::of picks the texts, paintUserRow takes its rectangles from UserRowLayout::forRow
 * and draws into them, and tooltip joins the same two texts for rows too narrow to show them
 * whole.
 */
#include "UserRow.h"

#include "core/Palette.h"

namespace lumivard::social
{
namespace
{
    constexpr int margin = 10;
    constexpr float primaryHeight = 14.0f, secondaryHeight = 12.0f;
    constexpr float zebraAlpha = 0.05f; // faint enough that the secondary grey still reads on it
} // namespace

UserRowText UserRowText::of (const juce::String& username, const juce::String& realName, const juce::String& email,
                             const juce::String& id, const juce::String& tag)
{
    UserRowText text;
    text.primary = username.isNotEmpty() ? username : (email.isNotEmpty() ? email : id);

    juce::StringArray rest;

    // The comparison needs primary still without its tag: with "(Friend)" added first, an e-mail
    // used as the first line would no longer match and would show twice.
    for (const auto& part : { realName.trim(), email })
        if (part.isNotEmpty() && part != text.primary)
            rest.add (part);

    text.secondary = rest.joinIntoString (juce::String::fromUTF8 (" \xc2\xb7 "));

    if (tag.isNotEmpty())
        text.primary << " " << tag;

    return text;
}

juce::String UserRowText::tooltip() const
{
    return secondary.isEmpty() ? primary : primary + juce::String::fromUTF8 (" \xe2\x80\x94 ") + secondary;
}

UserRowLayout UserRowLayout::forRow (int width, int height)
{
    // jmax keeps the width at 0 for rows narrower than both margins. A row of 300 by 40 gives two
    // boxes of 280 by 18 at x 10, the first from y 2 and the second from y 20.
    const auto inner = juce::Rectangle<int> (margin, 0, juce::jmax (0, width - 2 * margin), height);
    UserRowLayout layout;
    layout.primary = inner.withHeight (height / 2).withTrimmedTop (2);
    layout.secondary = inner.withTrimmedTop (height / 2).withTrimmedBottom (2);
    return layout;
}

void paintUserRow (juce::Graphics& g, const UserRowText& text, int row, int width, int height, bool selected)
{
    if (selected)
        g.fillAll (Palette::chosenDarkRow);
    else if (row % 2 == 0)
        g.fillAll (Palette::overlay.withAlpha (zebraAlpha));

    const auto layout = UserRowLayout::forRow (width, height);
    g.setColour (Palette::text);
    g.setFont (juce::Font (primaryHeight, juce::Font::bold));
    g.drawText (text.primary, layout.primary, juce::Justification::bottomLeft, true);
    g.setColour (selected ? Palette::text : Palette::secondaryText);
    g.setFont (juce::Font (secondaryHeight));
    g.drawText (text.secondary, layout.secondary, juce::Justification::topLeft, true);
}

void styleUserList (juce::ListBox& list)
{
    list.setColour (juce::ListBox::backgroundColourId, Palette::panelBackground);
    list.setColour (juce::ListBox::outlineColourId, Palette::panelBorder);
    list.setOutlineThickness (1);
}
} // namespace lumivard::social
