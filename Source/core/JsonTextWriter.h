#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Writes JSON text, in the layout of `juce::JSON::toString` (one line with ", " and ": "
    separators, or its multi-line form with "\r\n" and two-space indents; JUCE's number forms),
    but always valid JSON: control characters are written as "\u00XX" (JUCE writes "\a", which no
    other reader takes), and a value JSON has no form for (undefined, a method) as null.
    Values are written straight (without building vars first, where large documents are written
    often) or from a var.
*/
class JsonTextWriter
{
public:
    explicit JsonTextWriter (size_t expectedBytes = 0) { text.reserve (expectedBytes); }

    void raw (char c) { text.push_back (c); }
    void raw (const char* s) { text.append (s); }

    /** "name": (the key must be plain ASCII without characters that need escaping). */
    void key (const char* name)
    {
        text.push_back ('"');
        text.append (name);
        text.append ("\": ");
    }

    void string (const juce::String& value);
    void number (int value);
    void number (juce::int64 value);
    void number (double value);
    void boolean (bool value) { text.append (value ? "true" : "false"); }

    /** A whole var; multi-line output is indented from indentLevel spaces on. The value must be
        nested no deeper than the bounded parser takes (vars of this program's own making are). */
    void value (const juce::var& v, bool allOnOneLine, int indentLevel = 0);

    size_t size() const noexcept { return text.size(); }

    /** Hands the text written so far to the stream and starts again empty (a large document is
        written in pieces); false when the stream failed. */
    bool writeTo (juce::OutputStream& out);
    juce::String toString() const;

private:
    std::string text;
};
