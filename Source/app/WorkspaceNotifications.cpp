/*
 * Builds the two tables of callbacks that link the notification socket, the notification center
 * and the workspace. An incoming event goes from the socket to the center, and the center acts on
 * the workspace through its hooks; status texts go straight to a label. The lambdas look up ids,
 * token and parts when they run, so a table made before a login or a project switch stays current,
 * but the workspace and the center must outlive the tables. After a lost connection a separate
 * step reads again what missed notices would have changed.
 */
#include "WorkspaceNotifications.h"

#include "WorkspaceSharing.h"

#include "CollaborationMenu.h"
#include "MainComponent.h"
#include "ServerProject.h"
#include "TopBar.h"
#include "cloud/PatternCommentManager.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistPianoRollComponent.h"

NotificationSocket::Handlers WorkspaceNotifications::makeSocketHandlers (MainComponent& workspace, NotificationCenter& center)
{
    NotificationSocket::Handlers handlers;
    handlers.onStatus = [&workspace] (const juce::String& text, juce::Colour colour) {
        workspace.notificationStatusLabel.setText (text, juce::dontSendNotification);
        workspace.notificationStatusLabel.setColour (juce::Label::textColourId, colour);
    };
    handlers.onEvent = [&center] (const juce::String& name, const juce::var& data) { center.handleEvent (name, data); };
    handlers.onNotice = [&center] (const juce::String& text) { center.handleInvitationWebSocketMessage (text); };
    handlers.onStateChanged = [&workspace] { workspace.updateStatusBar(); };
    handlers.onRejoined = [&workspace] { readAgainAfterOutage (workspace); };
    return handlers;
}

void WorkspaceNotifications::readAgainAfterOutage (MainComponent& workspace)
{
    // What the notices would have said while the socket was down: the lists are read again.
    workspace.friends->reload();
    workspace.windowLaunchers->getCollaborationMenu().reloadShownLists();

    if (workspace.patternCommentManager != nullptr)
        workspace.patternCommentManager->readProjectCommentsAgain();
}

NotificationCenter::Hooks WorkspaceNotifications::makeCenterHooks (MainComponent& workspace)
{
    auto* w = &workspace;
    NotificationCenter::Hooks hooks;
    // Without the spelled-out return type the lambda would deduce a plain UserDialogs and return a
    // copy instead of the workspace's own.
    hooks.dialogs = [w]() -> UserDialogs& { return w->getUserDialogs(); };
    hooks.getAuthToken = [w] { return w->authToken; };
    hooks.getUserId = [w] { return w->userId; };
    hooks.getActiveProjectId = [w] { return w->activeProjectId; };
    hooks.reloadInvitationsPanel = [w] { w->windowLaunchers->getCollaborationMenu().reloadShownInvitationsPanel(); };
    hooks.reloadFriendList = [w] { w->friends->reload(); };
    // While there is no top bar the event is dropped, not kept for later; the other hooks that
    // hand something to the top bar do the same.
    hooks.shareProject = [w] (const juce::var& data) {
        if (w->topBar != nullptr)
            w->topBar->handleShareProjectEvent (data);
    };
    hooks.shareProjectAck = [w] (const juce::var& data) {
        if (w->topBar != nullptr)
            w->topBar->handleShareProjectAckEvent (data);
    };
    hooks.registerUserReply = [w] (const juce::var& data) {
        if (w->topBar != nullptr)
            w->topBar->handleRegisterUserResponse (data);
    };
    hooks.shareProjectUpdate = [w] (const juce::var& data) {
        // The same sender gate and test as an update over the sync socket.
        if (w->topBar != nullptr)
            w->topBar->handleShareProjectUpdateEvent (data);
    };
    hooks.startSharingToUser = [w] (const juce::String& id, const juce::String& name, UserRole role) {
        if (w->topBar != nullptr)
            w->topBar->startSharingToUser (id, name, role);
    };
    // The manager is given the event before the grid updates its avatars. Without a manager
    // neither step runs; without a playlist only the first does.
    hooks.commentEvent = [w] (const juce::String& event, const juce::var& data) {
        if (w->patternCommentManager == nullptr)
            return;

        const auto patternName = data.getProperty ("patternName", {}).toString();
        // An absent track or start bar becomes -1: a notice with track 3 and no startBar gives 3
        // and -1.0.
        const auto track = data.hasProperty ("track") ? (int) data.getProperty ("track", -1) : -1;
        const auto startBar = data.hasProperty ("startBar") ? (float) (double) data.getProperty ("startBar", -1.0) : -1.0f;
        auto* grid = w->playlistComponent != nullptr ? &w->playlistComponent->getPianoRollComponent() : nullptr;

        // A created or deleted comment arrives whole; an update names only its pattern, whose
        // comments are then read again.
        if (event == "patternCommentCreated" || event == "patternCommentDeleted")
            w->patternCommentManager->handleCommentEvent (event, data);
        else if (patternName.isNotEmpty())
            w->patternCommentManager->loadComments (patternName);

        if (grid == nullptr)
            return;

        // A created comment for pattern Bass on track 2 updates the avatars for that pattern,
        // track and bar, while a deletion updates all of them, and only if it belongs to the open
        // project.
        if (event == "patternCommentDeleted")
        {
            if (data.getProperty ("projectId", {}).toString() == w->activeProjectId)
                grid->updateAllCommentAvatars();
        }
        else if (patternName.isNotEmpty())
        {
            grid->updateCommentAvatarsForPattern (patternName, track, startBar);
        }
    };
    hooks.permissionNotice = [w] (const juce::String& event, const juce::var& data) { w->serverProject->permissionNotice (event, data); };
    // The sync socket's hook of the same name writes to this same view, so an acceptance is noted
    // there whichever connection brings it.
    hooks.inviteeAccepted = [w] (const juce::String& id) { w->sharing->getSharedProjectView().setRecentlyAcceptedInviteeId (id); };
    // The sync socket is reached through the top bar, so without one nothing was asked there and
    // the answer is false.
    hooks.isInvitationAskedElsewhere = [w] (const juce::String& projectId, const juce::String& inviterId) {
        return w->topBar != nullptr && w->topBar->getSyncSocket().getInvitationFlow().hasAsked (projectId, inviterId);
    };
    // The continuation is moved on and not called here, so the opening waits until ServerProject
    // runs it.
    hooks.beforeOpeningProject = [w] (const juce::String& projectId, std::function<void()> proceed) {
        w->serverProject->runBeforeSwitchingTo (projectId, std::move (proceed));
    };
    hooks.invitationAccepted = [w] (const juce::String& projectId, const juce::String& projectName, UserRole role) {
        w->windowLaunchers->getCollaborationMenu().invitationAccepted (projectId, projectName, role);
    };
    return hooks;
}
