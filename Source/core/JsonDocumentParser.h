#pragma once

#include <juce_core/juce_core.h>

/** Parses a JSON document into vars, giving the same result as `juce::JSON::parse` for every
    text, several times faster on the standard JSON that the system writes (large project files).

    Property names are looked up in the framework's identifier pool once per distinct name rather
    than once per property. Anything outside plain JSON (single quotes, surrogate escapes, unusual
    white space, malformed text) is handed to `juce::JSON::parse` itself, so the results cannot
    differ. Documents nested deeper than maxDepth are refused (a void result) instead of
    exhausting the stack.
*/
struct JsonDocumentParser
{
    static constexpr int maxDepth = 512;

    static juce::var parse (const juce::String& text);
};
