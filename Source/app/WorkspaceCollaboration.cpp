#include "WorkspaceCollaboration.h"
#include "core/Json.h"

#include "MainComponent.h"
#include "ServerProject.h"
#include "StatusBar.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "WindowLaunchers.h"
#include "collab/ClipActivity.h"
#include "collab/MarkerMessage.h"
#include "collab/MultiCursorComponent.h"
#include "editors/PlayListComponent.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"
#include "sync/CloudSyncManager.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

WorkspaceCollaboration::WorkspaceCollaboration (MainComponent& owner)
    : workspace (owner)
{
}

void WorkspaceCollaboration::detachCloudSync()
{
    // The cloud sync client outlives the workspace; it must not call back into it.
    if (cloudSyncInitialised)
    {
        CloudSyncManager::getInstance().setCallbacks ({});
        CloudSyncManager::getInstance().shutdown();
    }
}

void WorkspaceCollaboration::leaveSharedProjectView()
{
    sharedProjectViewActive = false;
    sharedProjectSenderId.clear();
    sharedProjectId.clear();
}

void WorkspaceCollaboration::wireSyncSocket()
{
    auto& socket = workspace.topBar->getSyncSocket();
    socket.setAlertSink (workspace.makeAlertSink());

    SyncSocket::Workspace hooks;
    hooks.updateStatusBar = [this] { workspace.updateStatusBar(); };
    hooks.getActiveProjectId = [this] { return workspace.activeProjectId; };
    hooks.handleAutomationNetworkMessage = [this] (const juce::String& type, const juce::String& json) { handleAutomationNetworkMessage (type, json); };
    hooks.getProjectDataForSharing = [this] { return workspace.serializeProjectToJson(); };
    hooks.updateRemoteMarkerAdded = [this] (const juce::String&, const juce::var& marker) { updateRemoteMarkerAdded (marker); };
    hooks.updateRemoteMarkerUpdated = [this] (const juce::String&, int index, const juce::var& marker) { updateRemoteMarkerUpdated (index, marker); };
    hooks.updateRemoteMarkerDeleted = [this] (const juce::String&, int index) { updateRemoteMarkerDeleted (index); };
    hooks.handleTempoAutomationSync = [this] (const juce::var& map) {
        if (workspace.tempoMap == nullptr || map.getDynamicObject() == nullptr)
            return;

        isApplyingRemoteTempoAutomation = true;
        workspace.tempoMap->fromJson (map);
        isApplyingRemoteTempoAutomation = false;

        if (workspace.topBar != nullptr)
            workspace.topBar->setTempo ((int) std::round (workspace.tempoMap->getDefaultTempo()), false);
    };
    hooks.applySharedProjectUpdate = [this] (const juce::var& payload) {
        const auto document = payload.getProperty ("projectData", payload);
        workspace.deserializeProjectFromJson (document, true);
    };
    hooks.updateRemoteCursorPosition = [this] (const juce::String& remoteUserId, const juce::String& displayName, juce::Point<float> position, const juce::String& context) {
        // Collaborators' cursors show over the playlist while cursor sync is on.
        if (workspace.multiCursorComponent == nullptr || context != "playlist" || remoteUserId == workspace.userId)
            return;

        if (workspace.syncSettingsModal != nullptr && ! workspace.syncSettingsModal->isCursorSyncEnabled())
            return;

        workspace.multiCursorComponent->updateCursor (remoteUserId, displayName, position);
    };
    hooks.setRecentlyAcceptedInviteeId = [this] (const juce::String& id) { recentlyAcceptedInviteeId = id; };
    hooks.clearPendingInvitation = [this] {
        pendingInvitationInviter.clear();
        workspace.serverProject->setPendingInvitationRole (UserRole::None);
    };
    hooks.isViewingSharedProjectFrom = [this] (const juce::String& senderId) {
        return sharedProjectViewActive && sharedProjectSenderId == senderId;
    };
    socket.setWorkspace (std::move (hooks));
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

void WorkspaceCollaboration::sendTempoChange (int bpm)
{
    if (workspace.topBar != nullptr && workspace.activeProjectId.isNotEmpty())
    {
        auto* data = new juce::DynamicObject();
        data->setProperty ("projectId", workspace.activeProjectId);
        data->setProperty ("tempo", bpm);
        data->setProperty ("userId", workspace.userId);
        workspace.topBar->sendShareMessage ("tempoChange", juce::var (data));
        writeLog ("TEMPO SEND: project=" + workspace.activeProjectId + " user=" + workspace.userId + " bpm=" + juce::String (bpm)
                  + " socketConnected=" + (workspace.topBar->isShareSocketConnected() ? "yes" : "no"));
    }
    else
    {
        writeLog ("TEMPO SEND: skipped (missing topBar or activeProjectId)");
    }
}

void WorkspaceCollaboration::sendAutomationEvent (const juce::String& eventName, const juce::String& json)
{
    if (workspace.topBar == nullptr || workspace.activeProjectId.isEmpty())
        return;

    const auto data = lumivard::json::parse (json, "a collaboration message");

    if (data.getDynamicObject() == nullptr)
        return;

    workspace.topBar->sendShareMessage (eventName, data);
    writeLog ("AUTOMATION SYNC: Sent " + eventName);
}

void WorkspaceCollaboration::broadcastCursorPosition (const juce::Point<float>& position, const juce::String& context)
{
    if (workspace.topBar == nullptr || workspace.activeProjectId.isEmpty() || workspace.userId.isEmpty())
        return;

    if (workspace.syncSettingsModal != nullptr && ! workspace.syncSettingsModal->isCursorSyncEnabled())
        return;

    const auto now = (juce::int64) juce::Time::getMillisecondCounterHiRes();

    if (now - lastCursorBroadcastTime < MainComponent::cursorBroadcastIntervalMs)
        return;

    lastCursorBroadcastTime = now;

    auto* point = new juce::DynamicObject();
    point->setProperty ("x", position.x);
    point->setProperty ("y", position.y);

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", workspace.activeProjectId);
    data->setProperty ("userId", workspace.userId);
    data->setProperty ("username", workspace.userId);
    data->setProperty ("context", context);
    data->setProperty ("position", juce::var (point));
    workspace.topBar->sendShareMessage ("cursorPosition", juce::var (data));
}

void WorkspaceCollaboration::broadcastPlaylistAction (const juce::String& action, const juce::var& payload)
{
    writeLog ("PLAYLIST ACTION: " + action + " - activeProjectId: " + (workspace.activeProjectId.isNotEmpty() ? workspace.activeProjectId : juce::String ("(EMPTY - no active project)")));

    if (workspace.activeProjectId.isEmpty() || workspace.userId.isEmpty() || workspace.topBar == nullptr)
    {
        writeLog ("PLAYLIST ACTION: Skipping broadcast - no active project or user");
        return;
    }

    if (isApplyingCloudState)
        return;

    juce::String kind;

    if (action == "ADD_PLAYLIST_NOTE")
        kind = "add";
    else if (action == "DELETE_PLAYLIST_NOTE")
        kind = "delete";
    else if (action == "UPDATE_PLAYLIST_NOTE")
        kind = "update";
    else
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", workspace.activeProjectId);
    data->setProperty ("userId", workspace.userId);
    data->setProperty ("action", kind);
    data->setProperty ("items", payload);
    data->setProperty ("timestamp", juce::Time::currentTimeMillis());

    auto* event = new juce::DynamicObject();
    event->setProperty ("event", "playlistSync");
    event->setProperty ("data", juce::var (data));
    workspace.topBar->sendSyncSocketMessage (juce::JSON::toString (juce::var (event)));
    writeLog ("PLAYLIST: Broadcasting " + kind + " action - project:" + workspace.activeProjectId);
}

void WorkspaceCollaboration::handlePatternAction (const juce::String& actionType, const juce::var& payload)
{
    // Adding, deleting or renaming a pattern changes the project like any other edit.
    workspace.markProjectAsModified();

    if (workspace.undoRedoManager == nullptr || workspace.userId.isEmpty())
        return;

    UndoRedoManager::Action record (actionType, workspace.userId, workspace.activeProjectId, payload);

    if (actionType == "UPDATE_PATTERN" && payload.getDynamicObject() != nullptr)
    {
        auto* reverse = new juce::DynamicObject();
        reverse->setProperty ("index", payload["index"]);
        reverse->setProperty ("oldName", payload["newName"]);
        reverse->setProperty ("newName", payload["oldName"]);
        workspace.undoRedoManager->pushActionWithReverse (workspace.userId, record, juce::var (reverse));
    }
    else
    {
        workspace.undoRedoManager->pushAction (workspace.userId, record);
    }

    if (workspace.activeProjectId.isEmpty())
        return;

    const auto isObject = payload.getDynamicObject() != nullptr;

    if (actionType == "ADD_PATTERN")
        workspace.logActivity ("pattern_created", isObject ? "Created pattern: " + payload["patternName"].toString() : juce::String ("Created pattern"), {});
    else if (actionType == "DELETE_PATTERN")
        workspace.logActivity ("pattern_deleted", isObject ? "Deleted pattern: " + payload["patternName"].toString() : juce::String ("Deleted pattern"), {});
    else if (actionType == "UPDATE_PATTERN")
        workspace.logActivity ("pattern_updated",
                               isObject ? "Renamed pattern: " + payload["oldName"].toString() + juce::String::fromUTF8 (" \xe2\x86\x92 ") + payload["newName"].toString()
                                        : juce::String ("Updated pattern"),
                               {});
}

void WorkspaceCollaboration::handleNoteAction (const juce::String& actionType, const juce::var& payload)
{
    if (workspace.undoRedoManager == nullptr || workspace.userId.isEmpty())
        return;

    UndoRedoManager::Action record (actionType, workspace.userId, workspace.activeProjectId, payload);

    if (payload.getDynamicObject() != nullptr && payload["reverseData"].getDynamicObject() != nullptr)
        record.reverseData = payload["reverseData"];

    workspace.undoRedoManager->pushAction (workspace.userId, record);
    writeLog ("Undo/Redo: Recorded action - " + actionType + (workspace.activeProjectId.isEmpty() ? juce::String (" (local)") : " (project: " + workspace.activeProjectId + ")"));

    if (workspace.activeProjectId.isEmpty())
        return;

    if (actionType == "ADD_NOTE")
        workspace.logActivity ("note_added", "Added note", {});
    else if (actionType == "DELETE_NOTE")
        workspace.logActivity ("note_deleted", "Deleted note", {});
    else if (actionType == "UPDATE_NOTE")
        workspace.logActivity ("note_updated", "Updated note", {});
}

void WorkspaceCollaboration::handleClipAction (const juce::String& actionType, const juce::var& payload)
{
    if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty())
    {
        UndoRedoManager::Action record (actionType, workspace.userId, workspace.activeProjectId, payload);

        if (actionType == "UPDATE_PLAYLIST_NOTE" && payload.getDynamicObject() != nullptr && payload.hasProperty ("reverseData"))
        {
            auto* withoutReverse = new juce::DynamicObject();

            for (const auto& member : payload.getDynamicObject()->getProperties())
                if (member.name.toString() != "reverseData")
                    withoutReverse->setProperty (member.name, member.value);

            record.actionData = juce::var (withoutReverse);
            workspace.undoRedoManager->pushActionWithReverse (workspace.userId, record, payload["reverseData"]);
        }
        else
        {
            workspace.undoRedoManager->pushAction (workspace.userId, record);
        }
    }

    broadcastPlaylistAction (actionType, payload);

    if (workspace.userId.isNotEmpty())
    {
        const auto [activityType, description] = describeClipAction (actionType, payload);

        if (activityType.isNotEmpty())
            workspace.logActivity (activityType, description, {});
    }
}

void WorkspaceCollaboration::handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo)
{
    writeLog (juce::String ("Undo/Redo: ") + (isUndo ? "Undo " : "Redo ") + action.actionType);

    if (workspace.topBar == nullptr || workspace.activeProjectId.isEmpty())
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", workspace.activeProjectId);
    data->setProperty ("userId", workspace.userId);
    data->setProperty ("actionId", action.actionId);
    data->setProperty ("actionType", action.actionType);
    data->setProperty ("actionData", action.actionData);
    data->setProperty ("reverseData", action.reverseData);
    workspace.topBar->sendShareMessage (isUndo ? "undo" : "redo", juce::var (data));
}

void WorkspaceCollaboration::initializeCloudSync()
{
    auto& cloud = CloudSyncManager::getInstance();
    cloud.initialize (workspace.userId, workspace.authToken);
    cloudSyncInitialised = true;

    CloudSyncManager::SyncCallbacks callbacks;
    juce::Component::SafePointer<MainComponent> safeThis (&workspace);

    callbacks.onConnectionChanged = [safeThis] (bool connected, const juce::String& status) {
        writeLog ("CLOUD SYNC: " + juce::String (connected ? "connected" : "disconnected") + " - " + status);

        if (safeThis != nullptr && safeThis->statusBar != nullptr)
            safeThis->statusBar->setConnectionStatus (connected);
    };
    callbacks.onAudioUploaded = [safeThis] (const juce::String& hash, const juce::String&) {
        if (safeThis != nullptr && safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->tryReloadPendingAudioPatterns (hash);
    };
    callbacks.onConflict = [] (const juce::String& message) { writeLog ("CLOUD SYNC: conflict - " + message); };
    cloud.setCallbacks (callbacks);
}

void WorkspaceCollaboration::joinCloudProject (const juce::String& projectId, bool asOwner)
{
    isCloudOwner = asOwner;
    auto& cloud = CloudSyncManager::getInstance();
    cloud.setOwner (asOwner);

    if (cloud.joinProject (projectId) && ! asOwner)
        cloud.requestProjectState();
}

void WorkspaceCollaboration::sendPluginShareMessage (const juce::var& message)
{
    if (workspace.topBar == nullptr)
        return;

    auto copy = message.getDynamicObject() != nullptr ? lumivard::json::parse (juce::JSON::toString (message), "a collaboration message") : message;

    if (auto* object = copy.getDynamicObject(); object != nullptr && workspace.activeProjectId.isNotEmpty())
        object->setProperty ("projectId", workspace.activeProjectId);

    workspace.topBar->sendShareMessage ("plugin", copy);
}

void WorkspaceCollaboration::handleAutomationNetworkMessage (const juce::String& type, const juce::String& json)
{
    if (workspace.automationNetworkSync == nullptr)
    {
        writeLog ("AUTOMATION: Cannot handle network message - sync not initialized");
        return;
    }

    workspace.automationNetworkSync->handleNetworkMessage (type, json);
    writeLog ("AUTOMATION: Processed " + type + " from remote user");
}

void WorkspaceCollaboration::setAutomationSyncProject (const juce::String& projectId)
{
    if (workspace.automationNetworkSync != nullptr)
    {
        workspace.automationNetworkSync->projectId = projectId;
        workspace.automationNetworkSync->userId = workspace.userId;
    }
}

void WorkspaceCollaboration::sendMarkerEvent (const juce::String& event, int markerIndex, const TrackMarker* marker)
{
    if (workspace.activeProjectId.isEmpty() || workspace.userId.isEmpty() || workspace.topBar == nullptr)
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", workspace.activeProjectId);
    data->setProperty ("userId", workspace.userId);

    if (event != "markerAdded")
        data->setProperty ("markerIndex", markerIndex);

    if (marker != nullptr)
        data->setProperty ("marker", MarkerMessage::markerToJson (*marker));

    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("event", event);
    envelope->setProperty ("data", juce::var (data));
    workspace.topBar->sendSyncSocketMessage (juce::JSON::toString (juce::var (envelope)));

    if (event == "markerDeleted")
        writeLog ("MARKER: Broadcasting marker deleted - index:" + juce::String (markerIndex) + " project:" + workspace.activeProjectId);
    else
        writeLog ("MARKER: Broadcasting marker " + juce::String (event == "markerAdded" ? "added" : "updated") + " - index:"
                  + juce::String (markerIndex) + " name:" + (marker != nullptr ? marker->name : juce::String()) + " project:" + workspace.activeProjectId);
}

void WorkspaceCollaboration::broadcastMarkerAdded (int markerIndex, const TrackMarker& marker)
{
    sendMarkerEvent ("markerAdded", markerIndex, &marker);
}

void WorkspaceCollaboration::broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker)
{
    sendMarkerEvent ("markerUpdated", markerIndex, &marker);
}

void WorkspaceCollaboration::broadcastMarkerDeleted (int markerIndex)
{
    sendMarkerEvent ("markerDeleted", markerIndex, nullptr);
}

void WorkspaceCollaboration::updateRemoteMarkerAdded (const juce::var& marker)
{
    if (workspace.trackMarkerManager == nullptr || marker.getDynamicObject() == nullptr)
        return;

    const auto name = marker["name"].toString();
    const auto position = MarkerMessage::finiteOrZero (marker["position"]);

    if ((bool) marker["isRegion"])
        workspace.trackMarkerManager->addRegion (name, position, MarkerMessage::finiteOrZero (marker["endPosition"]), MarkerMessage::markerColourFrom (marker));
    else
        workspace.trackMarkerManager->addMarker (name, position, MarkerMessage::markerColourFrom (marker));

    workspace.windowLaunchers->refreshMarkerStrips();
}

void WorkspaceCollaboration::updateRemoteMarkerUpdated (int markerIndex, const juce::var& marker)
{
    if (workspace.trackMarkerManager == nullptr || marker.getDynamicObject() == nullptr || workspace.trackMarkerManager->getMarker (markerIndex) == nullptr)
        return;

    workspace.trackMarkerManager->updateMarkerName (markerIndex, marker["name"].toString());

    if ((bool) marker["isRegion"])
        workspace.trackMarkerManager->updateRegionPositions (markerIndex, MarkerMessage::finiteOrZero (marker["position"]), MarkerMessage::finiteOrZero (marker["endPosition"]));
    else
        workspace.trackMarkerManager->updateMarkerPosition (markerIndex, MarkerMessage::finiteOrZero (marker["position"]));

    workspace.windowLaunchers->refreshMarkerStrips();
}

void WorkspaceCollaboration::updateRemoteMarkerDeleted (int markerIndex)
{
    if (workspace.trackMarkerManager != nullptr && workspace.trackMarkerManager->removeMarker (markerIndex))
        workspace.windowLaunchers->refreshMarkerStrips();
}

void WorkspaceCollaboration::tempoAutomationChanged()
{
    writeLog (juce::String::repeatedString ("=", 64));
    writeLog ("TEMPO AUTOMATION: onTempoAutomationChanged CALLBACK TRIGGERED");
    writeLog (juce::String::repeatedString ("=", 64));
    writeLog ("  isApplyingRemoteTempoAutomation: " + juce::String (isApplyingRemoteTempoAutomation ? "true" : "false"));
    writeLog ("  topBar exists: " + juce::String (workspace.topBar != nullptr ? "yes" : "no"));
    writeLog ("  activeProjectId: " + workspace.activeProjectId);
    writeLog ("  tempoMap exists: " + juce::String (workspace.tempoMap != nullptr ? "yes" : "no"));

    if (isApplyingRemoteTempoAutomation)
    {
        writeLog ("  ACTION: SKIPPED (applying remote change, preventing feedback loop)");
        writeLog (juce::String::repeatedString ("=", 64));
        return;
    }

    // A tempo edit changes the project whether or not a server project is open.
    workspace.markProjectAsModified();

    if (workspace.topBar != nullptr && workspace.activeProjectId.isNotEmpty() && workspace.tempoMap != nullptr)
    {
        writeLog ("  ACTION: Preparing to send tempo automation update");
        writeLog ("  Tempo events count: " + juce::String ((int) workspace.tempoMap->getTempoEvents().size()));

        auto* data = new juce::DynamicObject();
        data->setProperty ("projectId", workspace.activeProjectId);
        data->setProperty ("tempoMap", workspace.tempoMap->toJson());
        data->setProperty ("userId", workspace.userId);
        auto* envelope = new juce::DynamicObject();
        envelope->setProperty ("event", "tempoAutomation");
        envelope->setProperty ("data", juce::var (data));
        const auto text = juce::JSON::toString (juce::var (envelope));
        writeLog ("  Message JSON length: " + juce::String (text.length()) + " bytes");
        writeLog ("  WebSocket connected: " + juce::String (workspace.topBar->isShareSocketConnected() ? "yes" : "no"));
        workspace.topBar->sendSyncSocketMessage (text);
        writeLog ("  ACTION: Message sent via sendSyncSocketMessage()");
    }
    else
    {
        writeLog ("  ACTION: SKIPPED (missing requirements)");
    }

    writeLog (juce::String::repeatedString ("=", 64));
}

void WorkspaceCollaboration::initializeInvitationWebSocket()
{
    // The notification socket comes with the social features; until then the label says so.
    writeLog ("Notification socket is not part of this build");
}

void WorkspaceCollaboration::closeInvitationWebSocket()
{
    invitationWsRunning = false;
}
