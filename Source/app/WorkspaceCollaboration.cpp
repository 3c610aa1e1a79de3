#include "WorkspaceCollaboration.h"

#include "MainComponent.h"
#include "ServerProject.h"
#include "StatusBar.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "WindowLaunchers.h"
#include "WorkspaceNotifications.h"
#include "WorkspaceSharing.h"
#include "collab/MultiCursorComponent.h"
#include "core/Json.h"
#include "core/Log.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/TempoAutomationView.h"
#include "model/Pattern.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"
#include "social/CollaboratorListPanel.h"

WorkspaceCollaboration::WorkspaceCollaboration (MainComponent& owner)
    : workspace (owner)
{
    notificationCenter = std::make_unique<NotificationCenter>();
    notificationSocket = std::make_unique<NotificationSocket> (WorkspaceNotifications::makeSocketHandlers (owner, *notificationCenter));
    notificationCenter->setHooks (WorkspaceNotifications::makeCenterHooks (owner));
    context = makeContext();
    wireClipAudio();
    editLocks.showNotice = [&owner] (const juce::String& text) {
        if (owner.statusBar != nullptr)
            owner.statusBar->setNotice (text);
    };
}

void WorkspaceCollaboration::wireClipAudio()
{
    auto& w = workspace;

    // A local audio clip with audio: its audio goes up by content hash, announced by "audioUploaded".
    editPipeline.onLocalAudioClipAdded = [&w] (const PlaylistNoteComponent& clip, int) {
        const auto* pattern = clip.getAudioPattern();
        const auto audio = pattern != nullptr ? pattern->getAudioBuffer() : nullptr;

        // The stored audio's hash stays with the pattern, so a copy of the clip names it in its add.
        if (audio != nullptr && audio->getNumSamples() > 0)
            w.startClipAudioUpload (*audio, pattern->sampleRate, clip.patternName, clip.track, clip.startBar,
                                    [stored = std::weak_ptr<Pattern> (clip.audioPattern)] (const juce::String& hash) {
                                        if (auto p = stored.lock(); p != nullptr && p->cloudAudioHash.isEmpty())
                                            p->cloudAudioHash = hash;
                                    });
    };

    // A collaborator's audio clip that names a hash whose audio is not here: fetch it. Without a
    // hash the clip waits for the sender's "audioUploaded" notice.
    remoteEditApplier.onRemoteAudioClipAdded = [&w] (PlaylistNoteComponent&, const juce::String& audioHash) {
        if (audioHash.isNotEmpty())
            w.fetchAudioForAddedClip (audioHash);
    };
}

void WorkspaceCollaboration::applyProjectState (const juce::var& state)
{
    // A reply for another project (asked for before a project switch) is not this project's state.
    const auto projectId = state.getProperty ("projectId", {}).toString();

    if (projectId.isNotEmpty() && projectId != workspace.activeProjectId)
    {
        writeLog ("PROJECT STATE: Ignored the state of another project: " + projectId);
        return;
    }

    workspace.sharing->getCloudProjectSync().handleProjectState (state);
}

CollabContext WorkspaceCollaboration::makeContext()
{
    auto& w = workspace;
    CollabContext c;
    c.getUserId = [&w] { return w.userId; };
    c.getProjectId = [&w] { return w.activeProjectId; };
    c.send = [&w] (const juce::String& event, const juce::var& data) {
        if (w.topBar != nullptr)
            w.topBar->sendShareMessage (event, data);
    };
    c.isSocketConnected = [&w] { return w.topBar != nullptr && w.topBar->isShareSocketConnected(); };
    c.logActivity = [&w] (const juce::String& type, const juce::String& description) { w.logActivity (type, description, {}); };
    c.markProjectAsModified = [&w] { w.markProjectAsModified(); };
    c.isApplyingCloudState = [&w] { return w.isApplyingCloudState(); };
    c.getHistory = [&w] { return w.undoRedoManager.get(); };
    c.getArrangement = [&w] { return w.playlistComponent != nullptr ? &w.playlistComponent->playlistPianoRoll : nullptr; };
    c.getPatternList = [&w] { return w.playlistComponent != nullptr ? &w.playlistComponent->patternPanel : nullptr; };
    c.getNoteGrid = [&w]() -> NoteGridComponent* {
        auto* window = w.windowLaunchers->getPianoRollWindow();
        return window != nullptr ? &window->getEditor().getNoteGrid() : nullptr;
    };
    c.getNoteGridViewport = [&w]() -> juce::Viewport* {
        auto* window = w.windowLaunchers->getPianoRollWindow();
        return window != nullptr ? &window->getEditor().getNoteGridViewport() : nullptr;
    };
    c.getMarkers = [&w] { return w.trackMarkerManager.get(); };
    c.refreshMarkerStrips = [&w] { w.windowLaunchers->refreshMarkerStrips(); };
    c.getTempoMap = [&w] { return w.tempoMap.get(); };
    c.getAutomationSync = [&w] { return w.automationNetworkSync.get(); };
    c.showRemoteTempo = [&w] (int bpm) {
        if (w.topBar != nullptr)
            w.topBar->setTempo (bpm, false);
    };
    c.isTempoLaneVisible = [&w] { return w.isTempoAutomationVisible(); };
    c.repaintTempoLane = [&w] {
        if (w.playlistComponent != nullptr && w.playlistComponent->playlistPianoRoll.tempoAutomationView != nullptr)
            w.playlistComponent->playlistPianoRoll.tempoAutomationView->repaint();
    };
    c.isCursorSyncEnabled = [&w] { return w.syncSettingsModal == nullptr || w.syncSettingsModal->isCursorSyncEnabled(); };
    c.getCursorOverlay = [&w] { return w.multiCursorComponent.get(); };
    c.usernameFor = [&w] (const juce::String& id) { return w.collaboratorPanel != nullptr ? w.collaboratorPanel->getUsernameForUserId (id) : juce::String(); };
    return c;
}

void WorkspaceCollaboration::projectSwitched()
{
    if (workspace.undoRedoManager != nullptr)
        workspace.undoRedoManager->clearAllHistory();

    editLocks.projectSwitched();
}

WorkspaceCollaboration::~WorkspaceCollaboration() = default;

void WorkspaceCollaboration::wireSyncSocket()
{
    auto& socket = workspace.topBar->getSyncSocket();
    socket.setAlertSink (workspace.makeAlertSink());

    SyncSocket::Workspace hooks;
    hooks.updateStatusBar = [this] { workspace.updateStatusBar(); };
    hooks.showNotice = [this] (const juce::String& text) {
        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (text);
    };
    hooks.getActiveProjectId = [this] { return workspace.activeProjectId; };
    hooks.getProjectDataForSharing = [this] { return workspace.serializeProjectToJson(); };
    hooks.launchBackgroundTask = [this] (auto task) { return workspace.getBackgroundTasks().launch (std::move (task)); };
    hooks.reloadFriendList = [this] { workspace.friends->reload(); };
    workspace.sharing->addSyncHooks (hooks);
    hooks.updateRemotePlaybackState = [this] (const juce::String&, bool, double, const juce::String&) { remoteEditApplier.updateRemotePlaybackState(); };
    // Who came before we joined the room is in a fresh list; who comes after, in the room's notices.
    hooks.projectRoomJoined = [this] (const juce::String& projectId) {
        if (projectId == workspace.activeProjectId && workspace.collaboratorPanel != nullptr)
        {
            workspace.collaboratorPanel->refreshCollaborators();
            workspace.collaboratorPanel->updateActiveStatus (workspace.userId, true);
        }
    };
    socket.setWorkspace (std::move (hooks));

    // The collaboration events go straight to the classes that apply them.
    using Event = SyncEventRouter::Event;
    auto& router = socket.getEventRouter();
    router.add ("playlistSync", [this] (const Event& e) { remoteEditApplier.onPlaylistSync (e); });
    router.add ("tempoAutomation", [this] (const Event& e) { remoteEditApplier.onTempoAutomation (e); });
    router.add ("tempoChange", [this] (const Event& e) { remoteEditApplier.onTempoChange (e); });
    router.add ({ "automationLaneCreate", "automationLaneDelete", "automationLaneUpdate", "automationPointAdd", "automationPointRemove", "automationPointMove" },
                [this] (const Event& e) { remoteEditApplier.onAutomation (e); });
    router.add ({ "undo", "redo" }, [this] (const Event& e) { undoRedoApplier.onUndoRedoEvent (e); });
    router.add ({ "markerAdded", "markerUpdated", "markerDeleted" }, [this] (const Event& e) { markerSync.onMarkerEvent (e); });
    router.add ("cursorPosition", [this] (const Event& e) { remoteCursors.onCursorEvent (e); });
    router.add ("projectState", [this] (const Event& e) { applyProjectState (e.data); });
    router.add ({ "lockAcquired", "lockDenied", "editQueued", "lockReleased" }, [this] (const Event& e) { editLocks.onLockAnswer (e); });
    router.add ({ "userJoinedProject", "userLeftProject" }, [this] (const Event& e) { memberPresenceChanged (e); });
}

void WorkspaceCollaboration::memberPresenceChanged (const SyncEventRouter::Event& e)
{
    // The project room tells who opens and leaves the open project; the own mark stays the workspace's.
    const auto projectId = e.d.getProperty ("projectId", {}).toString();

    if (! e.dIsObject || e.sender.isEmpty() || e.ownId || projectId.isEmpty() || projectId != workspace.activeProjectId)
        return;

    if (workspace.collaboratorPanel != nullptr)
        workspace.collaboratorPanel->updateActiveStatus (e.sender, e.name == "userJoinedProject");
}

void WorkspaceCollaboration::sharePluginParameter (int trackIndex, size_t slot, int parameterIndex, float value)
{
    if (workspace.topBar == nullptr || ! workspace.topBar->isShareSocketConnected())
        return;

    auto* message = new juce::DynamicObject();
    message->setProperty ("type", "setParam");
    message->setProperty ("trackIndex", trackIndex);
    message->setProperty ("slotIndex", (int) slot);
    message->setProperty ("paramIndex", parameterIndex);
    message->setProperty ("value", (double) value);
    sendPluginShareMessage (juce::var (message));
}

void WorkspaceCollaboration::sendPluginShareMessage (const juce::var& message)
{
    if (workspace.topBar == nullptr)
        return;

    auto copy = message.getDynamicObject() != nullptr ? lumivard::json::parse (juce::JSON::toString (message), "a plug-in message") : message;

    if (auto* object = copy.getDynamicObject(); object != nullptr && workspace.activeProjectId.isNotEmpty())
        object->setProperty ("projectId", workspace.activeProjectId);

    workspace.topBar->sendShareMessage ("plugin", copy);
}

void WorkspaceCollaboration::setAutomationSyncProject (const juce::String& projectId)
{
    if (workspace.automationNetworkSync != nullptr)
    {
        workspace.automationNetworkSync->projectId = projectId;
        workspace.automationNetworkSync->userId = workspace.userId;
    }
}

void WorkspaceCollaboration::initializeInvitationWebSocket()
{
    notificationSocket->setCredentials (workspace.authToken, workspace.userId);
    notificationSocket->initialize();
}

void WorkspaceCollaboration::closeInvitationWebSocket()
{
    notificationSocket->close();
}

bool WorkspaceCollaboration::isInvitationSocketRunning() const
{
    return notificationSocket->isRunning();
}

bool WorkspaceCollaboration::hasInvitationSocketClient() const
{
    return notificationSocket->hasClient();
}
