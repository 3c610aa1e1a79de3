/*
 * Lets the user type a comment and ends the modal state of the window around it, without sending
 * the text anywhere. Both buttons lead to finish(), which records the outcome first, so that the
 * opener's callback can ask wasCancelled() and then read the text. openWindow() shows the window
 * but does not make it modal: the caller does that and also deletes the window.
 */
#include "CommentDialog.h"

#include "core/Palette.h"

CommentDialog::CommentDialog (const juce::String& patternName)
{
    titleLabel.setText ("Add Comment", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    patternLabel.setText ("Pattern: " + patternName, juce::dontSendNotification);
    patternLabel.setFont (juce::Font (14.0f));
    commentEditor.setMultiLine (true, true);
    commentEditor.setReturnKeyStartsNewLine (true);
    commentEditor.setTextToShowWhenEmpty ("Enter your comment...", Palette::readableOn (commentEditor.findColour (juce::TextEditor::backgroundColourId), Palette::neutralGrey));
    saveButton.onClick = [this] { saveButtonClicked(); };
    cancelButton.onClick = [this] { cancelButtonClicked(); };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (patternLabel);
    addAndMakeVisible (commentEditor);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    setSize (500, 300);
}

CommentDialog::~CommentDialog() = default;

void CommentDialog::saveButtonClicked()
{
    finish (true);
}

void CommentDialog::cancelButtonClicked()
{
    finish (false);
}

void CommentDialog::finish (bool saved)
{
    // Set before the modal state ends, because the opener decides by this flag and not by the
    // result number.
    cancelled = ! saved;

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (saved ? 1 : 0);
}

void CommentDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::darkSurface);
}

void CommentDialog::resized()
{
    // At 500 × 300 the margin leaves 480 × 280. The labels and gaps take 70 from the top, the
    // button row and its gap 50 from the bottom, so the editor gets 480 × 160.
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    patternLabel.setBounds (area.removeFromTop (25));
    area.removeFromTop (10);
    auto buttons = area.removeFromBottom (40);
    saveButton.setBounds (buttons.removeFromRight (80).reduced (5));
    buttons.removeFromRight (10);
    cancelButton.setBounds (buttons.removeFromRight (80).reduced (5));
    area.removeFromBottom (10);
    commentEditor.setBounds (area);
}

juce::DialogWindow* CommentDialog::openWindow (CommentDialog* dialog, const juce::String& title)
{
    dialog->setSize (500, 300);

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (dialog);
    options.dialogTitle = title;
    options.dialogBackgroundColour = Palette::darkSurface;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;

    auto* window = options.create();
    window->centreWithSize (500, 300);
    window->setVisible (true);
    window->toFront (true);
    window->grabKeyboardFocus();
    return window;
}
