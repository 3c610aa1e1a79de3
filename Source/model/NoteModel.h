#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** One note of a piano pattern. Times are note ticks: 480 per quarter note, 1920 per 4/4 bar,
    counted from the start of the pattern.

    The trigger callback belongs to whoever set it (the piano roll's note component) and is never
    copied: a copy starts without one, and assigning over a note keeps the target's own callback.
*/
struct NoteModel
{
    struct Flags
    {
        unsigned char state : 2;     // 0 not selected, 1 selected (piano roll)
        unsigned char colourTag : 2; // non-zero: the note paints in its custom colour
        unsigned char unused : 4;

        Flags() : state (0), colourTag (0), unused (0) {}
    };

    NoteModel();
    NoteModel (const juce::String& uuid, juce::uint8 note, juce::uint8 velocity, juce::uint32 startTime, juce::uint32 noteLength, Flags flags);

    NoteModel (const NoteModel& other);
    NoteModel& operator= (const NoteModel& other);

    // A move carries the callback along (the note changes place, nothing is duplicated); a move
    // assignment keeps the target's own callback, as a copy assignment does.
    NoteModel (NoteModel&& other) noexcept;
    NoteModel& operator= (NoteModel&& other) noexcept;

    void setNote (juce::uint8 newNote);
    void setVelocity (juce::uint8 newVelocity);
    void trigger();
    void trigger (juce::uint8 noteToPlay, juce::uint8 velocityToPlay);
    void setStartTime (juce::uint32 newStartTime) { startTime = newStartTime; }
    void setNoteLegnth (juce::uint32 newLength) { noteLength = newLength; }

    /** Snaps the start and/or length to a grid of q ticks (q at least 1): the nearer grid line,
        an exact half going up; a length that comes out 0 becomes q. */
    void quantiseModel (int q, bool quantiseStart, bool quantiseLength);

    /** Equal note, velocity, start, length, selection state and colour tag, and uuid when asked. */
    bool compare (const NoteModel& other, bool compareUuid) const;

    Flags flags;
    std::function<void (int note, int velocity)> triggerCallback;
    juce::String uuid;
    juce::uint8 note = 0;
    juce::uint8 velocity = 0;
    juce::uint32 startTime = 0;
    juce::uint32 noteLength = 0;
};
