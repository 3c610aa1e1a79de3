#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumivard::test
{
/** The component and its children painted into an image of its size. */
juce::Image paintComponent (juce::Component&);

/** Writes the image as a PNG into build/artefacts, for a person to look at. */
void saveArtefact (const juce::Image&, const juce::String& fileName);

/** The contrast ratio of two colours by their relative luminance (1 to 21; 4.5 is enough for
    text of any size). */
double contrastRatio (juce::Colour, juce::Colour);

/** The contrast of a text against what it is drawn on, within an area around the text: the
    background is the area's most common colour, the text's the pixel most unlike it. */
double textContrastIn (const juce::Image&, juce::Rectangle<int> area);

/** The columns of the area that hold pixels unlike its background (the ink of a text), as a
    range of x; empty when there is none. */
juce::Range<int> inkColumnsIn (const juce::Image&, juce::Rectangle<int> area);
} // namespace lumivard::test
