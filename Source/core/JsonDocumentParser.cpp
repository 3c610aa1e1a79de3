#include "JsonDocumentParser.h"

#include "Json.h"

#include <string>
#include <unordered_map>

namespace
{
class Parser
{
public:
    Parser (const char* text, size_t length, const char* rawMemberNameIn, const JsonDocumentParser::RawMemberReader* readRawIn)
        : p (text), end (text + length), rawMemberName (rawMemberNameIn), readRaw (readRawIn)
    {
    }

    using Outcome = JsonDocumentParser::Outcome;

    Outcome parseDocument (juce::var& result)
    {
        skipWhitespace();

        if (failed)
            return Outcome::fallBack;

        if (p == end)
        {
            result = juce::var();
            return Outcome::parsed;
        }

        if (*p == '{' || *p == '[')
        {
            ++p;
            result = (p[-1] == '{') ? parseObject (1) : parseArray (1);
            return tooDeep ? Outcome::tooDeep : (failed ? Outcome::fallBack : Outcome::parsed);
        }

        return Outcome::fallBack;
    }

private:
    static bool isAsciiWhitespace (char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\v' || c == '\f'; }

    void skipWhitespace()
    {
        while (p < end && isAsciiWhitespace (*p))
            ++p;

        // Anything else that JUCE counts as white space is not ASCII: let JUCE read it.
        if (p < end && (unsigned char) *p >= 0x80)
            failed = true;
    }

    void fail() { failed = true; }

    juce::var parseAny (int depth)
    {
        skipWhitespace();

        if (failed || p == end)
            return fail(), juce::var();

        switch (*p++)
        {
            case '{': return parseObject (depth + 1);
            case '[': return parseArray (depth + 1);
            case '"':
            {
                juce::String s;
                parseString (s);
                return s;
            }
            case '-': return parseNumber (true);
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                --p;
                return parseNumber (false);
            case 't': return matchLiteral ("rue") ? juce::var (true) : juce::var();
            case 'f': return matchLiteral ("alse") ? juce::var (false) : juce::var();
            case 'n': return matchLiteral ("ull"), juce::var();
            default: break;
        }

        fail();
        return {};
    }

    bool matchLiteral (const char* rest)
    {
        for (; *rest != 0; ++rest, ++p)
        {
            if (p == end || *p != *rest)
            {
                fail();
                return false;
            }
        }

        return true;
    }

    juce::var parseNumber (bool negative)
    {
        const auto* start = p;

        if (p == end || ! juce::CharacterFunctions::isDigit (*p))
            return fail(), juce::var(); // "- 5" and the like: JUCE's own reading

        // JUCE's parser sums the digits in a signed 64-bit integer that wraps past 19 digits; the
        // same sum in unsigned arithmetic gives its result without relying on overflow.
        juce::uint64 sum = 0;

        while (p < end && juce::CharacterFunctions::isDigit (*p))
            sum = sum * 10 + (juce::uint64) (*p++ - '0');

        const auto value = (juce::int64) sum;

        if (p < end && (*p == '.' || *p == 'e' || *p == 'E'))
        {
            // The same conversion as JUCE's, from the first digit.
            constexpr std::ptrdiff_t longestNumber = 512;
            const std::string copy (start, (size_t) juce::jmin (end - start, longestNumber));
            juce::CharPointer_UTF8 cursor (copy.c_str());
            const auto number = juce::CharacterFunctions::readDoubleValue (cursor);
            const auto used = cursor.getAddress() - copy.c_str();

            if (used >= longestNumber)
                return fail(), juce::var();

            p = start + used;
            return juce::var (negative ? -number : number);
        }

        if (p < end && ! (isAsciiWhitespace (*p) || *p == ',' || *p == '}' || *p == ']'))
            return fail(), juce::var();

        const auto corrected = negative ? (juce::int64) (0 - sum) : value;
        return (value >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
    }

    void appendUtf8 (juce::uint32 c)
    {
        if (c < 0x80)
        {
            buffer.push_back ((char) c);
        }
        else if (c < 0x800)
        {
            buffer.push_back ((char) (0xc0 | (c >> 6)));
            buffer.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else if (c < 0x10000)
        {
            buffer.push_back ((char) (0xe0 | (c >> 12)));
            buffer.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            buffer.push_back ((char) (0x80 | (c & 0x3f)));
        }
        else
        {
            buffer.push_back ((char) (0xf0 | (c >> 18)));
            buffer.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
            buffer.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
            buffer.push_back ((char) (0x80 | (c & 0x3f)));
        }
    }

    /** After the opening quote; leaves p after the closing one. */
    void parseString (juce::String& result)
    {
        // A string without escapes becomes its value straight from the text: a large one (a
        // frame's audio, say) is copied once, not twice.
        const auto* start = p;

        while (p < end && *p != '"' && *p != '\\' && *p != 0)
            ++p;

        if (p < end && *p == '"')
        {
            result = juce::String::fromUTF8 (start, (int) (p - start));
            ++p;
            return;
        }

        p = start;
        buffer.clear();

        for (;;)
        {
            // Plain runs are copied as they are (the text is valid UTF-8).
            const auto* runStart = p;

            while (p < end && *p != '"' && *p != '\\' && *p != 0)
                ++p;

            buffer.append (runStart, (size_t) (p - runStart));

            if (p == end || *p == 0)
                return fail();

            if (*p++ == '"')
                break;

            if (p == end)
                return fail();

            const auto escaped = *p++;

            switch (escaped)
            {
                case '"':
                case '\'':
                case '\\':
                case '/': buffer.push_back (escaped); break;
                case 'a': buffer.push_back ('\a'); break;
                case 'b': buffer.push_back ('\b'); break;
                case 'f': buffer.push_back ('\f'); break;
                case 'n': buffer.push_back ('\n'); break;
                case 'r': buffer.push_back ('\r'); break;
                case 't': buffer.push_back ('\t'); break;
                case 'u':
                {
                    const auto c = lumivard::json::readUnicodeEscape (p);

                    // A NUL ends JUCE's string with an error.
                    if (c <= 0)
                        return fail();

                    appendUtf8 ((juce::uint32) c);
                    break;
                }
                default:
                    // JUCE keeps the character after an unknown backslash.
                    if ((unsigned char) escaped >= 0x80 || escaped == 0)
                        return fail();

                    buffer.push_back (escaped);
                    break;
            }
        }

        result = juce::String::fromUTF8 (buffer.data(), (int) buffer.size());
    }

    juce::var parseObject (int depth)
    {
        if (depth > JsonDocumentParser::maxDepth)
        {
            tooDeep = true;
            return fail(), juce::var();
        }

        auto* object = new juce::DynamicObject();
        juce::var result (object);
        auto& properties = object->getProperties();

        for (;;)
        {
            skipWhitespace();

            if (failed || p == end)
                return fail(), juce::var();

            const auto c = *p++;

            if (c == '}')
                break;

            if (c != '"')
                return fail(), juce::var();

            keyBuffer.clear();
            const auto* keyStart = p;

            // Names without escapes are looked up straight from the text.
            while (p < end && *p != '"' && *p != '\\' && *p != 0)
                ++p;

            juce::Identifier name;

            if (p < end && *p == '"')
            {
                keyBuffer.assign (keyStart, (size_t) (p - keyStart));
                ++p;
            }
            else
            {
                p = keyStart;
                juce::String s;
                parseString (s);

                if (failed)
                    return {};

                keyBuffer = s.toStdString();
            }

            if (keyBuffer.empty())
                return fail(), juce::var(); // JUCE refuses an empty name

            auto found = identifiers.find (keyBuffer);

            if (found == identifiers.end())
                found = identifiers.emplace (keyBuffer, juce::Identifier (juce::String::fromUTF8 (keyBuffer.data(), (int) keyBuffer.size()))).first;

            name = found->second;

            skipWhitespace();

            if (failed || p == end || *p++ != ':')
                return fail(), juce::var();

            juce::var value;

            if (depth != 1 || readRaw == nullptr || keyBuffer != rawMemberName || ! readRawMember (value))
                value = parseAny (depth);

            if (failed)
                return {};

            properties.set (name, std::move (value));

            skipWhitespace();

            if (failed || p == end)
                return fail(), juce::var();

            if (*p == ',')
            {
                ++p;
                continue;
            }

            if (*p == '}')
            {
                ++p;
                break;
            }

            return fail(), juce::var();
        }

        return result;
    }

    /** Hands the member's value text to readRaw; false (p unchanged) when it is not taken. */
    bool readRawMember (juce::var& value)
    {
        skipWhitespace();

        if (failed || p == end || (*p != '{' && *p != '['))
            return false;

        auto position = p;
        auto raw = (*readRaw) (position);

        if (raw.isVoid() || position > end)
            return false;

        value = std::move (raw);
        p = position;
        return true;
    }

    juce::var parseArray (int depth)
    {
        if (depth > JsonDocumentParser::maxDepth)
        {
            tooDeep = true;
            return fail(), juce::var();
        }

        juce::var result (juce::Array<juce::var> {});
        auto* array = result.getArray();

        for (;;)
        {
            skipWhitespace();

            if (failed || p == end)
                return fail(), juce::var();

            if (*p == ']')
            {
                ++p;
                break;
            }

            array->add (parseAny (depth));

            if (failed)
                return {};

            skipWhitespace();

            if (failed || p == end)
                return fail(), juce::var();

            if (*p == ',')
            {
                ++p;
                continue;
            }

            if (*p == ']')
            {
                ++p;
                break;
            }

            return fail(), juce::var();
        }

        return result;
    }

public:
    bool failed = false;
    bool tooDeep = false;

private:
    const char* p;
    const char* end;
    std::string buffer, keyBuffer;
    std::unordered_map<std::string, juce::Identifier> identifiers;
    const char* rawMemberName;
    const JsonDocumentParser::RawMemberReader* readRaw;
};
} // namespace

JsonDocumentParser::Outcome JsonDocumentParser::tryParse (const juce::String& text, juce::var& result, const char* rawMemberName,
                                                          const RawMemberReader* readRaw)
{
    const auto* utf8 = text.toRawUTF8();
    Parser parser (utf8, std::strlen (utf8), rawMemberName, rawMemberName != nullptr ? readRaw : nullptr);
    juce::var parsed;
    const auto outcome = parser.parseDocument (parsed);

    if (outcome == Outcome::parsed)
        result = std::move (parsed);

    return outcome;
}

JsonDocumentParser::Outcome JsonDocumentParser::tryParse (const char* utf8, size_t length, juce::var& result)
{
    Parser parser (utf8, length, nullptr, nullptr);
    juce::var parsed;
    const auto outcome = parser.parseDocument (parsed);

    if (outcome == Outcome::parsed)
        result = std::move (parsed);

    return outcome;
}

juce::var JsonDocumentParser::parse (const juce::String& text)
{
    return lumivard::json::parse (text, "a JSON document");
}
