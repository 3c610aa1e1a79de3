#pragma once

#include "CollabContext.h"
#include "sync/SyncEventRouter.h"

#include <memory>

class Pattern;
class PlaylistNoteComponent;

/** Applies what collaborators did to the local model: clip adds, deletes and moves
    ("playlistSync"), the whole tempo map ("tempoAutomation") and the six automation events.
    Nothing applied here is recorded for undo, sent again or posted as activity: the arrangement's
    clip callback is out while a clip event is applied, and the tempo map is applied under
    isApplyingRemoteTempoAutomation. Message thread only. */
class RemoteEditApplier
{
public:
    explicit RemoteEditApplier (CollabContext& context);

    void onPlaylistSync (const SyncEventRouter::Event&);
    void onTempoAutomation (const SyncEventRouter::Event&);
    void onTempoChange (const SyncEventRouter::Event&);
    void onAutomation (const SyncEventRouter::Event&);

    void handleRemotePlaylistAction (const juce::String& senderId, const juce::String& action, const juce::var& items);
    void handleTempoAutomationSync (const juce::var& tempoMapData);

    /** A collaborator's tempo: the tempo map's default tempo too, as the sender's own change set
        it, so that both maps stay equal; shown and played, never sent back. */
    void handleRemoteTempoChange (int bpm);

    static constexpr int minimumTempo = 30;
    static constexpr int maximumTempo = 300;
    void handleAutomationNetworkMessage (const juce::String& type, const juce::String& json);

    /** "playbackState" is not followed: members play on their own. */
    void updateRemotePlaybackState();

    bool isApplyingRemoteTempoAutomation() const { return applyingRemoteTempo; }

    /** A collaborator's audio clip without its audio: the clip audio exchange takes it from here
        (fetches it by hash). Without it the clip simply waits, pending. */
    std::function<void (PlaylistNoteComponent& clip, const juce::String& audioHash)> onRemoteAudioClipAdded;

    /** Gives a clip made here (a collaborator's, or one an undo re-creates) the grid's five
        callbacks, its comment manager and its piano pattern, found by name. */
    static PlaylistNoteComponent* createClip (PlaylistPianoRollComponent& arrangement, const juce::String& patternName);

    /** Sets a clip's values and lays it out anew. */
    static void placeClip (PlaylistPianoRollComponent& arrangement, PlaylistNoteComponent& clip, int track, float startBar, float lengthBars,
                           int noteNumber, int velocity, const juce::String& patternName);

    static constexpr float shortestAddedLength = 0.25f;

    /** An add of a clip that is here already (by its id: a resend, or an undo that brings it back
        while it is here) gives it the add's values; false when no clip of the add's id is here. */
    static bool addToClipHere (PlaylistPianoRollComponent& arrangement, const juce::var& items);

    /** What a clip update changes: the members that differ from its "reverseData" (everything
        when it has none). */
    struct ClipChange
    {
        bool position = true, length = true, velocity = true, pattern = true;
    };

    static ClipChange changeOf (const juce::var& items);

    /** Narrows what a remote clip update may change on this member (the ordering rule leaves out
        what a newer edit of this member changed); unset, the whole change applies. */
    std::function<void (const PlaylistNoteComponent& clip, ClipChange& change)> propertyFilter;

    /** The name of the pattern a clip object names by "patternId" when this member has it, else
        the fallback. */
    static juce::String boundPatternName (const PlaylistPianoRollComponent& arrangement, const juce::var& clipObject, const juce::String& fallback);

    static bool isContentHash (const juce::String& text);

    /** Takes the audio stored under the hash in the shared cache into the pattern; false when the
        cache does not hold it. */
    static bool loadCachedAudio (Pattern& pattern, const juce::String& hash);

    /** The range a collaborator's clip velocity is brought into. */
    static constexpr int minimumVelocity = 1;
    static constexpr int maximumVelocity = 127;

private:
    void applyPlaylistAction (const juce::String& action, const juce::var& items);
    void applyAdd (PlaylistPianoRollComponent&, const juce::var& items);
    void applyDelete (PlaylistPianoRollComponent&, const juce::var& items);
    void applyUpdate (PlaylistPianoRollComponent&, const juce::var& items);

    /** The name a collaborator's update gives the clip: the new one, bound to this member's pattern
        of that name (or to none), or the clip's own when this member has a pattern of the clip's
        name but none of the new one. */
    static juce::String renamedPattern (PlaylistPianoRollComponent&, PlaylistNoteComponent& clip, const juce::String& newName);

    CollabContext& context;
    bool applyingRemoteTempo = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteEditApplier)
};

/** Takes the arrangement's clip callback out for its lifetime, so applied edits are not reported. */
class ScopedClipReportingOff
{
public:
    explicit ScopedClipReportingOff (PlaylistPianoRollComponent& arrangement);
    ~ScopedClipReportingOff();

private:
    PlaylistPianoRollComponent& arrangement;
    std::function<void (const juce::String&, const juce::var&)> saved;

    JUCE_DECLARE_NON_COPYABLE (ScopedClipReportingOff)
};
