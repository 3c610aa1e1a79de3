#pragma once

#include <juce_core/juce_core.h>

#include <functional>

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

    /** Reads one member's value from position in the NUL-terminated document (see tryParse),
        leaving position after it; a void result declines it. The value lies inside the top-level
        object, so a reader bounds its own depth at maxDepth - 1. */
    using RawMemberReader = std::function<juce::var (const char*& position)>;

    /** The fast path alone: the document in result only when parsed. When rawMemberName is given,
        that member of the top-level object, if its value is an object or array, is handed as text
        to readRaw and its result stands for the value (parsed as usual when it declines). */
    static Outcome tryParse (const juce::String& text, juce::var& result, const char* rawMemberName = nullptr,
                             const RawMemberReader* readRaw = nullptr);

    /** The fast path over text that is valid UTF-8 (length bytes, no NUL among them). */
    static Outcome tryParse (const char* utf8, size_t length, juce::var& result);

    /** Through lumivard::json::parse (the depth refusal is logged). */
    static juce::var parse (const juce::String& text);
};
