#pragma once

#include "JsonDocumentParser.h"

#include <vector>

/** The one way into the system for JSON that comes from outside: files, peers, the backend.

    Every text is read in time linear in its size. A document nested deeper than maxDepth is
    refused, so a hostile text cannot exhaust the stack; the refusal is logged once with the name
    of its source. Anything else gives what juce::JSON::parse gives, except that a
    "\uD83C\uDFB5" surrogate pair becomes the one character it encodes, a lone surrogate becomes
    U+FFFD, and so does each byte of the text that is not part of valid UTF-8, and that a minus
    sign without digits is refused (see JsonCursor).
*/
namespace lumivard::json
{
static constexpr int maxDepth = JsonDocumentParser::maxDepth;

/** The parsed document, or a void var when the text is malformed or nested too deep. */
juce::var parse (const juce::String& text, const juce::String& sourceName);

/** As parse, for bytes that are not a string yet (a received frame): valid UTF-8 is read where it
    lies, without a copy of the text, so that a large frame costs little more than its parsed
    value. A NUL ends the text. */
juce::var parse (const char* bytes, size_t size, const juce::String& sourceName);

/** As above, with juce::JSON::parse's error message (or the depth refusal) in the result. */
juce::Result parse (const juce::String& text, const juce::String& sourceName, juce::var& document);

/** As parse for bytes, with the top-level members that sections name read by their owners
    straight from the text (see JsonDocumentParser::Section). */
juce::var parse (const char* bytes, size_t size, const juce::String& sourceName, const std::vector<JsonDocumentParser::Section>& sections);

/** The text itself when it is valid UTF-8, otherwise a copy with each invalid byte replaced by
    U+FFFD. Text from a file or a reply can hold any bytes, and the framework's string functions
    read past the end of a malformed sequence. */
juce::String withValidUtf8 (const juce::String& text);

/** The same for bytes that are not yet a string (a frame, a block read from a file). */
juce::String withValidUtf8 (const char* bytes, size_t size);

/** True when the bytes are valid UTF-8 (which withValidUtf8 leaves as they are). */
bool isValidUtf8 (const char* bytes, size_t size);

/** Reads the four hex digits after a "\u" at p (NUL-terminated text), and the "\uXXXX" after it
    when the first is a high surrogate: a valid pair gives the character it encodes, a lone
    surrogate U+FFFD. Returns -1 (p undefined) when the digits are malformed; p is left after what
    was used. */
int readUnicodeEscape (const char*& p);

/** An object value from name/value pairs, in their order. */
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members);

/** The multi-line text of a value, as events and request bodies are written: the framework's
    layout, but always valid JSON (see JsonTextWriter). Every JSON this program writes goes
    through this or toCompactText. */
juce::String toText (const juce::var& value);

/** The same on one line, without indentation: for files and socket frames, whose size is bounded
    (the indentation of a large project is over a third of its multi-line text). */
juce::String toCompactText (const juce::var& value);
} // namespace lumivard::json
