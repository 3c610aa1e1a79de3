/*
 * Gives the application one object to talk to: public calls are largely one-line forwards to
 * helper objects such as the layout, the project document, the server project, collaboration and
 * sharing. Those helpers are friends and work on the private members directly, so the project id,
 * the login data, the panels and the managers are state shared by them all. Local edits leave
 * through the broadcast and action methods, and messages from other members come in through the
 * remote and handle methods. The forwards dereference their helper without a check, so a helper
 * has to exist before a call that needs it. Getters that return a raw pointer give null while
 * their part is not built.
 */
#pragma once

#include "BackgroundTasks.h"
#include "ProjectDocument.h"
#include "ServerProject.h"
#include "WindowLaunchers.h"
#include "WorkspaceCollaboration.h"
#include "WorkspaceCommands.h"
#include "WorkspaceFriends.h"
#include "WorkspaceLayout.h"
#include "WorkspaceNotifications.h"
#include "WorkspaceSharing.h"
#include "collab/UndoRedoManager.h"
#include "core/UserDialogs.h"
#include "model/UserRole.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <map>
#include <set>

// Declarations are enough here because these types appear only as pointers, references and
// unique_ptr members. A unique_ptr needs the complete type where it is destroyed, so the
// constructor and destructor are declared below without bodies. Defining either one inline would
// require the full headers at this point.
class ActivityFeedComponent;
class CollaborationMenu;
class AudioExportController;
class AudioCodecManager;
class AudioPlaybackManager;
class ChatPanel;
class CloudSyncManager;
class CollaboratorListPanel;
class ConflictResolutionDialog;
class CustomFileBrowserComponent;
class MarkerComponent;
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
class PluginChainStore;
class PluginManager;
class ProjectSnapshotComponent;
class StatusBar;
class SyncSettingsModal;
class TopBar;

namespace lumivard
{
// A qualified name cannot be forward declared from outside its namespace, so the namespaces are
// reopened for these declarations. The members further down then use the full names.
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

    // An empty titleCallback is a valid argument. Calling an empty std::function throws
    // std::bad_function_call, so code that reports a title has to test the stored callback first.
    explicit MainComponent (TitleCallback titleCallback = {});
    // juce::AudioAppComponent expects shutdownAudio() to be called from the derived class's
    // destructor. Members are destroyed before the base class, so a device still running by then
    // could call getNextAudioBlock() on parts that are gone.
    ~MainComponent() override;

    //==================================================================================================
    // Framework overrides
    void paint (juce::Graphics&) override;
    // The return value decides where the key goes next: true ends its handling here, while false
    // lets JUCE offer it to the parent component. A command that does not use a key must therefore
    // report false.
    bool keyPressed (const juce::KeyPress& key) override { return workspaceCommands->keyPressed (key); }
    // JUCE calls this from setSize() whenever the size changes, so layout has to be built before
    // the constructor gives the component its first size.
    void resized() override { layout->layOut(); }
    // JUCE calls this before the first block and again after a change of device or sample rate, so
    // it must cope with repeated calls. The expected block size is a hint, and later blocks can
    // differ from it.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    // Runs when the device stops, and prepareToPlay() may follow again later. Whatever is let go
    // here has to be something that call can set up anew.
    void releaseResources() override;
    // Fills just the region that bufferToFill names: with startSample 128 and numSamples 256 that
    // is samples 128 to 383, not the whole buffer. It runs against the device's deadline, so
    // waiting on a lock, allocating memory or reading files here can cause dropouts.
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill) override;
    // The position of a name in this array is the topLevelMenuIndex that JUCE passes to
    // getMenuForIndex(), so the two must keep the same order.
    juce::StringArray getMenuBarNames() override { return workspaceCommands->getMenuBarNames(); }
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override { return workspaceCommands->getMenuForIndex (topLevelMenuIndex, menuName); }
    // MenuBarModel declares this as pure virtual, so it has to be present. A chosen item's id has
    // no effect here, so a new menu item must bring its own action, for instance the function a
    // PopupMenu::Item can hold.
    void menuItemSelected (int, int) override {}

    // Replaces the callback given to the constructor and does not run the new one. The window
    // keeps its present title until something reports a title again.
    void setTitleCallback (TitleCallback callback) { setTitleCallbackFn = std::move (callback); }

    //==================================================================================================
    // Layout and panels
    void toggleChatPanel() { layout->toggle (PanelToggles::Panel::chat); }
    // The toggles share one route: the enum value selects the panel, and the layout keeps the
    // state. The visibility getters further down ask the layout with the same value, so no second
    // flag has to be kept in step here.
    void toggleCollaboratorPanel() { layout->toggle (PanelToggles::Panel::collaborators); }
    void toggleSnapshotPanel() { layout->toggle (PanelToggles::Panel::snapshots); }
    void toggleActivityFeedPanel() { layout->toggle (PanelToggles::Panel::activityFeed); }
    void toggleTempoAutomation() { layout->toggle (PanelToggles::Panel::tempoAutomation); }
    void toggleFileBrowser() { layout->toggle (PanelToggles::Panel::fileBrowser); }
    void updateStatusBar() { layout->updateStatusBar(); }
    void popOutTimeline() { layout->popOutTimeline(); }
    void reattachTimeline() { layout->reattachTimeline(); }
    void showSyncSettings() { windowLaunchers->showSyncSettings(); }
    int getConflictResolutionStrategy() const;
    // menuItemsChanged() posts an asynchronous update, so the bar is rebuilt after the current
    // message has been handled. Several calls in a row lead to a single rebuild.
    void updateMenuBar() { menuItemsChanged(); }

    // The pointer getters lend the object without giving up ownership. A caller must not delete
    // it, and must not keep the pointer beyond the life of this component.
    AudioPlaybackManager* getAudioPlaybackManager() const { return audioPlaybackManager.get(); }

    PlayListComponent* getPlaylistComponent() const { return playlistComponent.get(); }
    // This window and the timeline window are held by helpers instead of by members of this class,
    // so the helper decides when the pointer is valid. Ask for it again at each use.
    PianoRollWindow* getPianoRollWindow() const { return windowLaunchers->getPianoRollWindow(); }
    TimelineWindow* getTimelineWindow() const { return layout->getTimelineWindow(); }

    //==================================================================================================
    // Project document and file
    /** Saves to the project's file, or through the Save As chooser when it has none; the callback
        (when given) learns whether a file was written. */
    void saveProject (std::function<void (bool saved)> onFinished = {}) { projectDocument->saveProject (std::move (onFinished)); }
    void saveProjectAs (std::function<void (bool saved)> onFinished = {}) { projectDocument->saveProjectAs (std::move (onFinished)); }
    // The file is already known here, so the outcome comes back as the return value. The two calls
    // above may have to ask for a file first and therefore report through a callback.
    bool saveProjectToFile (const juce::File& file) { return projectDocument->saveProjectToFile (file); }
    // The two overloads differ in what the caller learns: without an argument nothing comes back,
    // while the one that takes a file returns a bool.
    void loadProjectFromFile() { projectDocument->loadProjectFromFile(); }
    bool loadProjectFromFile (const juce::File& file) { return projectDocument->loadProjectFromFile (file); }
    /** The project document; audioByIdOnly: audio patterns name their audio by id (for the server's
        state), else they carry their samples (files, live sharing). */
    juce::var serializeProjectToJson (bool audioByIdOnly = false) const { return projectDocument->serializeProjectToJson (audioByIdOnly); }
    // keepEditingLock has no default, unlike audioByIdOnly above, so each caller has to state its
    // choice when it loads a document.
    void deserializeProjectFromJson (const juce::var& document, bool keepEditingLock) { projectDocument->deserializeProjectFromJson (document, keepEditingLock); }
    void markProjectAsModified() { projectDocument->markProjectAsModified(); }
    void markProjectAsSaved() { projectDocument->markProjectAsSaved(); }
    void updateWindowTitle() { projectDocument->updateWindowTitle(); }
    bool hasUnsavedChanges() const { return projectDocument->hasUnsavedChanges(); }
    void showNewProjectDialog() { projectDocument->showNewProjectDialog(); }
    void showSaveProjectDialog() { projectDocument->showSaveProjectDialog(); }
    void showUnsavedChangesDialog() { projectDocument->showUnsavedChangesDialog(); }
    void clearTemporaryWorkspace() { projectDocument->clearTemporaryWorkspace(); }

    /** The unsaved-changes question: the follow-up runs at once without changes, after "Don't Save",
        and after "Save" only once the project was written. */
    void runAfterUnsavedChangesPrompt (std::function<void()> followUp) { projectDocument->runAfterUnsavedChangesPrompt (std::move (followUp)); }

    //==================================================================================================
    // Menus and keys
    void performUndo() { workspaceCommands->performUndo(); }
    void performRedo() { workspaceCommands->performRedo(); }
    void clearTimeline() { workspaceCommands->clearTimeline(); }
    void resetPlayControl() { workspaceCommands->resetPlayControl(); }
    void showOpenFileDialog() { workspaceCommands->showOpenFileDialog(); }
    void showSaveFileDialog (const juce::String& wildcard, const juce::String& description) { workspaceCommands->showSaveFileDialog (wildcard, description); }

    //==================================================================================================
    // Server project, role, editing lock, activity log
    void setToken (const juce::String& token, const juce::String& newUserId) { serverProject->setToken (token, newUserId); }
    // Returns no id, so the caller cannot take the new project's id from this call.
    // isCreatingProject() further down is the matching query.
    void createProject (const juce::String& name) { serverProject->createProject (name); }
    void loadProject (const juce::String& projectId, const juce::String& title) { serverProject->loadProject (projectId, title); }
    void updatePermissions() { serverProject->updatePermissions(); }
    UserRole getCurrentUserRole() const { return serverProject->getCurrentUserRole(); }
    void setEditingLocked (bool locked, const juce::String& reason) { serverProject->setEditingLocked (locked, reason); }
    void logActivity (const juce::String& actionType, const juce::String& description, const juce::var& metadata) { serverProject->logActivity (actionType, description, metadata); }
    void syncPendingActivities() { serverProject->syncPendingActivities(); }
    void createAutoSnapshot (const juce::String& description) { serverProject->createAutoSnapshot (description); }
    // Permission questions go to the server project at each call. No copy of the answer is kept
    // here, so a changed role or lock cannot leave an outdated value behind in this class.
    bool canEdit() const { return serverProject->canEdit(); }
    bool isReadingPermissions() const { return serverProject->isReadingPermissions(); }
    bool isPermissionReadRetryScheduled() const { return serverProject->isPermissionReadRetryScheduled(); }
    bool isCreatingProject() const { return serverProject->isCreatingProject(); }
    bool canView() const { return serverProject->canView(); }
    void onLoadProject() { serverProject->onLoadProject(); }

    //==================================================================================================
    // Secondary windows
    void showPianoRollWindow (const juce::String& patternName) { windowLaunchers->showPianoRollWindow (patternName); }
    void showMarkerEditDialog (int markerIndex) { windowLaunchers->showMarkerEditDialog (markerIndex); }
    void deleteMarker (int markerIndex) { windowLaunchers->deleteMarker (markerIndex); }
    void showTrackGroupManager() { windowLaunchers->showTrackGroupManager(); }
    void showAutomationLaneManager (int trackIndex) { windowLaunchers->showAutomationLaneManager (trackIndex); }
    void showPluginChainManager (int trackIndex) { windowLaunchers->showPluginChainManager (trackIndex); }
    void showVSTPluginChainManager (int trackIndex) { windowLaunchers->showVSTPluginChainManager (trackIndex); }
    void addMarkerAtCurrentPosition() { windowLaunchers->addMarkerAtCurrentPosition(); }

    //==================================================================================================
    // Collaboration
    void broadcastCursorPosition (const juce::Point<float>& position, const juce::String& context) { collaboration->cursors().broadcastCursorPosition (position, context); }
    void updateRemoteCursorPosition (const juce::String& id, const juce::String& name, juce::Point<float> position, const juce::String& context) { collaboration->cursors().updateRemoteCursorPosition (id, name, position, context); }
    void removeRemoteCursor (const juce::String& id) { collaboration->cursors().removeRemoteCursor (id); }
    // Outgoing edits go through edits(), incoming ones through remoteEdits(). New calls should
    // keep to that split, since handing a received action to a broadcast method would send it out
    // again.
    void broadcastPlaylistAction (const juce::String& action, const juce::var& payload) { collaboration->edits().broadcastPlaylistAction (action, payload); }
    void broadcastPlaybackState (bool, double, const juce::String&) {} // members play on their own
    // The arguments are dropped, and the helper learns only that a playback message came in. A
    // call with (id, true, 12.5, projectId) arrives there without the position 12.5, so it cannot
    // move the local playhead to it.
    void updateRemotePlaybackState (const juce::String&, bool, double, const juce::String&) { collaboration->remoteEdits().updateRemotePlaybackState(); }
    void handleRemotePlaylistAction (const juce::String& senderId, const juce::String& action, const juce::var& items) { collaboration->remoteEdits().handleRemotePlaylistAction (senderId, action, items); }
    // Applying a received map can lead back to tempoAutomationChanged() below. That method passes
    // on isApplyingRemoteTempoAutomation(), so the edit side can tell a received map from the
    // user's own edit.
    void handleTempoAutomationSync (const juce::var& tempoMapData) { collaboration->remoteEdits().handleTempoAutomationSync (tempoMapData); }
    // isUndo gives the direction for this whole group: true for an undo, false for a redo. The
    // same Action object serves both, so a lost or swapped flag would apply the opposite change.
    void handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo) { collaboration->undoRedo().handleUndoRedoAction (action, isUndo); }
    void sendUndoRedoActionToBackend (const UndoRedoManager::Action& action, bool isUndo) { collaboration->undoRedo().sendUndoRedoActionToBackend (action, isUndo); }
    // A received action comes as separate values and not as an UndoRedoManager::Action. The first
    // four are all strings and the next two are both juce::var, so an exchange of neighbours would
    // still compile; keep the order equal to the helper's.
    void handleRemoteUndoRedoAction (const juce::String& actionId, const juce::String& actionType, const juce::String& senderId, const juce::String& projectId, const juce::var& actionData, const juce::var& reverseData, bool isUndo) { collaboration->undoRedo().handleRemoteUndoRedoAction (actionId, actionType, senderId, projectId, actionData, reverseData, isUndo); }
    void sendPluginShareMessage (const juce::var& message) { collaboration->sendPluginShareMessage (message); }
    void handleAutomationNetworkMessage (const juce::String& type, const juce::String& json) { collaboration->remoteEdits().handleAutomationNetworkMessage (type, json); }
    void broadcastMarkerAdded (int markerIndex, const TrackMarker& marker) { collaboration->markers().broadcastMarkerAdded (markerIndex, marker); }
    // The new marker comes before the previous one, and both have the same type. Swapping them
    // compiles but would report the old state as the new one.
    void broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker, const TrackMarker& previous) { collaboration->markers().broadcastMarkerUpdated (markerIndex, marker, previous); }
    void broadcastMarkerDeleted (int markerIndex, const TrackMarker& previous) { collaboration->markers().broadcastMarkerDeleted (markerIndex, previous); }
    // A received addition has no index, unlike the local call above. Received updates and
    // deletions carry both an index and the previous marker.
    void updateRemoteMarkerAdded (const juce::String& senderId, const juce::var& marker) { collaboration->markers().updateRemoteMarkerAdded (senderId, marker); }
    void updateRemoteMarkerUpdated (const juce::String& senderId, int markerIndex, const juce::var& marker, const juce::var& previous) { collaboration->markers().updateRemoteMarkerUpdated (senderId, markerIndex, marker, previous); }
    void updateRemoteMarkerDeleted (const juce::String& senderId, int markerIndex, const juce::var& previous) { collaboration->markers().updateRemoteMarkerDeleted (senderId, markerIndex, previous); }
    void initializeCloudSync() { sharing->getCloudProjectSync().initializeCloudSync(); }
    void joinCloudProject (const juce::String& projectId, bool asOwner) { sharing->getCloudProjectSync().joinCloudProject (projectId, asOwner); }
    void leaveCloudProject() { sharing->getCloudProjectSync().leaveCloudProject(); }
    void startPeriodicSyncTimer() { sharing->getCloudProjectSync().startPeriodicSyncTimer(); }
    void stopPeriodicSyncTimer() { sharing->getCloudProjectSync().stopPeriodicSyncTimer(); }
    void performPeriodicSync() { sharing->getCloudProjectSync().performPeriodicSync(); }
    void broadcastPlaylistToCloud() { sharing->getCloudProjectSync().broadcastPlaylistToCloud(); }
    void handleCloudPlaylistSync (const juce::var& playlist, bool isFromOwner) { sharing->getCloudProjectSync().handleCloudPlaylistSync (playlist, isFromOwner); }
    bool isCloudOwner() const { return sharing->getCloudProjectSync().isCloudOwner(); }
    bool isApplyingCloudState() const { return sharing->getCloudProjectSync().isApplyingCloudState(); }
    // Takes a reference, so ownership stays with the caller, who must keep the client alive for as
    // long as the sharing side uses it.
    void useCloudSyncClient (CloudSyncManager& client) { sharing->useCloudSyncClient (client); }

    // Clip audio between collaborators.
    void startClipAudioUpload (const juce::AudioBuffer<float>& audio, double sampleRate, const juce::String& patternName, int track, float startBar,
                               std::function<void (const juce::String& hash)> onStored = {})
    {
        // Stored audio is identified by a hash string. onStored receives it, and the fetch call
        // and both notifications below take it as their key. The callback is moved on, so onStored
        // must not be used after this line.
        sharing->getClipAudioExchange().startUpload (audio, sampleRate, patternName, track, startBar, std::move (onStored));
    }
    void fetchAudioForAddedClip (const juce::String& hash) { sharing->getClipAudioExchange().fetchForAddedClip (hash); }
    // The const reference lets callers query the exchange, while uploads and fetches have to go
    // through the methods above.
    const ClipAudioExchange& getClipAudioExchange() const { return sharing->getClipAudioExchange(); }
    void handleAudioUploadedNotification (const juce::String& senderId, const juce::String& hash, const juce::String& patternName, int track, float startBar)
    {
        sharing->getClipAudioExchange().handleAudioUploadedNotification (senderId, hash, patternName, track, startBar);
    }
    void handleCloudAudioAvailable (const juce::String& hash, const juce::String& originalFilename)
    {
        // This notice carries a hash and a file name but no track or bar, unlike the member's
        // notification above. A clip's place in the arrangement therefore cannot be taken from
        // this call.
        sharing->getClipAudioExchange().handleCloudAudioAvailable (hash, originalFilename);
    }
    void handlePluginShareMessage (const juce::var& data) { sharing->getPluginShareReceiver().handlePluginShareMessage (data); }

    /** The tempo lane's edit: marks the project modified and sends the tempo map to the members. */
    void tempoAutomationChanged() { collaboration->edits().tempoAutomationChanged (collaboration->remoteEdits().isApplyingRemoteTempoAutomation()); }
    void initializeInvitationWebSocket() { collaboration->initializeInvitationWebSocket(); }
    void closeInvitationWebSocket() { collaboration->closeInvitationWebSocket(); }
    /** The backend's health check; onResult gets true when it answers 200 (message thread, later). */
    void testServerConnection (std::function<void (bool healthy)> onResult) { collaboration->getNotificationSocket().testServerConnection (std::move (onResult)); }
    // Sending takes the event name and its data apart, while the receiving method below takes the
    // message as one text. Splitting a received text is thus left to the notification center.
    void sendInvitationWebSocketMessage (const juce::String& eventName, const juce::var& data) { collaboration->getNotificationSocket().send (eventName, data); }
    void handleInvitationWebSocketMessage (const juce::String& text) { collaboration->getNotificationCenter().handleInvitationWebSocketMessage (text); }
    void acceptFriendRequest (const juce::String& requestId, const juce::String& senderName) { collaboration->getNotificationCenter().acceptFriendRequest (requestId, senderName); }
    void rejectFriendRequest (const juce::String& requestId, const juce::String& senderName) { collaboration->getNotificationCenter().rejectFriendRequest (requestId, senderName); }
    void acceptProjectInvitation (const juce::String& invitationId, const juce::String& projectId, const juce::String& projectName) { collaboration->getNotificationCenter().acceptProjectInvitation (invitationId, projectId, projectName); }
    // The second argument is accepted so that the signature resembles the accepting call, but it
    // is not passed on: a rejection needs just the invitation id.
    void rejectProjectInvitation (const juce::String& invitationId, const juce::String&) { collaboration->getNotificationCenter().rejectProjectInvitation (invitationId); }
    void clearShownInvitationId (const juce::String& invitationId) { collaboration->getNotificationCenter().clearShownInvitationId (invitationId); }
    NotificationSocket& getNotificationSocket() { return collaboration->getNotificationSocket(); }
    NotificationCenter& getNotificationCenter() { return collaboration->getNotificationCenter(); }
    CollaborationMenu& getCollaborationMenu() { return windowLaunchers->getCollaborationMenu(); }

    // A project that another user shares live, and its updates.
    juce::var getProjectDataForSharing() const { return serializeProjectToJson(); }
    void displaySharedProject (const juce::var& payload) { sharing->getSharedProjectView().displaySharedProject (payload); }
    void applySharedProjectUpdate (const juce::var& payload) { sharing->getSharedProjectView().applySharedProjectUpdate (payload); }
    bool isPendingInvitationFrom (const juce::String& id) const { return sharing->getSharedProjectView().isPendingInvitationFrom (id); }
    void clearPendingInvitation() { sharing->getSharedProjectView().clearPendingInvitation(); }
    bool shouldAutoAcceptShareFrom (const juce::String& senderId) const { return sharing->getSharedProjectView().shouldAutoAcceptShareFrom (senderId); }
    void setRecentlyAcceptedInviteeId (const juce::String& id) { sharing->getSharedProjectView().setRecentlyAcceptedInviteeId (id); }
    const SharedProjectView& getSharedProjectView() const { return sharing->getSharedProjectView(); }

    /** One conflict in the conflict dialog; the chosen version reaches the callback. */
    void handleConflict (ConflictType type, const juce::String& itemId, const juce::String& remoteUser, const juce::var& localData,
                         const juce::var& remoteData, std::function<void (const juce::var&)> callback)
    {
        // The result reaches the caller through the callback and not as a return value, so code
        // after a call must not count on the conflict being settled. The callback's captures have
        // to stay valid until it runs.
        sharing->handleConflict (type, itemId, remoteUser, localData, remoteData, std::move (callback));
    }
    ConflictResolutionDialog* getConflictDialog() const { return conflictDialog.get(); }

    /** The pattern list's edit actions: an undo record and, with a server project, an activity entry. */
    void handlePatternAction (const juce::String& actionType, const juce::var& payload) { collaboration->patternActionReported (actionType, payload); }

    /** The piano roll's note actions: an undo record and, with a server project, an activity entry. */
    void handleNoteAction (const juce::String& actionType, const juce::var& payload) { collaboration->edits().handleNoteAction (actionType, payload); }

    /** The arrangement's clip edits: an undo record, the "playlistSync" event and an activity entry. */
    void handleClipAction (const juce::String& actionType, const juce::var& payload) { collaboration->edits().handleClipAction (actionType, payload); }

    //==================================================================================================
    // The dialog seam: every alert, question and file chooser of the workspace goes through it.
    UserDialogs& getUserDialogs() { return *userDialogs; }
    // Takes ownership of the replacement, which must not be null because getUserDialogs()
    // dereferences it. A reference obtained earlier belongs to the previous object, so ask for it
    // again after a replacement.
    void setUserDialogs (std::unique_ptr<UserDialogs> replacement);

    /** An alert function for components that take one: it shows through the seam in use then. */
    AlertSink makeAlertSink();

    /** The workspace's worker threads (activity and snapshot posts). */
    BackgroundTasks& getBackgroundTasks() { return backgroundTasks; }

    //==================================================================================================
    // State, for the top bar, the status bar and tests.
    const juce::String& getActiveProjectId() const { return activeProjectId; }
    // The string getters here return references to live members, so a stored reference shows later
    // changes. Work that finishes later, such as a request for one particular project, should copy
    // the value at its start.
    const juce::String& getCurrentProjectName() const { return currentProjectName; }
    const juce::File& getCurrentProjectFile() const { return projectDocument->getCurrentProjectFile(); }
    const juce::String& getAuthToken() const { return authToken; }
    const juce::String& getUserId() const { return userId; }
    bool isEditingLockedNow() const { return serverProject->isEditingLocked(); }
    const juce::String& getEditingLockReason() const { return serverProject->getEditingLockReason(); }
    const juce::Array<juce::var>& getPendingActivities() const { return serverProject->getPendingActivities(); }
    bool isFileBrowserVisible() const { return layout->isVisible (PanelToggles::Panel::fileBrowser); }
    bool isChatPanelVisible() const { return layout->isVisible (PanelToggles::Panel::chat); }
    bool isCollaboratorPanelVisible() const { return layout->isVisible (PanelToggles::Panel::collaborators); }
    bool isActivityFeedVisible() const { return layout->isVisible (PanelToggles::Panel::activityFeed); }
    bool isSnapshotPanelVisible() const { return layout->isVisible (PanelToggles::Panel::snapshots); }
    bool isTempoAutomationVisible() const { return layout->isVisible (PanelToggles::Panel::tempoAutomation); }
    bool isTimelinePoppedOutNow() const { return layout->isTimelinePoppedOut(); }
    bool isAudioDeviceOpen() const;
    double getCurrentSampleRate() const { return currentSampleRate; }
    int getCurrentBlockSize() const { return currentBlockSize; }
    void setPendingInvitationRole (UserRole role) { serverProject->setPendingInvitationRole (role); }
    UserRole getPendingInvitationRole() const { return serverProject->getPendingInvitationRole(); }

    juce::MenuBarComponent* getMenuBar() const { return menuBar.get(); }
    TopBar* getTopBar() const { return topBar.get(); }
    // The label, the tooltip window and the browser's toggle button are members by value. Their
    // getters can return references, and callers have no null case to handle.
    juce::Label& getNotificationStatusLabel() { return notificationStatusLabel; }
    juce::TooltipWindow& getTooltipWindow() { return tooltipWindow; }
    CustomFileBrowserComponent* getFileBrowser() const { return fileBrowser.get(); }
    juce::TextButton& getFileBrowserToggleButton() { return fileBrowserToggleButton; }
    PluginManager* getPluginManager() const { return pluginManager.get(); }
    AudioExportController* getExportController() const { return exportController.get(); }
    lumivard::VSTIntegrationManager* getVSTIntegrationManager() const { return vstIntegrationManager.get(); }
    lumivard::VSTPluginChainDialog* getVSTChainDialog (int track) const { return windowLaunchers->getVSTChainDialog (track); }
    PluginChain* getTrackPluginChain (int track) const;
    ChatPanel* getChatPanel() const { return chatPanel.get(); }
    // A const method can hand out a changeable object here because the constness of a unique_ptr
    // does not extend to what it points to. The reference needs friends to be built already.
    WorkspaceFriends& getFriends() const { return *friends; }
    CollaboratorListPanel* getCollaboratorPanel() const { return collaboratorPanel.get(); }
    PermissionsManager* getPermissionsManager() const { return permissionsManager.get(); }
    PatternCommentManager* getPatternCommentManager() const { return patternCommentManager.get(); }
    UndoRedoManager* getUndoRedoManager() const { return undoRedoManager.get(); }
    EditLocks& getEditLocks() const { return collaboration->locks(); }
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

    // Sizes are in JUCE's logical pixels: on a display scaled by 2, a height of 25 covers 50
    // physical pixels. They are public, so other code can calculate with the same numbers.
    static constexpr int menuBarHeight = 25;
    static constexpr int topBarHeight = 40;
    static constexpr int notificationStripHeight = 20;
    static constexpr int notificationLabelWidth = 250;
    // Also initialises tooltipWindow below, which needs the delay at construction, so changing the
    // number here is enough.
    static constexpr int tooltipDelayMs = 700;
    static constexpr int fileBrowserWidth = 300;
    static constexpr int browserToggleSize = 24;
    static constexpr int wideSidePanelWidth = 400;
    static constexpr int narrowSidePanelWidth = 360;
    // Worked example: a file browser of 300 and one wide panel of 400 beside the grid need a
    // window of at least 300 + 400 + 400 = 1100 pixels. In a narrower window the grid can keep its
    // 400 only if a side panel yields.
    static constexpr int minimumGridWidth = 400; // a bar at the default zoom, over three zoomed out: side panels give way to it
    static constexpr int statusBarHeight = 24;
    static constexpr int numTracksWithStoredMix = 32;
    // An interval of 50 ms allows 1000 / 50 = 20 cursor messages a second. Halving it would double
    // the traffic that each moving cursor causes.
    static constexpr int cursorBroadcastIntervalMs = 50;

private:
    void openCursorLog();
    void playbackStateChanged (bool isPlaying, double bars);
    void stopPlaybackFromTopBar();
    void sayWhatCannotSound();
    void showAlert (const juce::String& title, const juce::String& message);
    void wirePlaylist();
    juce::String serverUrl() const;

    //==================================================================================================
    // The classes that own the workspace's concerns reach its parts directly.
    friend class CollaborationMenu;
    // Friends can read and write every private member, so renaming a member or changing when it is
    // built affects these classes as well. They reach the pointers without the getters and have to
    // respect the same null cases.
    friend class ProjectBelongings;
    friend class ProjectDocument;
    friend class ServerProject;
    friend class WindowLaunchers;
    friend class WorkspaceCollaboration;
    friend class WorkspaceCommands;
    friend class WorkspaceFriends;
    friend class WorkspaceLayout;
    friend struct WorkspaceNotifications;
    friend class WorkspaceSharing;

    // Members in the workspace's declaration order; the destructor deletes a few of them first.
    std::unique_ptr<WorkspaceLayout> layout;
    // C++ destroys members from the bottom up, so the helpers in this block outlive the panels and
    // managers below, apart from what the destructor body deletes early. A helper's own destructor
    // must not reach for a panel, which may be gone by then.
    std::unique_ptr<ProjectDocument> projectDocument;
    std::unique_ptr<WindowLaunchers> windowLaunchers;
    std::unique_ptr<ServerProject> serverProject;
    std::unique_ptr<WorkspaceCommands> workspaceCommands;
    std::unique_ptr<WorkspaceCollaboration> collaboration;
    std::unique_ptr<WorkspaceSharing> sharing;
    std::unique_ptr<WorkspaceFriends> friends; // before the chat panel, which shows its list
    // Created by its initializer, so alerts have an object to go through even while the
    // constructor is still building the other parts.
    std::unique_ptr<UserDialogs> userDialogs = std::make_unique<UserDialogs>();
    // Declared above the panels and therefore destroyed after them. A job that is still running at
    // that point must not use a plain pointer to a panel or manager.
    BackgroundTasks backgroundTasks;

    // juce::MenuBarComponent removes itself from its model when it is destroyed. With this object
    // as the model that works, because members go before the MenuBarModel base does.
    std::unique_ptr<juce::MenuBarComponent> menuBar;
    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<CustomFileBrowserComponent> fileBrowser;
    juce::TextButton fileBrowserToggleButton { ">" };
    std::unique_ptr<PlayListComponent> playlistComponent;
    // The audio callbacks use this object, so the device has to be stopped before the pointer is
    // reset or replaced. Otherwise the audio thread could read a deleted manager.
    std::unique_ptr<AudioPlaybackManager> audioPlaybackManager;
    std::unique_ptr<AudioCodecManager> audioCodecManager;
    std::unique_ptr<PluginManager> pluginManager;
    std::unique_ptr<lumivard::VSTIntegrationManager> vstIntegrationManager;
    std::unique_ptr<AudioExportController> exportController;
    // The audio callbacks reach these chains too, so the rule for the playback manager applies:
    // stop the audio first, then destroy the store.
    std::unique_ptr<PluginChainStore> pluginChains; // the built-in effect chains of every track, saved with the project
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
    // Starts as null, so code that writes to the cursor log has to test it. The path is kept apart
    // in cursorLogFile and can be asked for without a logger.
    std::unique_ptr<juce::FileLogger> cursorLogger;
    juce::File cursorLogFile;
    std::unique_ptr<StatusBar> statusBar;
    std::unique_ptr<TrackMarkerManager> trackMarkerManager;
    std::unique_ptr<MarkerComponent> markerComponent;
    std::unique_ptr<TrackGroupManager> trackGroupManager;
    // The tempo map, the network sync and the two mapping members below are declared after this
    // one and so are destroyed before it. They can keep plain references to it, and moving one of
    // them above it would end that guarantee.
    std::unique_ptr<lumivard::automation::AutomationManager> automationManager;
    std::unique_ptr<lumivard::automation::TempoMap> tempoMap;
    std::unique_ptr<lumivard::automation::AutomationNetworkSync> automationNetworkSync;
    std::unique_ptr<lumivard::automation::VSTAutomationBinding> vstAutomationBinding;
    std::unique_ptr<lumivard::automation::MIDIAutomationMapper> midiAutomationMapper;

    juce::Label notificationStatusLabel;
    // Shows the tooltips of every window of the app (a shortened name's row carries it whole).
    juce::TooltipWindow tooltipWindow { nullptr, tooltipDelayMs };

    // All three start as empty strings, so code that builds a request from them has to handle the
    // empty case. They have no lock, so a worker thread should be given copies made on the message
    // thread.
    juce::String authToken, userId, activeProjectId;
    juce::String currentProjectName { "Untitled Project" };
    // The initializer sets this before the constructor body runs, so callbacks that fire while the
    // parts are being built can already see it as true. It has to be cleared once the workspace is
    // complete.
    bool isInitializing = true;

    // Starting values that keep calculations meaningful before a device has reported its own,
    // where a rate of 0 would break a division. Together they describe blocks of 512 / 44100,
    // about 11.6 ms.
    double currentSampleRate = 44100.0;
    int currentBlockSize = 512;

    // Declared below the helpers and therefore destroyed before them. A helper that reports a
    // title from its own destructor would call a function object that no longer exists, unless the
    // destructor body deleted that helper earlier.
    TitleCallback setTitleCallbackFn;

    // Made on the message thread, copied by callbacks that other threads run.
    juce::WeakReference<MainComponent> selfReference;

    // Adds the master object behind every weak reference to this class. It follows the members
    // above and so is destroyed before them, which turns weak references null before those members
    // go, though not before the destructor body has run. Test and use a reference on the message
    // thread, in one step, so that the component cannot be deleted in between.
    JUCE_DECLARE_WEAK_REFERENCEABLE (MainComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
