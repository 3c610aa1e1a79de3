/*
 * Turns JSON lists of note edits into changes of a pattern's note vector, and two versions of that
 * vector back into such a list. readNote parses and clamps one object; apply looks its uuid up
 * among the pattern's notes and updates, appends or flags a note, then drops the flagged ones and
 * sorts at most once at the end. diff goes the other way, pairing notes by uuid and writing each
 * edit through noteObject with keys readNote accepts. Its edits carry their own actions, so they
 * are meant for apply's "each" mode.
 */
#include "PatternNoteEdits.h"

#include "core/JsonReader.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace PatternNoteEdits
{
namespace
{
    // Counted in characters: a uuid of 64 is read, one of 65 makes readNote return nothing.
    constexpr int maxUuidLength = 64;

    // The other key counts only when the first is void, so an object with "startTime" 0 and "pos"
    // 480 reads as 0.
    const juce::var& either (const juce::var& object, const char* key, const char* otherKey)
    {
        const auto& value = JsonReader::get (object, key);
        return value.isVoid() ? JsonReader::get (object, otherKey) : value;
    }

    // The uuid is left out because diff has already paired the notes by it. A difference in
    // anything but these four values makes no "update".
    bool sameValues (const NoteModel& a, const NoteModel& b)
    {
        return a.note == b.note && a.velocity == b.velocity && a.startTime == b.startTime && a.noteLength == b.noteLength;
    }
} // namespace

std::optional<NoteModel> readNote (const juce::var& object)
{
    if (! JsonReader::isObject (object))
        return std::nullopt;

    const auto uuid = JsonReader::get (object, "uuid").toString();

    if (uuid.isEmpty() || uuid.length() > maxUuidLength)
        return std::nullopt;

    // Clamped while still 64 bits wide: -5 becomes 0, and 4294967296 becomes 4294967295 where a
    // bare cast would wrap it to 0.
    const auto tick = [] (const juce::var& value) { return (juce::uint32) juce::jlimit ((juce::int64) 0, (juce::int64) 0xFFFFFFFF, JsonReader::toInt64 (value)); };
    return NoteModel (uuid,
                      (juce::uint8) juce::jlimit (0, 127, JsonReader::toInt (JsonReader::get (object, "note"))),
                      (juce::uint8) juce::jlimit (0, 127, JsonReader::toInt (JsonReader::get (object, "velocity"))),
                      tick (either (object, "startTime", "pos")),
                      tick (either (object, "noteLength", "length")),
                      NoteModel::Flags());
}

juce::var noteObject (const NoteModel& note, const juce::String& action)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("uuid", note.uuid);
    object->setProperty ("note", (int) note.note);
    object->setProperty ("velocity", (int) note.velocity);
    // var has no unsigned constructor, and as an int a tick above 2147483647 would turn negative.
    object->setProperty ("startTime", (juce::int64) note.startTime);
    object->setProperty ("noteLength", (juce::int64) note.noteLength);
    object->setProperty ("action", action);
    // The var holds a counted reference to the object, so the unique_ptr has to let go of it.
    return juce::var (object.release());
}

// Items take effect in list order and each sees what the earlier ones did: a "delete" followed by
// an "add" of the same uuid gives a fresh note.
int apply (Pattern& pattern, const juce::var& notes, const juce::String& mode, int mostNotes)
{
    const auto* items = notes.getArray();

    if (items == nullptr || items->size() > maxNotes)
        return 0;

    // An edit of many notes finds them through an index of the pattern's notes, and deleted notes
    // are dropped in one pass at the end: an edit costs the pattern's size once, not once per note.
    constexpr int indexedFrom = 16;
    constexpr auto none = std::numeric_limits<size_t>::max();
    auto& patternNotes = pattern.notes;
    // A list of 16 notes still scans the pattern for each one; from 17 on the index is built.
    const auto indexed = items->size() > indexedFrom;
    std::unordered_map<juce::String, size_t> where;
    // Runs parallel to patternNotes, so whatever appends to one must append to the other. Nothing
    // leaves the vector before the loop is over, which keeps the positions held in the index
    // valid.
    std::vector<bool> erased (patternNotes.size(), false);

    if (indexed)
    {
        where.reserve (patternNotes.size() + (size_t) items->size());

        for (size_t i = 0; i < patternNotes.size(); ++i)
            where.emplace (patternNotes[i].uuid, i); // of two notes of one uuid, the first is the one named
    }

    const auto find = [&] (const juce::String& uuid) {
        if (indexed)
        {
            const auto found = where.find (uuid);
            return found != where.end() ? found->second : none;
        }

        // Equal UTF-8 bytes are equal ids, and comparing bytes is several times faster than
        // comparing characters: a note edit of a large pattern is mostly this loop.
        const auto* wanted = uuid.toRawUTF8();

        for (size_t i = 0; i < patternNotes.size(); ++i)
            if (! erased[i] && std::strcmp (patternNotes[i].uuid.toRawUTF8(), wanted) == 0)
                return i;

        return none;
    };

    // Counts the notes not flagged as erased. With mostNotes 3 and three notes, a delete makes
    // room for an add in the same list, although the vector is then four long.
    auto count = patternNotes.size();
    auto reordered = false; // a note added or moved: the order is made again
    int changed = 0;

    for (const auto& item : *items)
    {
        const auto note = readNote (item);

        if (! note.has_value())
            continue;

        // An action other than the three known ones matches no branch below, and the item is
        // skipped without being counted.
        const auto action = mode == "each" ? JsonReader::get (item, "action").toString() : mode;
        const auto found = find (note->uuid);

        if (action == "delete")
        {
            if (found != none)
            {
                // The uuid also leaves the index, or a later "add" in this list would write its
                // values into the erased note.
                erased[found] = true;
                where.erase (note->uuid);
                --count;
                ++changed;
            }
        }
        else if (found != none && (action == "add" || action == "update"))
        {
            auto& existing = patternNotes[found];
            // The uuid stays the same here, so only a new start time can put the note out of
            // order.
            reordered = reordered || existing.startTime != note->startTime;
            existing.note = note->note;
            existing.velocity = note->velocity;
            existing.startTime = note->startTime;
            existing.noteLength = note->noteLength;
            // Counted even when the note already had these values.
            ++changed;
        }
        else if (action == "add" && count < (size_t) mostNotes)
        {
            // The size before push_back is the position the new note gets. Indexing it lets a
            // second "add" of the same uuid update this note.
            if (indexed)
                where.emplace (note->uuid, patternNotes.size());

            patternNotes.push_back (*note);
            erased.push_back (false);
            reordered = true;
            ++count;
            ++changed;
        }
    }

    // The count falls below the size just when something was erased. This has to run before
    // sorting, as the flags go by position.
    if (count < patternNotes.size())
    {
        // Kept notes slide down over erased ones: with flags 0, 1, 0 the third note moves to
        // position 1, kept ends at 2 and the tail is cut off.
        size_t kept = 0;

        for (size_t i = 0; i < patternNotes.size(); ++i)
            if (! erased[i])
                patternNotes[kept++] = std::move (patternNotes[i]);

        patternNotes.erase (patternNotes.begin() + (std::ptrdiff_t) kept, patternNotes.end());
    }

    // Every way notes change keeps them in order: deletes and changes of pitch, velocity or length
    // leave it as it was.
    if (reordered)
        sortNotes (patternNotes);

    return changed;
}

void sortNotes (std::vector<NoteModel>& notes)
{
    // The uuid decides between equal starts, so the order follows from the notes themselves and
    // not from the sequence in which they arrived.
    const auto inOrder = [] (const NoteModel& a, const NoteModel& b) { return a.startTime != b.startTime ? a.startTime < b.startTime : a.uuid < b.uuid; };

    // Most edits leave the order as it was.
    if (std::is_sorted (notes.begin(), notes.end(), inOrder))
        return;

    std::stable_sort (notes.begin(), notes.end(), inOrder);
}

juce::var diff (const std::vector<NoteModel>& before, const std::vector<NoteModel>& after)
{
    // Points into before without copying its notes. The map is sorted, so the deletes at the end
    // come out in uuid order.
    std::map<juce::String, const NoteModel*> old;

    for (const auto& n : before)
        old[n.uuid] = &n;

    juce::Array<juce::var> edits;

    // Notes a and b turned into a changed b and a new c give "update" b, "add" c, "delete" a.
    for (const auto& n : after)
    {
        const auto found = old.find (n.uuid);

        if (found == old.end())
            edits.add (noteObject (n, "add"));
        else if (! sameValues (*found->second, n))
            edits.add (noteObject (n, "update"));

        // Matched notes are taken out, so what remains after the loop is what is gone from after.
        if (found != old.end())
            old.erase (found);
    }

    for (const auto& [uuid, n] : old)
        edits.add (noteObject (*n, "delete"));

    return edits;
}
} // namespace PatternNoteEdits
