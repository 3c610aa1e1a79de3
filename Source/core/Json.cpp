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

    juce::Result refuse (const juce::String& sourceName)
    {
        const auto message = "JSON from " + (sourceName.isNotEmpty() ? sourceName : juce::String ("an unnamed source"))
                             + " refused: nested deeper than " + juce::String (maxDepth) + " levels";
        juce::Logger::writeToLog (message);
        return juce::Result::fail (message);
    }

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

    // juce::JSON::parse writes each \u escape as its own three-byte sequence, surrogates included.
    bool holdsSurrogate (const juce::String& s)
    {
        for (auto* p = s.toRawUTF8(); *p != 0; ++p)
            if ((unsigned char) p[0] == 0xed && (unsigned char) p[1] >= 0xa0)
                return true;

        return false;
    }

    juce::String combined (const juce::String& s)
    {
        if (! holdsSurrogate (s))
            return s;

        juce::Array<juce::juce_wchar> characters;

        for (auto p = s.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (isHighSurrogate (c) && isLowSurrogate (*p))
                characters.add (0x10000 + ((c - 0xd800) << 10) + (p.getAndAdvance() - 0xdc00));
            else
                characters.add (isHighSurrogate (c) || isLowSurrogate (c) ? (juce::juce_wchar) replacementCharacter : c);
        }

        characters.add (0);
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (characters.getRawDataPointer())));
    }
} // namespace

bool isNestedWithin (const juce::String& text, int limit)
{
    int depth = 0;
    char quote = 0; // the quote that opened the string being skipped, 0 outside strings

    // Bytes, not characters: every byte of a multi-byte UTF-8 character is >= 0x80, so none of them
    // can be mistaken for a bracket, a quote or a backslash.
    for (const auto* p = text.toRawUTF8(); *p != 0;)
    {
        const auto c = *p++;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (*p == 0)
                    break;

                ++p; // the escaped character never closes the string
            }
            else if (c == quote)
            {
                quote = 0;
            }

            continue;
        }

        switch (c)
        {
            case '"':
            case '\'':
                quote = c;
                break;

            case '[':
            case '{':
                if (++depth > limit)
                    return false;
                break;

            case ']':
            case '}':
                // A stray closer makes the text malformed; it must not buy depth for what follows.
                depth = juce::jmax (0, depth - 1);
                break;

            default:
                break;
        }
    }

    return true;
}

namespace
{
    // Length of the valid UTF-8 sequence at i, 0 when the byte there starts none.
    size_t sequenceAt (const unsigned char* bytes, size_t length, size_t i)
    {
        const auto c = bytes[i];

        if (c < 0x80)
            return 1;

        const size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
                                                  : c >= 0xf0 && c <= 0xf4   ? 4
                                                                             : 0;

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

    size_t validPrefixLength (const unsigned char* bytes, size_t length)
    {
        size_t i = 0;

        while (i < length)
        {
            // Eight ASCII bytes at a time: project files are mostly ASCII.
            if (std::uint64_t word = 0; i + sizeof (word) <= length)
            {
                std::memcpy (&word, bytes + i, sizeof (word));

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

void combineSurrogates (juce::var& value)
{
    if (value.isString())
    {
        value = combined (value.toString());
    }
    else if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            combineSurrogates (element);
    }
    else if (auto* object = value.getDynamicObject())
    {
        auto& properties = object->getProperties();
        bool renamed = false;

        for (int i = 0; i < properties.size(); ++i)
        {
            combineSurrogates (*properties.getVarPointerAt (i));
            renamed = renamed || holdsSurrogate (properties.getName (i).toString());
        }

        if (renamed)
        {
            juce::NamedValueSet names;

            for (int i = 0; i < properties.size(); ++i)
                names.set (combined (properties.getName (i).toString()), *properties.getVarPointerAt (i));

            properties = std::move (names);
        }
    }
}

namespace
{
    juce::Result parseWith (const juce::String& untrustedText, const juce::String& sourceName, juce::var& document,
                            const char* rawMemberName, const JsonDocumentParser::RawMemberReader* readRaw)
    {
        document = juce::var();
        const auto text = withValidUtf8 (untrustedText);

        switch (JsonDocumentParser::tryParse (text, document, rawMemberName, readRaw))
        {
            case JsonDocumentParser::Outcome::parsed: return juce::Result::ok();
            case JsonDocumentParser::Outcome::tooDeep: return refuse (sourceName);
            case JsonDocumentParser::Outcome::fallBack: break;
        }

        // The framework's recursive parser sees only text of a bounded depth.
        document = juce::var();

        if (! isNestedWithin (text))
            return refuse (sourceName);

        const auto result = juce::JSON::parse (text, document);
        combineSurrogates (document);
        return result;
    }
} // namespace

juce::var parse (const juce::String& text, const juce::String& sourceName)
{
    juce::var document;
    parseWith (text, sourceName, document, nullptr, nullptr);
    return document;
}

juce::var parse (const char* bytes, size_t size, const juce::String& sourceName)
{
    const auto length = size_t (std::find (bytes, bytes + size, 0) - bytes);

    if (validPrefixLength (reinterpret_cast<const unsigned char*> (bytes), length) == length)
    {
        juce::var document;

        switch (JsonDocumentParser::tryParse (bytes, length, document))
        {
            case JsonDocumentParser::Outcome::parsed: return document;
            case JsonDocumentParser::Outcome::tooDeep: refuse (sourceName); return {};
            case JsonDocumentParser::Outcome::fallBack: break;
        }
    }

    // Text that is not plain JSON or not valid UTF-8 takes the road of a string.
    return parse (withValidUtf8 (bytes, size), sourceName);
}

juce::Result parse (const juce::String& text, const juce::String& sourceName, juce::var& document)
{
    return parseWith (text, sourceName, document, nullptr, nullptr);
}

juce::var parse (const juce::String& text, const juce::String& sourceName, const char* rawMemberName,
                 const std::function<juce::var (const char*& position)>& readRaw)
{
    juce::var document;
    parseWith (text, sourceName, document, rawMemberName, &readRaw);
    return document;
}
juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [name, value] : members)
        object->setProperty (name, value);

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
