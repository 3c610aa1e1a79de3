#pragma once

#include "PianoRollContainer.h"

#include <functional>

/** The window in which one piano pattern is edited. Closing it hands the notes back through
    onSave and hides it; its owner keeps it and deletes it (which ends a running preview). */
class PianoRollWindow : public juce::DocumentWindow,
                        private juce::ComponentListener
{
public:
    static constexpr int defaultWidth = 800;
    static constexpr int defaultHeight = 650;

    PianoRollWindow (const juce::String& title,
                     juce::Colour background,
                     int windowButtons,
                     std::function<void (PianoRollEditorComponent*)> onEditorReady);
    ~PianoRollWindow() override;

    void focusLost (FocusChangeType cause) override { juce::DocumentWindow::focusLost (cause); }
    void closeButtonPressed() override;

    void loadSequence (const PRESequence& sequence);

    PianoRollContainer& getContainer() { return container; }
    PianoRollEditorComponent& getEditor() { return container.getEditor(); }

    std::function<void (const PRESequence& notes, float lengthInBars)> onSave;

    /** A component drawn over the note grid's viewport, the size of it, letting every click
        through (collaborators' cursors); owned by the window from here on. */
    void setNoteGridOverlay (std::unique_ptr<juce::Component> overlay);
    juce::Component* getNoteGridOverlay() const { return noteGridOverlay.get(); }

private:
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    PianoRollContainer container;
    std::unique_ptr<juce::Component> noteGridOverlay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollWindow)
};
