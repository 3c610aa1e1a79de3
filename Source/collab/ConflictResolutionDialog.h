#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The dialog that lets a user settle conflicting edits. The workspace keeps one and never shows it. */
class ConflictResolutionDialog : public juce::Component
{
public:
    ConflictResolutionDialog();

    void paint (juce::Graphics&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConflictResolutionDialog)
};
