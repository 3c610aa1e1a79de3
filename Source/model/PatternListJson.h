#pragma once

#include "Pattern.h"

#include <memory>
#include <optional>
#include <vector>

/** The text of a pattern list ({"patterns": [...], "projectName": ...}) written and read straight
    from and into patterns, for the pattern library file, which is rewritten after every change of
    the list. The text is byte for byte what `lumivard::json::toCompactText (...)` makes of the
    list's JSON object, and reading gives what `lumivard::json::parse` followed by `Pattern::fromJson`
    gives: anything the direct reader does not handle itself (single quotes, odd white space,
    values of unexpected kinds, malformed text) is handed to that parser instead. Text nested
    deeper than its limit is not read at all.
*/
struct PatternListJson
{
    /** One line; "projectName" is left out when none is given. */
    static juce::String write (const std::vector<std::unique_ptr<Pattern>>& patterns, const juce::String* projectName);

    /** The same text from copies of the patterns' values (Pattern::copyForWriting with idOnly
        false), on any thread. */
    static juce::String writeCopies (const std::vector<Pattern::Written>& patterns, const juce::String* projectName);

    struct List
    {
        std::vector<std::unique_ptr<Pattern>> patterns; // one per element of "patterns"
        bool hasProjectName = false;
        juce::String projectName;
        bool readDirectly = false; // false when the bounded parser read the text
    };

    /** The list, or nothing when the text is not a JSON object (or nested too deep). Each element of "patterns" becomes
        a pattern named "New Pattern" read with `Pattern::fromJson` (elements that are not objects
        stay such empty piano patterns). */
    static std::optional<List> read (const juce::String& text, bool allowLocalFileFallback);

    /** The same from an already parsed value, or from a value that readPrepared made. */
    static std::optional<List> fromVar (const juce::var& json, bool allowLocalFileFallback);

    /** The list read by the direct reader from position (in NUL-terminated text, nested in depth
        arrays and objects) but not yet made into patterns, in a var that fromVar takes as the
        parsed list (for the project file reader, whose largest section this is); position is left
        after the list. Void when the direct reader does not take the text. */
    static juce::var readPrepared (const char*& position, int depth);

    /** The same for a whole text, void unless only white space follows the list. */
    static juce::var readPrepared (const juce::String& text);
};
