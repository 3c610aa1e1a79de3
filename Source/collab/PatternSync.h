#pragma once

#include "CollabContext.h"
#include "sync/SyncEventRouter.h"

#include <set>

class Pattern;
struct NoteModel;

/** Patterns and their notes between the members of a project, as "patternSync" events
    {"projectId", "patternId", "userId", "action", "timestamp", ...}: "add" (with "pattern", its
    JSON), "delete", "rename" ("name", and "oldName" for members that know the pattern by name
    only) and "notes" ("notes": note objects by uuid, each with its "action").

    Pattern-list edits leave as they are reported; a pattern's notes leave when the piano roll
    hands them back (what changed, by uuid). A collaborator's edit is applied to the pattern with
    its id (by name for patterns that predate ids) and, when that pattern is open in the piano
    roll, to the open notes too, except notes that this member changed there and has not sent yet
    (they follow and come later). Applying reports nothing and sends nothing. Message thread only. */
class PatternSync
{
public:
    explicit PatternSync (CollabContext& context);

    /** The pattern list's edit actions ("ADD_PATTERN", "DELETE_PATTERN", "UPDATE_PATTERN"). */
    void patternActionReported (const juce::String& actionType, const juce::var& payload);

    /** The piano roll handed the pattern's notes back; before: its notes until then. */
    void notesSaved (const Pattern& pattern, const std::vector<NoteModel>& before);

    /** Sends note edits of a pattern (an undo or redo applied to the pattern itself). */
    void sendNotes (const Pattern& pattern, const juce::var& edits);
    void sendPatternAdded (const Pattern& pattern);
    void sendPatternDeleted (const juce::String& patternId, const juce::String& name);
    void sendPatternRenamed (const juce::String& patternId, const juce::String& oldName, const juce::String& newName);

    void onPatternSync (const SyncEventRouter::Event&);

    /** Applies one event's data (also this member's own edits again, after a state was loaded). */
    void apply (const juce::var& data);

    // The piano roll's session, so that a collaborator's note edit does not undo one of ours that
    // has not left yet.
    void pianoRollOpened (const juce::String& patternId);
    void noteEditedInPianoRoll (const juce::String& uuid);
    /** The piano roll handed its notes back: what it changed has been sent. */
    void pianoRollNotesHandedBack() { notesEditedInPianoRoll.clear(); }
    void pianoRollClosed();

    static constexpr const char* eventName = "patternSync";

private:
    void send (const juce::String& action, const juce::String& patternId, const juce::String& name, std::initializer_list<std::pair<const char*, juce::var>> extra);
    Pattern* findPattern (const juce::String& patternId, const juce::String& name) const;
    void applyNotes (Pattern& pattern, const juce::var& notes);
    void refreshClipsOf (const juce::String& name);

    CollabContext& context;
    juce::String openPatternId;
    std::set<juce::String> notesEditedInPianoRoll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternSync)
};
