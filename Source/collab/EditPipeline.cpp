/*
 * Takes the edit actions reported by the editors and fans each out to the undo history, the
 * modified mark, the activity log and, for clips, the socket. Clip edits run from handleClipAction
 * through canBroadcast to sendPlaylistAction, which wraps them in a "playlistSync" event; a group
 * takes the same path with one check and one send per clip. Tempo and automation changes have
 * their own senders and make no undo record here. The state lives in the shared CollabContext,
 * several of whose callbacks may be unset and are tested before use.
 */
#include "EditPipeline.h"

#include "ClipActivity.h"
#include "UndoRedoManager.h"
#include "core/Json.h"
#include "core/JsonReader.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/automation/TempoMap.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

const juce::String ruler = juce::String::repeatedString ("=", 64);

// The form is strict: 64 characters, lowercase hex digits only, so an empty string or one with
// capitals is refused.
bool isContentHash (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

/** The content hash the pattern's audio is already known by (uploaded, or fetched from a
    collaborator), or empty; nothing is hashed here. */
juce::String knownContentHash (const Pattern& pattern)
{
    // cloudAudioHash is preferred; audioFileId counts only when it has the form of a content hash,
    // as it may hold another kind of id.
    if (isContentHash (pattern.cloudAudioHash))
        return pattern.cloudAudioHash;

    return isContentHash (pattern.audioFileId) ? pattern.audioFileId : juce::String();
}
} // namespace

EditPipeline::EditPipeline (CollabContext& c)
    : context (c)
{
}

// The modified mark comes before the history and user checks, so it is set even when nobody is
// signed in and no undo record can be made. The activity entry needs a project id as well, so work
// in a local project is undoable but not logged as activity.
void EditPipeline::handlePatternAction (const juce::String& actionType, const juce::var& payload)
{
    // Adding, deleting or renaming a pattern changes the project like any other edit.
    if (context.markProjectAsModified)
        context.markProjectAsModified();

    auto* history = CollabContext::get (context.getHistory);
    const auto userId = context.userId();

    if (history == nullptr || userId.isEmpty())
        return;

    UndoRedoManager::Action record (actionType, userId, context.projectId(), payload);

    if (actionType == "UPDATE_PATTERN" && JsonReader::isObject (payload))
    {
        // The reverse is the same rename with the names swapped: for Bass renamed to Lead it holds
        // oldName Lead and newName Bass, so it can be run like any other rename. patternId is
        // copied only when present, which keeps an empty one out of the record. The juce::var made
        // from the raw pointer takes ownership of the object.
        auto* reverse = new juce::DynamicObject();
        reverse->setProperty ("index", payload["index"]);
        reverse->setProperty ("oldName", payload["newName"]);
        reverse->setProperty ("newName", payload["oldName"]);

        if (payload.hasProperty ("patternId"))
            reverse->setProperty ("patternId", payload["patternId"]);
        history->pushActionWithReverse (userId, record, juce::var (reverse));
    }
    else
    {
        if (actionType == "DELETE_PATTERN")
            record.actionData = withPatternClips (payload);

        history->pushAction (userId, record);
    }

    if (context.projectId().isEmpty() || ! context.logActivity)
        return;

    // A payload that is not an object has no names to read, so the entry falls back to a fixed
    // text.
    const auto isObject = JsonReader::isObject (payload);

    if (actionType == "ADD_PATTERN")
        context.logActivity ("pattern_created", isObject ? "Created pattern: " + payload["patternName"].toString() : juce::String ("Created pattern"));
    else if (actionType == "DELETE_PATTERN")
        context.logActivity ("pattern_deleted", isObject ? "Deleted pattern: " + payload["patternName"].toString() : juce::String ("Deleted pattern"));
    else if (actionType == "UPDATE_PATTERN")
        context.logActivity ("pattern_updated", isObject ? "Renamed pattern: " + payload["oldName"].toString() + juce::String::fromUTF8 (" \xe2\x86\x92 ") + payload["newName"].toString()
                                                         : juce::String ("Updated pattern"));
}

// Clips are matched by pattern name, and each is stored with its index in the grid. Without an
// arrangement or an object payload, the payload comes back unchanged and the record has no clips
// added to it.
juce::var EditPipeline::withPatternClips (const juce::var& payload) const
{
    auto* arrangement = CollabContext::get (context.getArrangement);

    if (arrangement == nullptr || ! JsonReader::isObject (payload))
        return payload;

    // Reported while the pattern's clips are still in place: its undo brings them back.
    const auto name = payload["patternName"].toString();
    juce::Array<juce::var> clips;

    for (int i = 0; i < arrangement->grid.clips.size(); ++i)
        if (const auto* clip = arrangement->grid.clips[i]; clip != nullptr && clip->patternName == name)
            clips.add (ClipEditReporter::makeClipObject (i, *clip, true));

    // The members are copied into a new object because a juce::var shares its object by reference:
    // setting "clips" on the payload itself would change it for the caller too.
    auto* withClips = new juce::DynamicObject();

    for (const auto& member : payload.getDynamicObject()->getProperties())
        withClips->setProperty (member.name, member.value);

    withClips->setProperty ("clips", clips);
    return juce::var (withClips);
}

void EditPipeline::handleNoteAction (const juce::String& actionType, const juce::var& payload)
{
    auto* history = CollabContext::get (context.getHistory);
    const auto userId = context.userId();

    if (history == nullptr || userId.isEmpty())
        return;

    UndoRedoManager::Action record (actionType, userId, context.projectId(), payload);

    // The values before the edit arrive inside the payload. When they are not an object, the
    // record's reverseData is left as the constructor made it.
    if (JsonReader::isObject (payload) && JsonReader::isObject (payload["reverseData"]))
        record.reverseData = payload["reverseData"];

    history->pushAction (userId, record);
    writeLog ("Undo/Redo: Recorded action - " + actionType + (context.projectId().isEmpty() ? juce::String (" (local)") : " (project: " + context.projectId() + ")"));

    if (context.projectId().isEmpty() || ! context.logActivity)
        return;

    if (actionType == "ADD_NOTE")
        context.logActivity ("note_added", "Added note");
    else if (actionType == "DELETE_NOTE")
        context.logActivity ("note_deleted", "Deleted note");
    else if (actionType == "UPDATE_NOTE")
        context.logActivity ("note_updated", "Updated note");
}

// Unlike the pattern and note handlers, a missing history or user does not end the method: the
// edit is still offered for broadcast and the project still marked as modified.
void EditPipeline::handleClipAction (const juce::String& actionType, const juce::var& payload)
{
    if (actionType == ClipEditReporter::groupAction)
    {
        handleClipGroup (payload);
        return;
    }

    auto* history = CollabContext::get (context.getHistory);
    const auto userId = context.userId();

    if (history != nullptr && userId.isNotEmpty())
    {
        UndoRedoManager::Action record (actionType, userId, context.projectId(), payload);

        if (actionType == "UPDATE_PLAYLIST_NOTE" && JsonReader::isObject (payload) && payload.hasProperty ("reverseData"))
        {
            // The undo values go to the history as a separate argument, so the record's own data
            // is a copy without them. The payload is left as it was, for the broadcast and the
            // activity text below.
            auto* withoutReverse = new juce::DynamicObject();

            for (const auto& member : payload.getDynamicObject()->getProperties())
                if (member.name.toString() != "reverseData")
                    withoutReverse->setProperty (member.name, member.value);

            record.actionData = juce::var (withoutReverse);
            history->pushActionWithReverse (userId, record, payload["reverseData"]);
        }
        else
        {
            history->pushAction (userId, record);
        }
    }

    broadcastPlaylistAction (actionType, payload);

    // A clip added, moved, resized or deleted here changes the project: a live share sends it.
    // After the edit's own event, which should not wait for the title, the save state or a
    // live-share document being written.
    if (context.markProjectAsModified)
        context.markProjectAsModified();

    if (userId.isNotEmpty() && context.logActivity)
    {
        const auto [activityType, description] = describeClipAction (actionType, payload);

        if (activityType.isNotEmpty())
            context.logActivity (activityType, description);
    }
}

// Moving three clips in one gesture makes one undo record and one activity entry, but three
// "playlistSync" events. A group without clips ends at once, leaving no undo step that would do
// nothing. The clips pointer refers into the group, which must outlive the loop.
void EditPipeline::handleClipGroup (const juce::var& group)
{
    const auto type = JsonReader::get (group, ClipEditReporter::groupTypeKey).toString();
    const auto* clips = JsonReader::get (group, ClipEditReporter::groupClipsKey).getArray();

    if (clips == nullptr || clips->isEmpty())
        return;

    auto* history = CollabContext::get (context.getHistory);
    const auto userId = context.userId();

    // The members keep their reverseData: the record's undo reads each clip's values before.
    if (history != nullptr && userId.isNotEmpty())
        history->pushAction (userId, UndoRedoManager::Action (ClipEditReporter::groupAction, userId, context.projectId(), group));

    // On the wire each clip's edit is an event of its own, as the members and the server's state
    // take them; the log says it once.
    if (canBroadcast (juce::String (clips->size()) + " x " + type))
    {
        for (const auto& clip : *clips)
            sendPlaylistAction (type, clip);

        writeLog ("PLAYLIST: Broadcast " + juce::String (clips->size()) + " clip edits of one gesture - project:" + context.projectId());
    }

    if (context.markProjectAsModified)
        context.markProjectAsModified();

    if (userId.isNotEmpty() && context.logActivity)
    {
        const auto [activityType, description] = describeClipGroup (type, *clips);

        if (activityType.isNotEmpty())
            context.logActivity (activityType, description);
    }
}

// Needs a project, a user and a context that can send. It also refuses while a cloud state is
// being applied, since the clip changes made by loading would otherwise go back out as if they
// were this user's edits. An unset isApplyingCloudState counts as not applying.
bool EditPipeline::canBroadcast (const juce::String& what) const
{
    const auto projectId = context.projectId();
    writeLog ("PLAYLIST ACTION: " + what + " - activeProjectId: " + (projectId.isNotEmpty() ? projectId : juce::String ("(EMPTY - no active project)")));

    if (projectId.isEmpty() || context.userId().isEmpty() || ! context.canSend())
    {
        writeLog ("PLAYLIST ACTION: Skipping broadcast - no active project or user");
        return false;
    }

    return ! (context.isApplyingCloudState && context.isApplyingCloudState());
}

void EditPipeline::broadcastPlaylistAction (const juce::String& actionType, const juce::var& payload)
{
    if (! canBroadcast (actionType))
        return;

    if (const auto action = sendPlaylistAction (actionType, payload); action.isNotEmpty())
        writeLog ("PLAYLIST: Broadcasting " + action + " action - project:" + context.projectId());
}

// Makes no check of its own whether sending is allowed, so callers must ask canBroadcast first. An
// action type other than the three below sends nothing and returns an empty string.
juce::String EditPipeline::sendPlaylistAction (const juce::String& actionType, const juce::var& payload)
{
    const auto projectId = context.projectId();
    juce::String action;

    if (actionType == "ADD_PLAYLIST_NOTE")
        action = "add";
    else if (actionType == "DELETE_PLAYLIST_NOTE")
        action = "delete";
    else if (actionType == "UPDATE_PLAYLIST_NOTE")
        action = "update";
    else
        return {};

    // Stays the plain payload unless the audio branch below finds the clip, its pattern and a
    // loaded buffer. If one of them is missing, the add is still sent, only without the audio
    // fields.
    auto items = payload;

    if (action == "add" && JsonReader::isObject (payload) && payload["isAudioPattern"].isBool() && (bool) payload["isAudioPattern"])
    {
        const auto& index = payload["index"];
        writeLog ("AUDIO SYNC: Processing audio pattern add, index=" + index.toString());
        auto* arrangement = CollabContext::get (context.getArrangement);
        // An index that is missing or not an integer becomes -1, which isPositiveAndBelow rejects,
        // so the grid is never read with it.
        const auto clipIndex = (index.isInt() || index.isInt64()) ? (int) index : -1;

        if (arrangement != nullptr && juce::isPositiveAndBelow (clipIndex, arrangement->grid.clips.size()) && arrangement->grid.clips[clipIndex] != nullptr)
        {
            const auto& clip = *arrangement->grid.clips[clipIndex];

            if (const auto* pattern = clip.getAudioPattern(); pattern != nullptr && pattern->isAudioPattern && pattern->getAudioBuffer() != nullptr)
            {
                auto* withAudio = new juce::DynamicObject();

                for (const auto& member : payload.getDynamicObject()->getProperties())
                    withAudio->setProperty (member.name, member.value);

                withAudio->setProperty ("patternData", pattern->toJson (true));
                withAudio->setProperty ("sampleRate", pattern->sampleRate);
                withAudio->setProperty ("audioLength", pattern->audioLength);

                // A pasted or duplicated clip of audio that is already stored: the collaborators
                // fetch it at once instead of waiting for the upload's notice.
                if (const auto hash = knownContentHash (*pattern); hash.isNotEmpty())
                    withAudio->setProperty ("audioHash", hash);

                items = juce::var (withAudio);

                // Runs before the "playlistSync" event is sent, and only for an add whose audio
                // buffer is in memory.
                if (onLocalAudioClipAdded)
                    onLocalAudioClipAdded (clip, clipIndex);
            }
        }
    }

    // EditOrder reads "action" and the clipId inside "items" from this event to name the
    // properties it sets, so these keys must keep their names and nesting.
    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", projectId);
    data->setProperty ("userId", context.userId());
    data->setProperty ("action", action);
    data->setProperty ("items", items);
    data->setProperty ("timestamp", juce::Time::currentTimeMillis());
    context.send ("playlistSync", juce::var (data));
    return action;
}

void EditPipeline::sendTempoChange (int bpm)
{
    const auto projectId = context.projectId();

    if (! context.canSend() || projectId.isEmpty())
    {
        writeLog ("TEMPO SEND: skipped (missing topBar or activeProjectId)");
        return;
    }

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", projectId);
    data->setProperty ("tempo", bpm);
    data->setProperty ("userId", context.userId());
    context.send ("tempoChange", juce::var (data));
    // The connection state is only reported here; it does not decide whether the change is sent.
    writeLog ("TEMPO SEND: project=" + projectId + " user=" + context.userId() + " bpm=" + juce::String (bpm)
              + " socketConnected=" + ((context.isSocketConnected && context.isSocketConnected()) ? "yes" : "no"));
}

void EditPipeline::tempoAutomationChanged (bool applyingRemoteTempoMap)
{
    auto* tempoMap = CollabContext::get (context.getTempoMap);
    writeLog (ruler);
    writeLog ("TEMPO AUTOMATION: onTempoAutomationChanged CALLBACK TRIGGERED");
    writeLog (ruler);
    writeLog ("  isApplyingRemoteTempoAutomation: " + juce::String (applyingRemoteTempoMap ? "true" : "false"));

    // Returning before the modified mark matters as much as skipping the send: a collaborator's
    // map neither counts as a local edit nor is sent back to the server.
    if (applyingRemoteTempoMap)
    {
        writeLog ("  ACTION: SKIPPED (applying remote change, preventing feedback loop)");
        writeLog (ruler);
        return;
    }

    // A tempo edit changes the project whether or not a server project is open.
    if (context.markProjectAsModified)
        context.markProjectAsModified();

    // If one of these is missing, only the send is skipped; the project has already been marked as
    // modified.
    if (context.canSend() && context.projectId().isNotEmpty() && tempoMap != nullptr)
    {
        auto* data = new juce::DynamicObject();
        data->setProperty ("projectId", context.projectId());
        data->setProperty ("tempoMap", tempoMap->toJson());
        data->setProperty ("userId", context.userId());
        context.send ("tempoAutomation", juce::var (data));
        writeLog ("  ACTION: Message sent via sendSyncSocketMessage()");
    }
    else
    {
        writeLog ("  ACTION: SKIPPED (missing requirements)");
    }

    writeLog (ruler);
}

// The parsed object is sent as it stands, with no project or user id added, so the text must
// already carry the fields its receivers need, such as the laneId that EditOrder looks for. Text
// that does not parse to an object is dropped.
void EditPipeline::sendAutomationEvent (const juce::String& eventName, const juce::String& json)
{
    if (! context.canSend() || context.projectId().isEmpty())
        return;

    const auto data = lumivard::json::parse (json, "automation event");

    if (! JsonReader::isObject (data))
        return;

    context.send (eventName, data);
    writeLog ("AUTOMATION SYNC: Sent " + eventName);
}
