#include "JsonTextWriter.h"

#include <charconv>
#include <cmath>

void JsonTextWriter::string (const juce::String& value)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    const auto escapeUnit = [this] (juce::uint32 unit) {
        text.append ("\\u");

        for (int shift = 12; shift >= 0; shift -= 4)
            text.push_back (hexDigits[(unit >> shift) & 15]);
    };

    text.push_back ('"');

    // Runs of printable ASCII are copied whole; everything else is written one character at a
    // time, with the escapes JSON has.
    const char* s = value.toRawUTF8();
    const char* run = s;

    for (;;)
    {
        const auto c = (unsigned char) *s;

        if (c >= 32 && c < 127 && c != '"' && c != '\\')
        {
            ++s;
            continue;
        }

        text.append (run, (size_t) (s - run));

        if (c == 0)
            break;

        if (c >= 0x80)
        {
            auto position = juce::CharPointer_UTF8 (s);
            const auto character = (juce::uint32) position.getAndAdvance();
            s = position.getAddress();

            if (character >= 0x10000)
            {
                // As UTF-16 surrogates, the way JUCE's writer does it.
                const auto v = character - 0x10000;
                escapeUnit (0xD800 + (v >> 10));
                escapeUnit (0xDC00 + (v & 0x3FF));
            }
            else
            {
                escapeUnit (character);
            }
        }
        else
        {
            ++s;

            switch (c)
            {
                case '"':
                    text.append ("\\\"");
                    break;
                case '\\':
                    text.append ("\\\\");
                    break;
                case '\b':
                    text.append ("\\b");
                    break;
                case '\f':
                    text.append ("\\f");
                    break;
                case '\t':
                    text.append ("\\t");
                    break;
                case '\r':
                    text.append ("\\r");
                    break;
                case '\n':
                    text.append ("\\n");
                    break;
                default:
                    escapeUnit (c); // other control characters and DEL
                    break;
            }
        }

        run = s;
    }

    text.push_back ('"');
}

void JsonTextWriter::number (int value)
{
    number ((juce::int64) value);
}

void JsonTextWriter::number (juce::int64 value)
{
    char digits[24];
    const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
    text.append (digits, (size_t) (end - digits));
}

void JsonTextWriter::number (double value)
{
    if (! std::isfinite (value))
    {
        text.append ("null");
        return;
    }

    // JUCE's own double form (the one its JSON writer uses).
    text.append (juce::var (value).toString().toStdString());
}

void JsonTextWriter::value (const juce::var& v, bool allOnOneLine, int indentLevel)
{
    static constexpr int indentSize = 2;
    static constexpr const char* newLine = "\r\n"; // juce::newLine, as the framework's writer ends lines

    const auto indent = [this] (int spaces) { text.append ((size_t) spaces, ' '); };

    if (v.isString())
    {
        string (v.toString());
    }
    else if (v.isVoid() || v.isUndefined() || v.isMethod())
    {
        raw ("null");
    }
    else if (v.isBool())
    {
        boolean ((bool) v);
    }
    else if (v.isInt() || v.isInt64())
    {
        number ((juce::int64) v);
    }
    else if (v.isDouble())
    {
        number ((double) v);
    }
    else if (const auto* array = v.getArray())
    {
        raw ('[');

        for (int i = 0; i < array->size(); ++i)
        {
            if (! allOnOneLine)
            {
                raw (newLine);
                indent (indentLevel + indentSize);
            }

            value (array->getReference (i), allOnOneLine, indentLevel + indentSize);

            if (i < array->size() - 1)
                raw (allOnOneLine ? ", " : ",");
            else if (! allOnOneLine)
                raw (newLine);
        }

        if (! allOnOneLine && ! array->isEmpty())
            indent (indentLevel);

        raw (']');
    }
    else if (auto* object = v.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        raw ('{');

        if (! allOnOneLine)
            raw (newLine);

        for (int i = 0; i < properties.size(); ++i)
        {
            if (! allOnOneLine)
                indent (indentLevel + indentSize);

            string (properties.getName (i).toString());
            raw (": ");
            value (*properties.getVarPointerAt (i), allOnOneLine, indentLevel + indentSize);

            if (i < properties.size() - 1)
                raw (allOnOneLine ? ", " : ",");

            if (! allOnOneLine)
                raw (newLine);
        }

        if (! allOnOneLine)
            indent (indentLevel);

        raw ('}');
    }
    else
    {
        // Binary data and objects of other kinds have no JSON form: their text, as a string.
        string (v.toString());
    }
}

juce::String JsonTextWriter::toString() const
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
