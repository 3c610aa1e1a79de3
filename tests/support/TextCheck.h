#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace lumivard::test
{
/** A text that a person could not read as the window paints it. */
struct IllegibleText
{
    juce::String component; // the path of component names from the window down
    juce::String text;
    juce::String reason;
};

struct TextCheck
{
    juce::Image image; // the window as it was painted for the check
    std::vector<IllegibleText> faults;

    bool passed() const { return faults.empty(); }

    /** One line per fault, for a test's message. */
    std::string describe() const;
};

/** Paints the window headless and checks every text in it. Labels, text buttons and toggle buttons
    are measured with their font against the bounds they are drawn in: a text that is shortened,
    squeezed, broken inside a word or taller than its room fails. Every glyph painted (by custom
    paint code too) is followed through the renderer: one drawn outside its clip (cut off, except
    rows scrolled out of a viewport), squeezed, covered by something painted over it, or whose
    colour has too little contrast with what it is drawn on (4.5:1, or 3:1 for large text) fails.
    Texts of disabled components are exempt from the contrast rule, as their dimming is meant. */
TextCheck checkTexts (juce::Component& window);
} // namespace lumivard::test
