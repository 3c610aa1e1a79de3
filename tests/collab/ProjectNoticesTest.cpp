#include "CollabSession.h"
#include "app/StatusBar.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/ProjectNotices.h"
#include "core/Json.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendWorkspaceTest.h"
#include "support/TextCheck.h"
#include "sync/EditStream.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** Two members of one project on the test backend: what one does to the project as a whole (a
    role, a restore) is told to the other in words, and so is why a gesture did nothing. */
class ProjectNoticesTest : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }

    static bool settledAndEqual (const Collaborator& a, const Collaborator& b) { return settled (a) && settled (b) && a.everything() == b.everything(); }
    static juce::String notice (const Collaborator& c) { return c->getStatusBar()->getNoticeText(); }
    static juce::String roleText (const Collaborator& c) { return c->getStatusBar()->getRoleLabel().getText(); }

    static void setRole (const Collaborator& owner, const juce::String& projectId, const Collaborator& member, const char* role)
    {
        int status = 0;
        backendCall ("PUT", "/project/" + projectId + "/permissions/" + member.user.userId, owner.user.token, lumivard::json::makeObject ({ { "role", role } }), &status);
        ASSERT_EQ (status, 200) << role;
    }

    /** The dialogs that hold a question: the panels ask through the process's current dialogs. */
    static RecordingDialogs& askedOf (const Collaborator& a, const Collaborator& b) { return ! a.workspace.dialogs->questions.empty() ? *a.workspace.dialogs : *b.workspace.dialogs; }

    /** Every message box either workspace showed, in one list. */
    static juce::StringArray messagesOf (const Collaborator& a, const Collaborator& b)
    {
        juce::StringArray all;

        for (const auto* c : { &a, &b })
            for (const auto& m : c->workspace.dialogs->messages)
                all.add (m.message);

        return all;
    }

    /** Runs the item of a workspace menu with this text; false when it is missing or disabled. */
    static bool runMenuItem (const Collaborator& c, int menuIndex, const juce::String& text)
    {
        auto menu = c->getMenuForIndex (menuIndex, {});

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            if (it.getItem().text == text && it.getItem().isEnabled && it.getItem().action)
            {
                it.getItem().action();
                return true;
            }
        }

        return false;
    }
};
} // namespace

// Fault: a member made Viewer saw only "Role: Viewer" and grey buttons; clicks, keys and menu edits
// did nothing without a word. The change is told with the owner's name when it happens (read
// before the collaborator list has loaded), and every locked gesture says why nothing happened.
TEST_F (ProjectNoticesTest, ARoleChangeIsToldByTheOwnersNameAndEachLockedGestureSaysWhy)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b }, { &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return roleText (b) == "Role: Editor" && ! b->isReadingPermissions(); }, collabWaitMs)) << roleText (b);

    // Something of bob's own to undo, and a clip on the grid.
    b.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));
    ASSERT_TRUE (b->getCollaboratorPanel()->getUsernameForUserId (a.user.userId).isEmpty()) << "the name must come with the change";

    setRole (a, projectId, b, "viewer");
    const auto told = a.user.username + " changed your role to Viewer: editing is locked";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b->isEditingLockedNow() && notice (b) == told; }, collabWaitMs)) << notice (b);
    EXPECT_EQ (roleText (b), "Role: Viewer");
    EXPECT_EQ (b->getEditingLockReason(), "Permission changed to viewer");
    EXPECT_TRUE (notice (a).isEmpty()) << notice (a);

    const juce::String why ("Editing is locked: your role on this project is Viewer");
    auto& grid = b.grid();
    auto* pianoRoll = [&]() -> PianoRollEditorComponent* {
        b->showPianoRollWindow ("Pattern1");
        return b->getPianoRollWindow() != nullptr ? &b->getPianoRollWindow()->getEditor() : nullptr;
    }();
    ASSERT_NE (pianoRoll, nullptr);
    ASSERT_TRUE (pianoRoll->isEditingDisabled());

    struct Gesture
    {
        const char* name;
        std::function<void()> run;
    };

    const Gesture gestures[] = {
        { "a click on the empty grid", [&] { grid.mouseDown (localEvent (grid, { 400, 150 }, juce::ModifierKeys::leftButtonModifier)); } },
        { "Delete on the grid", [&] { grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)); } },
        { "a pattern dropped on the grid",
          [&] { grid.itemDropped (juce::DragAndDropTarget::SourceDetails ("Pattern1", &b.patternList(), { 300, grid.getTrackHeight() + 5 })); } },
        { "a click on the piano roll's grid",
          [&] { pianoRoll->getNoteGrid().mouseDown (localEvent (pianoRoll->getNoteGrid(), { 200, 200 }, juce::ModifierKeys::leftButtonModifier)); } },
        { "Backspace in the piano roll", [&] { pianoRoll->getNoteGrid().keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey), nullptr); } },
        { "Edit > Undo", [&] { EXPECT_TRUE (runMenuItem (b, 1, "Undo")) << "bob's add is still his to undo"; } },
        { "Ctrl+Z", [&] { EXPECT_TRUE (b->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0))); } },
        { "Edit > Add Marker at Current Position", [&] { EXPECT_TRUE (runMenuItem (b, 1, "Add Marker at Current Position")); } },
        { "Edit > Manage Markers...", [&] { EXPECT_TRUE (runMenuItem (b, 1, "Manage Markers...")); } },
        { "Edit > Manage Track Groups...", [&] { EXPECT_TRUE (runMenuItem (b, 1, "Manage Track Groups...")); } },
    };

    const auto clipsBefore = b.clips();
    const auto notesBefore = b.notesOf ("Pattern1");
    const auto sentBefore = b.socket().getSentEventCount();

    for (const auto& gesture : gestures)
    {
        b->getStatusBar()->setNotice ({});
        gesture.run();
        EXPECT_EQ (notice (b), why) << gesture.name;
        EXPECT_EQ (b.clips(), clipsBefore) << gesture.name;
        EXPECT_EQ (b.notesOf ("Pattern1"), notesBefore) << gesture.name;
        EXPECT_TRUE (a.workspace.dialogs->questions.empty() && b.workspace.dialogs->questions.empty()) << gesture.name << " asked something";
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << gesture.name << " opened a window";
    }

    EXPECT_EQ (b.socket().getSentEventCount(), sentBefore) << "a locked gesture sends nothing";

    // Commenter, then editor again: each change is told, and editing comes back with the last.
    setRole (a, projectId, b, "commenter");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (b) == a.user.username + " changed your role to Commenter: editing is locked, comments stay open"; },
                                      collabWaitMs))
        << notice (b);
    b->getStatusBar()->setNotice ({});
    grid.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
    EXPECT_EQ (notice (b), "Editing is locked: your role on this project is Commenter");

    setRole (a, projectId, b, "editor");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! b->isEditingLockedNow() && notice (b) == a.user.username + " changed your role to Editor: you can edit"; },
                                      collabWaitMs))
        << notice (b);

    // Unlocked, a click on the grid says nothing of a lock.
    b->getStatusBar()->setNotice ({});
    grid.mouseDown (localEvent (grid, { 400, 150 }, juce::ModifierKeys::leftButtonModifier));
    grid.mouseUp (localEvent (grid, { 400, 150 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_FALSE (notice (b).startsWith ("Editing is locked")) << notice (b);
}

// Fault: a member made Viewer who double-clicked a pattern, clicked in its piano roll and closed it
// marked the project modified and sent the pattern's clip cut to the length of its notes
// (UPDATE_PLAYLIST_NOTE); the server refused it ("role viewer may not edit") and the member loaded
// the whole state again. A locked role's piano roll says why editing is locked, and closing it
// changes, marks and sends nothing.
TEST_F (ProjectNoticesTest, AViewersPianoRollSaysEditingIsLockedAndClosingItSendsNothing)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b }, { &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return roleText (b) == "Role: Editor" && ! b->isReadingPermissions(); }, collabWaitMs)) << roleText (b);

    // A clip made longer than its pattern's notes, which the piano roll hands back a length for.
    b.addClip (0, 1.0f, "Pattern1");
    ASSERT_NE (b.findClip (0, 1.0f, "Pattern1"), nullptr);
    b.resizeClip (b.findClip (0, 1.0f, "Pattern1"), 2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));
    ASSERT_GT (b.findClip (0, 1.0f, "Pattern1")->lengthBars, 1.0f);

    setRole (a, projectId, b, "viewer");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b->isEditingLockedNow() && roleText (b) == "Role: Viewer" && ! b->isReadingPermissions(); }, collabWaitMs))
        << roleText (b);
    ASSERT_TRUE (b->getBackgroundTasks().waitUntilIdle (collabWaitMs));
    b->markProjectAsSaved();
    b->getStatusBar()->setNotice ({});
    ASSERT_NE (b.findClip (0, 1.0f, "Pattern1"), nullptr);
    const auto lengthBefore = b.findClip (0, 1.0f, "Pattern1")->lengthBars;
    const auto notesBefore = b.notesOf ("Pattern1");
    const auto sentBefore = b.socket().getSentEventCount();
    LogCapture log;

    // A double-click on the pattern's row, as the list's row hands it on.
    auto& list = b.patternList().getListBox();
    list.selectRow (0);
    ASSERT_NE (list.getModel(), nullptr);
    list.getModel()->listBoxItemDoubleClicked (0, localEvent (list, { 20, 10 }, juce::ModifierKeys::leftButtonModifier));
    juce::Component::SafePointer<PianoRollWindow> window (b->getPianoRollWindow());
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getName(), "Piano Roll Editor - Pattern1");

    const juce::String why ("Editing is locked: your role on this project is Viewer");
    auto& header = window->getContainer().getHeader();
    EXPECT_TRUE (header.getLockLabel().isVisible());
    EXPECT_EQ (header.getLockLabel().getText(), why);
    const auto texts = checkTexts (*window);
    EXPECT_TRUE (texts.passed()) << texts.describe();

    auto& noteGrid = window->getEditor().getNoteGrid();
    noteGrid.mouseDown (localEvent (noteGrid, { 200, 200 }, juce::ModifierKeys::leftButtonModifier));
    noteGrid.mouseUp (localEvent (noteGrid, { 200, 200 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (notice (b), why);

    window->closeButtonPressed();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b->getPianoRollWindow() == nullptr; }, collabWaitMs));

    // An edit of alice's reaching bob: whatever bob's close sent would have left before it.
    a.addClip (2, 3.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && b.findClip (2, 3.0f, "Pattern1") != nullptr; }, collabWaitMs))
        << a.clips() << "\n--\n"
        << b.clips();

    EXPECT_EQ (b.socket().getSentEventCount(), sentBefore) << "a locked role sends nothing";
    EXPECT_FALSE (b->hasUnsavedChanges());
    EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("UPDATE_PLAYLIST_NOTE")) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (notice (b).contains ("refused")) << notice (b);
    EXPECT_EQ (b.notesOf ("Pattern1"), notesBefore);
    ASSERT_NE (b.findClip (0, 1.0f, "Pattern1"), nullptr);
    EXPECT_EQ (b.findClip (0, 1.0f, "Pattern1")->lengthBars, lengthBefore);
}

// Fault: when the owner restored a snapshot, what the other member had made since vanished from
// its screen (and its open piano roll) without a word. Every other member is told who restored
// which snapshot, and that the server's backup snapshot keeps what was made since.
TEST_F (ProjectNoticesTest, ARestoreTellsTheOtherMembersWhoRestoredWhatAndWhereTheirWorkIsKept)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b }, { &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && settledAndEqual (a, b); }, collabWaitMs));

    a->toggleSnapshotPanel();
    auto* panel = a->getSnapshotPanel();
    panel->createSnapshot ("verse");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->getNumSnapshots() > 0; }, collabWaitMs));

    // Bob's work after the snapshot, with his piano roll open on it.
    b.patternList().addPattern ("Keys");
    b.addClip (1, 3.0f, "Keys");
    b->showPianoRollWindow ("Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && a.findClip (1, 3.0f, "Keys") != nullptr; }, collabWaitMs));
    ASSERT_TRUE (b->getCollaboratorPanel()->getUsernameForUserId (a.user.userId).isEmpty());

    ASSERT_TRUE (panel->selectSnapshot ("verse"));
    panel->restoreSelectedSnapshot();
    ASSERT_FALSE (askedOf (a, b).questions.empty());
    ASSERT_EQ (askedOf (a, b).questions.front().title, "Restore Snapshot");
    askedOf (a, b).answerQuestion (1);

    const auto told = a.user.username + " restored the snapshot \"verse\": what was made since is kept in the snapshot 'Backup before restoring \"verse\"'"
                      + "; the open piano roll keeps its notes";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (b) == told && b.findClip (1, 3.0f, "Keys") == nullptr; }, collabWaitMs))
        << notice (b) << "\n--\n"
        << b.clips();
    EXPECT_FALSE (notice (a).contains ("restored the snapshot")) << "the restorer was told by its own panel: " << notice (a);

    // The backup the notice names is in bob's list of the project's snapshots.
    b->toggleSnapshotPanel();
    auto* bobsPanel = b->getSnapshotPanel();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return bobsPanel->selectSnapshot ("Backup before restoring \"verse\""); }, collabWaitMs));
}

// Fault: a refused snapshot showed the server's raw reply ("Failed to create snapshot:
// {"success":false,...}"). The member reads the server's message.
TEST_F (ProjectNoticesTest, ARefusedSnapshotShowsTheServersMessageNotItsReply)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    setRole (a, projectId, b, "viewer");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b->isEditingLockedNow() && roleText (b) == "Role: Viewer"; }, collabWaitMs));

    b->toggleSnapshotPanel();
    auto* panel = b->getSnapshotPanel();
    panel->createSnapshot ("Mine");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return messagesOf (a, b).joinIntoString ("\n").contains ("Failed to create snapshot"); }, collabWaitMs));
    EXPECT_TRUE (messagesOf (a, b).contains ("Failed to create snapshot: Only owners and editors may take snapshots")) << messagesOf (a, b).joinIntoString ("\n");
}

TEST (ProjectNotices, NamesAndDescriptionsFromOutsideAreCutToOneLine)
{
    const auto longName = juce::String::repeatedString ("n", 500);
    const auto restore = lumivard::json::makeObject ({ { "username", "eve\nsays hi" }, { "restoredDescription", juce::String::repeatedString ("d", 500) } });

    EXPECT_EQ (ProjectNotices::roleChanged ({}, UserRole::Viewer), "The project's owner changed your role to Viewer: editing is locked");
    EXPECT_LE (ProjectNotices::roleChanged (longName, UserRole::Editor).length(), ProjectNotices::maxNameLength + 60);
    EXPECT_FALSE (ProjectNotices::restored (restore, {}).containsAnyOf ("\r\n"));
    EXPECT_LE (ProjectNotices::restored (restore, {}).length(), 250);
    EXPECT_TRUE (ProjectNotices::restored (lumivard::json::makeObject ({ { "restoredSnapshotId", "x" } }), "carol").startsWith ("carol restored a snapshot"));

    // The reason is the server's: its first line holds the name and the reason, each cut.
    const auto refused = ProjectNotices::roomRefused (longName, "no\nway " + juce::String::repeatedString ("r", 500));
    EXPECT_LE (refused.upToFirstOccurrenceOf ("\n", false, false).length(), ProjectNotices::maxNameLength + ProjectNotices::maxReasonLength + 60) << refused;
    EXPECT_TRUE (refused.contains ("no way r")) << refused;
}
