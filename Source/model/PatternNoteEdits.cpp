#include "PatternNoteEdits.h"

#include "core/JsonReader.h"

#include <map>

namespace PatternNoteEdits
{
namespace
{
    constexpr int maxUuidLength = 64;

    const juce::var& either (const juce::var& object, const char* key, const char* otherKey)
    {
        const auto& value = JsonReader::get (object, key);
        return value.isVoid() ? JsonReader::get (object, otherKey) : value;
    }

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
    object->setProperty ("startTime", (juce::int64) note.startTime);
    object->setProperty ("noteLength", (juce::int64) note.noteLength);
    object->setProperty ("action", action);
    return juce::var (object.release());
}

int apply (Pattern& pattern, const juce::var& notes, const juce::String& mode)
{
    const auto* items = notes.getArray();

    if (items == nullptr || items->size() > maxNotes)
        return 0;

    int changed = 0;

    for (const auto& item : *items)
    {
        const auto note = readNote (item);

        if (! note.has_value())
            continue;

        const auto action = mode == "each" ? JsonReader::get (item, "action").toString() : mode;
        const auto found = std::find_if (pattern.notes.begin(), pattern.notes.end(), [&] (const NoteModel& n) { return n.uuid == note->uuid; });

        if (action == "delete")
        {
            if (found != pattern.notes.end())
            {
                pattern.notes.erase (found);
                ++changed;
            }
        }
        else if (action == "add" || (action == "update" && found != pattern.notes.end()))
        {
            if (found == pattern.notes.end())
            {
                pattern.notes.push_back (*note);
            }
            else
            {
                found->note = note->note;
                found->velocity = note->velocity;
                found->startTime = note->startTime;
                found->noteLength = note->noteLength;
            }

            ++changed;
        }
    }

    sortNotes (pattern.notes);
    return changed;
}

void sortNotes (std::vector<NoteModel>& notes)
{
    std::stable_sort (notes.begin(), notes.end(), [] (const NoteModel& a, const NoteModel& b) {
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.uuid < b.uuid;
    });
}

juce::var diff (const std::vector<NoteModel>& before, const std::vector<NoteModel>& after)
{
    std::map<juce::String, const NoteModel*> old;

    for (const auto& n : before)
        old[n.uuid] = &n;

    juce::Array<juce::var> edits;

    for (const auto& n : after)
    {
        const auto found = old.find (n.uuid);

        if (found == old.end())
            edits.add (noteObject (n, "add"));
        else if (! sameValues (*found->second, n))
            edits.add (noteObject (n, "update"));

        if (found != old.end())
            old.erase (found);
    }

    for (const auto& [uuid, n] : old)
        edits.add (noteObject (*n, "delete"));

    return edits;
}
} // namespace PatternNoteEdits
