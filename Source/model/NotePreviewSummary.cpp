/*
 * Reduces notes to bar positions and a pitch range, and hashes the fields used, so a holder can
 * tell when to rebuild.
 */
#include "NotePreviewSummary.h"

NotePreviewSummary::NotePreviewSummary (const std::vector<NoteModel>& source)
    : fingerprint (fingerprintOf (source))
{
    notes.reserve (source.size());

    for (const auto& n : source)
    {
        // Start 960 with length 480 gives 0.5 to 0.75 bars; without notes, lowest stays 127 and
        // highest 0.
        const auto start = n.startTime / ticksPerBar;
        notes.push_back ({ start, start + n.noteLength / ticksPerBar, (int) n.note });
        lowest = juce::jmin (lowest, (int) n.note);
        highest = juce::jmax (highest, (int) n.note);
    }
}

juce::uint64 NotePreviewSummary::fingerprintOf (const std::vector<NoteModel>& notes)
{
    juce::uint64 h = 14695981039346656037ull;
    const auto mix = [&h] (juce::uint64 v) { h = (h ^ v) * 1099511628211ull; };
    mix ((juce::uint64) notes.size());

    for (const auto& n : notes)
    {
        mix (n.note);
        mix (n.startTime);
        mix (n.noteLength);
    }

    return h;
}
