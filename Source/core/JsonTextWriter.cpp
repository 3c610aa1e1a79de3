/*
 * Builds JSON by appending to one string buffer, which the calls share. A var is written by
 * recursion: value picks the form from the var's type and hands the leaves to string, number,
 * boolean or raw, while arrays and objects call value again with a deeper indent. Doubles are
 * printed into a local buffer and trimmed there before they are appended. writeTo empties the
 * buffer, so size and toString see only what was written since the last writeTo.
 */
#include "JsonTextWriter.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

void JsonTextWriter::string (const juce::String& value)
{
    static constexpr char hexDigits[] = "0123456789abcdef";

    // Writes four hex digits, highest first: 0x1f gives the digits 0, 0, 1, f. A unit must fit in
    // 16 bits, hence the surrogate split below.
    const auto escapeUnit = [this] (juce::uint32 unit) {
        text.append ("\\u");

        for (int shift = 12; shift >= 0; shift -= 4)
            text.push_back (hexDigits[(unit >> shift) & 15]);
    };

    text.push_back ('"');

    // Runs of printable ASCII are copied whole; everything else is written one character at a
    // time, with the escapes JSON has.
    const char* s = value.toRawUTF8();
    // Start of the bytes that are scanned but not yet copied; s runs ahead of it.
    const char* run = s;

    for (;;)
    {
        const auto c = (unsigned char) *s;

        if (c >= 32 && c < 127 && c != '"' && c != '\\')
        {
            ++s;
            continue;
        }

        // The pending run goes out before the escape that follows it, and before the test for the
        // terminator, or the plain text at the end of the string would be lost.
        text.append (run, (size_t) (s - run));

        if (c == 0)
            break;

        if (c >= 0x80)
        {
            // Decodes the whole multi-byte character and moves s past all its bytes, so that the
            // next run cannot begin inside it.
            auto position = juce::CharPointer_UTF8 (s);
            const auto character = (juce::uint32) position.getAndAdvance();
            s = position.getAddress();

            if (character >= 0x10000)
            {
                // As UTF-16 surrogates, the way JUCE's writer does it.
                const auto v = character - 0x10000;
                // U+1F600, for example, leaves v = 0xF600: the high unit is 0xD800 + 0x3D = 0xD83D
                // and the low one 0xDC00 + 0x200 = 0xDE00.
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

        // The escaped character is consumed; the next run starts after it.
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
    // The longest int64 takes 20 characters with its sign. to_chars adds no terminator, so the
    // length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars (digits, digits + sizeof (digits), value).ptr;
    text.append (digits, (size_t) (end - digits));
}

namespace
{
/** What the framework's reduceLengthOfFloatString leaves of a number's text: the zeros that end
    its fraction (one stays after the point) and those that start its exponent (with a "+"), as
    in "1.5000e+06" to "1.5e6". */
size_t shortened (char* text, size_t length)
{
    // Scans backwards and marks two ranges to cut: trimStart to trimEnd for the fraction's zeros,
    // exponentTrimStart to exponentTrimEnd for the exponent's plus sign and leading zeros. Both
    // start empty at the end of the text.
    char* const start = text;
    char* const end = text + length;
    auto* trimStart = end;
    auto* trimEnd = trimStart;
    auto* exponentTrimStart = end;
    auto* exponentTrimEnd = exponentTrimStart;
    char currentChar = 0;

    for (auto* c = end - 1; c > start; --c)
    {
        currentChar = *c;

        if (currentChar == '0' && c + 1 == trimStart)
        {
            --trimStart;
        }
        else if (currentChar == '.')
        {
            // The fraction is all zeros, so one is kept: "2.000" becomes "2.0", not "2.".
            if (trimStart == c + 1 && trimStart != end && *trimStart == '0')
                ++trimStart;

            break;
        }
        else if (currentChar == 'e' || currentChar == 'E')
        {
            auto* next = c + 1;

            if (next != end)
            {
                // A minus sign stays outside the cut range, so "1.5e-07" becomes "1.5e-7".
                if (*next == '-')
                    ++next;

                exponentTrimStart = next;

                if (next != end && *next == '+')
                    ++next;

                exponentTrimEnd = next;
            }

            while (next != end && *next++ == '0')
                exponentTrimEnd = next;

            // An exponent of nothing but zeros goes together with its "e": 0.0, printed as
            // "0.000000000000000e+00", ends as "0.0".
            if (exponentTrimEnd == end)
                exponentTrimStart = c;

            // Zeros counted so far belonged to the exponent, as in "e+10"; the count starts afresh
            // for the fraction before the "e".
            trimStart = c;
            trimEnd = trimStart;
        }
    }

    // Trailing zeros count only if the scan stopped at a decimal point; in a text without one they
    // are part of the number's size.
    if (! ((trimStart != trimEnd && currentChar == '.') || exponentTrimStart != exponentTrimEnd))
        return length;

    // The kept pieces, moved together in place.
    std::pair<char*, char*> pieces[3];
    int count = 0;

    // Only the exponent is cut here; the next cases cut only the fraction, then both as one
    // stretch (the "e" goes too), then both with the "e" kept between them.
    if (trimStart == trimEnd)
    {
        pieces[count++] = { start, exponentTrimStart };
        pieces[count++] = { exponentTrimEnd, end };
    }
    else if (exponentTrimStart == exponentTrimEnd)
    {
        pieces[count++] = { start, trimStart };
        pieces[count++] = { trimEnd, end };
    }
    else if (trimEnd == exponentTrimStart)
    {
        pieces[count++] = { start, trimStart };
        pieces[count++] = { exponentTrimEnd, end };
    }
    else
    {
        pieces[count++] = { start, trimStart };
        pieces[count++] = { trimEnd, exponentTrimStart };
        pieces[count++] = { exponentTrimEnd, end };
    }

    auto* out = start;

    for (int i = 0; i < count; ++i)
    {
        const auto size = (size_t) (pieces[i].second - pieces[i].first);
        // Source and destination may overlap, which memcpy does not allow; out never passes the
        // piece being read.
        std::memmove (out, pieces[i].first, size);
        out += size;
    }

    return (size_t) (out - start);
}

/** The framework's decimal places for a number of that size (from 1e-5 to 1e6), about 17
    significant digits. */
int decimalPlacesFor (double magnitude)
{
    // Each step keeps 16 significant digits: 123.4 gets 13 places after its three leading digits,
    // and 0.05 gets 17 because its first decimal is a zero.
    if (magnitude < 1.0)
    {
        if (magnitude >= 1.0e-3)
            return magnitude >= 1.0e-1 ? 16 : (magnitude >= 1.0e-2 ? 17 : 18);

        return magnitude >= 1.0e-4 ? 19 : 20;
    }

    if (magnitude < 1.0e3)
        return magnitude < 1.0e1 ? 15 : (magnitude < 1.0e2 ? 14 : 13);

    if (magnitude < 1.0e4)
        return 12;

    return magnitude < 1.0e5 ? 11 : 10;
}
} // namespace

void JsonTextWriter::number (double value)
{
    if (! std::isfinite (value))
    {
        text.append ("null");
        return;
    }

    // JUCE's own double form (its serialiseDouble, which its JSON writer uses), without a String
    // per number: its streams print exactly as std::to_chars does.
    char digits[64];
    char* end = nullptr;
    bool reduce = true;
    const auto magnitude = std::abs (value);

    // Zero takes this branch too. Fifteen places after the first digit give the same 16
    // significant digits as decimalPlacesFor.
    if (magnitude >= 1.0e6 || magnitude <= 1.0e-5)
    {
        end = std::to_chars (digits, digits + sizeof (digits), value, std::chars_format::scientific, 15).ptr;
    }
    else if ((double) (int) value == value)
    {
        end = std::to_chars (digits, digits + sizeof (digits), value, std::chars_format::fixed, 1).ptr;
        reduce = false;
    }
    else
    {
        const auto decimals = decimalPlacesFor (magnitude);
        end = std::to_chars (digits, digits + sizeof (digits), value, std::chars_format::fixed, decimals).ptr;
    }

    const auto length = (size_t) (end - digits);
    // shortened edits digits in place and returns the new length before append reads the buffer.
    text.append (digits, reduce ? shortened (digits, length) : length);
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
            // The line break comes before each element and once more after the last, so an empty
            // array stays "[]" even in the multi-line form.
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

        // Unlike an array, an object breaks the line right after its brace, so an empty one spans
        // two lines in the multi-line form.
        if (! allOnOneLine)
            raw (newLine);

        for (int i = 0; i < properties.size(); ++i)
        {
            if (! allOnOneLine)
                indent (indentLevel + indentSize);

            // Names come from data, so they are escaped like any string; key() would write them as
            // they are.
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

bool JsonTextWriter::writeTo (juce::OutputStream& out)
{
    const auto written = out.write (text.data(), text.size());
    // Cleared even when the write failed, so a caller cannot retry with the same text.
    text.clear();
    return written;
}

juce::String JsonTextWriter::toString() const
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}
