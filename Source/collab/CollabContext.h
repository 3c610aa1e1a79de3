#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MultiCursorComponent;
class NoteGridComponent;
class Pattern;
class PlaylistDragDropComponent;
class PlaylistPianoRollComponent;
class TrackMarkerManager;
class UndoRedoManager;

namespace lumivard::automation
{
class AutomationNetworkSync;
class TempoMap;
} // namespace lumivard::automation

/** What the collaboration classes reach in the workspace. The workspace fills it; each getter may
    return null (or an empty text) when that part does not exist, and every unset member reads as
    absent. Message thread only. */
struct CollabContext
{
    std::function<juce::String()> getUserId;
    std::function<juce::String()> getProjectId; // the open server project's id; empty for a local project

    /** Emits one event on the sync socket; unset when there is no top bar. Dropped unless joined. */
    std::function<void (const juce::String& event, const juce::var& data)> send;
    std::function<bool()> isSocketConnected;
    /** The server orders the project's edits: undo and redo travel as the edits they make. */
    std::function<bool()> isOrdered;

    std::function<void (const juce::String& type, const juce::String& description)> logActivity;
    std::function<void()> markProjectAsModified;
    std::function<bool()> isApplyingCloudState;

    std::function<UndoRedoManager*()> getHistory;
    std::function<PlaylistPianoRollComponent*()> getArrangement;
    std::function<PlaylistDragDropComponent*()> getPatternList;
    std::function<NoteGridComponent*()> getNoteGrid; // of the open piano-roll window
    std::function<Pattern*()> getPianoRollPattern;   // the pattern the open piano-roll window edits
    std::function<juce::Viewport*()> getNoteGridViewport;
    std::function<TrackMarkerManager*()> getMarkers;
    std::function<void()> refreshMarkerStrips;
    std::function<lumivard::automation::TempoMap*()> getTempoMap;
    std::function<lumivard::automation::AutomationNetworkSync*()> getAutomationSync;
    std::function<void (int bpm)> showRemoteTempo; // shows and plays a tempo without sending it
    std::function<bool()> isTempoLaneVisible;
    std::function<void()> repaintTempoLane;
    std::function<bool()> isCursorSyncEnabled;
    std::function<MultiCursorComponent*()> getCursorOverlay;              // over the playlist, in the main window
    std::function<MultiCursorComponent*()> getPianoRollCursorOverlay;     // over the open piano roll's notes, in its window
    std::function<juce::String (const juce::String& userId)> usernameFor; // the collaborator list's name, or empty

    juce::String userId() const { return getUserId ? getUserId() : juce::String(); }
    juce::String projectId() const { return getProjectId ? getProjectId() : juce::String(); }
    bool canSend() const { return static_cast<bool> (send); }
    bool ordered() const { return isOrdered && isOrdered(); }

    template <typename T>
    static T* get (const std::function<T*()>& getter)
    {
        return getter ? getter() : nullptr;
    }
};
