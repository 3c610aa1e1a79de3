#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** Writes JSON text straight from values, byte for byte as `juce::JSON::toString (value, true)`
    writes the same values as vars (one line, ", " and ": " separators, JUCE's string escapes and
    number forms), without building the vars first. Used where large documents are written often.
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

    size_t size() const noexcept { return text.size(); }
    juce::String toString() const;

private:
    std::string text;
};
