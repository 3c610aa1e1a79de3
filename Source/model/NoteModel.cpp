/*
 * Holds the values of one note, reports edits of pitch or velocity to a listener, and snaps times
 * to a grid. setNote and setVelocity store first and then go through trigger, which calls the
 * callback if one is set. Assignments, quantising and direct writes to the fields stay silent.
 * Copies keep the uuid, so two notes can share one, and compare can be told to look past it.
 */
#include "NoteModel.h"

NoteModel::NoteModel()
    : uuid (juce::Uuid().toString())
{
}

NoteModel::NoteModel (const juce::String& uuidToUse, juce::uint8 noteNumber, juce::uint8 noteVelocity, juce::uint32 start, juce::uint32 length, Flags noteFlags)
    : flags (noteFlags),
      uuid (uuidToUse),
      note (noteNumber),
      velocity (noteVelocity),
      startTime (start),
      noteLength (length)
{
}

NoteModel::NoteModel (const NoteModel& other)
    : flags (other.flags),
      uuid (other.uuid),
      note (other.note),
      velocity (other.velocity),
      startTime (other.startTime),
      noteLength (other.noteLength)
{
}

NoteModel& NoteModel::operator= (const NoteModel& other)
{
    flags = other.flags;
    uuid = other.uuid;
    note = other.note;
    velocity = other.velocity;
    startTime = other.startTime;
    noteLength = other.noteLength;
    return *this;
}

NoteModel::NoteModel (NoteModel&& other) noexcept
    : flags (other.flags),
      triggerCallback (std::move (other.triggerCallback)),
      uuid (std::move (other.uuid)),
      note (other.note),
      velocity (other.velocity),
      startTime (other.startTime),
      noteLength (other.noteLength)
{
}

NoteModel& NoteModel::operator= (NoteModel&& other) noexcept
{
    flags = other.flags;
    uuid = std::move (other.uuid);
    note = other.note;
    velocity = other.velocity;
    startTime = other.startTime;
    noteLength = other.noteLength;
    return *this;
}

void NoteModel::setNote (juce::uint8 newNote)
{
    // Stored before trigger runs, because trigger reads the members and would otherwise report the
    // old pitch.
    note = newNote;
    trigger();
}

void NoteModel::setVelocity (juce::uint8 newVelocity)
{
    velocity = newVelocity;
    trigger();
}

void NoteModel::trigger()
{
    trigger (note, velocity);
}

void NoteModel::trigger (juce::uint8 noteToPlay, juce::uint8 velocityToPlay)
{
    if (triggerCallback)
        triggerCallback (noteToPlay, velocityToPlay);
}

void NoteModel::quantiseModel (int q, bool quantiseStart, bool quantiseLength)
{
    if (q < 1)
        return;

    // The values are treated as signed 32-bit; the grid arithmetic runs in 64 bits so that values
    // near the top of the range cannot overflow.
    const auto snap = [q] (juce::uint32 raw) {
        // With q = 480, a value of 720 lies between 480 and 960 at 240 from each, so the strict
        // comparison below picks 960, while 719 goes to 480.
        const auto v = (juce::int64) (juce::int32) raw;
        const auto lower = (juce::int64) q * (v / q);
        const auto upper = (juce::int64) q * (v / q + 1);
        return (v % q) < (upper - v) ? lower : upper;
    };

    if (quantiseStart)
        startTime = (juce::uint32) snap (startTime);

    if (quantiseLength)
    {
        // With q = 480 a length of 100 snaps to 0 and is stored as 480, so quantising leaves no
        // note without length.
        const auto length = snap (noteLength);
        noteLength = (juce::uint32) (length == 0 ? q : length);
    }
}

bool NoteModel::compare (const NoteModel& other, bool compareUuid) const
{
    // The callback and the unused flag bits take no part in the comparison.
    return (! compareUuid || uuid == other.uuid)
           && note == other.note
           && velocity == other.velocity
           && startTime == other.startTime
           && noteLength == other.noteLength
           && flags.state == other.flags.state
           && flags.colourTag == other.flags.colourTag;
}
