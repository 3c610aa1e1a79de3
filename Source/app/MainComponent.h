#pragma once

#include "BackgroundTasks.h"
#include "UserDialogs.h"
#include "cloud/UserRole.h"
#include "collab/UndoRedoManager.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <map>
#include <set>

class ActivityFeedComponent;
class AudioExportController;
class AudioCodecManager;
class AudioPlaybackManager;
class ChatPanel;
class CollaboratorListPanel;
class ConflictResolutionDialog;
class CustomFileBrowserComponent;
class MarkerComponent;
class MarkerEditDialog;
struct TrackMarker;
class TrackMarkerManager;
class TrackGroupManager;
class MultiCursorComponent;
class PianoRollWindow;
class PlayListComponent;
class TimelineWindow;
class PatternCommentManager;
class PermissionsManager;
class PluginChain;
class PluginManager;
class ProjectSnapshotComponent;
class StatusBar;
class SyncSettingsModal;
class TopBar;

namespace lumivard
{
class VSTIntegrationManager;
class VSTPluginChainDialog;
} // namespace lumivard

namespace lumivard::automation
{
class AutomationManager;
class AutomationNetworkSync;
class MIDIAutomationMapper;
class TempoMap;
class VSTAutomationBinding;
} // namespace lumivard::automation

/** The workspace that fills the main window: it owns every manager and panel of the system, builds
    them in a fixed order, and is the one place where they are connected.

    Everything here runs on the message thread, except the three audio callbacks, which the audio
    device calls and which touch only the playback manager, the effect registry and the chains.
*/
class MainComponent : public juce::AudioAppComponent,
                      public juce::MenuBarModel
{
public:
    using TitleCallback = std::function<void (const juce::String&)>;

    explicit MainComponent (TitleCallback titleCallback = {});
    ~MainComponent() override;

    //==================================================================================================
    // Framework overrides
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;
    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int, int) override {}

    void setTitleCallback (TitleCallback callback) { setTitleCallbackFn = std::move (callback); }

    //==================================================================================================
    // Layout and panels
    void toggleChatPanel();
    void toggleCollaboratorPanel();
    void toggleSnapshotPanel();
    void toggleActivityFeedPanel();
    void toggleTempoAutomation();
    void toggleFileBrowser();
    void updateStatusBar();
    void popOutTimeline();
    void reattachTimeline();
    void showSyncSettings();
    int getConflictResolutionStrategy() const;
    void updateMenuBar() { menuItemsChanged(); }

    AudioPlaybackManager* getAudioPlaybackManager() const { return audioPlaybackManager.get(); }

    PlayListComponent* getPlaylistComponent() const { return playlistComponent.get(); }
    PianoRollWindow* getPianoRollWindow() const { return pianoRollWindow.get(); }
    TimelineWindow* getTimelineWindow() const { return timelineWindow.get(); }

    //==================================================================================================
    // Project document and file
    /** Saves to the project's file, or through the Save As chooser when it has none; the callback
        (when given) learns whether a file was written. */
    void saveProject (std::function<void (bool saved)> onFinished = {});
    void saveProjectAs (std::function<void (bool saved)> onFinished = {});
    bool saveProjectToFile (const juce::File& file);
    void loadProjectFromFile();
    bool loadProjectFromFile (const juce::File& file);
    juce::var serializeProjectToJson() const;
    void deserializeProjectFromJson (const juce::var& document, bool keepEditingLock);
    void markProjectAsModified();
    void markProjectAsSaved();
    void updateWindowTitle();
    bool hasUnsavedChanges() const { return projectHasUnsavedChanges; }
    void showNewProjectDialog();
    void showSaveProjectDialog();
    void showUnsavedChangesDialog();
    void clearTemporaryWorkspace();

    /** The unsaved-changes question: the follow-up runs at once without changes, after "Don't Save",
        and after "Save" only once the project was written. */
    void runAfterUnsavedChangesPrompt (std::function<void()> followUp);

    //==================================================================================================
    // Menus and keys
    void performUndo();
    void performRedo();
    void clearTimeline();
    void resetPlayControl();
    void showOpenFileDialog();
    void showSaveFileDialog (const juce::String& wildcard, const juce::String& description);

    //==================================================================================================
    // Server project, role, editing lock, activity log
    void setToken (const juce::String& token, const juce::String& userId);
    void createProject (const juce::String& name);
    void loadProject (const juce::String& projectId, const juce::String& title);
    void updatePermissions();
    UserRole getCurrentUserRole() const;
    void setEditingLocked (bool locked, const juce::String& reason);
    void logActivity (const juce::String& actionType, const juce::String& description, const juce::var& metadata);
    void syncPendingActivities();
    void createAutoSnapshot (const juce::String& description);
    bool canEdit() const;
    bool canView() const;
    void onLoadProject();

    //==================================================================================================
    // Secondary windows
    void showPianoRollWindow (const juce::String& patternName);
    void showMarkerEditDialog (int markerIndex);
    void deleteMarker (int markerIndex);
    void showTrackGroupManager();
    void showAutomationLaneManager (int trackIndex);
    void showPluginChainManager (int trackIndex);
    void showVSTPluginChainManager (int trackIndex);
    void addMarkerAtCurrentPosition();

    //==================================================================================================
    // Collaboration
    void broadcastCursorPosition (const juce::Point<float>& position, const juce::String& context);
    void broadcastPlaylistAction (const juce::String& action, const juce::var& payload);
    void handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo);
    void initializeCloudSync();
    void joinCloudProject (const juce::String& projectId, bool asOwner);
    void sendPluginShareMessage (const juce::var& message);
    void handleAutomationNetworkMessage (const juce::String& type, const juce::String& json);
    void broadcastMarkerAdded (int markerIndex, const TrackMarker& marker);
    void broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker);
    void broadcastMarkerDeleted (int markerIndex);
    void updateRemoteMarkerAdded (const juce::var& marker);
    void updateRemoteMarkerUpdated (int markerIndex, const juce::var& marker);
    void updateRemoteMarkerDeleted (int markerIndex);

    /** The tempo lane's edit: marks the project modified and sends the tempo map to the members. */
    void tempoAutomationChanged();
    void initializeInvitationWebSocket();
    void closeInvitationWebSocket();

    /** The pattern list's edit actions: an undo record and, with a server project, an activity entry. */
    void handlePatternAction (const juce::String& actionType, const juce::var& payload);

    /** The piano roll's note actions: an undo record and, with a server project, an activity entry. */
    void handleNoteAction (const juce::String& actionType, const juce::var& payload);

    /** The arrangement's clip edits: an undo record, the "playlistSync" event and an activity entry. */
    void handleClipAction (const juce::String& actionType, const juce::var& payload);

    //==================================================================================================
    // The dialog seam: every alert, question and file chooser of the workspace goes through it.
    UserDialogs& getUserDialogs() { return *userDialogs; }
    void setUserDialogs (std::unique_ptr<UserDialogs> replacement);

    /** An alert function for components that take one: it shows through the seam in use then. */
    AlertSink makeAlertSink();

    /** The workspace's worker threads (activity and snapshot posts). */
    BackgroundTasks& getBackgroundTasks() { return backgroundTasks; }

    //==================================================================================================
    // State, for the top bar, the status bar and tests.
    const juce::String& getActiveProjectId() const { return activeProjectId; }
    const juce::String& getCurrentProjectName() const { return currentProjectName; }
    const juce::File& getCurrentProjectFile() const { return currentProjectFile; }
    const juce::String& getAuthToken() const { return authToken; }
    const juce::String& getUserId() const { return userId; }
    bool isEditingLockedNow() const { return isEditingLocked; }
    const juce::String& getEditingLockReason() const { return editingLockReason; }
    const juce::Array<juce::var>& getPendingActivities() const { return pendingActivities; }
    bool isFileBrowserVisible() const { return fileBrowserVisible; }
    bool isChatPanelVisible() const { return chatPanelVisible; }
    bool isCollaboratorPanelVisible() const { return collaboratorPanelVisible; }
    bool isActivityFeedVisible() const { return activityFeedVisible; }
    bool isSnapshotPanelVisible() const { return snapshotPanelVisible; }
    bool isTempoAutomationVisible() const { return tempoAutomationVisible; }
    bool isTimelinePoppedOutNow() const { return isTimelinePoppedOut; }
    bool isAudioDeviceOpen() const;
    double getCurrentSampleRate() const { return currentSampleRate; }
    int getCurrentBlockSize() const { return currentBlockSize; }
    void setPendingInvitationRole (UserRole role) { pendingInvitationRole = role; }
    UserRole getPendingInvitationRole() const { return pendingInvitationRole; }

    juce::MenuBarComponent* getMenuBar() const { return menuBar.get(); }
    TopBar* getTopBar() const { return topBar.get(); }
    juce::Label& getNotificationStatusLabel() { return notificationStatusLabel; }
    CustomFileBrowserComponent* getFileBrowser() const { return fileBrowser.get(); }
    juce::TextButton& getFileBrowserToggleButton() { return fileBrowserToggleButton; }
    PluginManager* getPluginManager() const { return pluginManager.get(); }
    AudioExportController* getExportController() const { return exportController.get(); }
    lumivard::VSTIntegrationManager* getVSTIntegrationManager() const { return vstIntegrationManager.get(); }
    lumivard::VSTPluginChainDialog* getVSTChainDialog (int track) const;
    PluginChain* getTrackPluginChain (int track) const;
    ChatPanel* getChatPanel() const { return chatPanel.get(); }
    CollaboratorListPanel* getCollaboratorPanel() const { return collaboratorPanel.get(); }
    PermissionsManager* getPermissionsManager() const { return permissionsManager.get(); }
    PatternCommentManager* getPatternCommentManager() const { return patternCommentManager.get(); }
    UndoRedoManager* getUndoRedoManager() const { return undoRedoManager.get(); }
    ProjectSnapshotComponent* getSnapshotPanel() const { return snapshotPanel.get(); }
    ActivityFeedComponent* getActivityFeedPanel() const { return activityFeedPanel.get(); }
    SyncSettingsModal* getSyncSettingsModal() const { return syncSettingsModal.get(); }
    MultiCursorComponent* getMultiCursorComponent() const { return multiCursorComponent.get(); }
    StatusBar* getStatusBar() const { return statusBar.get(); }
    TrackMarkerManager* getTrackMarkerManager() const { return trackMarkerManager.get(); }
    TrackGroupManager* getTrackGroupManager() const { return trackGroupManager.get(); }
    MarkerComponent* getMarkerComponent() const { return markerComponent.get(); }
    lumivard::automation::AutomationManager* getAutomationManager() const { return automationManager.get(); }
    lumivard::automation::TempoMap* getTempoMap() const { return tempoMap.get(); }
    lumivard::automation::AutomationNetworkSync* getAutomationNetworkSync() const { return automationNetworkSync.get(); }
    juce::File getCursorLogFile() const { return cursorLogFile; }

    static constexpr int menuBarHeight = 25;
    static constexpr int topBarHeight = 40;
    static constexpr int notificationStripHeight = 20;
    static constexpr int notificationLabelWidth = 250;
    static constexpr int fileBrowserWidth = 300;
    static constexpr int browserToggleSize = 24;
    static constexpr int wideSidePanelWidth = 400;
    static constexpr int narrowSidePanelWidth = 360;
    static constexpr int statusBarHeight = 24;
    static constexpr int numTracksWithStoredMix = 32;
    static constexpr int cursorBroadcastIntervalMs = 50;

private:
    void openCursorLog();
    void wireSyncSocket();
    void playbackStateChanged (bool isPlaying, double bars);
    void stopPlaybackFromTopBar();
    void showAlert (const juce::String& title, const juce::String& message);
    void showPluginChainWindow (int trackIndex, PluginChain* chain);
    /** Closes every chain window (and its effect windows) before the chains they edit are deleted. */
    void closePluginChainWindows();
    void applyPermissionChange (const juce::String& projectId, const juce::String& changedUserId, UserRole role);
    void setChatBadgeFromPanel();
    void finishNewProject (const juce::String& name);
    void chooseFileToSave (std::function<void (bool saved)> onFinished);
    void refreshMarkerStrips();
    void markerClicked (int index);
    void applyMarkerDialog (int markerIndex, MarkerEditDialog& dialog);
    void sendMarkerEvent (const juce::String& event, int markerIndex, const TrackMarker* marker);
    void setAutomationSyncProject (const juce::String& projectId);
    void wirePlaylist();
    void closePianoRollWindow();
    juce::String serverUrl() const;

    //==================================================================================================
    // Members in the workspace's declaration order; the destructor deletes a few of them first.
    std::unique_ptr<UserDialogs> userDialogs = std::make_unique<UserDialogs>();
    BackgroundTasks backgroundTasks;

    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<CustomFileBrowserComponent> fileBrowser;
    juce::TextButton fileBrowserToggleButton { ">" };
    bool fileBrowserVisible = true;
    bool isTimelinePoppedOut = false;
    std::unique_ptr<TimelineWindow> timelineWindow;
    std::unique_ptr<PlayListComponent> playlistComponent;
    std::unique_ptr<AudioPlaybackManager> audioPlaybackManager;
    std::unique_ptr<AudioCodecManager> audioCodecManager;
    std::unique_ptr<PluginManager> pluginManager;
    std::unique_ptr<lumivard::VSTIntegrationManager> vstIntegrationManager;
    std::unique_ptr<AudioExportController> exportController;
    std::map<int, std::unique_ptr<PluginChain>> trackPluginChains;
    std::vector<juce::Component::SafePointer<juce::DialogWindow>> pluginChainWindows;
    std::map<int, juce::Component::SafePointer<lumivard::VSTPluginChainDialog>> vstChainDialogs;
    std::set<int> pendingPluginRefreshTracks;
    std::unique_ptr<ChatPanel> chatPanel;
    std::unique_ptr<CollaboratorListPanel> collaboratorPanel;
    std::unique_ptr<PermissionsManager> permissionsManager;
    std::unique_ptr<PatternCommentManager> patternCommentManager;
    std::unique_ptr<UndoRedoManager> undoRedoManager;
    std::unique_ptr<ProjectSnapshotComponent> snapshotPanel;
    std::unique_ptr<ActivityFeedComponent> activityFeedPanel;
    std::unique_ptr<SyncSettingsModal> syncSettingsModal;
    std::unique_ptr<ConflictResolutionDialog> conflictDialog;
    std::unique_ptr<MultiCursorComponent> multiCursorComponent;
    juce::int64 lastCursorBroadcastTime = 0; // ms of the high-resolution counter
    std::unique_ptr<juce::FileLogger> cursorLogger;
    juce::File cursorLogFile;
    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<TrackMarkerManager> trackMarkerManager;
    std::unique_ptr<MarkerComponent> markerComponent;
    std::unique_ptr<TrackGroupManager> trackGroupManager;
    std::unique_ptr<lumivard::automation::AutomationManager> automationManager;
    std::unique_ptr<lumivard::automation::TempoMap> tempoMap;
    std::unique_ptr<lumivard::automation::AutomationNetworkSync> automationNetworkSync;
    std::unique_ptr<lumivard::automation::VSTAutomationBinding> vstAutomationBinding;
    std::unique_ptr<lumivard::automation::MIDIAutomationMapper> midiAutomationMapper;

    bool chatPanelVisible = false, collaboratorPanelVisible = false, activityFeedVisible = false,
         snapshotPanelVisible = false, tempoAutomationVisible = false;
    juce::Label notificationStatusLabel;

    juce::String authToken, userId, activeProjectId;
    juce::Array<juce::var> pendingActivities;
    juce::File currentProjectFile;
    bool projectHasUnsavedChanges = false;
    juce::String currentProjectName { "Untitled Project" };
    bool isInitializing = true;
    bool isEditingLocked = false;
    juce::String editingLockReason;

    // Collaboration state (live-share view, cloud state, invitations).
    bool sharedProjectViewActive = false;
    bool isApplyingRemoteTempoAutomation = false;
    bool isApplyingCloudState = false;
    bool isCloudOwner = false;
    std::atomic<bool> periodicSyncActive { false };
    juce::String sharedProjectSenderId, sharedProjectId;
    juce::String pendingInvitationInviter;
    UserRole pendingInvitationRole = UserRole::None;
    juce::String recentlyAcceptedInviteeId;

    std::unique_ptr<PianoRollWindow> pianoRollWindow; // deleted once it has handed its notes back
    bool loadingLocalFile = false; // a document read from this machine's disk may open the paths it names

    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;
    juce::StringArray invitationList;
    bool invitationWsRunning = false;
    bool cloudSyncInitialised = false;

    TitleCallback setTitleCallbackFn;

    // Made on the message thread, copied by callbacks that other threads run.
    juce::WeakReference<MainComponent> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
