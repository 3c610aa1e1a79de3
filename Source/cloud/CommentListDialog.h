#pragma once

#include "PatternComment.h"
#include "core/LoadFailureNote.h"
#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class PatternCommentManager;

/** The comments of one clip, one row each with author, text and age; a commenter's own rows offer
    Edit and Delete, which go through the comment manager. The dialog keeps its own copy of the
    comments, so events that arrive while it is open do not change it. */
class CommentListDialog : public juce::Component
{
public:
    /** One comment's row. */
    class CommentItem : public juce::Component
    {
    public:
        CommentItem (const PatternComment& comment, bool showActions, std::function<void()> onEdit, std::function<void()> onDelete);

        void paint (juce::Graphics&) override;
        void resized() override;

        const PatternComment& getComment() const { return comment; }
        bool showsActions() const { return showActionButtons; }
        juce::String getTimeText() const { return timeLabel.getText(); }
        juce::TextButton* getEditButton() { return editButton.get(); }
        juce::TextButton* getDeleteButton() { return deleteButton.get(); }

        std::function<void()> onEdit, onDelete;

    private:
        PatternComment comment;
        bool showActionButtons;
        juce::Label authorLabel, textLabel, timeLabel;
        std::unique_ptr<juce::TextButton> editButton, deleteButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommentItem)
    };

    CommentListDialog (const juce::String& patternName,
                       const std::vector<PatternComment>& comments,
                       PatternCommentManager* manager,
                       UserRole role,
                       const juce::String& currentUserId);
    ~CommentListDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Rebuilds the rows from the dialog's copy of the comments. */
    void refreshCommentList();

    /** Opens the "Edit Comment" window; a changed text is sent when it closes with Save. */
    void editComment (const PatternComment& comment);

    /** Asks "Delete Comment" and deletes on the first answer. */
    void deleteComment (const PatternComment& comment);

    void closeButtonClicked();

    const std::vector<PatternComment>& getComments() const { return comments; }
    int getNumItems() const { return (int) items.size(); }
    /** Shown over the rows when the comments could not be read from the server, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    CommentItem* getItem (int index) const { return juce::isPositiveAndBelow (index, (int) items.size()) ? items[(size_t) index].get() : nullptr; }

    static constexpr int rowHeight = 100;
    static constexpr int rowPitch = 105;

private:
    void reloadFromManager();
    static void showStored (juce::Component::SafePointer<CommentListDialog> dialog);

    juce::String patternName;
    std::vector<PatternComment> comments;
    PatternCommentManager* manager;
    UserRole role;
    juce::String currentUserId;
    juce::Label titleLabel, patternLabel;
    juce::Viewport viewport;
    juce::Component content;
    juce::TextButton closeButton { "Close" };
    std::vector<std::unique_ptr<CommentItem>> items;
    LoadFailureNote failureNote;
    juce::Component::SafePointer<juce::DialogWindow> editWindow; // closed with the list

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommentListDialog)
};
