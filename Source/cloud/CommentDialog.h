#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The text entry that adds a comment to a pattern placement or edits one, shown as the content of
    a dialog window whose modal state Save (result 1) and Cancel (result 0) end. Whoever opened it
    reads the text back. */
class CommentDialog : public juce::Component
{
public:
    explicit CommentDialog (const juce::String& patternName);
    ~CommentDialog() override;

    /** Shows the dialog in a window of its own (which owns it), 500 × 300, in front with the focus. */
    static juce::DialogWindow* openWindow (CommentDialog* dialog, const juce::String& title);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True until Save is pressed: Escape and the window's close button count as cancelled. */
    bool wasCancelled() const { return cancelled; }

    void saveButtonClicked();
    void cancelButtonClicked();

    juce::TextEditor& getCommentEditor() { return commentEditor; }
    juce::String getCommentText() const { return commentEditor.getText(); }
    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

private:
    void finish (bool saved);

    juce::Label titleLabel;
    juce::Label patternLabel;
    juce::TextEditor commentEditor;
    juce::TextButton saveButton { "Save" };
    juce::TextButton cancelButton { "Cancel" };
    bool cancelled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommentDialog)
};
