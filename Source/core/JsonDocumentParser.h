#pragma once

#include <juce_core/juce_core.h>

/** Parses a JSON document into vars, giving the same result as `juce::JSON::parse` for every
    text (except that a surrogate pair becomes the one character it encodes, and a lone surrogate
    U+FFFD), several times faster on the standard JSON that the system writes (large project files).

    Property names are looked up in the framework's identifier pool once per distinct name rather
    than once per property. Anything outside plain JSON (single quotes, unusual white space,
    malformed text) is left to `juce::JSON::parse`, so the results cannot differ. Documents nested
    deeper than maxDepth are refused (a void result) instead of exhausting the stack, including
    those handed on to JUCE's parser.
*/
struct JsonDocumentParser
{
    static constexpr int maxDepth = 512;

    enum class Outcome
    {
        parsed,
        fallBack, // not plain JSON as this parser reads it: JUCE's parser decides (after a depth check)
        tooDeep
    };

    /** The fast path alone: the document in result only when parsed. */
    static Outcome tryParse (const juce::String& text, juce::var& result);

    /** Through lumivard::json::parse (the depth refusal is logged). */
    static juce::var parse (const juce::String& text);
};
