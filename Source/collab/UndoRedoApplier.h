#pragma once

#include "CollabContext.h"
#include "UndoRedoManager.h"
#include "sync/SyncEventRouter.h"

class PatternSync;
class PlaylistNoteComponent;

/** Carries out undo and redo: applies a record of the user's own history (and tells the other
    members with "undo" or "redo"), or a collaborator's "undo" or "redo" event, to the pattern
    list, the arrangement's clips or the open piano roll's notes. Records name patterns and clips by
    index; before applying, the target is checked against the record (a clip by its place, a
    pattern by its name), else searched for, else the record is skipped with a log line. Applying
    reports no edit, so it records, sends and logs nothing; only the clips that a local pattern
    undo or redo removes, renames or brings back leave as "playlistSync" events, so the other
    members' playlists follow. Message thread only. */
class UndoRedoApplier
{
public:
    explicit UndoRedoApplier (CollabContext& context);

    /** The history's onUndoRedo: a record of the signed-in user. */
    void handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo);
    void sendUndoRedoActionToBackend (const UndoRedoManager::Action& action, bool isUndo);

    /** An undo or redo as the edits it made ("playlistSync", "patternSync"), each a new edit in
        the server's order, for a server that orders edits. */
    void sendAsEdits (const UndoRedoManager::Action& action, bool isUndo);

    void onUndoRedoEvent (const SyncEventRouter::Event&);
    void handleRemoteUndoRedoAction (const juce::String& actionId, const juce::String& actionType, const juce::String& userId,
                                     const juce::String& projectId, const juce::var& actionData, const juce::var& reverseData, bool isUndo);

    /** Applies a record; false when its family's precondition failed (nothing applied). */
    bool apply (const UndoRedoManager::Action& action, bool isUndo, bool remote);

    /** Where pattern and note edits leave when undo and redo travel as the edits they make. */
    PatternSync* patternSync = nullptr;

    /** An audio clip brought back whose audio the shared cache does not hold: fetch it by hash. */
    std::function<void (PlaylistNoteComponent& clip, const juce::String& audioHash)> onAudioMissing;

private:
    /** The removals and re-creations of one record's clips, carried out together at its end, so
        that a record of thousands of clips takes time linear in the arrangement. */
    struct ClipBatch;

    bool applyPatterns (const UndoRedoManager::Action&, bool isUndo, bool remote);
    bool applyClips (const UndoRedoManager::Action&, bool isUndo);
    /** A gesture's record of several clips ("PLAYLIST_NOTE_GROUP"): its members undone in the
        reverse order, or redone in theirs. */
    bool applyClipGroup (const UndoRedoManager::Action&, bool isUndo);
    void applyClipEdit (PlaylistPianoRollComponent&, const juce::String& type, const juce::var& data, const juce::var& reverse, bool isUndo, ClipBatch* batch);
    bool applyNotes (const UndoRedoManager::Action&, bool isUndo, bool remote);

    void removeClipAt (PlaylistPianoRollComponent&, const juce::var& data, ClipBatch* batch = nullptr);
    /** The clip made, or null when it was already there. */
    PlaylistNoteComponent* recreateClip (PlaylistPianoRollComponent&, const juce::var& data, ClipBatch* batch = nullptr);
    void recreatePatternClips (const juce::var& clips);
    void updateClip (PlaylistPianoRollComponent&, const juce::var& from, const juce::var& to);

    void sendClipEdit (const juce::String& action, const juce::var& items);
    /** One clip record's undo or redo as the "playlistSync" event of the edit it makes. */
    void sendClipRecordAsEdit (const juce::String& type, const juce::var& data, const juce::var& reverse, bool isUndo);
    void sendClipRecordToBackend (const UndoRedoManager::Action& record, bool isUndo);

    CollabContext& context;

    // What the last application of a note record changed in a pattern itself (not in the open
    // piano roll, whose notes leave when it closes).
    struct AppliedNotes
    {
        juce::String patternId;
        juce::var notes;
        juce::String mode;
    };
    AppliedNotes lastAppliedNotes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoRedoApplier)
};
