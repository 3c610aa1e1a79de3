#pragma once

#include "collab/UndoRedoManager.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

class MainComponent;
struct TrackMarker;

/** The workspace's side of collaboration: what its edits send to the other members of the project
    (cursors, clip, pattern and note actions, markers, the tempo lane, plug-in messages), what it
    applies from them, the undo records of its edits and the cloud sync client. Message thread only. */
class WorkspaceCollaboration
{
public:
    explicit WorkspaceCollaboration (MainComponent& workspace);

    /** Gives the sync socket its hooks into the workspace. */
    void wireSyncSocket();

    void broadcastCursorPosition (const juce::Point<float>& position, const juce::String& context);
    void broadcastPlaylistAction (const juce::String& action, const juce::var& payload);
    void handlePatternAction (const juce::String& actionType, const juce::var& payload);
    void handleNoteAction (const juce::String& actionType, const juce::var& payload);
    void handleClipAction (const juce::String& actionType, const juce::var& payload);
    void handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo);

    void sendPluginShareMessage (const juce::var& message);
    /** A plug-in parameter edit of this member, for the others; message thread. */
    void sharePluginParameter (int trackIndex, size_t slot, int parameterIndex, float value);
    void sendTempoChange (int bpm);
    void sendAutomationEvent (const juce::String& eventName, const juce::String& json);
    void handleAutomationNetworkMessage (const juce::String& type, const juce::String& json);
    void setAutomationSyncProject (const juce::String& projectId);

    void broadcastMarkerAdded (int markerIndex, const TrackMarker& marker);
    void broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker);
    void broadcastMarkerDeleted (int markerIndex);
    void updateRemoteMarkerAdded (const juce::var& marker);
    void updateRemoteMarkerUpdated (int markerIndex, const juce::var& marker);
    void updateRemoteMarkerDeleted (int markerIndex);

    void tempoAutomationChanged();

    void initializeInvitationWebSocket();
    void closeInvitationWebSocket();
    bool isInvitationSocketRunning() const { return invitationWsRunning; }

private:
    void sendMarkerEvent (const juce::String& event, int markerIndex, const TrackMarker* marker);

    MainComponent& workspace;

    juce::int64 lastCursorBroadcastTime = 0; // ms of the high-resolution counter
    bool isApplyingRemoteTempoAutomation = false;
    juce::StringArray invitationList;
    bool invitationWsRunning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceCollaboration)
};
