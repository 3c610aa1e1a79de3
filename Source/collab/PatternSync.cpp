/*
 * Turns local pattern and note changes into events and applies the events of collaborators to the
 * pattern list. Outgoing changes funnel through send, which adds the common fields; incoming ones
 * pass onPatternSync and are dispatched by action in apply, with note edits going on to
 * applyNotes. The two directions meet in the piano roll's session: openPatternId and
 * notesEditedInPianoRoll tell applyNotes whether the open grid needs the edits too and which notes
 * to leave alone there. The session must therefore be opened before note edits are recorded, since
 * they are ignored while no pattern is open.
 */
#include "PatternSync.h"

#include "ScopedReportingOff.h"
#include "core/JsonReader.h"
#include "core/ObjectId.h"
#include "editors/NoteGridComponent.h"
#include "model/PatternNoteEdits.h"
#include "model/ProjectBounds.h"

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String nameFrom (const juce::var& value)
{
    return ProjectBounds::usableName (value.toString());
}
} // namespace

PatternSync::PatternSync (CollabContext& c)
    : context (c)
{
}

//==============================================================================================
// Outgoing

void PatternSync::send (const juce::String& action, const juce::String& patternId, const juce::String& name,
                        std::initializer_list<std::pair<const char*, juce::var>> extra)
{
    // Without a project, a user, a connection that can send or a pattern id the change is dropped
    // here, not queued.
    if (context.projectId().isEmpty() || context.userId().isEmpty() || ! context.canSend() || patternId.isEmpty())
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", context.projectId());
    data->setProperty ("patternId", patternId);
    data->setProperty ("userId", context.userId());
    data->setProperty ("action", action);
    data->setProperty ("name", name);

    for (const auto& [key, value] : extra)
        data->setProperty (key, value);

    data->setProperty ("timestamp", juce::Time::currentTimeMillis());
    context.send (eventName, juce::var (data));
    writeLog ("PATTERN SYNC: Sent " + action + " of pattern " + name);
}

void PatternSync::patternActionReported (const juce::String& actionType, const juce::var& payload)
{
    if (! JsonReader::isObject (payload))
        return;

    const auto patternId = ObjectId::read (JsonReader::get (payload, "patternId"));
    auto* list = CollabContext::get (context.getPatternList);

    if (actionType == "ADD_PATTERN")
    {
        // An add carries the pattern's whole content, so it is read from the list; if the id is
        // not found there, nothing is sent. Delete and rename need just the names in the payload,
        // so they work without the pattern being in the list.
        if (const auto* pattern = list != nullptr ? list->getPatternById (patternId) : nullptr)
            sendPatternAdded (*pattern);
    }
    else if (actionType == "DELETE_PATTERN")
    {
        sendPatternDeleted (patternId, JsonReader::get (payload, "patternName").toString());
    }
    else if (actionType == "UPDATE_PATTERN")
    {
        sendPatternRenamed (patternId, JsonReader::get (payload, "oldName").toString(), JsonReader::get (payload, "newName").toString());
    }
}

void PatternSync::sendPatternAdded (const Pattern& pattern)
{
    // Audio travels by its id in the shared cache, never as samples.
    send ("add", pattern.patternId, pattern.name, { { "pattern", pattern.toJson (true) } });
}

void PatternSync::sendPatternDeleted (const juce::String& patternId, const juce::String& name)
{
    send ("delete", patternId, name, {});
}

void PatternSync::sendPatternRenamed (const juce::String& patternId, const juce::String& oldName, const juce::String& newName)
{
    send ("rename", patternId, newName, { { "oldName", oldName } });
}

void PatternSync::notesSaved (const Pattern& pattern, const std::vector<NoteModel>& before)
{
    const auto edits = PatternNoteEdits::diff (before, pattern.notes);

    // Handing back unchanged notes gives an empty diff and sends no event.
    if (edits.size() > 0)
        sendNotes (pattern, edits);
}

void PatternSync::sendNotes (const Pattern& pattern, const juce::var& edits)
{
    send ("notes", pattern.patternId, pattern.name, { { "notes", edits } });
}

//==============================================================================================
// The piano roll's session

void PatternSync::pianoRollOpened (const juce::String& patternId)
{
    openPatternId = patternId;
    // Notes marked in an earlier session must not shield notes of the pattern opened now.
    notesEditedInPianoRoll.clear();
}

void PatternSync::noteEditedInPianoRoll (const juce::String& uuid)
{
    if (openPatternId.isNotEmpty() && uuid.isNotEmpty())
        notesEditedInPianoRoll.insert (uuid);
}

void PatternSync::pianoRollClosed()
{
    openPatternId.clear();
    notesEditedInPianoRoll.clear();
}

//==============================================================================================
// Incoming

void PatternSync::onPatternSync (const SyncEventRouter::Event& e)
{
    // Own events are filtered here and not in apply, which can thus be called directly to put this
    // member's own edits back.
    if (! e.dIsObject || e.ownId)
        return;

    apply (e.d);
}

Pattern* PatternSync::findPattern (const juce::String& patternId, const juce::String& name) const
{
    auto* list = CollabContext::get (context.getPatternList);

    if (list == nullptr)
        return nullptr;

    if (auto* byId = list->getPatternById (patternId))
        return byId;

    // A pattern this member knows by name only (made before patterns had ids) is the same one.
    return name.isNotEmpty() ? list->getPatternByName (name) : nullptr;
}

void PatternSync::refreshClipsOf (const juce::String& name)
{
    if (auto* arrangement = CollabContext::get (context.getArrangement))
    {
        arrangement->refreshPianoPatternDisplay (name);
        arrangement->grid.repaint();
    }
}

void PatternSync::apply (const juce::var& data)
{
    auto* list = CollabContext::get (context.getPatternList);

    if (list == nullptr || ! JsonReader::isObject (data))
        return;

    const auto action = JsonReader::get (data, "action").toString();
    const auto patternId = ObjectId::read (JsonReader::get (data, "patternId"));
    const auto name = nameFrom (JsonReader::get (data, "name"));

    if (patternId.isEmpty())
        return;

    // These guards are named locals so that they last until apply returns and cover each branch
    // below, applyNotes included; unnamed temporaries would end on their own line.
    const ScopedPatternReportingOff reportingOff (*list);
    const ScopedPatternEditingAllowed followed (list);
    const ScopedPatternClipEditsOff clipEditsOff (CollabContext::get (context.getArrangement));

    if (action == "add")
    {
        const auto& json = JsonReader::get (data, "pattern");

        if (! JsonReader::isObject (json))
            return;

        Pattern incoming ("New Pattern");
        incoming.fromJson (json, false);
        // The event's id replaces whatever id the pattern JSON brought, so later events with that
        // id find this pattern.
        incoming.patternId = patternId;
        PatternNoteEdits::sortNotes (incoming.notes);

        if (auto* existing = findPattern (patternId, incoming.name))
        {
            // The same pattern (again, or made here under the same name before ids): it takes the
            // add's id and content.
            const auto oldName = existing->name;
            *existing = incoming;

            // Clips refer to their pattern by name, so they have to follow when the content just
            // taken over brought another name. oldName was copied before the assignment, which
            // overwrites the name in place.
            if (oldName != incoming.name)
                if (auto* arrangement = CollabContext::get (context.getArrangement))
                    arrangement->updateNotesWithPatternName (oldName, incoming.name);
        }
        else if (list->getNumPatterns() >= ProjectBounds::maxPatterns)
        {
            // The limit stops new patterns only: an add for a pattern already found above still
            // replaces its content in a full project.
            writeLog ("PATTERN SYNC: Refused remote pattern " + incoming.name + " - the project holds " + juce::String (ProjectBounds::maxPatterns)
                      + " patterns, the most it takes from collaborators");
            return;
        }
        else
        {
            list->addPatternAt (list->getNumPatterns(), incoming, false);
        }

        list->refreshPatternList();
        refreshClipsOf (incoming.name);
        writeLog ("PATTERN SYNC: Added remote pattern " + incoming.name);
    }
    else if (action == "delete")
    {
        if (auto* pattern = findPattern (patternId, name))
        {
            // The index is looked up by the found pattern's own id, because a match by name may
            // carry a different id from the event's. The log line uses the event's name, as the
            // pattern must not be touched after its removal.
            list->removePattern (list->indexOfPatternId (pattern->patternId));
            writeLog ("PATTERN SYNC: Deleted remote pattern " + name);
        }
    }
    else if (action == "rename")
    {
        // In a rename, "name" is the new name, so the search by name has to use "oldName". For a
        // rename from "Kick" to "Snare", a pattern not found by id is looked for as "Kick". One
        // that is already called "Snare" is left as it is.
        auto* pattern = findPattern (patternId, nameFrom (JsonReader::get (data, "oldName")));

        if (pattern != nullptr && name.isNotEmpty() && pattern->name != name)
        {
            list->editPattern (list->indexOfPatternId (pattern->patternId), name);
            refreshClipsOf (name);
            writeLog ("PATTERN SYNC: Renamed remote pattern to " + name);
        }
    }
    else if (action == "notes")
    {
        if (auto* pattern = findPattern (patternId, name))
            applyNotes (*pattern, JsonReader::get (data, "notes"));
        else
            writeLog ("PATTERN SYNC: Skipped note edits of a pattern this member does not have: " + name);
    }
}

// Applies note edits to the stored pattern first, then to the open grid, then refreshes the clips.
// A result of 0 from the first step ends it all: nothing is saved, redrawn or logged.
void PatternSync::applyNotes (Pattern& pattern, const juce::var& notes)
{
    const auto before = pattern.notes.size();

    if (PatternNoteEdits::apply (pattern, notes, "each", ProjectBounds::maxPatternNotes) == 0)
        return;

    // Comparing the count before and after logs the limit just when it is reached: going from two
    // below to the maximum writes the line, while later edits that start at the maximum do not.
    if (before < (size_t) ProjectBounds::maxPatternNotes && pattern.notes.size() == (size_t) ProjectBounds::maxPatternNotes)
        writeLog ("PATTERN SYNC: Pattern " + pattern.name + " holds " + juce::String (ProjectBounds::maxPatternNotes) + " notes, the most a pattern takes from collaborators");

    // The library is written later, once for a burst of edits, off the message thread.
    if (auto* list = CollabContext::get (context.getPatternList))
        list->savePatternsToDefaultFile();

    // The open piano roll shows the same notes, but keeps those this member changed there: its
    // own edits leave when the window hands them back, after this one.
    if (auto* grid = CollabContext::get (context.getNoteGrid); grid != nullptr && openPatternId == pattern.patternId)
    {
        juce::Array<juce::var> forGrid;

        for (const auto& note : *notes.getArray())
        {
            const auto uuid = JsonReader::get (note, "uuid").toString();
            const auto deleted = JsonReader::get (note, "action").toString() == "delete";

            // A delete goes through even for a note changed here; other edits of such a note are
            // held back from the grid, though the stored pattern has already taken them. With B
            // and C changed here, updates of A and B and a delete of C leave A and C for the grid.
            if (deleted || notesEditedInPianoRoll.count (uuid) == 0)
                forGrid.add (note);
        }

        // The callback is taken away while the grid applies the edits, so that a collaborator's
        // change does not reach it as an undoable action of this member. It is set to nullptr
        // explicitly because a moved-from function object is not guaranteed to be empty, and it
        // must be put back afterwards or later local edits would go unreported.
        const auto saved = std::move (grid->onUndoableAction);
        grid->onUndoableAction = nullptr;
        grid->applyNoteEdits (forGrid);
        grid->onUndoableAction = saved;
    }

    refreshClipsOf (pattern.name);
    writeLog ("PATTERN SYNC: Applied " + juce::String (notes.size()) + " remote note edits to pattern " + pattern.name);
}
