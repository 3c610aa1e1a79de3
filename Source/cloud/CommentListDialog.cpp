#include "CommentListDialog.h"

#include "PatternCommentManager.h"

CommentListDialog::CommentListDialog (const juce::String& name,
                                      const std::vector<PatternComment>& initialComments,
                                      PatternCommentManager* commentManager,
                                      UserRole userRole,
                                      const juce::String& userId)
    : patternName (name), comments (initialComments), manager (commentManager), role (userRole), currentUserId (userId)
{
    std::stable_sort (comments.begin(), comments.end(), [] (const PatternComment& a, const PatternComment& b) { return a.createdAt < b.createdAt; });

    titleLabel.setText ("Comments for " + patternName, juce::dontSendNotification);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    list.setModel (this);
    list.setRowHeight (60);
    deleteButton.setEnabled (false);
    deleteButton.onClick = [this] { deleteSelectedComment(); };
    closeButton.onClick = [this] {
        if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (0);
    };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (list);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (closeButton);
    setSize (600, 500);
}

CommentListDialog::~CommentListDialog()
{
    list.setModel (nullptr);
}

bool CommentListDialog::canDelete (const PatternComment& comment) const
{
    return role != UserRole::Viewer && role != UserRole::None && currentUserId.isNotEmpty() && comment.userId == currentUserId;
}

void CommentListDialog::selectedRowsChanged (int row)
{
    deleteButton.setEnabled (juce::isPositiveAndBelow (row, (int) comments.size()) && canDelete (comments[(size_t) row]));
}

bool CommentListDialog::deleteSelectedComment()
{
    const auto row = list.getSelectedRow();

    if (manager == nullptr || ! juce::isPositiveAndBelow (row, (int) comments.size()) || ! canDelete (comments[(size_t) row]))
        return false;

    if (! manager->deleteComment (comments[(size_t) row].id))
        return false;

    comments.erase (comments.begin() + row);
    list.updateContent();
    list.deselectAllRows();
    repaint();
    return true;
}

void CommentListDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::darkgrey);
}

void CommentListDialog::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, (int) comments.size()))
        return;

    const auto& comment = comments[(size_t) row];
    g.fillAll (selected ? juce::Colours::lightblue : juce::Colours::white);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (comment.username.isNotEmpty() ? comment.username : comment.userId, 8, 4, width - 200, 18, juce::Justification::centredLeft, true);
    g.setColour (juce::Colours::grey);
    g.setFont (11.0f);
    g.drawText (comment.createdAt.toString (true, true, false), width - 190, 4, 182, 18, juce::Justification::centredRight, true);
    g.setColour (juce::Colours::black);
    g.setFont (13.0f);
    g.drawFittedText (comment.text, 8, 24, width - 16, height - 28, juce::Justification::topLeft, 2);
}

void CommentListDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (28));
    auto buttons = area.removeFromBottom (30);
    closeButton.setBounds (buttons.removeFromRight (100));
    buttons.removeFromRight (10);
    deleteButton.setBounds (buttons.removeFromRight (100));
    area.removeFromBottom (10);
    list.setBounds (area);
}
