/*
 * Exercises the snapshot panel against the test backend: creating, listing and restoring
 * snapshots, a restore answered after a project switch, a viewer's refusals, and the panel inside
 * a real workspace. Requests finish asynchronously, so each step that sends one is followed by a
 * wait before its result is read. Prompts and questions are recorded and stay open until the test
 * answers them, which lets it change state between a question and its answer. Outcomes are read
 * from the panel's rows, its callbacks and the latest message.
 */
#include "CloudTestSupport.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// A panel wired up without a workspace: the constructor fills in the identity and project fields
// and records both callbacks. The callbacks capture this, so the object has to stay where it was
// built while the panel can still call them.
struct SnapshotPanel
{
    SnapshotPanel (const BackendUser& user, const juce::String& projectId)
    {
        panel.authToken = user.token;
        panel.userId = user.userId;
        panel.projectId = projectId;
        panel.projectName = "Versions";
        panel.onSnapshotCreated = [this] (const juce::String& d) { created.add (d); };
        panel.onSnapshotRestored = [this] { ++restored; };
        panel.setSize (400, 600);
    }

    // Looks a snapshot up by its description, so tests do not depend on list order. It returns the
    // first match, or -1 if there is none, which is why callers check for >= 0 before using the
    // row.
    int rowOf (const juce::String& description) const
    {
        for (int i = 0; i < panel.getNumSnapshots(); ++i)
            if (panel.getSnapshot (i).description == description)
                return i;

        return -1;
    }

    ProjectSnapshotComponent panel;
    juce::StringArray created;
    int restored = 0;
};
} // namespace

TEST (ProjectSnapshotComponent, CreatesListsAndRestoresWithABackup)
{
    useTestBackend();
    ScopedRecordingDialogs dialogs;
    const auto owner = registerAndSignIn ("owner");
    const auto projectId = createServerProject (owner, "Versions");
    SnapshotPanel s (owner, projectId);
    ScopedNetworkWaitCheck check;

    // A new project has no snapshots, and with no row to select the restore button has to stay
    // disabled.
    s.panel.loadSnapshots();
    ASSERT_TRUE (waitUntilIdle (s.panel));
    EXPECT_EQ (s.panel.getNumSnapshots(), 0);
    EXPECT_FALSE (s.panel.getRestoreButton().isEnabled());

    // The create prompt names its buttons and passes the description on.
    s.panel.showCreateDialog();
    ASSERT_EQ (dialogs.prompts.size(), 1u);
    EXPECT_EQ (dialogs.prompts[0].prompt.title, "Create Snapshot");
    EXPECT_EQ (dialogs.prompts[0].prompt.okText, "Create");
    EXPECT_EQ (dialogs.prompts[0].prompt.editorName, "description");
    dialogs.answerPrompt (1, "First take");
    ASSERT_TRUE (waitUntilIdle (s.panel));
    // An empty description is accepted: the snapshot is stored as "Manual snapshot", as the list
    // of created names below shows.
    s.panel.createSnapshot ({});
    ASSERT_TRUE (waitUntilIdle (s.panel));

    ASSERT_EQ (s.panel.getNumSnapshots(), 2);
    EXPECT_EQ (s.created, juce::StringArray ("First take", "Manual snapshot"));
    EXPECT_EQ (dialogs.messageTitles(), juce::StringArray ("Success", "Success"));
    const auto first = s.rowOf ("First take");
    ASSERT_GE (first, 0);
    EXPECT_EQ (s.panel.getSnapshot (first).createdBy, owner.username);
    // The difference is taken as an absolute value, so a creation time read in the wrong time zone
    // fails either way: one hour off is 3600 s against the 600 s allowed.
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - s.panel.getSnapshot (first).createdAt).inSeconds()), 600.0);

    // Nothing selected: nothing is sent.
    s.panel.restoreSelectedSnapshot();
    EXPECT_EQ (dialogs.messages.back().message, "Please select a snapshot to restore.");

    s.panel.getListBox().selectRow (first);
    EXPECT_TRUE (s.panel.getRestoreButton().isEnabled());
    s.panel.restoreSelectedSnapshot();
    // Asking restores nothing yet; the request waits for the answer given below.
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].title, "Restore Snapshot");
    EXPECT_EQ (dialogs.questions[0].message, "Are you sure you want to restore this snapshot?\n\nDescription: First take\nCreated: "
                                                 + s.panel.formatTimestamp (s.panel.getSnapshot (first).createdAt)
                                                 + "\n\nThis will replace the current project state. A backup snapshot will be created automatically.");
    dialogs.answerQuestion (1);
    ASSERT_TRUE (waitUntilIdle (s.panel));
    EXPECT_EQ (s.restored, 1);
    EXPECT_EQ (dialogs.messages.back().message, "Project restored successfully! Please reload the project to see changes.");

    // The list is fetched again because the backup was made during the restore, and it is found by
    // the name of the snapshot that was restored.
    s.panel.loadSnapshots();
    ASSERT_TRUE (waitUntilIdle (s.panel));
    EXPECT_GE (s.rowOf ("Backup before restoring \"First take\""), 0);
    saveSnapshotImage (s.panel, "snapshot_panel");
}

// Fault: the restore question named a snapshot but restored the row it had: answered after another
// project was opened and its snapshots listed, it restored that project's snapshot in that row. It
// restores the snapshot it named, in the project it was asked in, or nothing and says so.
TEST (ProjectSnapshotComponent, ARestoreAnsweredInAnotherProjectRestoresNothingThere)
{
    useTestBackend();
    ScopedRecordingDialogs dialogs;
    const auto owner = registerAndSignIn ("owner");
    const auto left = createServerProject (owner, "Left");
    const auto next = createServerProject (owner, "Next");
    SnapshotPanel s (owner, left);

    // The only snapshot of this project, so it sits in row 0, and the question opened below names
    // it.
    s.panel.createSnapshot ("Left take");
    ASSERT_TRUE (waitUntilIdle (s.panel));
    s.panel.getListBox().selectRow (s.rowOf ("Left take"));
    s.panel.restoreSelectedSnapshot();
    ASSERT_EQ (dialogs.questions.size(), 1u);

    // The question is still open while the panel moves to the other project. "Next take" then
    // becomes that project's only snapshot and fills row 0, the row "Left take" had, so a restore
    // that went by row number would hit it.
    s.panel.projectLeft();
    s.panel.projectId = next;
    s.panel.createSnapshot ("Next take");
    ASSERT_TRUE (waitUntilIdle (s.panel));
    ASSERT_EQ (s.panel.getNumSnapshots(), 1);
    dialogs.answerQuestion (1);
    ASSERT_TRUE (waitUntilIdle (s.panel));

    EXPECT_EQ (s.restored, 0);
    EXPECT_EQ (dialogs.messages.back().message, "The snapshot was not restored: it is no longer listed for this project.");
    s.panel.loadSnapshots();
    ASSERT_TRUE (waitUntilIdle (s.panel));
    // Just "Next take" may be listed. A restore begun here would have added its backup and made
    // the count 2.
    EXPECT_EQ (s.panel.getNumSnapshots(), 1) << "a backup made before a restore";
}

TEST (ProjectSnapshotComponent, AViewerIsRefusedByTheBackend)
{
    useTestBackend();
    ScopedRecordingDialogs dialogs;
    const auto owner = registerAndSignIn ("owner");
    const auto viewer = registerAndSignIn ("viewer");
    const auto projectId = createServerProject (owner, "Versions");
    ASSERT_TRUE (inviteAndAccept (owner, projectId, viewer, "viewer"));
    ScopedNetworkWaitCheck check;
    // The owner's snapshot gives the viewer a row to select later; the viewer's own attempt to
    // create one is refused.
    SnapshotPanel ownerPanel (owner, projectId);
    ownerPanel.panel.createSnapshot ("Keep");
    ASSERT_TRUE (waitUntilIdle (ownerPanel.panel));

    SnapshotPanel viewerPanel (viewer, projectId);
    viewerPanel.panel.createSnapshot ("Mine");
    ASSERT_TRUE (waitUntilIdle (viewerPanel.panel));
    ASSERT_FALSE (dialogs.messages.empty());
    // The server's message, not its raw reply.
    EXPECT_EQ (dialogs.messages.back().message, "Failed to create snapshot: Only owners and editors may take snapshots");
    EXPECT_TRUE (viewerPanel.created.isEmpty());

    viewerPanel.panel.loadSnapshots();
    ASSERT_TRUE (waitUntilIdle (viewerPanel.panel));
    // Viewers may list snapshots, so the refusal comes only once the restore is confirmed and
    // sent.
    ASSERT_EQ (viewerPanel.panel.getNumSnapshots(), 1);
    viewerPanel.panel.getListBox().selectRow (0);
    viewerPanel.panel.restoreSelectedSnapshot();
    dialogs.answerQuestion (1);
    ASSERT_TRUE (waitUntilIdle (viewerPanel.panel));
    EXPECT_EQ (dialogs.messages.back().message, "Failed to restore snapshot: Only owners and editors may restore snapshots");
    EXPECT_EQ (viewerPanel.restored, 0);

    // Without a project nothing is sent.
    viewerPanel.panel.projectId = {};
    viewerPanel.panel.createSnapshot ("x");
    EXPECT_EQ (dialogs.messages.back().message, "Cannot create snapshot: missing project ID or authentication.");
}

TEST (ProjectSnapshotComponent, ARestoreReloadsTheWorkspacesProject)
{
    useTestBackend();
    const auto owner = registerAndSignIn ("owner");
    TestWorkspace w;
    // Signing in comes before creating the project, which has to end up with an id that the
    // backend requests below can use.
    w->setToken (owner.token, owner.userId);
    w.createProject ("Restored");
    const auto projectId = w->getActiveProjectId();
    ASSERT_TRUE (projectId.isNotEmpty());

    ScopedRecordingDialogs dialogs;
    auto* panel = w->getSnapshotPanel();
    panel->projectId = projectId;
    {
        // The check covers just the panel's create and restore. The block ends it before the wait
        // for background tasks and the direct backend request that follow.
        ScopedNetworkWaitCheck check;
        panel->createSnapshot ("Before");
        ASSERT_TRUE (waitUntilIdle (*panel));
        ASSERT_EQ (panel->getNumSnapshots(), 1);
        panel->getListBox().selectRow (0);
        panel->restoreSelectedSnapshot();
        dialogs.answerQuestion (1);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isRestoring(); }, 30000));
    }
    // Background work has to finish before the activity list is fetched, or entries could still be
    // on their way.
    ASSERT_TRUE (w->getBackgroundTasks().waitUntilIdle (10000));

    // The workspace logged the restore and opened the project again by its id.
    EXPECT_EQ (w->getActiveProjectId(), projectId);
    const auto activity = juce::JSON::parse (backendRequest ("GET", "/project/" + projectId + "/activity", owner.token).body);
    juce::StringArray types;

    for (const auto& entry : *activity.getArray())
        types.add (entry["actionType"].toString());

    // Each type is looked for on its own, since creating and opening the project may log further
    // entries in between.
    EXPECT_TRUE (types.contains ("snapshot_restored")) << types.joinIntoString (",");
    EXPECT_TRUE (types.contains ("snapshot_created")) << types.joinIntoString (",");
    EXPECT_TRUE (types.contains ("project_loaded")) << types.joinIntoString (",");

    // "Close" hides the panel through the workspace, whose menu then shows it again with one click.
    w->toggleSnapshotPanel();
    ASSERT_TRUE (w->isSnapshotPanelVisible());
    juce::Button* close = nullptr;

    // The button is found by its text among the panel's direct children, so renaming it or nesting
    // it deeper leaves close null and stops the test below.
    for (auto* child : panel->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Close")
            close = button;

    ASSERT_NE (close, nullptr);
    close->triggerClick();
    // triggerClick delivers the click through the message loop, so the panel is still visible
    // until the loop has run.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isSnapshotPanelVisible(); }));
    EXPECT_FALSE (panel->isVisible());
    // One toggle has to be enough. If the workspace still took the panel for visible after
    // "Close", this call would hide it instead.
    w->toggleSnapshotPanel();
    EXPECT_TRUE (panel->isVisible());
}
