/*
 * Takes one recorded undo or redo step, applies it to the patterns, clips or notes of the open
 * project, and passes a local step on to collaborators. A local step enters through
 * handleUndoRedoAction and a received one through onUndoRedoEvent; both end in apply(), which
 * picks the handler by action type, and a received step is not sent on. Sending comes after
 * applying, because sendAsEdits reads the pattern list and lastAppliedNotes as the step left them.
 * With context.ordered() a step goes out as plain edits, otherwise as an undo or redo record. A
 * gesture over several clips is one local record, applied in one batch and sent clip by clip.
 */
#include "UndoRedoApplier.h"

#include "ClipLocator.h"
#include "PatternSync.h"
#include "RemoteEditApplier.h"
#include "ScopedReportingOff.h"
#include "core/Json.h"
#include "core/JsonReader.h"
#include "core/ObjectId.h"
#include "editors/NoteGridComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "model/PatternNoteEdits.h"
#include "model/ui/PlaylistDragDropComponent.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Only integer values count: a double such as 3.0, a bool or a missing property gives the
// fallback, so callers can pass -1 to mean "no index recorded".
int intOr (const juce::var& value, int fallback)
{
    return (value.isInt() || value.isInt64()) ? (int) value : fallback;
}

/** The pattern with the id when one is given (or -1), else the pattern at the index when it has
    the name, else the first of that name, else -1. */
int resolvePattern (PlaylistDragDropComponent& list, int index, const juce::String& name, const juce::String& id)
{
    // A given id settles the matter, without falling back to index or name. A pattern renamed
    // since the record was made is still found, and another one that took over its old name is not
    // picked by mistake.
    if (id.isNotEmpty())
        return list.indexOfPatternId (id);

    // Among patterns of equal name the recorded index picks the right one. If "Bass" was recorded
    // at 2 but "Drums" is there now, the loop below finds "Bass" wherever it moved.
    if (const auto* atIndex = list.getPattern (index); atIndex != nullptr && atIndex->name == name)
        return index;

    for (int i = 0; i < list.getNumPatterns(); ++i)
        if (list.getPattern (i)->name == name)
            return i;

    return -1;
}

/** The id the shared cache holds a clip record's audio under: its content hash, else this
    machine's cache id; empty when it names neither. */
juce::String cachedAudioIdOf (const juce::var& data)
{
    if (const auto hash = JsonReader::get (data, "audioHash").toString(); RemoteEditApplier::isContentHash (hash))
        return hash;

    const auto id = JsonReader::get (data, "audioFileId").toString();
    // A cache id counts only when it is 1 to 64 hexadecimal digits; anything else is treated as if
    // the record named no audio.
    return id.length() >= 1 && id.length() <= 64 && id.containsOnly ("0123456789abcdefABCDEF") ? id : juce::String();
}

} // namespace

UndoRedoApplier::UndoRedoApplier (CollabContext& c)
    : context (c)
{
}

//==============================================================================================
// Local and remote entries

void UndoRedoApplier::handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo)
{
    // A record without a project id passes this check and is applied, but both send paths return
    // on an empty project id, so it stays local.
    if (action.projectId.isNotEmpty() && action.projectId != context.projectId())
        return;

    writeLog ("Undo/Redo: Handling " + juce::String (isUndo ? "UNDO" : "REDO") + " for action: " + action.actionType);
    // Cleared before every local step, since only applyNotes fills it. Left over from an earlier
    // step, it would make sendAsEdits send those old notes again.
    lastAppliedNotes = {};

    // False means there was nothing to apply to, or the type is unknown, and then nothing is sent.
    // True means the handler ran, even if it skipped a clip or pattern it could not find.
    if (! apply (action, isUndo, false))
        return;

    if (context.ordered())
        sendAsEdits (action, isUndo);
    else
        sendUndoRedoActionToBackend (action, isUndo);
}

void UndoRedoApplier::sendClipEdit (const juce::String& action, const juce::var& items)
{
    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("userId", context.userId());
    data->setProperty ("action", action);
    data->setProperty ("items", items);
    data->setProperty ("timestamp", juce::Time::currentTimeMillis());
    context.send ("playlistSync", juce::var (data));
}

// Turns one clip record into the playlist edit that has the same effect in the given direction, so
// receivers handle it like any other edit. For an update, reverse holds the values before the
// edit; a group member passes the reverseData nested in its own payload.
void UndoRedoApplier::sendClipRecordAsEdit (const juce::String& type, const juce::var& data, const juce::var& reverse, bool isUndo)
{
    // The values of a clip object with those of another (the place it is found by) as reverseData.
    const auto update = [] (const juce::var& to, const juce::var& from) {
        // The copy goes through JSON text because copies of a var share their object. Setting
        // properties directly would change the record still held in the undo history, and for an
        // undone group member would make the payload and its nested reverseData refer to each
        // other in a circle.
        auto items = lumivard::json::parse (lumivard::json::toText (to), "a clip record");

        if (auto* object = items.getDynamicObject())
        {
            object->removeProperty ("reverseData");

            // The side being sent may lack the clip's id while the other side has it; copying it
            // over lets a receiver match the clip by id and not only by place.
            if (! object->hasProperty ("clipId") && from.hasProperty ("clipId"))
                object->setProperty ("clipId", from["clipId"]);

            object->setProperty ("reverseData", from);
        }

        return items;
    };

    if (type == "ADD_PLAYLIST_NOTE" || type == "DELETE_PLAYLIST_NOTE")
    {
        // Undo flips the direction: a redone add gives true != false, so "add", an undone add
        // gives true != true, so "delete", and an undone delete gives false != true, so "add".
        const auto adds = (type == "ADD_PLAYLIST_NOTE") != isUndo;
        sendClipEdit (adds ? "add" : "delete", data);
    }
    else if (type == "UPDATE_PLAYLIST_NOTE")
    {
        // For a velocity change from 80 to 100, redo sends 100 with 80 as reverseData, and undo
        // sends 80 with 100 as reverseData. Without reverse data both sides are the same record.
        const auto& before = JsonReader::isObject (reverse) ? reverse : data;
        sendClipEdit ("update", isUndo ? update (before, data) : update (data, before));
    }
}

// Must run after the step was applied: a restored pattern is sent from the list as it now stands,
// and note edits from lastAppliedNotes. It returns silently when a project id or the user id is
// empty or the context cannot send.
void UndoRedoApplier::sendAsEdits (const UndoRedoManager::Action& action, bool isUndo)
{
    if (context.projectId().isEmpty() || context.userId().isEmpty() || action.projectId.isEmpty() || ! context.canSend())
        return;

    const auto& type = action.actionType;
    const auto& data = action.actionData;
    const auto hasReverse = JsonReader::isObject (action.reverseData);

    if (type == ClipEditReporter::groupAction)
    {
        // Each clip's edit in the order it was applied: what a collaborator and the server's state
        // take, as they take the gesture's own edits.
        const auto members = ClipEditReporter::membersOf (type, data);

        for (size_t k = 0; k < members.size(); ++k)
        {
            // Undo walks the members backwards, matching applyClipGroup: with three members it
            // sends 2, 1, 0, and redo sends 0, 1, 2.
            const auto& [memberType, payload] = members[isUndo ? members.size() - 1 - k : k];
            sendClipRecordAsEdit (memberType, payload, JsonReader::get (payload, "reverseData"), isUndo);
        }
    }
    else if (type == "ADD_PLAYLIST_NOTE" || type == "DELETE_PLAYLIST_NOTE" || type == "UPDATE_PLAYLIST_NOTE")
    {
        sendClipRecordAsEdit (type, data, action.reverseData, isUndo);
    }
    else if (patternSync != nullptr && (type == "ADD_PATTERN" || type == "DELETE_PATTERN"))
    {
        const auto adds = (type == "ADD_PATTERN") != isUndo;
        const auto id = ObjectId::read (JsonReader::get (data, "patternId"));
        auto* list = CollabContext::get (context.getPatternList);

        // An added pattern is sent whole, so it has to be in the list by now. A deleted one is
        // gone already, so its id and name come from the record.
        if (adds && list != nullptr && list->getPatternById (id) != nullptr)
            patternSync->sendPatternAdded (*list->getPatternById (id));
        else if (! adds)
            patternSync->sendPatternDeleted (id, JsonReader::get (data, "patternName").toString());
    }
    else if (patternSync != nullptr && type == "UPDATE_PATTERN")
    {
        // The same choice of side as in applyPatterns, so what is sent is the rename that was just
        // applied.
        const auto& applied = isUndo && hasReverse ? action.reverseData : data;
        patternSync->sendPatternRenamed (ObjectId::read (JsonReader::get (applied, "patternId")), JsonReader::get (applied, "oldName").toString(),
                                         JsonReader::get (applied, "newName").toString());
    }
    else if (patternSync != nullptr && lastAppliedNotes.patternId.isNotEmpty())
    {
        // Notes changed in the pattern itself: those notes, each with what became of it.
        if (auto* list = CollabContext::get (context.getPatternList); list != nullptr && list->getPatternById (lastAppliedNotes.patternId) != nullptr)
        {
            juce::Array<juce::var> edits;

            if (const auto* notes = lastAppliedNotes.notes.getArray())
            {
                for (const auto& note : *notes)
                {
                    // A note that cannot be read is left out and the rest are still sent. Each
                    // edit carries the mode that was applied, so undoing an ADD_NOTE sends its
                    // notes with "delete".
                    if (const auto read = PatternNoteEdits::readNote (note))
                    {
                        auto edit = PatternNoteEdits::noteObject (*read, lastAppliedNotes.mode);
                        edits.add (edit);
                    }
                }
            }

            patternSync->sendNotes (*list->getPatternById (lastAppliedNotes.patternId), edits);
        }
    }
}

void UndoRedoApplier::sendUndoRedoActionToBackend (const UndoRedoManager::Action& action, bool isUndo)
{
    if (context.projectId().isEmpty() || context.userId().isEmpty() || action.projectId.isEmpty())
        return;

    if (! context.canSend())
    {
        writeLog ("ERROR: Cannot send undo/redo - TopBar is null");
        return;
    }

    if (action.actionType == ClipEditReporter::groupAction)
    {
        // The members and the server know undo records of one clip: a gesture's record goes as
        // those of its clips, in the order they were applied.
        const auto members = ClipEditReporter::membersOf (action.actionType, action.actionData);

        for (size_t k = 0; k < members.size(); ++k)
        {
            // The id suffix is the member's position in the record, not the order of sending, so a
            // clip keeps one action id in both directions. For action "a7" with three clips, undo
            // sends a7-2, a7-1, a7-0 and redo sends a7-0, a7-1, a7-2.
            const auto index = isUndo ? members.size() - 1 - k : k;
            const auto& [memberType, payload] = members[index];
            UndoRedoManager::Action member (memberType, action.userId, action.projectId, payload);
            member.actionId = action.actionId + "-" + juce::String ((int) index);

            if (auto* object = payload.getDynamicObject(); object != nullptr && object->hasProperty ("reverseData"))
            {
                member.reverseData = payload["reverseData"];
                // A group member nests its reverse data in the payload, while a record of one clip
                // carries it beside actionData. It is taken out of a clone, because the payload
                // may share its object with the history's record, which needs it for the next
                // undo.
                auto withoutReverse = object->clone();
                withoutReverse->removeProperty ("reverseData");
                member.actionData = juce::var (withoutReverse.get());
            }

            sendClipRecordToBackend (member, isUndo);
        }

        writeLog ("Undo/Redo Action sent to backend: " + juce::String (isUndo ? "UNDO" : "REDO") + " - " + action.actionType + " of "
                  + juce::String ((int) members.size()) + " clips");
        return;
    }

    sendClipRecordToBackend (action, isUndo);
    writeLog ("Undo/Redo Action sent to backend: " + juce::String (isUndo ? "UNDO" : "REDO") + " - " + action.actionType);
}

void UndoRedoApplier::sendClipRecordToBackend (const UndoRedoManager::Action& action, bool isUndo)
{
    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("userId", context.userId());
    data->setProperty ("actionId", action.actionId);
    data->setProperty ("actionType", action.actionType);
    data->setProperty ("isUndo", isUndo);
    data->setProperty ("actionData", action.actionData);

    // The property is left out altogether when there is no reverse object; a receiver then reads a
    // void value, which fails the same isObject test.
    if (JsonReader::isObject (action.reverseData))
        data->setProperty ("reverseData", action.reverseData);

    // The direction travels twice, as the isUndo property and as the event name. onUndoRedoEvent
    // goes by the event name.
    context.send (isUndo ? "undo" : "redo", juce::var (data));
}

void UndoRedoApplier::onUndoRedoEvent (const SyncEventRouter::Event& e)
{
    if (! e.dIsObject)
    {
        writeLog ("TopBar: " + e.name + " event missing data payload");
        return;
    }

    if (e.ownId)
        return;

    // The user id comes from the event's sender and not from the payload. Missing properties
    // arrive as empty strings or void, and an empty project id is then ignored below unless no
    // project is open.
    handleRemoteUndoRedoAction (e.d.getProperty ("actionId", {}).toString(), e.d.getProperty ("actionType", {}).toString(), e.sender,
                                e.d.getProperty ("projectId", {}).toString(), e.d.getProperty ("actionData", {}), e.d.getProperty ("reverseData", {}),
                                e.name == "undo");
}

void UndoRedoApplier::handleRemoteUndoRedoAction (const juce::String& actionId, const juce::String& actionType, const juce::String& userId,
                                                  const juce::String& projectId, const juce::var& actionData, const juce::var& reverseData, bool isUndo)
{
    if (projectId != context.projectId())
    {
        writeLog ("Remote undo/redo: Ignoring action for different project: " + projectId);
        return;
    }

    if (userId == context.userId())
    {
        writeLog ("Remote undo/redo: Ignoring own action echo");
        return;
    }

    writeLog ("Remote undo/redo: Applying " + juce::String (isUndo ? "UNDO" : "REDO") + " action from user " + userId + ", actionType: " + actionType);
    // Rebuilt as a local record so that both kinds of step share the same apply code. The true
    // passed to apply() marks it as remote, and since nothing here calls a send method, the step
    // does not travel back.
    UndoRedoManager::Action record (actionType, userId, projectId, actionData);
    record.actionId = actionId;
    record.reverseData = reverseData;
    apply (record, isUndo, true);
}

bool UndoRedoApplier::apply (const UndoRedoManager::Action& action, bool isUndo, bool remote)
{
    const auto& type = action.actionType;

    if (type == "ADD_PATTERN" || type == "DELETE_PATTERN" || type == "UPDATE_PATTERN")
        return applyPatterns (action, isUndo, remote);

    if (type == "ADD_PLAYLIST_NOTE" || type == "DELETE_PLAYLIST_NOTE" || type == "UPDATE_PLAYLIST_NOTE")
        return applyClips (action, isUndo);

    // Only this member's own history holds a gesture's record; on the wire it travels as its clips.
    if (type == ClipEditReporter::groupAction)
        return ! remote && applyClipGroup (action, isUndo);

    if (type == "ADD_NOTE" || type == "DELETE_NOTE" || type == "UPDATE_NOTE")
        return applyNotes (action, isUndo, remote);

    // An unknown type changes nothing and returns false, which also keeps a local step of that
    // type from being sent.
    return false;
}

//==============================================================================================
// Patterns, by index checked against the name

bool UndoRedoApplier::applyPatterns (const UndoRedoManager::Action& action, bool isUndo, bool remote)
{
    auto* list = CollabContext::get (context.getPatternList);

    if (list == nullptr)
        return false;

    // These guards last until the function returns and so cover every list change below. The
    // second and third receive null for a local step, so they have a list or arrangement to act on
    // only when the step is remote.
    const ScopedPatternReportingOff reportingOff (*list);
    const ScopedPatternEditingAllowed followed (remote ? list : nullptr);
    const ScopedPatternClipEditsOff clipEditsOff (remote ? CollabContext::get (context.getArrangement) : nullptr);
    const auto& data = action.actionData;
    const auto index = intOr (JsonReader::get (data, "index"), -1);
    const auto& type = action.actionType;
    const auto recordedId = ObjectId::read (JsonReader::get (data, "patternId"));

    auto removeNamed = [&] (const juce::String& name) {
        const auto found = resolvePattern (*list, index, name, recordedId);

        if (found < 0)
            writeLog ("Undo/Redo: Skipped " + type + " - no pattern named " + name);
        else
            list->removePattern (found);
    };

    if (type == "ADD_PATTERN")
    {
        const auto name = JsonReader::get (data, "patternName").toString();

        // Undoing an add needs a recorded index even when an id is given. Redoing it does not,
        // because the pattern is appended at the end of the list.
        if (isUndo && index >= 0)
        {
            // The redo branch that follows runs only if the record has no id or no pattern here
            // has that id; otherwise applying the same add twice would leave two patterns sharing
            // one id.
            removeNamed (name);
        }
        else if (! isUndo && name.isNotEmpty() && (recordedId.isEmpty() || list->indexOfPatternId (recordedId) < 0))
        {
            // The same pattern again, under the id it had.
            Pattern pattern (name);

            if (recordedId.isNotEmpty())
                pattern.patternId = recordedId;

            list->addPatternAt (list->getNumPatterns(), pattern, false);
        }
    }
    else if (type == "DELETE_PATTERN")
    {
        const auto& patternData = JsonReader::get (data, "patternData");
        auto name = JsonReader::get (data, "patternName").toString();

        if (name.isEmpty())
            name = JsonReader::get (patternData, "name").toString();

        // The pattern returns at its recorded index, and only if its data was recorded and no
        // pattern with its id is present. A record without an id cannot be checked for that and is
        // always restored.
        if (isUndo && index >= 0 && JsonReader::isObject (patternData) && (recordedId.isEmpty() || list->indexOfPatternId (recordedId) < 0))
        {
            Pattern pattern ("New Pattern");
            pattern.fromJson (patternData, false);
            list->addPatternAt (index, pattern, false);

            // A collaborator's undo brings its clips back as adds of its own.
            if (! remote)
                recreatePatternClips (JsonReader::get (data, "clips"));
        }
        else if (! isUndo && index >= 0)
        {
            removeNamed (name);
        }
    }
    else
    {
        // On either side oldName is the name the pattern has before this step and newName the one
        // it gets. For a rename from "A" to "B", the reverse side reads oldName "B" and newName
        // "A", so undo looks for "B" and sets "A".
        const auto& source = isUndo && JsonReader::isObject (action.reverseData) ? action.reverseData : data;
        const auto at = intOr (JsonReader::get (source, "index"), -1);
        const auto newName = JsonReader::get (source, "newName").toString();
        const auto currentName = JsonReader::get (source, "oldName").toString();

        if (at >= 0 && newName.isNotEmpty())
        {
            const auto found = resolvePattern (*list, at, currentName, ObjectId::read (JsonReader::get (source, "patternId")));

            if (found < 0)
                writeLog ("Undo/Redo: Skipped " + type + " - no pattern named " + currentName);
            else
                list->editPattern (found, newName);
        }
    }

    return true;
}

//==============================================================================================
// Clips, by index checked against their place

struct UndoRedoApplier::ClipBatch
{
    explicit ClipBatch (PlaylistPianoRollComponent& a) : arrangement (a) {}

    // Reads the ids of the whole grid once, on first use, and then answers from the set. Scanning
    // the grid for every clip of a large gesture would cost clips times members.
    bool hasId (const juce::String& id)
    {
        if (! idsRead)
        {
            for (const auto* clip : arrangement.grid.clips)
                if (clip != nullptr)
                    ids.insert (clip->clipId);

            idsRead = true;
        }

        return ids.count (id) > 0;
    }

    // Records a clip that recreateClip has already added to the grid. Its id goes into the set
    // too, so a later member with the same id finds it present.
    void made (PlaylistNoteComponent* clip, int index)
    {
        ids.insert (clip->clipId);
        placed.push_back ({ index, clip });
    }

    /** Removes what was taken away, then puts the clips made at the indices their records name,
        as inserting them one by one in the order of those indices would. */
    void finish()
    {
        auto& grid = arrangement.grid;
        // Removal comes before placing, so the indices below count positions in a grid that no
        // longer holds the removed clips.
        grid.removeClips (removed);

        if (placed.empty())
            return;

        // Ascending order lets one forward pass place all clips. A stable sort keeps clips with
        // equal indices in the order they were made.
        std::stable_sort (placed.begin(), placed.end(), [] (const Placed& a, const Placed& b) { return a.index < b.index; });
        std::unordered_set<PlaylistNoteComponent*> madeHere;

        for (const auto& p : placed)
            madeHere.insert (p.clip);

        juce::Array<PlaylistNoteComponent*> ordered;
        ordered.ensureStorageAllocated (grid.clips.size());
        int rest = 0;

        // Copies clips that were here before into the new order until it holds upTo entries. Clips
        // made in this batch already sit in the grid, so they are skipped here; otherwise they
        // would appear twice. With A, B, C present, X for index 1 and Y for index 3, the result is
        // A, X, B, Y, C.
        const auto takeRest = [&] (int upTo) {
            for (; rest < grid.clips.size() && ordered.size() < upTo; ++rest)
                if (auto* clip = grid.clips.getUnchecked (rest); madeHere.count (clip) == 0)
                    ordered.add (clip);
        };

        for (const auto& p : placed)
        {
            // A stale index (other members' adds and deletes moved them) appends instead.
            takeRest (p.index >= 0 ? p.index : std::numeric_limits<int>::max());
            ordered.add (p.clip);
        }

        takeRest (std::numeric_limits<int>::max());
        // Only the order of the pointers changes; no clip component is created or deleted by this.
        grid.clips.swapWith (ordered);
    }

    struct Placed
    {
        int index;
        PlaylistNoteComponent* clip;
    };

    PlaylistPianoRollComponent& arrangement;
    // Clips waiting for removal stay in the grid, with valid pointers, until finish() runs.
    std::unordered_set<PlaylistNoteComponent*> removed;
    std::vector<Placed> placed;
    std::unordered_set<juce::String> ids;
    // A separate flag is needed because made() can fill ids before the grid was read, so a
    // non-empty set does not prove that it was.
    bool idsRead = false;
};

bool UndoRedoApplier::applyClips (const UndoRedoManager::Action& action, bool isUndo)
{
    auto* arrangement = CollabContext::get (context.getArrangement);

    if (arrangement == nullptr)
        return false;

    {
        const ScopedClipReportingOff reportingOff (*arrangement);
        applyClipEdit (*arrangement, action.actionType, action.actionData, action.reverseData, isUndo, nullptr);
    }

    arrangement->grid.repaint();
    return true;
}

bool UndoRedoApplier::applyClipGroup (const UndoRedoManager::Action& action, bool isUndo)
{
    auto* arrangement = CollabContext::get (context.getArrangement);

    if (arrangement == nullptr)
        return false;

    const auto members = ClipEditReporter::membersOf (action.actionType, action.actionData);

    {
        const ScopedClipReportingOff reportingOff (*arrangement);
        ClipBatch batch (*arrangement);

        for (size_t k = 0; k < members.size(); ++k)
        {
            // Undo goes backwards, so an edit that built on an earlier one is taken back first.
            // Removals and final positions wait for finish(), but updates take effect at once and
            // are seen by the members after them.
            const auto& [type, payload] = members[isUndo ? members.size() - 1 - k : k];
            applyClipEdit (*arrangement, type, payload, JsonReader::get (payload, "reverseData"), isUndo, &batch);
        }

        batch.finish();
    }

    writeLog ("Undo/Redo: Applied " + juce::String (isUndo ? "undo" : "redo") + " of " + juce::String ((int) members.size()) + " clip edits of one gesture");
    arrangement->grid.repaint();
    return true;
}

void UndoRedoApplier::applyClipEdit (PlaylistPianoRollComponent& arrangement, const juce::String& type, const juce::var& data, const juce::var& reverse, bool isUndo,
                                     ClipBatch* batch)
{
    if (type == "ADD_PLAYLIST_NOTE")
    {
        if (isUndo)
            removeClipAt (arrangement, data, batch);
        else
            recreateClip (arrangement, data, batch);
    }
    else if (type == "DELETE_PLAYLIST_NOTE")
    {
        if (isUndo)
            recreateClip (arrangement, data, batch);
        else
            removeClipAt (arrangement, data, batch);
    }
    else if (type == "UPDATE_PLAYLIST_NOTE")
    {
        // The clip is where the edit left it; an undo takes it back to where it was.
        const auto& before = JsonReader::isObject (reverse) ? reverse : data;

        // When there is no reverse data, before is a reference to data itself, and updateClip
        // recognises such a record by comparing addresses. Making before a copy would break that
        // test.
        if (isUndo)
            updateClip (arrangement, data, before);
        else
            updateClip (arrangement, before, data);
    }
}

void UndoRedoApplier::removeClipAt (PlaylistPianoRollComponent& arrangement, const juce::var& data, ClipBatch* batch)
{
    auto& clips = arrangement.grid.clips;
    const auto place = ClipLocator::placeOf (data);
    const auto index = ClipLocator::locate (clips, data, intOr (JsonReader::get (data, "index"), -1), place);

    if (index < 0)
    {
        writeLog ("Undo/Redo: Skipped clip removal - no clip at track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar) + " pattern:" + place.patternName);
        return;
    }

    // Within a batch the clip is only noted, so removing many clips takes one pass over the grid
    // and the indices of the remaining clips do not shift in between.
    if (batch != nullptr)
        batch->removed.insert (clips[index]);
    else
        arrangement.grid.removeClip (clips[index]);
}

void UndoRedoApplier::recreatePatternClips (const juce::var& clips)
{
    auto* arrangement = CollabContext::get (context.getArrangement);

    if (arrangement == nullptr || ! clips.isArray())
        return;

    {
        const ScopedClipReportingOff reportingOff (*arrangement);

        for (const auto& clip : *clips.getArray())
        {
            // Audio clips are brought back only when their audio is known by its hash or cache id.
            if (! JsonReader::isObject (clip) || ((bool) JsonReader::get (clip, "isAudioPattern") && cachedAudioIdOf (clip).isEmpty()))
                continue;

            // Ordinary reporting is off here, so each restored clip is announced by hand through
            // onPatternClipEdit, with the index it has now. recreateClip returns null when the
            // clip was here already, and then no add is announced.
            if (auto* made = recreateClip (*arrangement, clip); made != nullptr && arrangement->onPatternClipEdit)
                arrangement->onPatternClipEdit (ClipEditReporter::addAction, ClipEditReporter::makeClipObject (arrangement->grid.clips.indexOf (made), *made, true));
        }
    }

    arrangement->grid.repaint();
}

// Returns the new clip, already added to the grid, or null when the clip was present and only took
// over the record's values. With a batch, the clip stays at the end of the grid until finish()
// moves it.
PlaylistNoteComponent* UndoRedoApplier::recreateClip (PlaylistPianoRollComponent& arrangement, const juce::var& data, ClipBatch* batch)
{
    auto& clips = arrangement.grid.clips;
    auto place = ClipLocator::placeOf (data);
    place.patternName = RemoteEditApplier::boundPatternName (arrangement, data, place.patternName);
    const auto length = JsonReader::toFloat (JsonReader::get (data, "lengthBars"));
    const auto id = ClipLocator::idOf (data);
    const auto isHere = [&] {
        // A record without an id can be recognised only by its place and length, so the pattern
        // name has to be bound before this comparison.
        if (id.isEmpty())
            return ClipLocator::hasDuplicate (clips, place, PlaylistNoteComponent::sanitiseBars (length));

        return batch != nullptr ? batch->hasId (id) : ClipLocator::findById (clips, id) >= 0;
    };

    if (isHere())
    {
        // The same clip is here already (a loaded state brought it back after this member deleted
        // it): it takes the values of the add, as on every member that receives the add.
        RemoteEditApplier::addToClipHere (arrangement, data);
        writeLog ("Undo/Redo: The clip is here already; it takes the values of track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar));
        return nullptr;
    }

    const auto& audioFlag = JsonReader::get (data, "isAudioPattern");
    const auto hash = JsonReader::get (data, "audioHash").toString();
    const auto cacheId = cachedAudioIdOf (data);
    // The flag must be a real bool and the audio must be named by a usable id. A record flagged as
    // audio that names none takes the piano clip path.
    const auto isAudio = audioFlag.isBool() && (bool) audioFlag && cacheId.isNotEmpty();

    // Its piano pattern is bound by name again, as a collaborator's add does.
    auto* clip = isAudio ? arrangement.grid.createClip (true) : RemoteEditApplier::createClip (arrangement, place.patternName);

    // The same clip again, under the id it had: later edits of it by anyone still find it.
    if (id.isNotEmpty())
        clip->clipId = id;

    if (isAudio)
    {
        // The audio sits in the shared cache by its hash; without it there, it is fetched as a
        // collaborator's clip is.
        clip->setPatternName (place.patternName);
        auto pattern = makeSharedPattern (place.patternName);
        pattern->isAudioPattern = true;
        // A missing, zero or negative rate becomes 44100, and others are held between 1000 and
        // 768000, so 500 becomes 1000. A negative length becomes 0.
        pattern->sampleRate = juce::jlimit (1000.0, 768000.0, JsonReader::toDouble (JsonReader::get (data, "sampleRate")) > 0.0 ? JsonReader::toDouble (JsonReader::get (data, "sampleRate")) : 44100.0);
        pattern->audioLength = juce::jmax (0.0, JsonReader::toDouble (JsonReader::get (data, "audioLength")));
        const auto hasHash = RemoteEditApplier::isContentHash (hash);

        if (! (hasHash && RemoteEditApplier::loadCachedAudio (*pattern, hash)))
            RemoteEditApplier::loadCachedAudio (*pattern, cacheId);

        if (hasHash)
            pattern->cloudAudioHash = hash;

        clip->setAudioPattern (pattern);
        clip->pendingAudioHash = hasHash ? hash : juce::String();

        // Without samples the clip is still placed, marked as pending. The callback is given the
        // content hash, so a clip known only by a cache id is marked without calling it.
        if (pattern->getAudioBuffer() == nullptr)
        {
            clip->setAudioPending (true);

            if (onAudioMissing && hasHash)
                onAudioMissing (*clip, hash);
        }
    }

    clip->setValues (place.track, place.startBar, length, intOr (JsonReader::get (data, "noteNumber"), 60), intOr (JsonReader::get (data, "velocity"), 100),
                     place.patternName);

    // Other members' adds and deletes move indices: a stale index appends instead of dropping the clip.
    const auto index = intOr (JsonReader::get (data, "index"), -1);
    arrangement.grid.addClip (clip);

    if (batch != nullptr)
        batch->made (clip, index);
    else if (juce::isPositiveAndBelow (index, clips.size() - 1))
        clips.move (clips.size() - 1, index);

    return clip;
}

// Finds the clip by the from side, the state it should be in now, and gives it the values of the
// to side. If it cannot be found, the update is logged and dropped.
void UndoRedoApplier::updateClip (PlaylistPianoRollComponent& arrangement, const juce::var& from, const juce::var& to)
{
    auto& clips = arrangement.grid.clips;
    const auto place = ClipLocator::placeOf (from);
    const auto index = ClipLocator::locate (clips, from, intOr (JsonReader::get (from, "index"), -1), place);

    if (index < 0)
    {
        writeLog ("Undo/Redo: Skipped clip update - no clip at track:" + juce::String (place.track) + " bar:" + juce::String (place.startBar) + " pattern:" + place.patternName);
        return;
    }

    auto& clip = *clips[index];
    auto target = ClipLocator::placeOf (to);
    target.patternName = RemoteEditApplier::boundPatternName (arrangement, to, target.patternName);

    // A record with both sides sets only what its edit changed, as every member that receives it
    // does: a later edit of another property of the clip (a collaborator's resize after this
    // member's velocity change) stays. A record of one side only sets the whole clip.
    RemoteEditApplier::ClipChange change;
    const auto hasBothSides = &from != &to; // a record without reverse data passes one object for both

    if (hasBothSides)
    {
        // A shallow copy is all the comparison reads: thousands of clips of one record stay cheap.
        auto* object = to.getDynamicObject();
        // A copy is needed because setting reverseData on the to object would write into the
        // history's record. If to is no object, an empty one is compared instead. The var created
        // below takes over ownership.
        auto items = object != nullptr ? std::make_unique<juce::DynamicObject> (*object) : std::make_unique<juce::DynamicObject>();

        items->setProperty ("reverseData", from);
        change = RemoteEditApplier::changeOf (juce::var (items.release()));
    }

    const auto isAudio = clip.isAudioClip();
    // Unchanged properties are passed with the clip's current values. If velocity went from 80 to
    // 100 and the clip was then resized from 4 to 8 bars, undo sets 80 and keeps 8. The note
    // number is set only by a one-sided record, and an audio clip keeps its pattern name.
    RemoteEditApplier::placeClip (arrangement, clip, change.position ? target.track : clip.track, change.position ? target.startBar : clip.startBar,
                                  change.length ? JsonReader::toFloat (JsonReader::get (to, "lengthBars")) : clip.lengthBars,
                                  hasBothSides ? clip.noteNumber : intOr (JsonReader::get (to, "noteNumber"), 60),
                                  change.velocity ? intOr (JsonReader::get (to, "velocity"), 100) : clip.velocity,
                                  change.pattern && ! isAudio ? target.patternName : clip.patternName);
}

//==============================================================================================
// Notes of the open piano roll, by uuid

bool UndoRedoApplier::applyNotes (const UndoRedoManager::Action& action, bool isUndo, bool remote)
{
    const auto& notes = JsonReader::get (action.actionData, "notes");

    if (! notes.isArray() || notes.size() == 0)
        return false;

    // Stays empty when an UPDATE_NOTE without reverse data is undone; the checks on mode below
    // then leave the notes untouched.
    juce::String mode;
    juce::var applied = notes;
    const auto& type = action.actionType;

    if (type == "ADD_NOTE")
        mode = isUndo ? "delete" : "add";
    else if (type == "DELETE_NOTE")
        mode = isUndo ? "add" : "delete";
    else if (! isUndo)
        mode = "update";
    else if (JsonReader::isObject (action.reverseData))
    {
        mode = "update";
        // Reverse data is a single note object, while the apply calls take an array, so it is
        // wrapped as a list of one.
        applied = juce::var (juce::Array<juce::var> { action.reverseData });
    }

    // A record that names its pattern changes that pattern, shown in the piano roll or not; one
    // from an older peer names none and goes to whatever pattern the piano roll shows.
    const auto patternId = ObjectId::read (JsonReader::get (action.actionData, "patternId"));
    const auto patternName = JsonReader::get (action.actionData, "patternName").toString();
    const auto namesPattern = patternId.isNotEmpty() || patternName.isNotEmpty();
    auto* open = CollabContext::get (context.getPianoRollPattern);
    auto* grid = CollabContext::get (context.getNoteGrid);
    Pattern* target = nullptr;

    if (namesPattern)
    {
        // Unlike resolvePattern, an id that is not in the list falls back to the recorded name
        // here.
        if (auto* list = CollabContext::get (context.getPatternList))
            target = patternId.isNotEmpty() && list->getPatternById (patternId) != nullptr ? list->getPatternById (patternId) : list->getPatternByName (patternName);

        if (target == nullptr)
        {
            writeLog ("Undo/Redo: Skipped " + type + " - no pattern " + patternName);
            return false;
        }
    }

    // A pattern shown in the piano roll is changed through its grid, and lastAppliedNotes stays
    // empty on this path. Other patterns are changed directly in their data further down.
    if (grid != nullptr && (! namesPattern || target == open))
    {
        const auto saved = std::move (grid->onUndoableAction);
        // A moved-from std::function has no guaranteed state, so it is cleared explicitly to keep
        // the grid from calling it while the step is applied. It has to be restored before every
        // return from this block, or the grid would lose its handler.
        grid->onUndoableAction = nullptr;

        if (mode.isNotEmpty())
        {
            grid->applyUndoRedoAction (applied, mode);

            if (remote)
                writeLog ("Remote undo/redo: Applied " + mode + " action to note grid");
        }

        grid->onUndoableAction = saved;
        return true;
    }

    if (target == nullptr)
    {
        if (remote)
            writeLog ("Remote undo/redo: No active piano roll window to apply action");

        return false;
    }

    // Refreshing, saving and filling lastAppliedNotes happen only if at least one note changed.
    // Otherwise lastAppliedNotes stays empty and sendAsEdits has no notes to send, although the
    // step still returns true.
    if (mode.isNotEmpty() && PatternNoteEdits::apply (*target, applied, mode) > 0)
    {
        lastAppliedNotes = { target->patternId, applied, mode };

        if (auto* arrangement = CollabContext::get (context.getArrangement))
        {
            arrangement->refreshPianoPatternDisplay (target->name);
            arrangement->grid.repaint();
        }

        if (auto* list = CollabContext::get (context.getPatternList))
            list->savePatternsToDefaultFile();

        writeLog ("Undo/Redo: Applied " + mode + " to the notes of pattern " + target->name);
    }

    return true;
}
