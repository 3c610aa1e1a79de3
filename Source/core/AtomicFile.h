#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Writes a file whole to a temporary file beside the target and then renames it over the target,
    so that a failed or interrupted write leaves the old file as it was. */
struct AtomicFile
{
    /** How the temporary file beside the target is named. */
    enum class TemporaryName
    {
        besideTarget, // "<name>_temp<hex><extension>"
        hidden        // ".<file name>-saving-<hex>": hidden, and no "*<extension>" wildcard matches it
    };

    /** Fills the temporary file (which the callback opens and writes itself, for any format); the
        target is replaced only when the callback returns true. False when either step failed.
        With a hidden name, a successful write also removes the hidden temporary files that an
        interrupted write of the same target left. */
    static bool write (const juce::File& target, const std::function<bool (const juce::File& temporary)>& writeTemporary,
                       TemporaryName naming = TemporaryName::besideTarget);

    /** The text as UTF-8 without a byte-order mark, with the given line endings. */
    static bool writeText (const juce::File& target, const juce::String& text, const char* lineEndings = "\r\n",
                           TemporaryName naming = TemporaryName::besideTarget);

    /** The wildcard that the target's hidden temporary files match: ".<file name>-saving-*". */
    static juce::String hiddenTemporaryWildcard (const juce::File& target);

    /** Moves a file that could not be read aside, to "<file name>.unreadable-<date>-<time>" (with
        "-2", "-3" ... when that exists), so that writing the target anew loses nothing of it.
        Returns where it went, or an empty File when it could not be moved. */
    static juce::File keepAside (const juce::File& unreadable);
};
