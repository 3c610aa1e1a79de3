/*
 * Checks the comment list and the comment editor as a user meets them. One test builds the list
 * for each role without a manager and looks at its rows, one edits and deletes real comments
 * through a manager and the test backend, and one follows the editor's cancelled state. The
 * backend test has to run the message loop after each request, since replies and list updates
 * arrive there.
 */
#include "CloudTestSupport.h"
#include "cloud/CommentDialog.h"
#include "cloud/CommentListDialog.h"
#include "cloud/PatternCommentManager.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// Leaves the fields it does not set at their defaults and puts every comment on the pattern
// "Lead".
PatternComment comment (const juce::String& id, const juce::String& userId, const juce::String& text, juce::Time created)
{
    PatternComment c;
    c.id = id;
    c.patternName = "Lead";
    c.userId = userId;
    c.username = "name-" + userId;
    c.commentText = text;
    c.createdAt = created;
    return c;
}
} // namespace

TEST (CommentListDialog, OnlyACommentersOwnRowsOfferEditAndDelete)
{
    struct Case
    {
        UserRole role;
        bool ownRowHasButtons;
    };

    // Being the author is not enough: the row of "me" offers its buttons to a Commenter, but not
    // to an Owner, Editor or Viewer.
    const Case cases[] = { { UserRole::Commenter, true }, { UserRole::Owner, false }, { UserRole::Editor, false }, { UserRole::Viewer, false } };
    const std::vector<PatternComment> comments { comment ("c1", "me", "mine", juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)),
                                                 comment ("c2", "other", "theirs", juce::Time()) };

    for (const auto& c : cases)
    {
        // The manager may be null here because the rows are only looked at and no edit or delete
        // is started.
        CommentListDialog dialog ("Lead", comments, nullptr, c.role, "me");
        ASSERT_EQ (dialog.getNumItems(), 2);
        EXPECT_EQ (dialog.getItem (0)->showsActions(), c.ownRowHasButtons) << (int) c.role;
        EXPECT_EQ (dialog.getItem (0)->getEditButton() != nullptr, c.ownRowHasButtons);
        EXPECT_FALSE (dialog.getItem (1)->showsActions());
        EXPECT_EQ (dialog.getItem (1)->getTimeText(), ""); // no creation time
        // Seconds pass between making the comment and the row on a busy machine ("2 hrs 1 sec").
        EXPECT_TRUE (dialog.getItem (0)->getTimeText().startsWith (juce::RelativeTime::hours (2).getDescription())) << dialog.getItem (0)->getTimeText();
        // The second row starts one rowPitch down but is rowHeight tall, so the two constants are
        // checked apart.
        EXPECT_EQ (dialog.getItem (1)->getBounds(), juce::Rectangle<int> (0, CommentListDialog::rowPitch, dialog.getItem (1)->getWidth(), CommentListDialog::rowHeight));

        if (c.role == UserRole::Commenter)
            saveSnapshotImage (dialog, "comment_list_dialog");
    }
}

TEST (CommentListDialog, EditAndDeleteGoThroughTheManagerAndTheListShowsThePattern)
{
    useTestBackend();
    // Questions are recorded here and stay open until the test answers them.
    ScopedRecordingDialogs dialogs;
    const auto owner = registerAndSignIn ("owner");
    const auto commenter = registerAndSignIn ("commenter");
    const auto projectId = createServerProject (owner, "Dialogs");
    ASSERT_TRUE (inviteAndAccept (owner, projectId, commenter, "commenter"));

    PatternCommentManager manager;
    manager.setAuthToken (commenter.token);
    manager.setCurrentUserId (commenter.userId);
    manager.setProjectId (projectId);
    manager.setCurrentUserRole (UserRole::Commenter);
    manager.addComment ("Lead", "first", 1, 2.0f);
    // The first comment is finished before the second is sent, because the test relies on all[0]
    // being "first".
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! manager.isBusy(); }, 30000));
    manager.addComment ("Lead", "second", 3, 4.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! manager.isBusy(); }, 30000));
    const auto all = manager.getCommentsForPattern ("Lead");
    ASSERT_EQ (all.size(), 2u);

    // Opened from the clip at (1, 2.0): only its comment.
    CommentListDialog dialog ("Lead", { all[0] }, &manager, UserRole::Commenter, commenter.userId);
    ASSERT_EQ (dialog.getNumItems(), 1);

    dialog.editComment (dialog.getComments()[0]);
    // editComment returns while its window is still open, so the window is picked up as the
    // current modal component.
    auto* window = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Edit Comment");
    auto* editor = dynamic_cast<CommentDialog*> (window->getContentComponent());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getCommentText(), "first");
    // Keyboard focus arrives through the message loop, so it is waited for rather than read at
    // once.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return editor->getCommentEditor().hasKeyboardFocus (false); }, 30000)) << "the comment box has the keyboard";
    editor->getCommentEditor().setText ("first, edited");
    editor->saveButtonClicked();

    // After an edit the list shows every comment of the pattern that the manager holds.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog.getNumItems() == 2; }, 20000));
    // The edited comment keeps its place at index 0, which leaves "second" at index 1 for the
    // deletion below.
    EXPECT_EQ (manager.getCommentsForPattern ("Lead")[0].commentText, "first, edited");

    dialog.deleteComment (dialog.getComments()[1]);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].title, "Delete Comment");
    EXPECT_EQ (dialogs.questions[0].message, "Are you sure you want to delete this comment?");
    // Answer 1 confirms the deletion; up to here only the question was recorded.
    dialogs.answerQuestion (1);
    // The row count alone is not enough: the manager must also be idle before the backend is asked
    // for what is left.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog.getNumItems() == 1 && ! manager.isBusy(); }, 30000));
    // Asks the backend itself, with the owner's token: of the two comments one remains.
    EXPECT_EQ (juce::JSON::parse (backendRequest ("GET", "/project/" + projectId + "/pattern-comments/Lead", owner.token).body).size(), 1);
}

TEST (CommentDialog, SaveAndCancelEndTheWindowAndEmptyMeansCancelled)
{
    CommentDialog dialog ("Lead");
    // The state follows the text and the last button: a new, empty dialog counts as cancelled,
    // saving "hello" does not, and cancelling afterwards does again.
    EXPECT_TRUE (dialog.wasCancelled());
    dialog.getCommentEditor().setText ("hello");
    dialog.saveButtonClicked();
    EXPECT_FALSE (dialog.wasCancelled());
    dialog.cancelButtonClicked();
    EXPECT_TRUE (dialog.wasCancelled());
    saveSnapshotImage (dialog, "comment_dialog");
}
