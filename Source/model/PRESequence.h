#pragma once

#include "NoteModel.h"

#include <vector>

/** A pattern's notes as handed to and from the piano-roll editor, in time order, with the
    pattern's time-signature and note-range values. */
struct PRESequence
{
    std::vector<NoteModel> notes;
    int tsLow = 0;
    int tsHight = 0;
    int lowNote = 0;
    int highNote = 0;

    void print() const {}
};
