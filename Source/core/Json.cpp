/*
 * Reads JSON text into a var and writes it back, making sure the parser is only ever given valid
 * UTF-8. Each parse overload ends in parseValid: sound bytes are parsed where they lie, damaged
 * ones as a repaired copy. Text ends at its first NUL. The overloads that return a var drop the
 * error, so a caller who needs the reason takes the one that returns a Result.
 */
#include "Json.h"

#include "JsonDocumentParser.h"
#include "JsonTextWriter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

static_assert (lumivard::json::maxDepth == JsonDocumentParser::maxDepth, "both parsers refuse at the same depth");

namespace lumivard::json
{
namespace
{
    constexpr int replacementCharacter = 0xfffd;

    // Logs as well as fails, so the refusal leaves a trace even when the caller drops the Result.
    // Malformed text is not logged here.
    juce::Result refuse (const juce::String& sourceName)
    {
        const auto message = "JSON from " + (sourceName.isNotEmpty() ? sourceName : juce::String ("an unnamed source"))
                             + " refused: nested deeper than " + juce::String (maxDepth) + " levels";
        juce::Logger::writeToLog (message);
        return juce::Result::fail (message);
    }

    // Reads four hex digits, "00e9" giving 0xe9, and moves p past them. At the first other
    // character, a NUL included, it returns -1 and leaves p there.
    int readHexUnit (const char*& p)
    {
        int unit = 0;

        for (int i = 0; i < 4; ++i)
        {
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p);

            if (digit < 0)
                return -1;

            ++p;
            unit = (unit << 4) + digit;
        }

        return unit;
    }

    bool isHighSurrogate (juce::juce_wchar c) { return c >= 0xd800 && c <= 0xdbff; }
    bool isLowSurrogate (juce::juce_wchar c) { return c >= 0xdc00 && c <= 0xdfff; }
} // namespace

namespace
{
    // Length of the valid UTF-8 sequence at i, 0 when the byte there starts none.
    size_t sequenceAt (const unsigned char* bytes, size_t length, size_t i)
    {
        const auto c = bytes[i];

        if (c < 0x80)
            return 1;

        // 0xc0 and 0xc1 could only start overlong forms, and 0xf5 upwards lies past U+10FFFF, so
        // none of them starts a sequence.
        const size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
                                                  : c >= 0xf0 && c <= 0xf4   ? 4
                                                                             : 0;

        // A sequence cut off by the end of the data counts as invalid; this also keeps the reads
        // of the following bytes in bounds.
        if (n == 0 || i + n > length)
            return 0;

        for (size_t k = 1; k < n; ++k)
            if ((bytes[i + k] & 0xc0) != 0x80)
                return 0;

        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((c == 0xe0 && bytes[i + 1] < 0xa0) || (c == 0xed && bytes[i + 1] >= 0xa0)
            || (c == 0xf0 && bytes[i + 1] < 0x90) || (c == 0xf4 && bytes[i + 1] >= 0x90))
            return 0;

        return n;
    }

    // The number of bytes before the first invalid one; equal to length when all are valid, which
    // is how the callers test for it.
    size_t validPrefixLength (const unsigned char* bytes, size_t length)
    {
        size_t i = 0;

        while (i < length)
        {
            // Eight ASCII bytes at a time: project files are mostly ASCII.
            if (std::uint64_t word = 0; i + sizeof (word) <= length)
            {
                // Copied rather than cast, as bytes + i need not be aligned for a 64-bit read.
                std::memcpy (&word, bytes + i, sizeof (word));

                // The top bit of each of the eight bytes: one set bit sends the loop to sequenceAt
                // for a single sequence, after which it tries whole words again.
                if ((word & 0x8080808080808080ull) == 0)
                {
                    i += sizeof (word);
                    continue;
                }
            }

            const auto n = sequenceAt (bytes, length, i);

            if (n == 0)
                break;

            i += n;
        }

        return i;
    }

    // Copies the prefix already known to be valid and checks only the rest. Each byte that starts
    // no valid sequence becomes one U+FFFD: a three-byte character cut to its first two bytes
    // gives two of them.
    juce::String repaired (const unsigned char* bytes, size_t length, size_t validLength)
    {
        std::string text (reinterpret_cast<const char*> (bytes), validLength);

        for (auto i = validLength; i < length;)
        {
            if (const auto n = sequenceAt (bytes, length, i); n > 0)
            {
                text.append (reinterpret_cast<const char*> (bytes + i), n);
                i += n;
            }
            else
            {
                text.append ("\xef\xbf\xbd");
                // One byte only, so that a valid character right after the bad byte is still
                // found.
                ++i;
            }
        }

        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }
} // namespace

juce::String withValidUtf8 (const juce::String& text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    const auto length = std::strlen (text.toRawUTF8());
    const auto valid = validPrefixLength (bytes, length);
    return valid == length ? text : repaired (bytes, length, valid);
}

juce::String withValidUtf8 (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    const auto length = size_t (std::find (data, data + size, 0) - data); // a NUL ends the text
    const auto valid = validPrefixLength (bytes, length);
    return valid == length ? juce::String::fromUTF8 (data, (int) length) : repaired (bytes, length, valid);
}

bool isValidUtf8 (const char* bytes, size_t size)
{
    // Unlike withValidUtf8, this checks all of size: a NUL is an ordinary one-byte character here
    // and does not end the text.
    return validPrefixLength (reinterpret_cast<const unsigned char*> (bytes), size) == size;
}

int readUnicodeEscape (const char*& p)
{
    const auto unit = readHexUnit (p);

    if (unit < 0 || ! (isHighSurrogate (unit) || isLowSurrogate (unit)))
        return unit;

    if (isHighSurrogate (unit) && p[0] == '\\' && p[1] == 'u')
    {
        auto next = p + 2;
        const auto low = readHexUnit (next);

        if (isLowSurrogate (low))
        {
            p = next;
            return 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }
    }

    return replacementCharacter; // the escape after a lone high half is read on its own
}

namespace
{
    // The bytes must be valid UTF-8 already. The length goes along because parseBytes may pass
    // memory that does not end in a NUL.
    juce::Result parseValid (const char* utf8, size_t length, const juce::String& sourceName, juce::var& document,
                             const std::vector<JsonDocumentParser::Section>& sections)
    {
        // Cleared first, so that a var used before does not keep its old value when the parse
        // fails.
        document = juce::var();
        juce::String error;

        switch (JsonDocumentParser::tryParse (utf8, length, document, sections, &error))
        {
            case JsonDocumentParser::Outcome::parsed: return juce::Result::ok();
            case JsonDocumentParser::Outcome::tooDeep: return refuse (sourceName);
            case JsonDocumentParser::Outcome::malformed: break;
        }

        return juce::Result::fail (error);
    }

    juce::Result parseText (const juce::String& untrustedText, const juce::String& sourceName, juce::var& document,
                            const std::vector<JsonDocumentParser::Section>& sections)
    {
        // This local string owns the bytes that utf8 points to and has to live until the parse is
        // done.
        const auto text = withValidUtf8 (untrustedText);
        const auto* utf8 = text.toRawUTF8();
        return parseValid (utf8, std::strlen (utf8), sourceName, document, sections);
    }

    juce::Result parseBytes (const char* bytes, size_t size, const juce::String& sourceName, juce::var& document,
                             const std::vector<JsonDocumentParser::Section>& sections)
    {
        const auto length = size_t (std::find (bytes, bytes + size, 0) - bytes);

        // Valid UTF-8 is read where it lies; anything else takes the road of a repaired string.
        if (validPrefixLength (reinterpret_cast<const unsigned char*> (bytes), length) == length)
            return parseValid (bytes, length, sourceName, document, sections);

        return parseText (withValidUtf8 (bytes, size), sourceName, document, sections);
    }
} // namespace

juce::var parse (const juce::String& text, const juce::String& sourceName)
{
    juce::var document;
    parseText (text, sourceName, document, {});
    return document;
}

juce::var parse (const char* bytes, size_t size, const juce::String& sourceName)
{
    juce::var document;
    parseBytes (bytes, size, sourceName, document, {});
    return document;
}

// The one overload that tells the caller why a text was refused.
juce::Result parse (const juce::String& text, const juce::String& sourceName, juce::var& document)
{
    return parseText (text, sourceName, document, {});
}

juce::var parse (const char* bytes, size_t size, const juce::String& sourceName, const std::vector<JsonDocumentParser::Section>& sections)
{
    juce::var document;
    parseBytes (bytes, size, sourceName, document, sections);
    return document;
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();

    // In the order given; a name that comes twice keeps its last value.
    for (const auto& [name, value] : members)
        object->setProperty (name, value);

    // The var takes over the reference-counted object; until then the unique_ptr would free it.
    return juce::var (object.release());
}

juce::String toText (const juce::var& value)
{
    JsonTextWriter writer;
    writer.value (value, false);
    return writer.toString();
}

juce::String toCompactText (const juce::var& value)
{
    JsonTextWriter writer;
    writer.value (value, true);
    return writer.toString();
}
} // namespace lumivard::json
