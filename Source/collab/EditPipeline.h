#pragma once

#include "CollabContext.h"

class PlaylistNoteComponent;

/** Turns the editors' edit actions into the user's undo records, "playlistSync" events and
    activity entries, and sends tempo, tempo-map and automation changes. Pattern and note edits are
    recorded and logged, not sent (the clips a pattern change removes or renames are sent as
    "playlistSync" events through broadcastPlaylistAction). Message thread only. */
class EditPipeline
{
public:
    explicit EditPipeline (CollabContext& context);

    void handlePatternAction (const juce::String& actionType, const juce::var& payload);
    /** A clip edit of the arrangement, or a gesture's edits of several clips together
        ("PLAYLIST_NOTE_GROUP"): one undo record, one modified mark and one activity entry; each
        clip's edit still leaves as a "playlistSync" event of its own. */
    void handleClipAction (const juce::String& actionType, const juce::var& payload);
    void handleNoteAction (const juce::String& actionType, const juce::var& payload);
    void broadcastPlaylistAction (const juce::String& actionType, const juce::var& payload);

    void sendTempoChange (int bpm);
    /** The tempo lane's edit; skipped while a collaborator's tempo map is applied. */
    void tempoAutomationChanged (bool applyingRemoteTempoMap);
    void sendAutomationEvent (const juce::String& eventName, const juce::String& json);

    /** An audio clip added here whose audio is at hand: the clip audio exchange uploads it. */
    std::function<void (const PlaylistNoteComponent& clip, int index)> onLocalAudioClipAdded;

private:
    void handleClipGroup (const juce::var& group);
    /** Whether playlist edits may leave now; says why not in the log when they may not. */
    bool canBroadcast (const juce::String& what) const;
    /** Sends the clip edit as a "playlistSync" event; its action ("add", ...), or empty when none. */
    juce::String sendPlaylistAction (const juce::String& actionType, const juce::var& payload);

    /** A "DELETE_PATTERN" payload with the pattern's clips under "clips". */
    juce::var withPatternClips (const juce::var& payload) const;

    CollabContext& context;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditPipeline)
};
