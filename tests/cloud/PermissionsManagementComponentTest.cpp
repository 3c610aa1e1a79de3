/*
 * Drives the permissions panel against a real test backend, as an owner, an editor and a viewer
 * see it. Each test signs up fresh users, opens a panel for one of them and waits for its requests
 * before it compares three places: the backend's answer, the panel's list and the store the panel
 * writes to. Changes start either in the panel itself or from a request sent with the owner's
 * token, which the panel then learns of through its event socket. The last test follows such a
 * change on into a whole workspace.
 */
#include "CloudTestSupport.h"
#include "app/TopBar.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManagementComponent.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** An owner's project with an editor and a viewer. */
struct TeamProject
{
    TeamProject()
    {
        useTestBackend();
        projectId = createServerProject (owner, "Team");
        EXPECT_TRUE (inviteAndAccept (owner, projectId, editor, "editor"));
        EXPECT_TRUE (inviteAndAccept (owner, projectId, viewer, "viewer"));
    }

    BackendUser owner = registerAndSignIn ("owner");
    BackendUser editor = registerAndSignIn ("editor");
    BackendUser viewer = registerAndSignIn ("viewer");
    juce::String projectId;
};

/** A panel opened as the collaboration menu opens it: the store attached after the first fetch. */
struct OpenPanel
{
    OpenPanel (const BackendUser& user, const juce::String& projectId)
    {
        store.currentUserId = user.userId;
        panel.authToken = user.token;
        panel.currentUserId = user.userId;
        panel.setProjectId (projectId);
        panel.permissionsManager = &store;
        // The callback captures this, so an OpenPanel has to stay where it was built: a copy or a
        // move would count into the old object.
        panel.onPermissionsUpdated = [this] { ++updates; };
        panel.setSize (700, 500);
    }

    /** Waits until the requests under way answered. */
    bool settled() const { return waitUntilIdle (panel); }

    // Gives null for a user who is not listed. The pointer aims into the list that
    // getPermissions() hands out, so take a copy before a step that may read the list again, as
    // the role change test does with its editor.
    const ProjectPermission* entryOf (const juce::String& userId) const
    {
        for (const auto& entry : panel.getPermissions())
            if (entry.userId == userId)
                return &entry;

        return nullptr;
    }

    // The panel holds a plain pointer to the store. Declared first, the store is destroyed last
    // and outlives the panel.
    PermissionsManager store;
    PermissionsManagementComponent panel;
    int updates = 0;
};
} // namespace

TEST (PermissionsManagementComponent, ListsTheMembersAndRecordsThemInTheStoreFromTheSecondFetch)
{
    TeamProject p;
    ScopedNetworkWaitCheck check;
    OpenPanel open (p.owner, p.projectId);

    ASSERT_TRUE (open.settled());
    // Owner, editor and viewer make three: the owner has an entry too. The assertion stops the
    // test before entryOf() results are dereferenced on a short list.
    ASSERT_EQ (open.panel.getPermissions().size(), 3u);
    EXPECT_EQ (open.panel.getStatusText(), "3 user(s) have access");
    EXPECT_EQ (open.entryOf (p.editor.userId)->role, UserRole::Editor);
    EXPECT_EQ (open.entryOf (p.viewer.userId)->username, p.viewer.username);
    EXPECT_FALSE (open.store.hasPermission (p.editor.userId, p.projectId)); // the first fetch ran before the store was attached

    // The store is attached by now, so this fetch fills it as well as the panel's list.
    open.panel.refreshPermissions();
    ASSERT_TRUE (open.settled());
    EXPECT_EQ (open.store.getUserRole (p.owner.userId, p.projectId), UserRole::Owner);
    EXPECT_EQ (open.store.getUserRole (p.viewer.userId, p.projectId), UserRole::Viewer);
    EXPECT_TRUE (open.panel.canManagePermissions());

    saveSnapshotImage (open.panel, "permissions_panel_owner");
}

TEST (PermissionsManagementComponent, TheOwnerChangesARoleAndTheListFollows)
{
    TeamProject p;
    ScopedRecordingDialogs dialogs;
    ScopedNetworkWaitCheck check;
    OpenPanel open (p.owner, p.projectId);
    open.panel.refreshPermissions();
    ASSERT_TRUE (open.settled());

    const auto editor = *open.entryOf (p.editor.userId);
    // The number is a menu choice, not the value of the enum: 2 stands for editor and 4 for
    // commenter, whereas UserRole cast from 4 has no wire string at all.
    open.panel.applyRoleChoice (editor, 2); // the entry's own role: nothing is sent
    EXPECT_FALSE (open.panel.isBusy());
    // The constructor's fetch and the refresh above have both finished, yet the count is still 0:
    // reading the list by itself does not raise onPermissionsUpdated.
    EXPECT_EQ (open.updates, 0);

    // The panel's own event socket may hear of the change too and read the list once more.
    open.panel.applyRoleChoice (editor, 4);
    ASSERT_TRUE (open.settled());
    EXPECT_GE (open.updates, 1);
    // The role is read back from the backend first, so the list and the store below are compared
    // with what was really saved.
    EXPECT_EQ (backendRole (p.owner, p.projectId, p.editor.userId), "commenter");
    EXPECT_EQ (open.entryOf (p.editor.userId)->role, UserRole::Commenter);
    EXPECT_EQ (open.store.getUserRole (p.editor.userId, p.projectId), UserRole::Commenter);
    EXPECT_TRUE (dialogs.messages.empty());

    // Removal asks first, then the member is gone.
    open.panel.removeUserAccess (*open.entryOf (p.viewer.userId));
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].title, "Remove Access");
    EXPECT_EQ (dialogs.questions[0].message, "Remove access for " + p.viewer.username + "?");
    // The role change may have raised the count once or twice, so the removal is measured against
    // the count at this moment and not against a fixed number.
    const auto updatesBefore = open.updates;
    // Answer 1 confirms. The request goes out after it, not when the question appears.
    dialogs.answerQuestion (1);
    ASSERT_TRUE (open.settled());
    EXPECT_GT (open.updates, updatesBefore);
    // An empty role means that the backend has no entry for this user in the project.
    EXPECT_EQ (backendRole (p.owner, p.projectId, p.viewer.userId), "");
    EXPECT_EQ (open.panel.getPermissions().size(), 2u);
}

TEST (PermissionsManagementComponent, ANonOwnerIsOfferedNothingAndTheBackendRefusesAChange)
{
    TeamProject p;
    ScopedRecordingDialogs dialogs;
    ScopedNetworkWaitCheck check;
    OpenPanel open (p.editor, p.projectId);
    open.panel.refreshPermissions();
    ASSERT_TRUE (open.settled());

    EXPECT_FALSE (open.panel.canManagePermissions());
    // For a user who may not manage, the call returns without opening a menu, so no component
    // becomes modal.
    open.panel.showRoleMenu (0);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // A client that sends anyway is refused by the backend.
    open.panel.applyRoleChoice (*open.entryOf (p.viewer.userId), 2);
    ASSERT_TRUE (open.settled());
    ASSERT_EQ (dialogs.messages.size(), 1u);
    EXPECT_EQ (dialogs.messages[0].title, "Error");
    EXPECT_EQ (dialogs.messages[0].message, "Failed to update permission.");
    // Asked with the owner's token, so the answer does not depend on what the refused editor may
    // see.
    EXPECT_EQ (backendRole (p.owner, p.projectId, p.viewer.userId), "viewer");
    EXPECT_EQ (open.updates, 0);

    saveSnapshotImage (open.panel, "permissions_panel_editor");
}

TEST (PermissionsManagementComponent, TheEventSocketRefreshesTheListWhenTheOwnerChangesARole)
{
    TeamProject p;
    ScopedNetworkWaitCheck check;
    OpenPanel viewerPanel (p.viewer, p.projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return viewerPanel.panel.isSocketOpen(); }, 20000));
    pumpMessages (200); // the subscription goes out on the message thread

    juce::var body (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("role", "editor");
    // The subscription may still be on its way: repeat the change until the notice arrives.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            // Checked before each request, so the loop stops sending once a notice has been
            // handled. Sending the same role again leaves the same end state.
            if (viewerPanel.updates > 0)
                return true;

            backendRequest ("PUT", "/project/" + p.projectId + "/permissions/" + p.viewer.userId, p.owner.token, body);
            return false;
        },
        20000));

    // Read without waiting again: the panel must have replaced its list and filled the store
    // before it raises onPermissionsUpdated.
    EXPECT_EQ (viewerPanel.entryOf (p.viewer.userId)->role, UserRole::Editor);
    EXPECT_EQ (viewerPanel.store.getUserRole (p.viewer.userId, p.projectId), UserRole::Editor);
}

TEST (PermissionsManagementComponent, NoticesOfAnotherProjectAreIgnored)
{
    TeamProject p;
    ScopedNetworkWaitCheck check;
    OpenPanel open (p.owner, p.projectId);
    ASSERT_TRUE (open.settled());
    // Three messages to ignore: one names another project, one spells the event with a capital P,
    // and one is valid JSON but not an object. A fetch started by one of them would show at once
    // as a busy panel.
    open.panel.handleWebSocketMessage (R"({"event":"permissionChanged","data":{"projectId":"another"}})");
    open.panel.handleWebSocketMessage (R"({"event":"PermissionChanged","data":{}})");
    open.panel.handleWebSocketMessage ("[1,2]");
    EXPECT_FALSE (open.panel.isBusy());
    EXPECT_EQ (open.updates, 0);
    // A notice without a projectId is taken to concern the open project. It causes one fetch and,
    // unlike a plain refresh, one update.
    open.panel.handleWebSocketMessage (R"({"event":"permissionRemoved","data":{}})");
    ASSERT_TRUE (open.settled());
    EXPECT_EQ (open.updates, 1);
}

// The road of a role change made elsewhere: the owner's change reaches the member's open panel
// through its event socket, the panel records the new list in the workspace's store, and the
// workspace locks editing (as the collaboration menu wires the panel).
TEST (PermissionsManagementComponent, ARoleChangeByTheOwnerReachesTheMembersWorkspace)
{
    TeamProject p;
    TestWorkspace w;
    w->setToken (p.editor.token, p.editor.userId);
    w->loadProject (p.projectId, "Team");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w->isReadingPermissions(); }, 60000));
    // The editor has to start unlocked, or the lock awaited below would prove nothing.
    ASSERT_FALSE (w->isEditingLockedNow());

    ScopedNetworkWaitCheck check;
    PermissionsManagementComponent panel;
    panel.authToken = p.editor.token;
    panel.currentUserId = p.editor.userId;
    panel.setProjectId (p.projectId);
    panel.permissionsManager = w->getPermissionsManager();
    // The panel fills the store before this runs, so updatePermissions() finds the new role there.
    // The workspace is declared before the panel and outlives the reference.
    panel.onPermissionsUpdated = [&w] { w->updatePermissions(); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.isSocketOpen(); }, 20000));

    juce::var body (new juce::DynamicObject());
    body.getDynamicObject()->setProperty ("role", "viewer");
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            if (w->isEditingLockedNow())
                return true;

            backendRequest ("PUT", "/project/" + p.projectId + "/permissions/" + p.editor.userId, p.owner.token, body);
            // Gives the notice time to arrive and be handled before the role is sent again.
            pumpMessages (300);
            return false;
        },
        20000));

    // The store, the top bar and the comment manager each answer for the role, so all three must
    // have followed the change.
    EXPECT_EQ (w->getPermissionsManager()->getUserRole (p.editor.userId, p.projectId), UserRole::Viewer);
    EXPECT_EQ (w->getTopBar()->getCurrentUserRole(), UserRole::Viewer);
    EXPECT_EQ (w->getPatternCommentManager()->getCurrentUserRole(), UserRole::Viewer);

    // And back: an editor again may edit.
    body.getDynamicObject()->setProperty ("role", "editor");
    // One request is enough here: the lock above has shown that the subscription is live.
    backendRequest ("PUT", "/project/" + p.projectId + "/permissions/" + p.editor.userId, p.owner.token, body);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! w->isEditingLockedNow(); }, 20000));
}
