/*
 * Connects four collaboration pieces to the workspace: the shared project view, the clip audio
 * exchange, the cloud project sync and the plugin share receiver. Socket messages enter through
 * the hooks set in addSyncHooks(), reach one of the pieces, and come back as calls to the host
 * overrides below, which forward to the workspace's parts. Those parts are looked up at each call,
 * since some can be missing; many overrides then give a neutral answer, while others need the part
 * to exist. The exchange and the cloud sync are built around one client and are replaced together.
 */
#include "WorkspaceSharing.h"

#include "MainComponent.h"
#include "StatusBar.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManager.h"
#include "collab/ConflictResolutionDialog.h"
#include "core/Json.h"
#include "core/Palette.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
#include "model/automation/TempoMap.h"
#include "plugins/VSTIntegrationManager.h"
#include "plugins/VSTPluginChainDialog.h"
#include "social/CollaboratorListPanel.h"
#include "sync/CloudSyncManager.h"
#include "sync/SyncWorkspace.h"
#include "sync/TransferWorkers.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

} // namespace

// The workspace reference is declared before sharedView and pluginShare, which are given this
// object as their host while it is still being built, so it is set before either exists.
WorkspaceSharing::WorkspaceSharing (MainComponent& owner)
    : workspace (owner)
{
    useCloudSyncClient (CloudSyncManager::getInstance());
}

// The owner may have called shutdown() already, so it has to bear a second run. Members are
// destroyed after this body, so the workers stop while the objects they report to still exist.
WorkspaceSharing::~WorkspaceSharing()
{
    shutdown();
}

void WorkspaceSharing::useCloudSyncClient (CloudSyncManager& client)
{
    cloudClient = &client;
    // The cloud sync was given the current clip exchange, which the next line destroys, so it has
    // to go first. References taken earlier from getClipAudioExchange() or getCloudProjectSync()
    // end here too.
    cloudSync.reset();
    // The host bases are private, so the conversion has to be made here, inside the class;
    // std::make_unique could not make it.
    clipAudio = std::make_unique<ClipAudioExchange> (static_cast<ClipAudioExchange::Host&> (*this), client);
    cloudSync = std::make_unique<CloudProjectSync> (static_cast<CloudProjectSync::Host&> (*this), client, *clipAudio);
}

void WorkspaceSharing::shutdown()
{
    if (cloudSync != nullptr)
        cloudSync->detach();

    TransferWorkers::getInstance().shutdown();
}

void WorkspaceSharing::addSyncHooks (SyncWorkspace& hooks)
{
    hooks.displaySharedProject = [this] (const juce::var& payload) { sharedView.displaySharedProject (payload); };
    hooks.applySharedProjectUpdate = [this] (const juce::var& payload) { sharedView.applySharedProjectUpdate (payload); };
    hooks.shouldAutoAcceptShareFrom = [this] (const juce::String& senderId) { return sharedView.shouldAutoAcceptShareFrom (senderId); };
    hooks.setRecentlyAcceptedInviteeId = [this] (const juce::String& id) { sharedView.setRecentlyAcceptedInviteeId (id); };
    hooks.clearPendingInvitation = [this] { sharedView.clearPendingInvitation(); };
    hooks.isViewingSharedProjectFrom = [this] (const juce::String& senderId) { return sharedView.isViewingSharedProjectFrom (senderId); };
    hooks.handlePluginShareMessage = [this] (const juce::var& message) { pluginShare.handlePluginShareMessage (message); };
    // clipAudio is looked up at each call, so the hook follows a change made by
    // useCloudSyncClient().
    hooks.handleAudioUploadedNotification = [this] (const juce::String& senderId, const juce::String& hash, const juce::String& patternName, int track,
                                                    float startBar) { clipAudio->handleAudioUploadedNotification (senderId, hash, patternName, track, startBar); };
}

// One dialog is made on first use and kept for later conflicts; each call overwrites its handlers
// and data. The automatic strategies go through it too, but open no window.
void WorkspaceSharing::handleConflict (ConflictType type, const juce::String& itemId, const juce::String& remoteUser, const juce::var& localData,
                                       const juce::var& remoteData, std::function<void (const juce::var&)> callback)
{
    if (workspace.conflictDialog == nullptr)
        workspace.conflictDialog = std::make_unique<ConflictResolutionDialog>();

    auto& dialog = *workspace.conflictDialog;
    const auto strategy = static_cast<ConflictResolutionStrategy> (workspace.getConflictResolutionStrategy());
    const auto localUser = workspace.userId.isNotEmpty() ? workspace.userId : juce::String ("You");

    // With an automatic strategy the dialog may sit in no window; the search then finds none and
    // nothing is closed.
    auto closeWindow = [&dialog] (int result) {
        if (auto* window = dialog.findParentComponentOfClass<juce::DialogWindow>())
            window->exitModalState (result);
    };

    dialog.onResolved = [callback, closeWindow] (const juce::var& chosen) {
        if (callback)
            callback (chosen);

        closeWindow (1);
    };
    // A cancel only closes the window: the callback is not called, so the conflict stays without
    // an answer.
    dialog.onCancel = [closeWindow] { closeWindow (0); };
    // The handlers are set before the data, because an automatic strategy answers at once and the
    // answer would otherwise reach the handlers of an earlier conflict, or none.
    dialog.setConflictData (type, itemId, localUser, remoteUser, localData, remoteData, strategy);

    if (strategy != ManualResolution)
        return;

    juce::DialogWindow::LaunchOptions options;
    // The workspace owns the dialog and uses it again, so the window must not delete it on
    // closing.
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

// Without a top bar there is no sync socket to compare with, so no update counts as stale. The
// live share calls below follow the same pattern: questions get false or an empty value, and
// requests do nothing.
bool WorkspaceSharing::isStaleUpdate (const juce::var& payload) const
{
    return workspace.topBar != nullptr && workspace.topBar->getSyncSocket().isStaleUpdate (payload);
}

void WorkspaceSharing::adoptStateOf (const juce::var& payload)
{
    if (workspace.topBar != nullptr)
        workspace.topBar->getSyncSocket().adoptStateOf (payload);
}

juce::var WorkspaceSharing::getLocalDocument() const { return workspace.serializeProjectToJson(); }

juce::var WorkspaceSharing::findMergeBase (const juce::var& payload) const
{
    return workspace.topBar != nullptr ? workspace.topBar->getSyncSocket().getLiveShare().findMergeBase (payload) : juce::var();
}

bool WorkspaceSharing::isSupersededUpdate (const juce::var& payload) const
{
    return workspace.topBar != nullptr && workspace.topBar->getSyncSocket().getLiveShare().isSupersededUpdate (payload);
}

LiveShareHistory::Stamp WorkspaceSharing::getLocalStamp() const
{
    return workspace.topBar != nullptr ? workspace.topBar->getSyncSocket().getLiveShare().getStateStamp() : LiveShareHistory::Stamp();
}

void WorkspaceSharing::keepStateAgainst (const juce::var& payload)
{
    if (workspace.topBar != nullptr)
        workspace.topBar->getSyncSocket().getLiveShare().keepStateAgainst (payload);
}

void WorkspaceSharing::shareMergedState (const juce::var& payload, const juce::var& mergedDocument)
{
    if (workspace.topBar != nullptr)
        workspace.topBar->getSyncSocket().getLiveShare().shareMergedState (payload, mergedDocument);
}

UserRole WorkspaceSharing::getPendingInvitationRole() const { return workspace.getPendingInvitationRole(); }
void WorkspaceSharing::setPendingInvitationRole (UserRole role) { workspace.setPendingInvitationRole (role); }

UserRole WorkspaceSharing::getStoredRole (const juce::String& userId, const juce::String& projectId) const
{
    return workspace.permissionsManager != nullptr ? workspace.permissionsManager->getUserRole (userId, projectId) : UserRole::None;
}

void WorkspaceSharing::resetTransport() { workspace.resetPlayControl(); }

// A document without a tempo map object leaves the open map as it is, and so does one whose map
// has the same compact JSON text, so repeated updates with an unchanged tempo apply no map.
void WorkspaceSharing::loadDocument (const juce::var& document, bool keepEditingLock)
{
    // Not a file of this machine: the loader opens none of the paths a peer's document names.
    workspace.deserializeProjectFromJson (document, keepEditingLock);

    // The loader keeps the tempo map of the open project; a shared one is the sender's (or the
    // merge's), applied as a collaborator's tempo map is, so that it is not sent on again.
    if (const auto& tempoMap = document["tempoMap"]; tempoMap.getDynamicObject() != nullptr && workspace.tempoMap != nullptr
                                                     && lumivard::json::toCompactText (tempoMap) != lumivard::json::toCompactText (workspace.tempoMap->toJson()))
        workspace.handleTempoAutomationSync (tempoMap);
}

void WorkspaceSharing::markReceivedProjectUnchanged() { workspace.markProjectAsSaved(); }

// An id other than the open one switches the project. An empty id names no project, so equality
// proves nothing and it switches even when the open id is empty too: with p1 open, p1 switches
// nothing, while p2 or an empty id does.
void WorkspaceSharing::setActiveProject (const juce::String& projectId)
{
    if (projectId.isEmpty() || projectId != workspace.activeProjectId)
        workspace.serverProject->switchOpenProject (projectId, ServerProject::Contents::cleared);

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

// Members and status line are refreshed even without a top bar; the steps after that need one. The
// room is joined only for a project with an id, but the role is set either way.
void WorkspaceSharing::enterSharedProject (const juce::String& projectId, UserRole role)
{
    workspace.serverProject->readMembers();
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

    // The call above ran before the room was joined and the role set, so the status line is
    // brought up to date again.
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
    // Without a playlist the noted tracks are kept, so a later update can still repaint them.
    if (! pluginShare.getPendingRefreshTracks().empty() && workspace.playlistComponent != nullptr)
    {
        writeLog ("PLUGIN SYNC: Refreshing UI for " + juce::String ((int) pluginShare.getPendingRefreshTracks().size()) + " track(s) after project update");

        if (workspace.vstIntegrationManager != nullptr)
            for (auto track : pluginShare.getPendingRefreshTracks())
                writeLog ("PLUGIN SYNC: After project update - getPluginCount(" + juce::String (track)
                          + ") = " + juce::String (workspace.vstIntegrationManager->getPluginCount (track)));

        workspace.playlistComponent->playlistPianoRoll.trackList.repaint();
        workspace.playlistComponent->playlistPianoRoll.repaint();
        // Cleared last, since the log lines above read the list, and so that the next update does
        // not repaint for the same tracks.
        pluginShare.getPendingRefreshTracks().clear();
    }

    if (workspace.patternCommentManager == nullptr || workspace.playlistComponent == nullptr || workspace.activeProjectId.isEmpty())
        return;

    // The comments were read when the project opened and follow the comment notices since: an
    // update only shows them on its clips.
    workspace.patternCommentManager->loadProjectComments();
    workspace.playlistComponent->playlistPianoRoll.updateAllCommentAvatars();
    writeLog ("LIVE SHARE: Refreshed all comment avatars after project update");
}

void WorkspaceSharing::showWarning (const juce::String& title, const juce::String& text)
{
    workspace.getUserDialogs().showMessage (juce::MessageBoxIconType::WarningIcon, title, text, {});
}

//==============================================================================================
// ClipAudioExchange::Host

juce::String WorkspaceSharing::getProjectId() const { return workspace.activeProjectId; }
juce::String WorkspaceSharing::getAuthToken() const { return workspace.authToken; }
// Tells only that there is a top bar to send through, not that the socket is connected.
bool WorkspaceSharing::canSendSyncEvents() const { return workspace.topBar != nullptr; }

void WorkspaceSharing::sendSyncSocketMessage (const juce::String& json)
{
    if (workspace.topBar != nullptr)
        workspace.topBar->sendSyncSocketMessage (json);
}

bool WorkspaceSharing::hasPlaylist() const { return workspace.playlistComponent != nullptr; }

// The position in this list is the pendingIndex of the calls below. The list is built anew each
// time, in grid order, so an index holds only while no clip starts or stops waiting: with A
// waiting, B loaded and C waiting, C is index 1, and once A is done it is index 0.
std::vector<PlaylistNoteComponent*> WorkspaceSharing::pendingAudioClips() const
{
    std::vector<PlaylistNoteComponent*> result;

    if (workspace.playlistComponent != nullptr)
        for (auto* clip : workspace.playlistComponent->playlistPianoRoll.grid.clips)
            if (clip != nullptr && clip->isAudioClip() && clip->audioPending)
                result.push_back (clip);

    return result;
}

// The entries carry values instead of clip pointers, so they stay usable if a clip is deleted; an
// entry's position is its pendingIndex.
std::vector<ClipAudioExchange::PendingClip> WorkspaceSharing::getPendingAudioClips() const
{
    std::vector<ClipAudioExchange::PendingClip> result;

    for (auto* clip : pendingAudioClips())
        result.push_back ({ clip->track, clip->startBar, clip->pendingAudioHash, clip->patternName });

    return result;
}

void WorkspaceSharing::setPendingClipHash (int pendingIndex, const juce::String& hash)
{
    const auto clips = pendingAudioClips();

    // A negative index or one past the end is ignored: with two waiting clips, 0 and 1 are taken,
    // -1 and 2 are not.
    if (juce::isPositiveAndBelow (pendingIndex, (int) clips.size()))
        clips[(size_t) pendingIndex]->pendingAudioHash = hash;
}

// Takes the clip out of the waiting list, so the clips after it move down by one; a caller that
// fails several has to go from the highest index or read the list again.
void WorkspaceSharing::markPendingClipFailed (int pendingIndex, const juce::String& newName)
{
    const auto clips = pendingAudioClips();

    if (juce::isPositiveAndBelow (pendingIndex, (int) clips.size()))
    {
        auto* clip = clips[(size_t) pendingIndex];
        clip->setAudioPending (false);
        int track = 0, note = 0, velocity = 0;
        float start = 0.0f, length = 0.0f;
        juce::String name;
        // setValues() takes all these fields at once, so the current ones are read first and only
        // the name differs.
        clip->getValues (track, start, length, note, velocity, name);
        clip->setValues (track, start, length, note, velocity, newName);
        clip->repaint();
    }

    workspace.playlistComponent->repaint();
}

int WorkspaceSharing::reloadPendingAudio (const juce::String& hash)
{
    const auto n = workspace.playlistComponent->tryReloadPendingAudioPatterns (hash);
    workspace.playlistComponent->repaint();
    return n;
}

//==============================================================================================
// CloudProjectSync::Host

juce::String WorkspaceSharing::getProjectName() const { return workspace.currentProjectName; }

void WorkspaceSharing::setConnectionStatus (bool)
{
    // The label tells the state of both connections, the sync socket's and this one's.
    workspace.updateStatusBar();
}

bool WorkspaceSharing::isOrdered() const
{
    return workspace.topBar != nullptr && workspace.topBar->getSyncSocket().getEditStream().isOrdered();
}

// Tells whether the answer of isOrdered() is settled. An ordered stream settles it, and so does a
// joined room without order; before the room is joined, a false there may still change. With no
// top bar there is no stream to wait for, so unordered is already the final answer.
bool WorkspaceSharing::isOrderKnown() const
{
    if (workspace.topBar == nullptr)
        return true;

    const auto& stream = workspace.topBar->getSyncSocket().getEditStream();
    return stream.isOrdered() || stream.isRoomJoined();
}

int WorkspaceSharing::getClipCount() const
{
    return workspace.playlistComponent != nullptr ? workspace.playlistComponent->playlistPianoRoll.grid.clips.size() : 0;
}

// A pattern that the playlist reports more than once gives as many entries, as duplicates are not
// removed here.
std::vector<CloudProjectSync::UploadEntry> WorkspaceSharing::collectAudioUploads() const
{
    std::vector<CloudProjectSync::UploadEntry> entries;

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->getAudioPatternsForPlayback ([&entries] (const Pattern* pattern, double, int) {
            // The decoded audio is immutable once shared, so the worker may read it as its copy.
            if (pattern != nullptr && pattern->isAudioPattern && pattern->getAudioBuffer() != nullptr)
                entries.push_back ({ pattern->getName(), pattern->getAudioBuffer(), pattern->sampleRate });
        });

    return entries;
}

// Patterns are matched by name, so two with the same name get the same hash. With only Kick mapped
// to ab12, the lambda answers ab12 for Kick and an empty string for Snare. It refers to the
// caller's map, so the playlist must be done with it when this call ends.
void WorkspaceSharing::setCloudAudioHashes (const std::map<juce::String, juce::String>& hashByPatternName)
{
    workspace.playlistComponent->setCloudAudioHashForPatterns ([&hashByPatternName] (const Pattern* pattern) {
        const auto found = hashByPatternName.find (pattern->getName());
        return found != hashByPatternName.end() ? found->second : juce::String();
    });
}

juce::var WorkspaceSharing::serializePlaylist() const { return workspace.playlistComponent->serializePlaylistToJson(); }

void WorkspaceSharing::applyCloudDocument (const juce::var& document)
{
    workspace.deserializeProjectFromJson (document, true);
    workspace.playlistComponent->repaint();
}

// Puts each audio clip that has a file id but no decoded audio into the waiting list that
// getPendingAudioClips() reads, and returns their hashes. Two clips of one file give its hash
// twice.
juce::StringArray WorkspaceSharing::markClipsWaitingForAudio()
{
    juce::StringArray hashes;

    for (auto* clip : workspace.playlistComponent->playlistPianoRoll.grid.clips)
    {
        // The order of the tests matters: the clip and its kind are checked before audioPattern is
        // followed.
        if (clip == nullptr || ! clip->isAudioClip() || clip->audioPattern->getAudioBuffer() != nullptr || clip->audioPattern->audioFileId.isEmpty())
            continue;

        clip->pendingAudioHash = clip->audioPattern->audioFileId;
        clip->setAudioPending (true);
        hashes.add (clip->pendingAudioHash);
    }

    return hashes;
}

void WorkspaceSharing::resolvePlaylistConflict (const juce::var& localPlaylist, const juce::var& serverPlaylist, std::function<void (const juce::var&)> onChosen)
{
    // Only the user replaces a playlist that has clips: the automatic strategies keep it.
    if (workspace.getConflictResolutionStrategy() != ManualResolution)
    {
        writeLog ("CLOUD SYNC: Conflict - keeping the local playlist (automatic resolution)");
        // onChosen is not called, so the caller hears nothing when the local playlist is kept.
        return;
    }

    handleConflict (PlaylistNoteEdit, "playlist", "server", localPlaylist, serverPlaylist, std::move (onChosen));
}

//==============================================================================================
// PluginShareReceiver::Host

bool WorkspaceSharing::hasPluginEngine() const { return workspace.vstIntegrationManager != nullptr; }
// The calls that go to the engine need it to exist, so hasPluginEngine() is the question to ask
// first. The workspace's own sample rate and block size can be read without it.
bool WorkspaceSharing::isPluginEnginePrepared() const { return workspace.vstIntegrationManager->isPrepared(); }
double WorkspaceSharing::getPluginEngineSampleRate() const { return workspace.vstIntegrationManager->getSampleRate(); }
int WorkspaceSharing::getPluginEngineBlockSize() const { return workspace.vstIntegrationManager->getBlockSize(); }
double WorkspaceSharing::getWorkspaceSampleRate() const { return workspace.currentSampleRate; }
int WorkspaceSharing::getWorkspaceBlockSize() const { return workspace.currentBlockSize; }
void WorkspaceSharing::preparePluginEngine (double sampleRate, int blockSize) { workspace.vstIntegrationManager->prepareToPlay (sampleRate, blockSize); }
juce::String WorkspaceSharing::applyPeerPluginMessage (const juce::var& message) { return workspace.vstIntegrationManager->applyPeerShareMessage (message); }

// Only positive ids are looked up; 0 and negative ones give -1. The test comes before the cast to
// unsigned, in which -1 would turn into 18446744073709551615.
int WorkspaceSharing::getTrackIndexForId (juce::int64 trackId) const
{
    return trackId > 0 ? workspace.vstIntegrationManager->getTrackIndexForId ((juce::uint64) trackId) : -1;
}

void WorkspaceSharing::repaintTrackList (bool alsoArrangement)
{
    if (workspace.playlistComponent == nullptr)
        return;

    workspace.playlistComponent->playlistPianoRoll.trackList.repaint();

    if (alsoArrangement)
        workspace.playlistComponent->playlistPianoRoll.repaint();
}

// A false result means that the track has no chain dialog, so nothing was refreshed.
bool WorkspaceSharing::refreshChainWindow (int trackIndex, bool rebuildConnections)
{
    auto* dialog = workspace.windowLaunchers->getVSTChainDialog (trackIndex);

    if (dialog == nullptr)
        return false;

    // The rebuild comes before the refresh, so that the slot list is refreshed from the rebuilt
    // track.
    if (rebuildConnections)
        dialog->rebuildSessionTrack();

    dialog->refreshSlotList();
    return true;
}
