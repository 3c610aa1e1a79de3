#pragma once

#include "Pattern.h"

#include <limits>
#include <optional>

/** Note edits of a pattern by note uuid, as records and collaborators name them: a list of note
    objects {"uuid", "note", "velocity", "startTime" (or "pos"), "noteLength" (or "length"),
    "action"}, applied to a pattern's notes or made from two versions of them. */
namespace PatternNoteEdits
{
/** The most notes one list may name; longer lists (hostile or broken) are not applied. */
static constexpr int maxNotes = 20000;

/** Applies the notes in a mode: "add" (a uuid already there takes the values), "update" (only
    notes that are there), "delete" (by uuid), or "each" (each note's own "action" of those three).
    A new note is not added to a pattern that holds mostNotes already. Returns how many notes
    changed; 0 for a list that is not an array or is too long. */
int apply (Pattern& pattern, const juce::var& notes, const juce::String& mode, int mostNotes = std::numeric_limits<int>::max());

/** The edits that turn before into after: "add" for new uuids, "update" for changed values,
    "delete" for uuids that are gone; an empty array when nothing changed. */
juce::var diff (const std::vector<NoteModel>& before, const std::vector<NoteModel>& after);

/** Puts notes in the one order every member keeps: by start, then uuid. */
void sortNotes (std::vector<NoteModel>& notes);

/** One note object with its action. */
juce::var noteObject (const NoteModel& note, const juce::String& action);

/** The note a note object describes (ranges clamped), or nothing without a valid uuid. */
std::optional<NoteModel> readNote (const juce::var& object);
} // namespace PatternNoteEdits
