/*
 * Shows a copy of one pattern's comments as rows in a viewport and passes edits and deletions to
 * the comment manager. A change does not touch the rows directly: the manager answers through a
 * callback, showStored() copies its comments for the pattern again, and refreshCommentList()
 * rebuilds the rows. Those answers can arrive after the dialog is gone, so the callbacks hold
 * SafePointers and test them first. The manager may be null, in which case the rows are shown but
 * nothing is sent.
 */
#include "CommentListDialog.h"

#include "CommentDialog.h"
#include "PatternCommentManager.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

CommentListDialog::CommentItem::CommentItem (const PatternComment& c, bool showActions, std::function<void()> edit, std::function<void()> remove)
    : onEdit (std::move (edit)), onDelete (std::move (remove)), comment (c), showActionButtons (showActions)
{
    authorLabel.setText (comment.username, juce::dontSendNotification);
    authorLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    authorLabel.setJustificationType (juce::Justification::centredLeft);
    textLabel.setText (comment.commentText, juce::dontSendNotification);
    textLabel.setFont (juce::Font (12.0f));
    textLabel.setJustificationType (juce::Justification::topLeft);

    // A comment without a creation time has a zero time, which would show as an age of decades, so
    // its label stays empty. An age of exactly zero reads "0".
    if (comment.createdAt.toMilliseconds() >= 1)
        timeLabel.setText ((juce::Time::getCurrentTime() - comment.createdAt).getDescription ("0"), juce::dontSendNotification);

    timeLabel.setFont (juce::Font (10.0f));
    timeLabel.setJustificationType (juce::Justification::centredLeft);

    addAndMakeVisible (authorLabel);
    addAndMakeVisible (textLabel);
    addAndMakeVisible (timeLabel);

    // Without actions both button pointers stay null, so resized() must test the same flag before
    // it uses them.
    if (showActionButtons)
    {
        editButton = std::make_unique<juce::TextButton> ("Edit");
        deleteButton = std::make_unique<juce::TextButton> ("Delete");
        editButton->onClick = [this] { if (onEdit) onEdit(); };
        deleteButton->onClick = [this] { if (onDelete) onDelete(); };
        addAndMakeVisible (*editButton);
        addAndMakeVisible (*deleteButton);
    }
}

void CommentListDialog::CommentItem::paint (juce::Graphics& g)
{
    g.fillAll (Palette::darkSurface.brighter (0.1f));
    g.setColour (Palette::overlay.withAlpha (0.3f));
    g.drawRect (getLocalBounds(), 1);
}

void CommentListDialog::CommentItem::resized()
{
    // A row of 560 × 100 leaves 550 × 90 inside the margin. The top line and its gap take 25, so
    // the text gets 65 in height, or 40 when the buttons take their 25.
    auto area = getLocalBounds().reduced (5);
    auto top = area.removeFromTop (20);
    authorLabel.setBounds (top.removeFromLeft (150));
    timeLabel.setBounds (top);
    area.removeFromTop (5);

    if (showActionButtons)
    {
        auto buttons = area.removeFromBottom (25);
        deleteButton->setBounds (buttons.removeFromRight (60).reduced (2));
        buttons.removeFromRight (5);
        editButton->setBounds (buttons.removeFromRight (60).reduced (2));
    }

    textLabel.setBounds (area);
}

CommentListDialog::CommentListDialog (const juce::String& name,
                                      const std::vector<PatternComment>& initialComments,
                                      PatternCommentManager* commentManager,
                                      UserRole userRole,
                                      const juce::String& userId)
    : patternName (name), comments (initialComments), manager (commentManager), role (userRole), currentUserId (userId)
{
    titleLabel.setText ("Comments", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel.setJustificationType (juce::Justification::centred);
    patternLabel.setText ("Pattern: " + patternName, juce::dontSendNotification);
    patternLabel.setFont (juce::Font (14.0f));
    viewport.setViewedComponent (&content, false);
    closeButton.onClick = [this] { closeButtonClicked(); };

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (patternLabel);
    addAndMakeVisible (viewport);
    addAndMakeVisible (closeButton);
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { reloadFromManager(); };
    // The rows are built before the dialog has a size; the setSize() that follows calls resized()
    // again and gives them their real bounds.
    refreshCommentList();
    setSize (600, 500);

    // The comments handed in are what the last read left: after a failed read they are not the server's.
    if (manager != nullptr && manager->getLoadFailure().isNotEmpty())
        failureNote.showText (manager->getLoadFailure());
}

CommentListDialog::~CommentListDialog()
{
    // The edit window is not a child of this dialog, so it has to be deleted here. Its modal
    // callback then finds safeWindow null and returns without sending anything. Deleting through
    // the SafePointer is harmless when the window has already closed.
    delete editWindow.getComponent();
    content.removeAllChildren();
    items.clear();
}

void CommentListDialog::refreshCommentList()
{
    content.removeAllChildren();
    items.clear();

    for (const auto& comment : comments)
    {
        // Matches the role check in updateComment(), which sends nothing for other roles: an owner
        // or editor gets no buttons, even on a comment of their own.
        const auto own = role == UserRole::Commenter && comment.userId == currentUserId;
        // Each row's callbacks hold their own copy of the comment, so they do not refer into the
        // vector that showStored() replaces.
        auto item = std::make_unique<CommentItem> (
            comment, own, [this, comment] { editComment (comment); }, [this, comment] { deleteComment (comment); });
        content.addAndMakeVisible (*item);
        items.push_back (std::move (item));
    }

    resized();
}

void CommentListDialog::reloadFromManager()
{
    if (manager == nullptr)
        return;

    juce::Component::SafePointer<CommentListDialog> safeThis (this);
    // With no address to ask, the manager runs the callback at once; otherwise it runs when the
    // reply is in. Both ways end in showStored().
    manager->loadComments (patternName, [safeThis] { showStored (safeThis); });
}

// Static and given a SafePointer, so that a late reply for a closed dialog is dropped here. After
// a failed read the manager still has its earlier comments: they stay visible under the note,
// which the next successful read clears.
void CommentListDialog::showStored (juce::Component::SafePointer<CommentListDialog> dialog)
{
    if (dialog == nullptr || dialog->manager == nullptr)
        return;

    dialog->comments = dialog->manager->getCommentsForPattern (dialog->patternName);
    dialog->refreshCommentList();

    if (const auto& failure = dialog->manager->getLoadFailure(); failure.isNotEmpty())
        dialog->failureNote.showText (failure);
    else
        dialog->failureNote.clear();
}

void CommentListDialog::editComment (const PatternComment& comment)
{
    auto* dialog = new CommentDialog (patternName);
    dialog->getCommentEditor().setText (comment.commentText, false);

    auto* window = CommentDialog::openWindow (dialog, "Edit Comment");
    editWindow = window;

    // The callback runs long after this method has returned, and the row that asked may have been
    // rebuilt by then. It therefore captures the comment by value and both windows as
    // SafePointers.
    juce::Component::SafePointer<CommentListDialog> safeThis (this);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    // The last argument below is false, so the window is not deleted when it is dismissed: the
    // callback must still read the editor inside it and deletes the window itself.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, safeWindow, comment] (int) {
                                 if (safeWindow == nullptr)
                                     return;

                                 auto* editor = dynamic_cast<CommentDialog*> (safeWindow->getContentComponent());

                                 // An unchanged text sends no request. The list may have closed
                                 // while the editor was open, so it is tested here again, and its
                                 // manager with it.
                                 if (editor != nullptr && ! editor->wasCancelled() && safeThis != nullptr && safeThis->manager != nullptr
                                     && editor->getCommentText() != comment.commentText)
                                 {
                                     safeThis->manager->updateComment (comment.id, editor->getCommentText(), [safeThis] { showStored (safeThis); });
                                 }

                                 delete safeWindow.getComponent();
                             }),
                             false);
    DialogFocus::giveTo (dialog->getCommentEditor());
}

void CommentListDialog::deleteComment (const PatternComment& comment)
{
    juce::Component::SafePointer<CommentListDialog> safeThis (this);
    // The answer comes through the callback, where 1 is Delete; any other result leaves the
    // comment alone.
    UserDialogs::current().askOkCancel (juce::MessageBoxIconType::WarningIcon, "Delete Comment", "Are you sure you want to delete this comment?",
                                        "Delete", "Cancel", [safeThis, comment] (int result) {
                                            if (result != 1 || safeThis == nullptr || safeThis->manager == nullptr)
                                                return;

                                            // The list is read again whether or not the deletion
                                            // worked, so a refused one still leaves the rows as
                                            // the manager has them.
                                            safeThis->manager->deleteComment (comment.id, [safeThis] (bool) {
                                                if (safeThis != nullptr)
                                                    safeThis->reloadFromManager();
                                            });
                                        });
}

void CommentListDialog::closeButtonClicked()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void CommentListDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::darkSurface);
}

void CommentListDialog::resized()
{
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    patternLabel.setBounds (area.removeFromTop (25));
    area.removeFromTop (10);
    closeButton.setBounds (area.removeFromBottom (40).removeFromRight (80).reduced (5));
    area.removeFromBottom (10);
    viewport.setBounds (area);
    failureNote.placeAtTopOf (area);

    // The 20 pixels leave room for the vertical scroll bar. At 600 × 500 the viewport is 580 × 360
    // and the rows are 560 wide. Row 2 starts at 210, and four rows make the content 420 high, so
    // it scrolls.
    const auto width = viewport.getWidth() - 20;

    for (size_t i = 0; i < items.size(); ++i)
        items[i]->setBounds (0, rowPitch * (int) i, width, rowHeight);

    content.setSize (width, rowPitch * (int) items.size());
}
