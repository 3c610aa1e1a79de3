#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::test
{
/** Reads each file with Python's JSON reader, strictly (as any other program would read what this
    one writes): no control characters inside strings, no escapes JSON lacks ("\a"), no NaN or
    Infinity, a whole document. Returns one line per file that does not read ("<file>: <why>"),
    or an empty text when all read; a reader that cannot be run fails with its own line. */
juce::String strictJsonProblems (const juce::Array<juce::File>& files);

/** The same for texts, each written to a file of its own first. */
juce::String strictJsonProblems (const juce::StringArray& texts);
} // namespace lumivard::test
