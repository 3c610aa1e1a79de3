#include "CommentDialog.h"

CommentDialog::CommentDialog (const juce::String& patternName)
{
    titleLabel.setText ("Comment on \"" + patternName + "\":", juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    commentEditor.setMultiLine (true);
    commentEditor.setReturnKeyStartsNewLine (true);
    saveButton.onClick = [this] { finish (true); };
    cancelButton.onClick = [this] { finish (false); };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (commentEditor);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    setSize (500, 300);
}

CommentDialog::~CommentDialog() = default;

void CommentDialog::finish (bool saved)
{
    cancelled = ! saved;

    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (saved ? 1 : 0);
}

void CommentDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}

void CommentDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (24));
    auto buttons = area.removeFromBottom (30);
    cancelButton.setBounds (buttons.removeFromRight (100));
    buttons.removeFromRight (10);
    saveButton.setBounds (buttons.removeFromRight (100));
    area.removeFromBottom (10);
    commentEditor.setBounds (area);
}
