/*
 * Pins down how a NoteModel behaves as a value: its defaults, snapping to a grid, comparison and
 * copying. Each test builds its own notes and needs no shared state or order. The last one follows
 * the trigger callback through setters, a direct trigger, copy construction and assignment, using
 * call counters to show which note's callback ran.
 */
#include "model/NoteModel.h"

#include <gtest/gtest.h>

TEST (NoteModelTest, DefaultNoteHasAFreshUndashedUuidAndZeroValues)
{
    NoteModel a, b;
    EXPECT_EQ (a.uuid.length(), 32);
    EXPECT_TRUE (a.uuid.containsOnly ("0123456789abcdef"));
    EXPECT_NE (a.uuid, b.uuid);
    EXPECT_EQ (a.note, 0);
    EXPECT_EQ (a.startTime, 0u);
    EXPECT_EQ (a.flags.state, 0);
    EXPECT_EQ (a.flags.colourTag, 0);
}

TEST (NoteModelTest, QuantisesToTheNearerGridLineWithHalvesGoingUp)
{
    struct Case
    {
        int q;
        juce::uint32 start, length;
        juce::uint32 expectedStart, expectedLength;
    };

    // In the fourth row, 719 is just under one and a half steps of 480 and falls to 480, while 721
    // is just over and rises to 960. A grid of 1 changes nothing.
    const Case cases[] = {
        { 120, 60, 240, 120, 240 }, // exact half rounds up
        { 120, 59, 0, 0, 120 },     // a length of 0 becomes q
        { 120, 240, 50, 240, 120 }, // on the grid stays; 50 rounds to 0, so becomes q
        { 480, 719, 721, 480, 960 },
        { 1, 7, 3, 7, 3 },
    };

    for (const auto& c : cases)
    {
        NoteModel n ("id", 60, 100, c.start, c.length, {});
        n.quantiseModel (c.q, true, true);
        EXPECT_EQ (n.startTime, c.expectedStart) << "q " << c.q << " start " << c.start;
        EXPECT_EQ (n.noteLength, c.expectedLength) << "q " << c.q << " length " << c.length;
    }

    // 61 is past the half of 120 and moves up; the length of 50 would become 120 if its flag were
    // set.
    NoteModel onlyStart ("id", 60, 100, 61, 50, {});
    onlyStart.quantiseModel (120, true, false);
    EXPECT_EQ (onlyStart.startTime, 120u);
    EXPECT_EQ (onlyStart.noteLength, 50u);

    // A grid of 0 has no lines to snap to, so the start must stay as it was.
    NoteModel invalidGrid ("id", 60, 100, 61, 50, {});
    invalidGrid.quantiseModel (0, true, true);
    EXPECT_EQ (invalidGrid.startTime, 61u);
}

TEST (NoteModelTest, CompareIgnoresOnlyTheUuidWhenAsked)
{
    NoteModel::Flags selected;
    selected.state = 1;

    const NoteModel a ("a", 60, 100, 0, 480, {});
    const NoteModel b ("b", 60, 100, 0, 480, {});
    // Shares its uuid with b, so only the selected state can make the two differ.
    const NoteModel selectedB ("b", 60, 100, 0, 480, selected);

    EXPECT_FALSE (a.compare (b, true));
    EXPECT_TRUE (a.compare (b, false));
    EXPECT_FALSE (b.compare (selectedB, false));

    NoteModel::Flags tagged;
    tagged.colourTag = 2;
    EXPECT_FALSE (b.compare (NoteModel ("b", 60, 100, 0, 480, tagged), false));
    EXPECT_FALSE (a.compare (NoteModel ("a", 61, 100, 0, 480, {}), true));
}

TEST (NoteModelTest, TriggerCallbackIsNeverCopied)
{
    int calls = 0, lastNote = -1, lastVelocity = -1;
    NoteModel source ("s", 60, 90, 0, 480, {});
    source.triggerCallback = [&] (int n, int v) {
        ++calls;
        lastNote = n;
        lastVelocity = v;
    };

    // Changing the note fires the callback with the new note and the current velocity, while start
    // and length changes below stay silent.
    source.setNote (64);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (lastNote, 64);
    EXPECT_EQ (lastVelocity, 90);

    source.setStartTime (10);
    source.setNoteLegnth (20);
    EXPECT_EQ (calls, 1);

    // Passes its arguments straight to the callback and leaves the stored note at 64.
    source.trigger (1, 2);
    EXPECT_EQ (lastNote, 1);
    EXPECT_EQ (source.note, 64);

    NoteModel copy (source);
    EXPECT_FALSE ((bool) copy.triggerCallback);
    EXPECT_EQ (copy.uuid, "s");

    int targetCalls = 0;
    NoteModel target;
    target.triggerCallback = [&] (int, int) { ++targetCalls; };
    // Assignment takes over the values but keeps the target's own callback, so the velocity change
    // below raises targetCalls, and calls stays at 2, from setNote and trigger.
    target = source;
    EXPECT_EQ (target.note, 64);
    target.setVelocity (10);
    EXPECT_EQ (targetCalls, 1);
    EXPECT_EQ (calls, 2);
}
