#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumivard::social
{
/** How a list row names a user: the user name first, which tells apart users of the same real
    name, then the real name and the e-mail address where they add something. */
struct UserRowText
{
    juce::String primary, secondary;

    /** The user name (else the e-mail, else the id), plus a tag such as "(Friend)"; below it the
        real name and the e-mail that the first line does not show already. */
    static UserRowText of (const juce::String& username, const juce::String& realName, const juce::String& email,
                           const juce::String& id, const juce::String& tag = {});

    /** Both lines on one: the tooltip of a row whose texts may be shortened. */
    juce::String tooltip() const;
};

/** Where a row of the given size draws its two lines. */
struct UserRowLayout
{
    juce::Rectangle<int> primary, secondary;

    static UserRowLayout forRow (int width, int height);
};

/** Paints a user row of a dark list: light text, the chosen row on a darker blue, every text
    shortened with an ellipsis rather than cut. */
void paintUserRow (juce::Graphics&, const UserRowText&, int row, int width, int height, bool selected);

/** The colours a dark list of user rows is drawn on. */
void styleUserList (juce::ListBox&);
} // namespace lumivard::social
