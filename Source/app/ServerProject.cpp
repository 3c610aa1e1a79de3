/*
 * Carries the workspace through sign-in, creating, opening and leaving a server project, and
 * through changes of the user's role in it. Creating and loading both pass through
 * switchOpenProject, which ends what belonged to the old project before the new id is stored; the
 * steps after it read that id. Replies arrive later, so a generation counter tells whether the
 * project they were asked under is still the open one. Roles end in setEditingLocked, which hands
 * one lock state to the editors, the file browser and the top bar. An empty project id stands for
 * a local project throughout.
 */
#include "ServerProject.h"

#include "CollaborationMenu.h"
#include "CustomFileBrowserComponent.h"
#include "MainComponent.h"
#include "ProjectBelongings.h"
#include "ProjectRequests.h"
#include "StatusBar.h"
#include "TopBar.h"
#include "WindowLaunchers.h"
#include "WorkspaceCollaboration.h"
#include "WorkspaceSharing.h"
#include "audio/AudioPlaybackManager.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManager.h"
#include "cloud/ProjectSelectionDlg.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/ProjectNotices.h"
#include "core/Log.h"
#include "core/Palette.h"
#include "core/Redact.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"

#include <utility>

namespace
{
juce::String roleName (UserRole role)
{
    return roleToString (role);
}
} // namespace

// Only refers to the workspace, which therefore has to outlive this object.
ServerProject::ServerProject (MainComponent& owner)
    : workspace (owner)
{
}

// Serves a sign-in, a change of user and a sign-out, which comes as an empty token or user id.
// Steps that need the old sign-in come first, then the new values are stored and passed to each
// part that exists. Repeating the same values posts no sign-out and closes no windows.
void ServerProject::setToken (const juce::String& token, const juce::String& newUserId)
{
    writeLog ("=== setToken CALLED ===");
    writeLog ("Token length: " + juce::String (token.length()));
    writeLog ("User ID: " + newUserId);

    // Worked out now, because the old values it compares with are overwritten further down, before
    // the result is used.
    const auto signedInAnew = token != workspace.authToken || newUserId != workspace.userId;

    // Before the sync socket closes on a sign-out: a held edit lock goes back while it can.
    workspace.collaboration->locks().setUser (newUserId, {});

    // A sign-out, or another sign-in, ends the previous token on the server too; off the message thread.
    if (workspace.authToken.isNotEmpty() && workspace.authToken != token)
        ProjectRequests::postSignOut (workspace.backgroundTasks, workspace.serverUrl(), workspace.authToken);

    // The clip clipboards belong to the process, not to a user: clips copied by whoever was signed
    // in before must not be pasted into the next user's project.
    PlaylistPianoRollComponent::PlaylistGridComponent::clearClipboards();

    // The dividing line of this method: the sign-out request above still needed the old token, and
    // what follows works with the new one.
    workspace.authToken = token;
    workspace.userId = newUserId;

    if (workspace.permissionsManager != nullptr)
        workspace.permissionsManager->currentUserId = newUserId;

    if (workspace.patternCommentManager != nullptr)
    {
        workspace.patternCommentManager->setAuthToken (token);
        workspace.patternCommentManager->setCurrentUserId (newUserId);
    }

    workspace.updateStatusBar();

    // The one friend list of this user (the chat panel's setAuth below loads it).
    workspace.friends->getList().setAuthToken (token);

    if (workspace.chatPanel != nullptr)
    {
        if (workspace.topBar != nullptr)
        {
            // The chat panel keeps this callback for later, so it holds a safe pointer that turns
            // null once the workspace is deleted. It is installed before setAuth, so that messages
            // following from the new sign-in find it in place.
            workspace.chatPanel->setOnMessageReceivedCallback ([safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
                if (safeThis == nullptr || safeThis->topBar == nullptr || safeThis->chatPanel == nullptr)
                    return;

                writeLog ("CHAT CALLBACK: Updating badge, unreadCount=" + juce::String (safeThis->chatPanel->getTotalUnreadCount()));
                safeThis->layout->setChatBadgeFromPanel();
            });
        }

        workspace.chatPanel->setAuth (token, newUserId);
        // Sets the badge once directly, since the callback waits for a message to arrive.
        workspace.layout->setChatBadgeFromPanel();
    }

    if (workspace.collaboratorPanel != nullptr)
        workspace.collaboratorPanel->setAuth (token, newUserId);

    if (workspace.snapshotPanel != nullptr)
    {
        workspace.snapshotPanel->authToken = token;
        workspace.snapshotPanel->userId = newUserId;

        // With no project open, the panel keeps the project fields it had; only the sign-in is
        // replaced.
        if (workspace.activeProjectId.isNotEmpty())
        {
            workspace.snapshotPanel->projectId = workspace.activeProjectId;
            workspace.snapshotPanel->projectName = workspace.currentProjectName;
        }
    }

    if (workspace.activityFeedPanel != nullptr)
    {
        workspace.activityFeedPanel->authToken = token;
        workspace.activityFeedPanel->userId = newUserId;

        if (workspace.activeProjectId.isNotEmpty())
            workspace.activityFeedPanel->projectId = workspace.activeProjectId;
    }

    writeLog ("[MAINCOMPONENT] About to set TopBar auth token. topBar exists: " + yesNo (workspace.topBar != nullptr));

    if (workspace.topBar != nullptr)
    {
        writeLog ("[MAINCOMPONENT] Calling topBar->setAuthToken() and topBar->setUserId()");
        workspace.topBar->setAuthToken (token);
        workspace.topBar->setUserId (newUserId);
        writeLog ("[MAINCOMPONENT] TopBar auth/userId set completed");
    }
    else
    {
        writeLog ("[MAINCOMPONENT] WARNING: topBar is null!");
    }

    // Each per-user connection follows the signed-in user: one opened with the last sign-in ends
    // here and the next opens with this one.
    workspace.collaboration->getNotificationSocket().setCredentials (token, newUserId);
    workspace.sharing->getCloudProjectSync().followSignIn();

    if (signedInAnew)
        workspace.windowLaunchers->getCollaborationMenu().closeWindows();

    // One missing value is enough to count as signed out. The return keeps the delayed start below
    // from being scheduled.
    if (token.isEmpty() || newUserId.isEmpty())
    {
        writeLog ("SKIPPING WebSocket initialization - missing credentials in setToken");
        // Signed out: the notification socket stops trying to come back with the old sign-in.
        workspace.collaboration->closeInvitationWebSocket();
        workspace.notificationStatusLabel.setText ("Notifications: Missing Credentials", juce::dontSendNotification);
        workspace.notificationStatusLabel.setColour (juce::Label::textColourId, Palette::signalRed);
        return;
    }

    // An existing socket already received the new credentials through setCredentials above, so a
    // second start is not needed.
    if (workspace.collaboration->isInvitationSocketRunning() || workspace.collaboration->hasInvitationSocketClient())
    {
        writeLog ("SKIPPING WebSocket timer - already running: " + yesNo (workspace.collaboration->isInvitationSocketRunning())
                  + ", client exists: " + yesNo (workspace.collaboration->hasInvitationSocketClient()));
        return;
    }

    writeLog ("Scheduling WebSocket initialization timer (100ms delay)");
    // The user can sign out or the window can close within the 100 ms. The callback therefore
    // checks the workspace first and reads the credentials afresh instead of capturing them.
    juce::Timer::callAfterDelay (100, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safeThis == nullptr)
            return;

        writeLog ("=== Timer callback executed for WebSocket initialization ===");
        writeLog ("authToken present: " + yesNo (safeThis->authToken.isNotEmpty()));
        writeLog ("userId present: " + yesNo (safeThis->userId.isNotEmpty()));

        if (safeThis->authToken.isNotEmpty() && safeThis->userId.isNotEmpty())
        {
            writeLog ("Calling initializeInvitationWebSocket()...");
            safeThis->initializeInvitationWebSocket();
        }
        else
        {
            writeLog ("SKIPPING WebSocket init - missing credentials in timer callback");
            safeThis->notificationStatusLabel.setText ("Notifications: Missing Credentials", juce::dontSendNotification);
            safeThis->notificationStatusLabel.setColour (juce::Label::textColourId, Palette::signalRed);
        }
    });
}

// Returns as soon as the request is sent; finishCreateProject does the opening when the reply
// comes.
void ServerProject::createProject (const juce::String& name)
{
    // The project opens once the server answers; the window keeps answering meanwhile. A later
    // creation replaces one still running, and New Project is disabled while one runs.
    createRequests.cancelAll();
    // Remembered by value and handed to the reply. If it was 4 at the request and is 5 at the
    // reply, another project was opened in between.
    const auto generationAsked = openProjectGeneration;

    // A creation of the same name whose answer never came is repeated under its request id, so
    // that the server hands back the project it made then instead of making a second one.
    if (unansweredCreate.name != name || unansweredCreate.requestId.isEmpty())
        unansweredCreate = { name, juce::Uuid().toString() };

    // A first "Demo" gets a new id, and "Demo" again after a lost answer reuses it; "Demo 2" gets
    // an id of its own.
    const auto requestId = unansweredCreate.requestId;
    createRequests.sendForJson (ProjectRequests::makeCreateRequest (workspace.serverUrl(), workspace.authToken, name, requestId), "a project reply",
                                [this, name, generationAsked] (const lumivard::net::HttpResponse& response, const juce::var& json) {
                                    const auto result = ProjectRequests::readCreateReply (response, json, name);

                                    // The id is kept for a repeat only while the project may exist
                                    // on the server without this side knowing. Otherwise it is
                                    // dropped, and the next creation, even of the same name,
                                    // counts as a new one.
                                    if (! result.mayHaveBeenCreated)
                                        unansweredCreate = {};

                                    finishCreateProject (result, generationAsked);
                                    workspace.menuItemsChanged();
                                });
    // The menu is refreshed once the request is out and again when its reply has been handled, so
    // that its items follow the state of the creation.
    workspace.menuItemsChanged();
}

// Sorts the reply in a fixed order: another project opened meanwhile, failure, unreadable reply,
// created without an id, created. A failure skips the first test, so the user hears of it even
// with another project open. Only the last two outcomes change what is open.
void ServerProject::finishCreateProject (const ProjectRequests::CreateResult& result, juce::uint64 generationAsked)
{
    using Outcome = ProjectRequests::CreateResult::Outcome;

    // Another project was opened while the server created this one (a local file too, which has no
    // id to tell it by): the user's later choice stays, and the project waits in the project list.
    if (generationAsked != openProjectGeneration && result.outcome != Outcome::failed)
    {
        writeLog ("Project created while another project was opened - ID: " + result.id + "; it is not opened");

        if (result.outcome == Outcome::created && workspace.statusBar != nullptr)
            workspace.statusBar->setNotice ("Project '" + result.name + "' was created on the server; it is not opened, as another project is open now");

        return;
    }

    if (result.outcome == Outcome::failed)
    {
        // Status 0 with an empty body has nothing worth logging; the alert is shown all the same.
        if (result.status != 0 || result.body.isNotEmpty())
            writeLog ("ERROR: Project creation failed - Status: " + juce::String (result.status) + ", Response: " + lumivard::redact (result.body));

        workspace.showAlert ("Create Failed", result.message);
        return;
    }

    if (result.outcome == Outcome::invalidReply)
    {
        writeLog ("ERROR: Failed to parse project creation response: " + lumivard::redact (result.body));
        workspace.showAlert ("Create Failed", result.message);
        return;
    }

    // Has to come before the steps below: sending the pending activities and reading the members
    // both use the active project id stored here.
    switchOpenProject (result.id);
    workspace.projectDocument->setProjectName (result.name);

    // The switch and the new name stand in this case too, but joining a room, recording the role
    // and reading members need an id, so they are left out.
    if (result.outcome == Outcome::createdWithoutId)
    {
        writeLog ("ERROR: Project created but no ID found in response: " + lumivard::redact (result.body));
        workspace.showAlert ("Create Failed", result.message);
        return;
    }

    writeLog ("Project created successfully - ID: " + result.id + ", Name: " + result.name);

    if (workspace.topBar != nullptr)
    {
        workspace.topBar->joinProjectRoom (result.id);
        writeLog ("Joined project room for real-time sync: " + result.id);
    }

    workspace.initializeCloudSync();
    workspace.joinCloudProject (result.id, true);
    // Actions logged while no server project was open were held back; now that there is an id,
    // they are sent to the new project.
    syncPendingActivities();

    // The creator is entered as owner straight away, so canEdit and getCurrentUserRole can answer
    // before any permission list has been read.
    if (workspace.permissionsManager != nullptr)
        workspace.permissionsManager->setPermission (result.id, workspace.userId, UserRole::Owner);

    if (workspace.topBar != nullptr)
        workspace.topBar->setCurrentUserRole (UserRole::Owner);

    workspace.updateStatusBar();

    if (workspace.patternCommentManager != nullptr)
    {
        workspace.patternCommentManager->setProjectId (result.id);
        workspace.patternCommentManager->setCurrentUserRole (UserRole::Owner);
    }

    if (workspace.setTitleCallbackFn)
        workspace.setTitleCallbackFn ("Lumivard - " + result.name);

    // Lifts a lock left by the project open before. Unlocking also leaves a shared project view.
    setEditingLocked (false, {});
    workspace.updateStatusBar();

    readMembers();
}

// Opens a project by id, or reloads the open one. The id and title are set first, then the sync
// and the room are joined, and the role is read near the end. The contents are not in place when
// this returns; they come with the synced state.
void ServerProject::loadProject (const juce::String& projectId, const juce::String& title)
{
    if (workspace.topBar != nullptr)
        workspace.topBar->clearRoleBadge();

    // Refused before anything is switched, so the open project stays; the role badge has already
    // been cleared by then.
    if (projectId.isEmpty())
    {
        writeLog ("ERROR: Attempted to load project with empty ID");
        workspace.showAlert ("Load Failed", "Invalid project ID.");
        return;
    }

    writeLog ("Loading project - ID: " + projectId + ", Title: " + title);

    // A reload of the same project (after a snapshot restore) keeps the history and what it shows
    // until the state arrives; another project starts empty.
    if (projectId != workspace.activeProjectId)
        switchOpenProject (projectId, Contents::cleared);

    if (workspace.setTitleCallbackFn)
        workspace.setTitleCallbackFn ("Lumivard - " + title);

    // Kept for later messages too: the alerts about a refused room and about a removal name the
    // project by it.
    workspace.currentProjectName = title;

    if (workspace.patternCommentManager != nullptr)
        workspace.patternCommentManager->projectOpened();

    // The sync is set up before the project is joined through it.
    workspace.initializeCloudSync();
    workspace.joinCloudProject (projectId, true);

    if (workspace.topBar != nullptr)
    {
        workspace.topBar->joinProjectRoom (projectId);
        writeLog ("Joined project room for real-time sync: " + projectId);
    }

    syncPendingActivities();

    // A hidden panel is left alone, which saves a request for a list that nobody sees.
    if (workspace.snapshotPanel != nullptr && workspace.isSnapshotPanelVisible())
    {
        workspace.snapshotPanel->projectId = projectId;
        workspace.snapshotPanel->projectName = title;
        workspace.snapshotPanel->loadSnapshots();
    }

    if (workspace.activityFeedPanel != nullptr && workspace.isActivityFeedVisible())
    {
        workspace.activityFeedPanel->projectId = projectId;
        workspace.activityFeedPanel->loadActivities();
    }

    // Without the project test, logActivity would store the entry as pending instead of sending
    // it.
    if (workspace.activeProjectId.isNotEmpty() && workspace.userId.isNotEmpty())
        logActivity ("project_loaded", "Loaded project: " + title, {});

    writeLog ("Project loaded successfully - activeProjectId: '" + workspace.activeProjectId + "', currentProjectName: '" + workspace.currentProjectName + "'");

    readMembers();
    workspace.updateStatusBar();
    // Starts the read of the user's role; the comment manager below gets the role known at this
    // moment, without waiting for the answer.
    updatePermissions();

    if (workspace.patternCommentManager != nullptr)
    {
        workspace.patternCommentManager->setProjectId (projectId);
        workspace.patternCommentManager->setCurrentUserRole (getCurrentUserRole());
    }
}

// The one place here where the active project id changes. A caller that wants the old contents
// gone passes Contents::cleared; an empty id makes the project local.
void ServerProject::switchOpenProject (const juce::String& projectId, Contents contents)
{
    // Gets the old and the new id together, so it must run while activeProjectId still holds the
    // old one.
    ProjectBelongings::endAll (workspace, { workspace.activeProjectId, projectId, contents == Contents::cleared });

    // A local project starts without the comments read, or still to report, of a server project.
    if (projectId.isEmpty() && workspace.patternCommentManager != nullptr)
        workspace.patternCommentManager->projectOpened();

    workspace.activeProjectId = projectId;
    workspace.collaboration->setAutomationSyncProject (projectId);
    workspace.updateStatusBar();
}

// With project A open, asking for A runs the follow-up at once, while asking for B goes through
// the prompt. An empty id always takes the prompt: two local projects both have an empty id and
// would otherwise pass for the same one.
void ServerProject::runBeforeSwitchingTo (const juce::String& projectId, std::function<void()> followUp)
{
    // The open server project opened again leaves nothing; another project asks about unsaved work.
    if (projectId.isNotEmpty() && projectId == workspace.activeProjectId)
    {
        if (followUp)
            followUp();

        return;
    }

    workspace.runAfterUnsavedChangesPrompt (std::move (followUp));
}

// Makes answers still on their way for the previous project harmless to the next. Permission reads
// are cancelled outright, along with their retry timer, failure count and notice. A running
// creation is not cancelled, because the server may already have made the project.
void ServerProject::endAnswersAwaited()
{
    // This step is what finishCreateProject notices: its remembered number no longer matches, so
    // it reports the new project instead of opening it.
    ++openProjectGeneration;
    permissionRequests.cancelAll();
    permissionRetry.stopTimer();
    failedPermissionReads = 0;
    permissionRetryNotice.clear();
    readAfterRoleNotice = false;
    // The next project gets its own alert if its room is refused.
    roomRefusalTold = false;
}

// An invitation's role comes first, as it is known before the permission list is read. After that
// the permissions manager is asked, which takes a project, a user and the manager itself; if one
// is missing the answer is None.
UserRole ServerProject::getCurrentUserRole() const
{
    if (pendingInvitationRole != UserRole::None)
    {
        writeLog ("getCurrentUserRole: Using pendingInvitationRole: " + roleName (pendingInvitationRole) + " (enum: "
                  + juce::String (static_cast<int> (pendingInvitationRole)) + ")");
        return pendingInvitationRole;
    }

    if (workspace.activeProjectId.isNotEmpty() && workspace.userId.isNotEmpty() && workspace.permissionsManager != nullptr)
    {
        const auto role = workspace.permissionsManager->getUserRole (workspace.userId, workspace.activeProjectId);
        writeLog ("getCurrentUserRole: PermissionsManager returned: " + roleName (role) + " (enum: " + juce::String (static_cast<int> (role)) + ")");
        return role;
    }

    writeLog ("getCurrentUserRole: Returning None (activeProjectId: " + workspace.activeProjectId + ", userId: " + workspace.userId
              + ", permissionsManager: " + (workspace.permissionsManager != nullptr ? "NOT NULL" : "NULL") + ")");
    return UserRole::None;
}

// Passes one lock state to each part that lets the user edit. A repeated lock only refreshes the
// texts shown, so it does not stop playback again; a repeated unlock goes through all the steps.
void ServerProject::setEditingLocked (bool locked, const juce::String& reason)
{
    if (editingLocked && locked)
    {
        if (workspace.topBar != nullptr)
            workspace.topBar->setEditingLockState (true, reason);

        // The role may be read only now: the open piano roll names it.
        if (auto* pianoRoll = workspace.windowLaunchers->getPianoRollWindow())
            pianoRoll->getContainer().setEditingLocked (true, getLockedNotice());

        return;
    }

    // Both fields are set before the parts are told, because getLockedNotice builds the piano
    // roll's text from the stored reason.
    editingLocked = locked;
    editingLockReason = reason;

    // A shared view exists only under a lock, so unlocking leaves it, whatever caused the unlock.
    if (! locked)
    {
        workspace.sharing->leaveSharedProjectView();
    }

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->playlistPianoRoll.setDisableEditing (locked);

    if (workspace.fileBrowser != nullptr)
        workspace.fileBrowser->setEnabled (! locked);

    if (workspace.topBar != nullptr)
        workspace.topBar->setEditingLockState (locked, reason);

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->patternPanel.updateButtonStates();

    if (auto* pianoRoll = workspace.windowLaunchers->getPianoRollWindow())
        pianoRoll->getContainer().setEditingLocked (locked, getLockedNotice());

    // Playback ends when the lock begins; unlocking does not start it again.
    if (locked && workspace.audioPlaybackManager != nullptr)
        workspace.audioPlaybackManager->stopPlayback();
}

// Called once the new permission list is in place, since both the grantor and the name are looked
// up there. It needs a permissions manager, which it uses without a test.
void ServerProject::tellRoleChanged (UserRole role)
{
    // The owner who made the change granted the entry; its name is in the same list.
    const auto& permissions = *workspace.permissionsManager;
    // The entry holds the grantor's user id, and a second lookup turns that into a name. With no
    // grantor recorded the name stays empty, and the notice is built without one.
    const auto grantedBy = permissions.getPermission (workspace.userId, workspace.activeProjectId).grantedBy;
    const auto byName = grantedBy.isNotEmpty() ? permissions.getPermission (grantedBy, workspace.activeProjectId).username : juce::String();
    auto notice = ProjectNotices::roleChanged (byName, role);
    writeLog ("ROLE: " + notice);

    if (workspace.statusBar == nullptr)
        return;

    // An edit the server refused for the new role, just before the change was read, stays told:
    // the change says why.
    if (const auto shown = workspace.statusBar->getNoticeText(); shown.startsWith ("Edit refused: role "))
        notice = shown + "; " + notice;

    workspace.statusBar->setNotice (notice);
}

// True means that the caller has to drop the gesture; the user has then been told why in the
// status bar, if there is one.
bool ServerProject::refuseLockedGesture()
{
    if (! editingLocked)
        return false;

    if (workspace.statusBar != nullptr)
        workspace.statusBar->setNotice (getLockedNotice());

    return true;
}

juce::String ServerProject::getLockedNotice() const
{
    // A live share's lock names its sharer; the open project's, the user's role there.
    const auto inSharedView = workspace.sharing->getSharedProjectView().isSharedProjectViewActive();
    // None is passed when the role would not explain the lock: in a shared view, without a manager
    // or without a server project. The lock reason is passed along in each case.
    const auto role = inSharedView || workspace.permissionsManager == nullptr || workspace.activeProjectId.isEmpty()
                          ? UserRole::None
                          : workspace.permissionsManager->getUserRole (workspace.userId, workspace.activeProjectId);

    return ProjectNotices::editingLocked (role, editingLockReason);
}

// Takes changes for any member and any project, and acts only on this user's role in the open one.
void ServerProject::applyPermissionChange (const juce::String& projectId, const juce::String& changedUserId, UserRole role)
{
    if (projectId != workspace.activeProjectId || changedUserId != workspace.userId)
        return;

    // Only Owner and Editor may edit; Viewer, Commenter and None all lock.
    const auto locked = ! (role == UserRole::Owner || role == UserRole::Editor);
    setEditingLocked (locked, "Permission changed to " + roleToString (role));

    if (workspace.patternCommentManager != nullptr)
        workspace.patternCommentManager->setCurrentUserRole (role);
}

void ServerProject::permissionNotice (const juce::String& event, const juce::var& data)
{
    const auto projectId = data.getProperty ("projectId", {}).toString();
    const auto changedUserId = data.getProperty ("userId", {}).toString();

    // The empty test matters with a local project open: its active id is empty too, and a notice
    // without an id would otherwise match it.
    if (projectId.isEmpty() || projectId != workspace.activeProjectId || changedUserId.isEmpty())
        return;

    // Another member removed: this member's live share carries the project to them no more.
    if (changedUserId != workspace.userId)
    {
        // Other events about other members need nothing here, so they end at the return below.
        if (event == "permissionRemoved" && workspace.topBar != nullptr)
            workspace.topBar->endSharingWithRemovedMember (changedUserId);

        return;
    }

    // A removal is acted on at once, without reading the permissions again.
    if (event == "permissionRemoved")
    {
        removedFromProject();
        return;
    }

    // What the server holds decides, as when the project was opened: a notice only asks for the
    // read (two channels bring it, and a late one must not undo a later change). The server's word
    // replaces an invitation's role kept for the first read.
    writeLog ("Permission notice for project " + projectId + ": reading the permissions again");
    // Has to be emptied before the read, because getCurrentUserRole prefers this role to the one
    // in the permissions manager.
    pendingInvitationRole = UserRole::None;
    readAfterRoleNotice = true;
    updatePermissions();
}

// A refusal without a project id is taken to mean the open project; one that names another project
// is too late and is ignored. The flag is set and tested in one step, so the first refusal shows
// the alert and later ones are only logged.
void ServerProject::roomRefused (const juce::String& projectId, const juce::String& reason)
{
    if (workspace.activeProjectId.isEmpty() || (projectId.isNotEmpty() && projectId != workspace.activeProjectId))
        return;

    writeLog ("JOIN PROJECT: The server refused the room of project " + workspace.activeProjectId + ": " + reason);

    // A reconnect asks again and is refused again: one alert for the project opened.
    if (! std::exchange (roomRefusalTold, true))
        workspace.showAlert ("Project Not Opened", ProjectNotices::roomRefused (workspace.currentProjectName, reason));
}

void ServerProject::removedFromProject()
{
    // The name and id are copied first, as the switch below empties the active id while the
    // messages after it still name the project.
    const auto name = workspace.currentProjectName;
    const auto projectId = workspace.activeProjectId;
    writeLog ("Removed from project " + projectId + "; it stays open as a local copy");

    // Goes by the copied id and takes out this user's entry only.
    if (workspace.permissionsManager != nullptr)
        workspace.permissionsManager->removePermission (projectId, workspace.userId);

    // From here on the project counts as local: activities are stored instead of sent, and
    // canEdit, readMembers and createAutoSnapshot stop at the empty id.
    switchOpenProject ({});

    // What is open is now only on this machine: it counts as unsaved until the user saves it.
    workspace.markProjectAsModified();

    if (workspace.statusBar != nullptr)
        workspace.statusBar->setNotice ("Removed from project '" + name + "': it stays open here as a local copy");

    workspace.showAlert ("Removed from Project", "You were removed from the project \"" + name
                                                     + "\" by its owner.\n\nIt stays open here as a local copy, which you can save.");
}

// Does nothing unless there is a panel, a server project and a complete sign-in, so callers need
// no tests of their own.
void ServerProject::readMembers()
{
    auto* panel = workspace.collaboratorPanel.get();

    if (panel == nullptr || workspace.activeProjectId.isEmpty() || workspace.authToken.isEmpty() || workspace.userId.isEmpty())
        return;

    // The calls of one turn of the message loop make one read.
    panel->setAuth (workspace.authToken, workspace.userId);
    // The sign-in and the project are handed over before the refresh, so that the list is asked
    // for the right project.
    panel->setProjectId (workspace.activeProjectId);
    panel->refreshCollaborators();
    // The user is marked as active directly, being the one at this machine.
    panel->updateActiveStatus (workspace.userId, true);
}

// Answers for the server project only: a local project gives false although it can be edited.
// Whether a gesture is let through is decided by editingLocked, in refuseLockedGesture.
bool ServerProject::canEdit() const
{
    return workspace.activeProjectId.isNotEmpty() && workspace.userId.isNotEmpty() && workspace.permissionsManager != nullptr
           && workspace.permissionsManager->canEdit (workspace.userId, workspace.activeProjectId);
}

// Has the same conditions as canEdit, so it is false for a local project as well.
bool ServerProject::canView() const
{
    return workspace.activeProjectId.isNotEmpty() && workspace.userId.isNotEmpty() && workspace.permissionsManager != nullptr
           && workspace.permissionsManager->canView (workspace.userId, workspace.activeProjectId);
}

// Signed out, the action is dropped. Signed in, it is sent at once when a server project is open,
// and otherwise kept until syncPendingActivities finds one.
void ServerProject::logActivity (const juce::String& actionType, const juce::String& description, const juce::var& metadata)
{
    if (workspace.userId.isEmpty() || workspace.authToken.isEmpty())
        return;

    if (workspace.activeProjectId.isNotEmpty())
    {
        ProjectRequests::postActivity (workspace.backgroundTasks, workspace.serverUrl(), workspace.authToken, workspace.activeProjectId, actionType, description, metadata);
        return;
    }

    // The time is taken now, so an entry sent much later still carries the moment of the action.
    pendingActivities.add (ProjectRequests::makePendingActivity (actionType, description, metadata, juce::Time::currentTimeMillis()));
    writeLog ("Activity stored locally (no project ID): " + actionType + " - " + description);
}

// Safe to call at each opening: it returns at once when nothing is waiting or there is no project
// to send to.
void ServerProject::syncPendingActivities()
{
    if (workspace.activeProjectId.isEmpty() || pendingActivities.isEmpty() || workspace.userId.isEmpty() || workspace.authToken.isEmpty())
        return;

    writeLog ("Syncing " + juce::String (pendingActivities.size()) + " pending local activities to server");
    juce::Array<juce::var> entries;
    // The swap empties the waiting list before the request is made. With three entries waiting,
    // three are sent, and a second call finds none, so nothing goes out twice.
    entries.swapWith (pendingActivities);
    ProjectRequests::postPendingActivities (workspace.backgroundTasks, workspace.serverUrl(), workspace.authToken, workspace.activeProjectId, entries);
}

void ServerProject::createAutoSnapshot (const juce::String& description)
{
    if (workspace.activeProjectId.isEmpty() || workspace.authToken.isEmpty() || workspace.userId.isEmpty())
        return;

    // The substitute text is for the activity entry only; the snapshot request below gets the
    // description as it came, even when empty.
    logActivity ("snapshot_created", description.isNotEmpty() ? description : juce::String ("Auto-snapshot created"), {});
    ProjectRequests::postSnapshot (workspace.backgroundTasks, workspace.serverUrl(), workspace.authToken, workspace.activeProjectId, description);
}

// Shows the project list and leaves the open project in place until one is picked. The badge is
// cleared on opening the list, before any choice is made.
void ServerProject::onLoadProject()
{
    if (workspace.topBar != nullptr)
        workspace.topBar->clearRoleBadge();

    auto* picker = new ProjectSelectionDlg (workspace.authToken, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (const juce::String& projectId, const juce::String& title) {
        if (safeThis == nullptr)
            return;

        writeLog ("onLoadProject callback invoked - projectId: '" + projectId + "', projectTitle: '" + title + "'");
        writeLog ("Before loadProject - activeProjectId: '" + safeThis->activeProjectId + "'");

        // The dialog is told to close before the load starts, so that it does not stand in front
        // of an alert from loading.
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);

        writeLog ("Calling loadProject with projectId: '" + projectId + "'");
        // Goes through the workspace and not through this object, because the safe pointer only
        // vouches for the workspace.
        safeThis->loadProject (projectId, title);
        writeLog ("After loadProject - activeProjectId: '" + safeThis->activeProjectId + "'");
    });

    picker->setSize (400, 300);
    WindowLaunchers::launchOwnedDialog ("Projects", picker, Palette::dialogWindow, true);
}
