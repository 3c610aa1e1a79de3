#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The add-comment form for a pattern placement: a text field with Save and Cancel, shown as the
    content of a dialog window whose modal state both buttons end. */
class CommentDialog : public juce::Component
{
public:
    explicit CommentDialog (const juce::String& patternName);
    ~CommentDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** True until Save is pressed. */
    bool wasCancelled() const { return cancelled; }

    juce::TextEditor& getCommentEditor() { return commentEditor; }
    juce::String getCommentText() const { return commentEditor.getText(); }

    juce::TextButton& getSaveButton() { return saveButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

private:
    void finish (bool saved);

    juce::Label titleLabel;
    juce::TextEditor commentEditor;
    juce::TextButton saveButton { "Save" };
    juce::TextButton cancelButton { "Cancel" };
    bool cancelled = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommentDialog)
};
