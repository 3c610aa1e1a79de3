/*
 * Paints a plain panel: the look-and-feel's window background, a one-pixel grey frame just inside
 * the bounds, and the panel's name centred.
 */
#include "LeftSideBar.h"

#include "core/Palette.h"

void LeftSideBar::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (Palette::neutralGrey);
    g.drawRect (getLocalBounds(), 1);
    g.setColour (Palette::text);
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawText ("LeftSideBar", getLocalBounds(), juce::Justification::centred, true);
}
