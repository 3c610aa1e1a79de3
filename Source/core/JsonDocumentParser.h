#pragma once

#include "JsonCursor.h"

#include <functional>
#include <vector>

/** Parses a JSON document into vars, in time linear in its size, giving what `juce::JSON::parse`
    gives for every text with the exceptions JsonCursor names (a surrogate pair becomes the one
    character it encodes and a lone surrogate U+FFFD; a minus sign without digits is refused;
    documents nested deeper than maxDepth are refused instead of exhausting the stack).
*/
struct JsonDocumentParser
{
    static constexpr int maxDepth = JsonCursor::maxDepth;

    enum class Outcome
    {
        parsed,
        malformed,
        tooDeep
    };

    /** A member of the top-level object that its owner reads straight from the text (a large
        section, which it reads faster, or into less memory, than from vars). read is given the
        cursor before the member's value and reads it whole; its non-void result stands for the
        value, and must be what the owner makes of that member's parsed value. A void result with
        the cursor where it was declines it: the value is then parsed as usual. */
    struct Section
    {
        const char* name;
        std::function<juce::var (JsonCursor&)> read;
    };

    /** The document in result only when parsed; error (when given) gets the framework's
        description of where malformed text goes wrong. The text is valid UTF-8 (length bytes, no
        NUL among them). */
    static Outcome tryParse (const char* utf8, size_t length, juce::var& result, const std::vector<Section>& sections = {},
                             juce::String* error = nullptr);

    /** The same over a string's text. */
    static Outcome tryParse (const juce::String& text, juce::var& result);

    /** Through lumivard::json::parse (the depth refusal is logged). */
    static juce::var parse (const juce::String& text);
};
