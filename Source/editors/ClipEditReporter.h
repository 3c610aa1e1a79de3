#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

class PlaylistNoteComponent;

/** Turns the arrangement's clip edits into edit actions for the grid's action callback:
    "ADD_PLAYLIST_NOTE" and "DELETE_PLAYLIST_NOTE" with the clip object (and its audio flag),
    "UPDATE_PLAYLIST_NOTE" with the clip object and, as reverseData, the clip object before the
    edit. Nothing is reported while the callback is empty.

    The edits of one gesture on several clips (a selection moved, resized, deleted or pasted,
    files dropped) leave together: while a Group lives they are held, and when it ends they are
    reported once as "PLAYLIST_NOTE_GROUP" with {"actionType": the edits' action, "clips": their
    payloads in the order they were made}; a group of one edit is reported as that edit. Message
    thread only. */
class ClipEditReporter
{
public:
    using Callback = std::function<void (const juce::String& actionType, const juce::var& payload)>;

    static constexpr const char* addAction = "ADD_PLAYLIST_NOTE";
    static constexpr const char* deleteAction = "DELETE_PLAYLIST_NOTE";
    static constexpr const char* updateAction = "UPDATE_PLAYLIST_NOTE";
    static constexpr const char* groupAction = "PLAYLIST_NOTE_GROUP";
    static constexpr const char* groupTypeKey = "actionType";
    static constexpr const char* groupClipsKey = "clips";

    /** The edits of one gesture: held while it lives, reported together when it ends. Groups
        nest; the outermost one reports. */
    class Group
    {
    public:
        explicit Group (ClipEditReporter& owner);
        ~Group();

    private:
        ClipEditReporter& reporter;

        JUCE_DECLARE_NON_COPYABLE (Group)
    };

    /** The member edits of a report: the edit itself, or each edit of a group ({type, payload}). */
    static std::vector<std::pair<juce::String, juce::var>> membersOf (const juce::String& actionType, const juce::var& payload);

    /** Reports to that callback as it is at the time of each edit (its owner may replace it). */
    explicit ClipEditReporter (Callback& target);

    /** The clip object of the edit actions, with the clip's id and its pattern's. withAudioFlag
        adds "isAudioPattern" and, for an audio clip whose audio is in the shared cache, its
        content hash ("audioHash") or this machine's cache id ("audioFileId"), "sampleRate" and
        "audioLength". */
    static juce::var makeClipObject (int index, const PlaylistNoteComponent& clip, bool withAudioFlag);
    static juce::var makeClipObject (int index, int track, float startBar, float lengthBars, int noteNumber, int velocity,
                                     const juce::String& patternName);

    void clipAdded (int index, const PlaylistNoteComponent& clip);

    /** The callback is taken away while it runs, so a deletion it causes is not reported again. */
    void clipDeleted (int index, const PlaylistNoteComponent& clip);

    void clipMoved (int index, const PlaylistNoteComponent& clip, int oldTrack, float oldStartBar);
    void clipResized (int index, const PlaylistNoteComponent& clip, float oldLengthBars);
    void clipVelocityChanged (int index, const PlaylistNoteComponent& clip, int oldVelocity);

    /** The content hash an audio clip's audio is known by (uploaded, fetched or cached), or empty. */
    static juce::String audioHashOf (const PlaylistNoteComponent& clip);

    /** The object with the clip's "clipId" and, when it plays a pattern, "patternId". */
    static juce::var withClipIds (const juce::var& object, const PlaylistNoteComponent& clip);

private:
    void report (const juce::String& type, const juce::var& payload);
    void deliver (const juce::String& type, const juce::var& payload);
    void endGroup();

    Callback& target;
    int groupDepth = 0;
    juce::String heldType;
    juce::Array<juce::var> held;

    JUCE_DECLARE_NON_COPYABLE (ClipEditReporter)
};
