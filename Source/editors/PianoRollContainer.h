#pragma once

#include "PianoRollEditorComponent.h"
#include "PianoRollHeader.h"

/** The piano-roll window's content: the header above the editor; follows the preview's state
    in the header every 50 ms. */
class PianoRollContainer : public juce::Component,
                           public juce::Timer
{
public:
    static constexpr int headerHeight = 50;
    static constexpr int refreshMs = 50;

    PianoRollContainer();
    ~PianoRollContainer() override;

    void resized() override;
    void timerCallback() override;

    /** Locks or opens the notes for editing; while they are locked the header says why. */
    void setEditingLocked (bool locked, const juce::String& why);

    PianoRollHeader& getHeader() { return header; }
    PianoRollEditorComponent& getEditor() { return editor; }

private:
    PianoRollHeader header;
    PianoRollEditorComponent editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollContainer)
};
