#include "ConflictResolutionDialog.h"

ConflictResolutionDialog::ConflictResolutionDialog()
{
    setSize (600, 500);
}

void ConflictResolutionDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1e1e1e));
    g.setColour (juce::Colours::white);
    g.drawText ("Resolve Conflicts", getLocalBounds().removeFromTop (40), juce::Justification::centred);
}
