#include "CollabSession.h"
#include "app/CollaborationMenu.h"
#include "app/ProjectFile.h"
#include "app/StatusBar.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/Json.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendWorkspaceTest.h"
#include "sync/EditStream.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** Members of one project on the test backend, each told what happens to its edits, its role
    and its piano roll. */
class MemberNoticesTest : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        // The workspaces stopped and joined their transfer workers when they went.
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }

    static bool settledAndEqual (const Collaborator& a, const Collaborator& b) { return settled (a) && settled (b) && a.everything() == b.everything(); }

    static juce::String notice (const Collaborator& c) { return c->getStatusBar()->getNoticeText(); }
    static juce::String roleText (const Collaborator& c) { return c->getStatusBar()->getRoleLabel().getText(); }
    static juce::String connectionText (const Collaborator& c) { return c->getStatusBar()->getConnectionLabel().getText(); }

    /** The project's activity entries on the server, "username:actionType" each. */
    static juce::StringArray activityOf (const Collaborator& reader, const juce::String& projectId)
    {
        juce::StringArray entries;
        const auto list = backendCall ("GET", "/project/" + projectId + "/activity?limit=50", reader.user.token);

        if (const auto* items = list.getArray())
            for (const auto& item : *items)
                entries.add (item["username"].toString() + ":" + item["actionType"].toString());

        return entries;
    }

    static NoteGridComponent& openPianoRoll (const Collaborator& c, const juce::String& pattern)
    {
        c->showPianoRollWindow (pattern);
        return c->getPianoRollWindow()->getEditor().getNoteGrid();
    }

    /** A click on an empty spot of the open piano roll's grid: a note drawn there. */
    static void drawNote (const Collaborator& c, juce::Point<int> at)
    {
        auto& grid = c->getPianoRollWindow()->getEditor().getNoteGrid();
        grid.mouseDown (localEvent (grid, at, juce::ModifierKeys::leftButtonModifier));
        grid.mouseUp (localEvent (grid, at, juce::ModifierKeys::leftButtonModifier));
    }

    static size_t notesOf (const Collaborator& c, const juce::String& pattern)
    {
        const auto* found = c.patternList().getPatternByName (pattern);
        return found != nullptr ? found->notes.size() : 0;
    }
};
} // namespace

// Fault: "Load Project" of a file that names no server project kept the server project open: the
// workspace stayed in its room, a clip added went into the other project, and the save wrote that
// project's id and posted a snapshot to it. The file is now a local project: out of the room,
// without a project id, and nothing of it goes anywhere.
TEST_F (MemberNoticesTest, AFileWithoutAServerProjectLeavesTheOpenOneAndSendsNothingIntoIt)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));

    // A project file of this machine without "projectId".
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto localFile = folder.getFile().getChildFile ("Local.lumivard");
    auto document = a->serializeProjectToJson();
    document.getDynamicObject()->removeProperty ("projectId");
    document.getDynamicObject()->setProperty ("name", "Local Song");
    ASSERT_TRUE (ProjectFile::write (localFile, document));

    LogCapture log;
    ASSERT_TRUE (a->loadProjectFromFile (localFile));

    EXPECT_TRUE (log.contains ("WARNING: Project file does not contain server project ID - collaboration features will not work"));
    EXPECT_TRUE (a->getActiveProjectId().isEmpty());
    EXPECT_TRUE (a.socket().getProjectRoomId().isEmpty());
    EXPECT_EQ (a->getStatusBar()->getProjectLabel().getText(), "Project: Local Song");
    EXPECT_EQ (a->getTopBar()->getCurrentUserRole(), UserRole::None);

    // The server took the socket out of the room: it no longer has the project open there.
    const auto hasItOpen = [&] {
        const auto list = backendCall ("GET", "/project/" + projectId + "/collaborators", b.user.token);

        if (const auto* members = list.getArray())
            for (const auto& m : *members)
                if (m["userId"].toString() == a.user.userId)
                    return (bool) m["isOnline"];

        return true;
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! hasItOpen(); }, collabWaitMs));

    // An edit of the local project goes nowhere; the save names no server project and posts nothing.
    const auto sentBefore = a.socket().getSentEventCount();
    a.addClip (3, 4.0f, "Pattern1");
    EXPECT_EQ (a.socket().getSentEventCount(), sentBefore);
    EXPECT_EQ (a.socket().getEditStream().getUnacknowledgedCount(), 0);
    ASSERT_TRUE (a->saveProjectToFile (localFile));
    EXPECT_FALSE (ProjectFile::read (localFile).document.hasProperty ("projectId"));
    ASSERT_TRUE (a->getBackgroundTasks().waitUntilIdle (collabWaitMs));

    const auto snapshots = backendCall ("GET", "/project/" + projectId + "/snapshots", b.user.token);
    ASSERT_TRUE (snapshots.isArray()) << juce::JSON::toString (snapshots);
    EXPECT_EQ (snapshots.getArray()->size(), 0);
    EXPECT_FALSE (activityOf (b, projectId).contains (a.user.username + ":project_saved")) << activityOf (b, projectId).joinIntoString (", ");

    // The other member's project never got the local clip.
    b.addClip (5, 6.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (b); }, collabWaitMs));
    EXPECT_EQ (b.findClip (3, 4.0f, "Pattern1"), nullptr) << b.clips();
}

// Fault: an edit the server refused ("role viewer may not edit") was put back without a word, and
// the Activity Feed listed it as made. The refusal now shows the server's reason, and an activity
// entry is posted only for an edit the server took.
TEST_F (MemberNoticesTest, ARefusedEditShowsTheServersReasonAndOnlyTakenEditsReachTheActivityFeed)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    b.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return activityOf (a, projectId).contains (b.user.username + ":playlist_pattern_added"); }, collabWaitMs))
        << activityOf (a, projectId).joinIntoString (", ");

    // Demoted behind its back: the edit leaves before the notice can arrive.
    int status = 0;
    backendCall ("PUT", "/project/" + projectId + "/permissions/" + b.user.userId, a.user.token, lumivard::json::makeObject ({ { "role", "viewer" } }), &status);
    ASSERT_EQ (status, 200);
    b.moveClip (b.findClip (0, 1.0f, "Pattern1"), 2, 3.0f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice (b).contains ("Edit refused: role viewer may not edit"); }, collabWaitMs)) << notice (b);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && settled (b) && a.playlist() == b.playlist(); }, collabWaitMs)) << a.playlist() << "\n--\n"
                                                                                                                                 << b.playlist();
    EXPECT_NE (b.findClip (0, 1.0f, "Pattern1"), nullptr) << b.clips();
    ASSERT_TRUE (b->getBackgroundTasks().waitUntilIdle (collabWaitMs));

    // Only the add the server took is in the feed.
    juce::StringArray clipEntriesOfB;

    for (const auto& entry : activityOf (a, projectId))
        if (entry.startsWith (b.user.username + ":playlist_pattern_"))
            clipEntriesOfB.add (entry);

    EXPECT_EQ (clipEntriesOfB, juce::StringArray (b.user.username + ":playlist_pattern_added"));
}

// Fault: a role change or a removal reached only the owner's panel; the member kept "Role: Editor"
// and went on editing. The member now hears each change the owner makes in the permissions panel
// and applies it as on a project open; a removed member leaves the project and keeps a local copy.
TEST_F (MemberNoticesTest, RoleChangesAndARemovalInThePermissionsPanelReachTheMember)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return roleText (b) == "Role: Editor" && ! b->isReadingPermissions(); }, collabWaitMs)) << roleText (b);

    // The owner opens "Manage Permissions" from the collaboration menu.
    juce::PopupMenu menu;
    a->getCollaborationMenu().addItems (menu);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == "Manage Permissions")
            it.getItem().action();

    auto* window = a->getCollaborationMenu().getOpenWindow ("Project Permissions");
    ASSERT_NE (window, nullptr);
    auto* shown = dynamic_cast<PermissionsManagementComponent*> (window->getContentComponent());
    ASSERT_NE (shown, nullptr);
    auto& panel = *shown;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.isBusy() && panel.getPermissions().size() == 2; }, collabWaitMs));

    const auto entryOf = [&panel] (const juce::String& userId) {
        for (const auto& entry : panel.getPermissions())
            if (entry.userId == userId)
                return entry;

        return ProjectPermission();
    };

    struct Change
    {
        UserRole role;
        const char* roleText;
        bool locked;
        const char* reason;
    };

    const Change changes[] = {
        { UserRole::Viewer, "Role: Viewer", true, "Permission changed to viewer" },
        { UserRole::Commenter, "Role: Commenter", true, "Permission changed to commenter" },
        { UserRole::Editor, "Role: Editor", false, "" },
    };

    for (const auto& change : changes)
    {
        panel.applyRoleChoice (entryOf (b.user.userId), (int) change.role + 1);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return roleText (b) == change.roleText && ! b->isReadingPermissions() && b->isEditingLockedNow() == change.locked; },
                                          collabWaitMs))
            << change.roleText << ": " << roleText (b);
        EXPECT_EQ (b->getEditingLockReason(), change.reason) << change.roleText;
        EXPECT_EQ (b->getPatternCommentManager()->getCurrentUserRole(), change.role) << change.roleText;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.isBusy(); }, collabWaitMs));
    }

    // Removed: told, out of the project's room, and what it held stays as an unsaved local copy.
    b.addClip (1, 2.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));
    const auto heldBefore = b.clips();
    panel.removeUserAccess (entryOf (b.user.userId));
    auto* asked = a.workspace.dialogs->questions.empty() ? b.workspace.dialogs : a.workspace.dialogs;
    ASSERT_FALSE (asked->questions.empty());
    EXPECT_EQ (asked->questions.back().title, "Remove Access");
    asked->answerQuestion (1);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return b->getActiveProjectId().isEmpty(); }, collabWaitMs));
    EXPECT_TRUE (b.socket().getProjectRoomId().isEmpty());
    EXPECT_TRUE (notice (b).contains ("Removed from project")) << notice (b);
    ASSERT_FALSE (b.workspace.dialogs->messages.empty());
    EXPECT_EQ (b.workspace.dialogs->messages.back().title, "Removed from Project");
    EXPECT_FALSE (b->isEditingLockedNow());
    EXPECT_TRUE (b->hasUnsavedChanges());
    EXPECT_EQ (b.clips(), heldBefore);

    juce::TemporaryFile saved ("lumivard");
    ASSERT_TRUE (b->saveProjectToFile (saved.getFile()));
    const auto copy = ProjectFile::read (saved.getFile()).document;
    EXPECT_FALSE (copy.hasProperty ("projectId"));
    EXPECT_EQ (copy["playlist"]["notes"].size(), 1);
}

// Fault: the piano roll handed its notes back only when it closed or the project was saved, so
// the members and the server's state lacked them meanwhile; a whole state loaded while it was open
// (a restore) closed it and its notes were dropped ("the notes were not written"). The notes now
// reach everyone as they are written, and the window stays bound to its pattern across a state.
TEST_F (MemberNoticesTest, NotesWrittenInAnOpenPianoRollReachEveryoneAndOutlastARestore)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.patternList().addPattern ("Keys");
    a.addClip (0, 1.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));

    openPianoRoll (a, "Keys");
    drawNote (a, { 100, 200 });
    ASSERT_EQ (a->getPianoRollWindow()->getEditor().getSequence().notes.size(), 1u);

    // The window is still open: the note is in the pattern, with the other member and on the server.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && notesOf (b, "Keys") == 1; }, collabWaitMs)) << b.notesOf ("Keys");
    ASSERT_NE (a->getPianoRollWindow(), nullptr);

    a->toggleSnapshotPanel();
    auto* panel = a->getSnapshotPanel();
    panel->createSnapshot ("one note");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->getNumSnapshots() > 0; }, collabWaitMs));

    // A pattern made after the snapshot, open in the window when the snapshot is restored.
    a.patternList().addPattern ("Lead");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));
    openPianoRoll (a, "Keys");
    drawNote (a, { 300, 260 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && notesOf (b, "Keys") == 2; }, collabWaitMs)) << b.notesOf ("Keys");

    LogCapture log;
    ASSERT_TRUE (panel->selectSnapshot ("one note"));
    panel->restoreSelectedSnapshot();
    auto* asked = ! a.workspace.dialogs->questions.empty() ? a.workspace.dialogs : b.workspace.dialogs;
    ASSERT_FALSE (asked->questions.empty());
    asked->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && notesOf (a, "Keys") == 1 && a.notesOf ("Lead") == "missing"; }, collabWaitMs))
        << a.notesOf ("Keys") << "\n--\n"
        << b.notesOf ("Keys");

    // The window is still open, bound to the restored pattern, and shows its notes.
    ASSERT_NE (a->getPianoRollWindow(), nullptr);
    EXPECT_TRUE (a->getPianoRollWindow()->isVisible());
    EXPECT_EQ (a->getPianoRollWindow()->getName(), "Piano Roll Editor - Keys");
    EXPECT_EQ (a->getPianoRollWindow()->getEditor().getSequence().notes.size(), 1u);
    EXPECT_FALSE (log.contains ("Piano roll: its pattern no longer exists; the notes were not written"));

    // Written after the restore, a note reaches the other member through the same window.
    drawNote (a, { 500, 320 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && notesOf (b, "Keys") == 2; }, collabWaitMs)) << b.notesOf ("Keys");
}

// A window whose pattern the loaded state does not hold keeps its notes and offers them back.
TEST_F (MemberNoticesTest, APianoRollWhosePatternALoadedStateLacksOffersItsNotesBack)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    // The snapshot is of the owner's copy, which may come after both members have settled.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && settledAndEqual (a, b); }, collabWaitMs));

    a->toggleSnapshotPanel();
    auto* panel = a->getSnapshotPanel();
    panel->createSnapshot ("before Lead");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->getNumSnapshots() > 0; }, collabWaitMs));

    a.patternList().addPattern ("Lead");
    openPianoRoll (a, "Lead");
    drawNote (a, { 100, 200 });
    drawNote (a, { 300, 260 });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && notesOf (b, "Lead") == 2; }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                                         << b.everything();

    ASSERT_TRUE (panel->selectSnapshot ("before Lead"));
    panel->restoreSelectedSnapshot();
    auto* asked = ! a.workspace.dialogs->questions.empty() ? a.workspace.dialogs : b.workspace.dialogs;
    ASSERT_FALSE (asked->questions.empty());
    ASSERT_EQ (asked->questions.front().title, "Restore Snapshot");
    asked->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && a.notesOf ("Lead") == "missing"; }, collabWaitMs))
        << a.workspace.dialogs->messageLog() << b.workspace.dialogs->messageLog() << "--\n"
        << a.everything() << "\n--\n"
        << b.everything();

    ASSERT_NE (a->getPianoRollWindow(), nullptr);
    EXPECT_EQ (a->getPianoRollWindow()->getEditor().getSequence().notes.size(), 2u);
    EXPECT_TRUE (notice (a).contains ("pattern 'Lead' is not in the loaded project")) << notice (a);

    // Closing it asks; keeping the notes makes them a pattern again, on both members.
    const auto questionsBefore = a.workspace.dialogs->questions.size();
    a->getPianoRollWindow()->closeButtonPressed();
    ASSERT_EQ (a.workspace.dialogs->questions.size(), questionsBefore + 1);
    ASSERT_EQ (a.workspace.dialogs->questions.front().title, "Piano Roll Notes");
    a.workspace.dialogs->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b) && notesOf (b, "Lead") == 2; }, collabWaitMs)) << b.notesOf ("Lead");
    EXPECT_EQ (notesOf (a, "Lead"), 2u);
}

/** Waits, without running the message loop, until the server has ordered more edits of the
    project than before: nothing of the workspaces (their reconnects, their sends) moves meanwhile. */
static bool serverOrdersBeyond (const Collaborator& member, const juce::String& projectId, int seq)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) collabWaitMs;

    for (;;)
    {
        int status = 0;
        const auto reply = backendCall ("GET", "/test/sync/seq/" + projectId, member.user.token, {}, &status);

        if (status == 200 && (int) reply.getProperty ("seq", 0) > seq)
            return true;

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (20);
    }
}

// Fault: a collaborator's delete that won over this member's move took the clip without a word
// (deletes set no property), and notices named a collaborator whom the list had not loaded by id.
// The member whose edit a delete replaced is told, by the collaborator's name. Fault: the same loss
// while the member was offline long enough to take the project's state when back (the delete folded
// into it, so no delete came on its own) was not told at all; it is now told the same way, by the
// clip's name (a state does not say who deleted it).
TEST_F (MemberNoticesTest, ADeleteThatReplacesAMoveIsToldByTheCollaboratorsName)
{
    Collaborator a ("alice"), b ("bob"), c ("carol");
    const auto projectId = createProject (a.user, uniqueName ("collab"));

    for (const auto* member : { &b, &c })
        addMember (a.user, projectId, member->user, "editor");

    // This member's collaborator list cannot be read (every read fails): it names nobody.
    ASSERT_TRUE (failCollaboratorListReads (a, projectId));

    for (auto* member : { &a, &b, &c })
        member->open (projectId);

    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b, &c }));
    ASSERT_TRUE (a->getCollaboratorPanel()->getUsernameForUserId (b.user.userId).isEmpty());

    // A member further behind than the edits a catch-up carries one by one (the server's 1 000)
    // takes the project's state instead.
    static constexpr int editsACatchUpCarries = 1000;

    struct Round
    {
        const char* what;
        const Collaborator* deleter;
        bool moverOffline;
        int deletersEditsAfter; // made after the delete while the mover is still offline
        bool deleterNamed;      // else the notice names "A collaborator"
    };

    for (const auto& round : { Round { "bob deletes while both are online", &b, false, 0, true },
                               Round { "carol deletes while both are online", &c, false, 0, true },
                               Round { "bob deletes while the mover is offline", &b, true, 0, true },
                               Round { "carol deletes and works on while the mover is offline", &c, true, editsACatchUpCarries + 50, false } })
    {
        SCOPED_TRACE (round.what);
        const auto& deleter = *round.deleter;
        a->getStatusBar()->setNotice ({});
        a.addClip (0, 1.0f, "Pattern1");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, deleter) && deleter.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));

        if (round.moverOffline)
        {
            int status = 0;
            backendCall ("POST", "/test/sync/disconnect", a.user.token, {}, &status);
            ASSERT_EQ (status, 200);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.socket().isShareSocketConnected(); }, collabWaitMs));
        }

        // Both before either hears of the other's. Offline, the mover is back (its message loop
        // runs again) only once the server has ordered the deleter's edits.
        const auto seqBefore = (int) backendCall ("GET", "/test/sync/seq/" + projectId, a.user.token).getProperty ("seq", 0);
        a.moveClip (a.findClip (0, 1.0f, "Pattern1"), 3, 4.0f);
        deleter.deleteClip (deleter.findClip (0, 1.0f, "Pattern1"));

        for (int i = 0; i < round.deletersEditsAfter; ++i)
            deleter->getTopBar()->setTempo (100 + i % 50, true);

        if (round.moverOffline)
        {
            ASSERT_TRUE (serverOrdersBeyond (a, projectId, seqBefore + (round.deletersEditsAfter > 0 ? editsACatchUpCarries : 0)));
        }

        const auto expected = (round.deleterNamed ? deleter.user.username : juce::String ("A collaborator")) + " deleted clip 'Pattern1', replacing your edit of it";
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, deleter) && a.grid().clips.isEmpty(); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                                                   << deleter.clips();
        EXPECT_EQ (notice (a), expected);
        EXPECT_FALSE (notice (a).contains (deleter.user.userId));
        EXPECT_FALSE (notice (deleter).contains ("replacing your edit")) << notice (deleter);
    }
}

// Fault: past 10 000 edits made offline the oldest was dropped without a word and the label kept
// saying "Disconnected (10000)". Each dropped edit is now counted and told.
TEST_F (MemberNoticesTest, EditsBeyondTheOfflineQueueAreCountedAndTold)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual (a, b); }, collabWaitMs));

    int status = 0;
    backendCall ("POST", "/test/sync/disconnect", a.user.token, {}, &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.socket().isShareSocketConnected(); }, collabWaitMs));

    // An edit of the opening still waiting for its acknowledgement on a busy machine waits again
    // with the rest, so it is the oldest and the first to go.
    const int waitingBefore = a.socket().getEditStream().getUnacknowledgedCount();
    const int over = 3 - waitingBefore;
    ASSERT_GT (over, 0);

    for (int i = 0; i < EditStream::maxEdits + over; ++i)
        a->getTopBar()->setTempo (60 + i % 120, true);

    EXPECT_EQ (a.socket().getEditStream().getLostCount(), 3);
    EXPECT_EQ (connectionText (a), "Disconnected (10000, 3 lost)");
    EXPECT_TRUE (notice (a).contains ("Offline queue full: 3 edits will not reach the collaborators")) << notice (a);

    // The test ends cut off: ten thousand edits sent at once would slow the backend that the
    // other tests share. (The label once connected is the status bar test's.)
}
