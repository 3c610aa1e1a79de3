#pragma once

#include "PatternComment.h"
#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class PatternCommentManager;

/** The comments of one pattern placement, newest last, each with its author and time; the
    current user's own comments can be deleted (unless the user is a viewer). */
class CommentListDialog : public juce::Component,
                          private juce::ListBoxModel
{
public:
    CommentListDialog (const juce::String& patternName,
                       const std::vector<PatternComment>& comments,
                       PatternCommentManager* manager,
                       UserRole role,
                       const juce::String& currentUserId);
    ~CommentListDialog() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override { return (int) comments.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;

    const std::vector<PatternComment>& getComments() const { return comments; }

    /** Whether the current user may delete this comment. */
    bool canDelete (const PatternComment& comment) const;

    /** Deletes the selected comment when the user may; false otherwise or on failure. */
    bool deleteSelectedComment();

    juce::ListBox& getList() { return list; }

private:
    juce::String patternName;
    std::vector<PatternComment> comments;
    PatternCommentManager* manager;
    UserRole role;
    juce::String currentUserId;
    juce::Label titleLabel;
    juce::ListBox list;
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommentListDialog)
};
