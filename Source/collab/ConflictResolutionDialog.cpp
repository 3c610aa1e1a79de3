#include "ConflictResolutionDialog.h"

#include "core/Palette.h"

ConflictResolutionDialog::ConflictResolutionDialog()
{
    setSize (600, 500);
}

void ConflictResolutionDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::dialogBackground);
    g.setColour (juce::Colours::white);
    g.drawText ("Resolve Conflicts", getLocalBounds().removeFromTop (40), juce::Justification::centred);
}
