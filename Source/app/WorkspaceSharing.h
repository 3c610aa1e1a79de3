#pragma once

#include "collab/ClipAudioExchange.h"
#include "collab/CloudProjectSync.h"
#include "collab/ConflictDetector.h"
#include "collab/PluginShareReceiver.h"
#include "collab/SharedProjectView.h"

class MainComponent;
class PlaylistNoteComponent;
struct SyncWorkspace;

/** The workspace's side of the collaboration pieces that live in Source/collab: the shared project
    view (and later the clip audio exchange, cloud project sync, conflicts and edit locks). It fills
    their host interfaces from the workspace's parts and plugs them into the sync socket.
    Message thread only. */
class WorkspaceSharing : private SharedProjectView::Host,
                         private ClipAudioExchange::Host,
                         private CloudProjectSync::Host,
                         private PluginShareReceiver::Host
{
public:
    explicit WorkspaceSharing (MainComponent& workspace);
    ~WorkspaceSharing() override;

    /** Puts the sync socket's hooks of these pieces into the table the socket is given. */
    void addSyncHooks (SyncWorkspace& hooks);

    SharedProjectView& getSharedProjectView() { return sharedView; }
    ClipAudioExchange& getClipAudioExchange() { return *clipAudio; }
    PluginShareReceiver& getPluginShareReceiver() { return pluginShare; }
    CloudProjectSync& getCloudProjectSync() { return *cloudSync; }

    /** Tests with two workspaces in one process give each its own cloud sync client. */
    void useCloudSyncClient (CloudSyncManager& client);
    CloudSyncManager& getCloudSyncClient() { return *cloudClient; }

    /** Teardown: the cloud sync client stops calling back, and every transfer worker is stopped
        and joined before the objects it reports to are gone. */
    void shutdown();

    /** Fills the workspace's conflict dialog; the answer reaches the callback on the message thread,
        at once for the automatic strategies, after a button in the shown window for manual. */
    void handleConflict (ConflictType type, const juce::String& itemId, const juce::String& remoteUser, const juce::var& localData,
                         const juce::var& remoteData, std::function<void (const juce::var&)> callback);
    void leaveSharedProjectView() { sharedView.leaveSharedProjectView(); }

private:
    CloudSyncManager* cloudClient = nullptr;

    // SharedProjectView::Host
    juce::String getUserId() const override;
    juce::String getActiveProjectId() const override;
    bool hasUnsavedChanges() const override;
    void runAfterUnsavedChangesPrompt (std::function<void()> followUp) override;
    bool isLiveShareActive() const override;
    juce::StringArray getLiveShareCollaboratorIds() const override;
    bool isStaleUpdate (const juce::var& payload) const override;
    void adoptStateOf (const juce::var& payload) override;
    juce::var getLocalDocument() const override;
    juce::var findMergeBase (const juce::var& payload) const override;
    bool isSupersededUpdate (const juce::var& payload) const override;
    LiveShareHistory::Stamp getLocalStamp() const override;
    void keepStateAgainst (const juce::var& payload) override;
    void shareMergedState (const juce::var& payload, const juce::var& mergedDocument) override;
    UserRole getPendingInvitationRole() const override;
    void setPendingInvitationRole (UserRole role) override;
    UserRole getStoredRole (const juce::String& userId, const juce::String& projectId) const override;
    void resetTransport() override;
    void loadDocument (const juce::var& document, bool keepEditingLock) override;
    void markReceivedProjectUnchanged() override;
    void setActiveProject (const juce::String& projectId) override;
    void setProjectName (const juce::String& name) override;
    bool isEditingLocked() const override;
    juce::String getEditingLockReason() const override;
    void setEditingLocked (bool locked, const juce::String& reason) override;
    void enterSharedProject (const juce::String& projectId, UserRole role) override;
    void shareBackTo (const juce::String& senderId, const juce::String& displayName) override;
    void refreshAfterUpdate() override;
    void showWarning (const juce::String& title, const juce::String& text) override;

    // ClipAudioExchange::Host
    juce::String getProjectId() const override;
    juce::String getAuthToken() const override;
    bool canSendSyncEvents() const override;
    void sendSyncSocketMessage (const juce::String& json) override;
    bool hasPlaylist() const override;
    std::vector<ClipAudioExchange::PendingClip> getPendingAudioClips() const override;
    void setPendingClipHash (int pendingIndex, const juce::String& hash) override;
    void markPendingClipFailed (int pendingIndex, const juce::String& newName) override;
    int reloadPendingAudio (const juce::String& hash) override;

    // CloudProjectSync::Host
    juce::String getProjectName() const override;
    void setConnectionStatus (bool connected) override;
    int getClipCount() const override;
    std::vector<CloudProjectSync::UploadEntry> collectAudioUploads() const override;
    void setCloudAudioHashes (const std::map<juce::String, juce::String>& hashByPatternName) override;
    juce::var serializePlaylist() const override;
    void applyCloudDocument (const juce::var& document) override;
    juce::StringArray markClipsWaitingForAudio() override;
    void resolvePlaylistConflict (const juce::var& localPlaylist, const juce::var& serverPlaylist, std::function<void (const juce::var&)> onChosen) override;
    bool isOrdered() const override;
    bool isOrderKnown() const override;

    // PluginShareReceiver::Host
    bool hasPluginEngine() const override;
    bool isPluginEnginePrepared() const override;
    double getPluginEngineSampleRate() const override;
    int getPluginEngineBlockSize() const override;
    double getWorkspaceSampleRate() const override;
    int getWorkspaceBlockSize() const override;
    void preparePluginEngine (double sampleRate, int blockSize) override;
    juce::String applyPeerPluginMessage (const juce::var& message) override;
    int getTrackIndexForId (juce::int64 trackId) const override;
    void repaintTrackList (bool alsoArrangement) override;
    bool refreshChainWindow (int trackIndex, bool rebuildConnections) override;

    std::vector<PlaylistNoteComponent*> pendingAudioClips() const;

    MainComponent& workspace;
    SharedProjectView sharedView { *this };
    std::unique_ptr<ClipAudioExchange> clipAudio;
    std::unique_ptr<CloudProjectSync> cloudSync;
    PluginShareReceiver pluginShare { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceSharing)
};
