#include "WorkspaceSharing.h"

#include "MainComponent.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManager.h"
#include "collab/ConflictResolutionDialog.h"
#include "core/Palette.h"
#include "editors/PlayListComponent.h"
#include "plugins/VSTIntegrationManager.h"
#include "social/CollaboratorListPanel.h"
#include "sync/SyncWorkspace.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr int commentReloadDelayMs = 50;
} // namespace

WorkspaceSharing::WorkspaceSharing (MainComponent& owner)
    : workspace (owner)
{
}

WorkspaceSharing::~WorkspaceSharing() = default;

void WorkspaceSharing::addSyncHooks (SyncWorkspace& hooks)
{
    hooks.displaySharedProject = [this] (const juce::var& payload) { sharedView.displaySharedProject (payload); };
    hooks.applySharedProjectUpdate = [this] (const juce::var& payload) { sharedView.applySharedProjectUpdate (payload); };
    hooks.shouldAutoAcceptShareFrom = [this] (const juce::String& senderId) { return sharedView.shouldAutoAcceptShareFrom (senderId); };
    hooks.setRecentlyAcceptedInviteeId = [this] (const juce::String& id) { sharedView.setRecentlyAcceptedInviteeId (id); };
    hooks.clearPendingInvitation = [this] { sharedView.clearPendingInvitation(); };
    hooks.isViewingSharedProjectFrom = [this] (const juce::String& senderId) { return sharedView.isViewingSharedProjectFrom (senderId); };
}

void WorkspaceSharing::handleConflict (ConflictType type, const juce::String& itemId, const juce::String& remoteUser, const juce::var& localData,
                                       const juce::var& remoteData, std::function<void (const juce::var&)> callback)
{
    if (workspace.conflictDialog == nullptr)
        workspace.conflictDialog = std::make_unique<ConflictResolutionDialog>();

    auto& dialog = *workspace.conflictDialog;
    const auto strategy = static_cast<ConflictResolutionStrategy> (workspace.getConflictResolutionStrategy());
    const auto localUser = workspace.userId.isNotEmpty() ? workspace.userId : juce::String ("You");

    auto closeWindow = [&dialog] (int result) {
        if (auto* window = dialog.findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (result);
    };

    dialog.onResolved = [callback, closeWindow] (const juce::var& chosen) {
        if (callback)
            callback (chosen);

        closeWindow (1);
    };
    dialog.onCancel = [closeWindow] { closeWindow (0); };
    dialog.setConflictData (type, itemId, localUser, remoteUser, localData, remoteData, strategy);

    if (strategy != ManualResolution)
        return;

    juce::DialogWindow::LaunchOptions options;
    options.content.setNonOwned (&dialog);
    options.content->setSize (ConflictResolutionDialog::dialogWidth, ConflictResolutionDialog::dialogHeight);
    options.dialogTitle = "Resolve Conflict";
    options.dialogBackgroundColour = Palette::dialogBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

//==============================================================================================
// SharedProjectView::Host

juce::String WorkspaceSharing::getUserId() const { return workspace.userId; }
juce::String WorkspaceSharing::getActiveProjectId() const { return workspace.activeProjectId; }
bool WorkspaceSharing::hasUnsavedChanges() const { return workspace.hasUnsavedChanges(); }
void WorkspaceSharing::runAfterUnsavedChangesPrompt (std::function<void()> followUp) { workspace.runAfterUnsavedChangesPrompt (std::move (followUp)); }
bool WorkspaceSharing::isLiveShareActive() const { return workspace.topBar != nullptr && workspace.topBar->isLiveShareActive(); }

juce::StringArray WorkspaceSharing::getLiveShareCollaboratorIds() const
{
    return workspace.topBar != nullptr ? workspace.topBar->getSyncSocket().getLiveShareCollaboratorIds() : juce::StringArray();
}

UserRole WorkspaceSharing::getPendingInvitationRole() const { return workspace.getPendingInvitationRole(); }
void WorkspaceSharing::setPendingInvitationRole (UserRole role) { workspace.setPendingInvitationRole (role); }

UserRole WorkspaceSharing::getStoredRole (const juce::String& userId, const juce::String& projectId) const
{
    return workspace.permissionsManager != nullptr ? workspace.permissionsManager->getUserRole (userId, projectId) : UserRole::None;
}

void WorkspaceSharing::resetTransport()
{
    if (workspace.topBar != nullptr)
    {
        workspace.topBar->reset();
        workspace.topBar->clearTimeline();
    }

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->clearTimeline();

    if (workspace.audioPlaybackManager != nullptr)
        workspace.audioPlaybackManager->setPlaybackTime (0.0);
}

void WorkspaceSharing::loadDocument (const juce::var& document, bool keepEditingLock)
{
    // Not a file of this machine: the loader opens none of the paths a peer's document names.
    workspace.deserializeProjectFromJson (document, keepEditingLock);
}

void WorkspaceSharing::markReceivedProjectUnchanged() { workspace.markProjectAsSaved(); }

void WorkspaceSharing::setActiveProject (const juce::String& projectId)
{
    workspace.activeProjectId = projectId;
    workspace.collaboration->setAutomationSyncProject (projectId);
    workspace.syncPendingActivities();
}

void WorkspaceSharing::setProjectName (const juce::String& name)
{
    workspace.currentProjectName = name;
    workspace.updateWindowTitle();
}

bool WorkspaceSharing::isEditingLocked() const { return workspace.isEditingLockedNow(); }
juce::String WorkspaceSharing::getEditingLockReason() const { return workspace.getEditingLockReason(); }
void WorkspaceSharing::setEditingLocked (bool locked, const juce::String& reason) { workspace.setEditingLocked (locked, reason); }

void WorkspaceSharing::enterSharedProject (const juce::String& projectId, UserRole role)
{
    if (workspace.collaboratorPanel != nullptr && workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty())
    {
        workspace.collaboratorPanel->setAuth (workspace.authToken, workspace.userId);
        workspace.collaboratorPanel->setProjectId (projectId);
        workspace.collaboratorPanel->refreshCollaborators();
        workspace.collaboratorPanel->updateActiveStatus (workspace.userId, true);
    }

    workspace.updateStatusBar();

    if (workspace.topBar == nullptr)
        return;

    if (projectId.isNotEmpty())
    {
        workspace.topBar->joinProjectRoom (projectId);
        writeLog ("MULTI-USER: Joined project room: " + projectId);
    }

    workspace.topBar->setCurrentUserRole (role);

    if (workspace.patternCommentManager != nullptr)
    {
        workspace.patternCommentManager->setProjectId (projectId);
        workspace.patternCommentManager->setCurrentUserRole (role);
    }

    workspace.updateStatusBar();
}

void WorkspaceSharing::shareBackTo (const juce::String& senderId, const juce::String& displayName)
{
    if (workspace.topBar == nullptr)
        return;

    // Sharing back first stops live sharing, which empties the collaborator list; the sender is
    // then the only one this user shares with.
    workspace.topBar->startSharingToUser (senderId, displayName, UserRole::Editor);
    workspace.topBar->startLiveShareSession (senderId, displayName);
}

void WorkspaceSharing::refreshAfterUpdate()
{
    if (! workspace.pendingPluginRefreshTracks.empty() && workspace.playlistComponent != nullptr)
    {
        writeLog ("PLUGIN SYNC: Refreshing UI for " + juce::String ((int) workspace.pendingPluginRefreshTracks.size()) + " track(s) after project update");

        if (workspace.vstIntegrationManager != nullptr)
            for (auto track : workspace.pendingPluginRefreshTracks)
                writeLog ("PLUGIN SYNC: After project update - getPluginCount(" + juce::String (track)
                          + ") = " + juce::String (workspace.vstIntegrationManager->getPluginCount (track)));

        workspace.playlistComponent->playlistPianoRoll.trackList.repaint();
        workspace.playlistComponent->playlistPianoRoll.repaint();
        workspace.pendingPluginRefreshTracks.clear();
    }

    if (workspace.patternCommentManager == nullptr || workspace.playlistComponent == nullptr || workspace.activeProjectId.isEmpty())
        return;

    juce::Timer::callAfterDelay (commentReloadDelayMs, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safeThis == nullptr || safeThis->patternCommentManager == nullptr || safeThis->playlistComponent == nullptr || safeThis->activeProjectId.isEmpty())
            return;

        auto& arrangement = safeThis->playlistComponent->playlistPianoRoll;
        const auto names = arrangement.getAllPatternNames();

        for (const auto& name : names)
            safeThis->patternCommentManager->loadComments (name);

        arrangement.updateAllCommentAvatars();
        writeLog ("LIVE SHARE: Reloaded comments for " + juce::String (names.size()) + " patterns and refreshed all comment avatars after project update");
    });
}

void WorkspaceSharing::showWarning (const juce::String& title, const juce::String& text)
{
    workspace.getUserDialogs().showMessage (juce::MessageBoxIconType::WarningIcon, title, text, {});
}
