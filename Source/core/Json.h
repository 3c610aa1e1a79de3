#pragma once

#include <juce_core/juce_core.h>

/** The one way into the system for JSON that comes from outside: files, peers, the backend.

    A document nested deeper than maxDepth is refused before any recursive parser sees it, so a
    hostile text cannot exhaust the stack; the refusal is logged once with the name of its source.
    Anything else gives exactly what juce::JSON::parse gives.
*/
namespace lumivard::json
{
static constexpr int maxDepth = 512;

/** The parsed document, or a void var when the text is malformed or nested too deep. */
juce::var parse (const juce::String& text, const juce::String& sourceName);

/** As above, with juce::JSON::parse's error message (or the depth refusal) in the result. */
juce::Result parse (const juce::String& text, const juce::String& sourceName, juce::var& document);

/** True when no array or object in the text is nested deeper than the limit. An iterative scan
    that skips brackets inside strings (double- or single-quoted, with backslash escapes, as the
    framework's parser reads them). */
bool isNestedWithin (const juce::String& text, int limit = maxDepth);
} // namespace lumivard::json
