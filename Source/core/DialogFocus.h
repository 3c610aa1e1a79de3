#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Gives a dialog's text box the keyboard when the dialog opens, so that what the user types
    first lands in the box, never in a button that Return then presses. Message thread only. */
struct DialogFocus
{
    /** The window's first text box in the keyboard's order that takes typing (shown, enabled and
        not read-only); nullptr when it has none. */
    static juce::TextEditor* findTextBox (juce::Component& window);

    /** The box takes the keyboard now, and its window (when it is one already) no longer takes it
        for itself when the window system's focus comes to it. Should the window not hold the focus
        yet (the window system may hand it over later), the box takes it once the focus first
        comes to the window. */
    static void giveTo (juce::TextEditor& box);

    /** giveTo the window's first text box; nothing when it has none. Called once the window is
        shown and modal: entering the modal state takes the focus for the window itself. */
    static void giveToTextBox (juce::Component& window);

    /** giveToTextBox of the framework's own file chooser when one has just opened, modal (where the
        desktop has no chooser of its own): its file-name box. Nothing for a desktop's chooser. */
    static void giveToOpenedFileChooser();
};
