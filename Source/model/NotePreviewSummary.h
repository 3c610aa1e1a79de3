#pragma once

#include "NoteModel.h"

#include <vector>

/** What a clip's preview of a piano pattern shows of its notes, taken once per change of the
    notes instead of from every note by every clip each time one is drawn: the lowest and highest
    note number, and each note's number, start and end in bars (1920 ticks a bar), in the
    pattern's order, which is the order the preview draws them in. */
struct NotePreviewSummary
{
    struct Note
    {
        double startBars = 0.0, endBars = 0.0;
        int number = 0;
    };

    static constexpr double ticksPerBar = 1920.0;

    explicit NotePreviewSummary (const std::vector<NoteModel>& notes);

    /** The fingerprint of the notes it was taken from (number, start and length of each, in order). */
    static juce::uint64 fingerprintOf (const std::vector<NoteModel>& notes);

    std::vector<Note> notes;
    int lowest = 127, highest = 0;
    juce::uint64 fingerprint = 0;
};
