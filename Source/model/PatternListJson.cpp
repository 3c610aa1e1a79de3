/*
 * Turns the text of a pattern list into patterns and back. Reading runs in two stages:
 * DirectReader walks the UTF-8 bytes once and collects plain field values, then buildList moves
 * those values into new patterns. The stages can be run apart, with a PreparedList inside a var
 * carrying the collected values from readPrepared to fromVar. When DirectReader returns false its
 * partial result is dropped; read then parses the same text from the start with the bounded
 * parser, and readPrepared returns a void var. Both writing functions share writeList and differ
 * only in where notes and pattern values come from.
 */
#include "PatternListJson.h"

#include "core/Json.h"
#include "core/JsonReader.h"
#include "core/JsonTextWriter.h"

#include <cstring>
#include <string>

namespace
{
constexpr size_t bytesPerNoteEstimate = 110;

/** A strict reader of the JSON that the pattern library holds. It follows JUCE's parser wherever
    it accepts text, and gives up (returns false) on anything it does not need to handle, which
    sends the text to the bounded parser instead. */
class DirectReader
{
public:
    /** depth: how many arrays and objects enclose the text. */
    explicit DirectReader (const char* text, int enclosingDepth = 0) : p (text), depth (enclosingDepth) {}

    // After a successful readDocument this is just past the closing brace, before any white space
    // that follows.
    const char* position() const noexcept { return p; }

    // isObject stays false for an element such as 5 or "x"; its fields are then empty and
    // buildList makes a default pattern of it.
    struct Element
    {
        bool isObject = false;
        Pattern::JsonFields fields;
    };

    struct Result
    {
        bool isObject = false;
        bool hasPatterns = false;
        std::vector<Element> patterns;
        bool hasProjectName = false;
        juce::var projectName;
    };

    // Stops at the closing brace and does not look at what comes after it. On false the result may
    // be partly filled and must not be used.
    bool readDocument (Result& result)
    {
        skipWhitespace();

        if (*p != '{')
            return false; // an array or anything else: JUCE decides

        ++p;
        result.isObject = true;

        return readObjectMembers ([&] (const std::string& key) -> bool {
            if (key == "patterns")
            {
                result.hasPatterns = true;
                // A repeated key replaces what the earlier one gave, so the last "patterns"
                // counts.
                result.patterns.clear();
                return readPatternArray (result.patterns);
            }

            if (key == "projectName")
            {
                result.hasProjectName = true;
                return readScalar (result.projectName);
            }

            return skipValue(); });
    }

private:
    // Entered just after the opening brace and left just after the closing one. readMember is
    // called with p on the first byte of the value and must leave it just past the value. The key
    // it gets is a buffer reused for the next member, so it must not be kept.
    template <typename MemberReader>
    bool readObjectMembers (MemberReader&& readMember)
    {
        const Level level (*this);

        if (level.isTooDeep())
            return false; // the bounded parser refuses it

        std::string key;

        for (;;)
        {
            skipWhitespace();

            if (*p == '}')
            {
                ++p;
                return true;
            }

            if (*p != '"')
                return false;

            ++p;

            // An empty key is refused here, which leaves the text to the other parser.
            if (! readString (key) || key.empty())
                return false;

            skipWhitespace();

            if (*p++ != ':')
                return false;

            skipWhitespace();

            if (! readMember (key))
                return false;

            skipWhitespace();

            if (*p == ',')
            {
                ++p;
                // The top of the loop accepts a closing brace, so a comma before it is allowed:
                // {"a":1,} reads as one member.
                continue;
            }

            if (*p == '}')
            {
                ++p;
                return true;
            }

            return false;
        }
    }

    // The counterpart for arrays, entered after the opening bracket. It too takes a comma before
    // the end, so [1,] has one element.
    template <typename ElementReader>
    bool readArrayElements (ElementReader&& readElement)
    {
        const Level level (*this);

        if (level.isTooDeep())
            return false;

        for (;;)
        {
            skipWhitespace();

            if (*p == ']')
            {
                ++p;
                return true;
            }

            // Ends an array that is cut off, as in [1, with nothing after the comma.
            if (*p == 0)
                return false;

            if (! readElement())
                return false;

            skipWhitespace();

            if (*p == ',')
            {
                ++p;
                continue;
            }

            if (*p == ']')
            {
                ++p;
                return true;
            }

            return false;
        }
    }

    bool readPatternArray (std::vector<Element>& out)
    {
        // The value is still checked, so malformed text in it fails the whole read.
        if (*p != '[')
            return skipValue(); // not an array: no patterns

        ++p;

        return readArrayElements ([&] {
            skipWhitespace();
            // Added before the kind of the element is known, so that each one keeps its place: [5,
            // {}] gives two entries, the first with isObject false.
            out.emplace_back();

            if (*p != '{')
                return skipValue(); // stays an empty "New Pattern"

            ++p;
            out.back().isObject = true;
            return readPatternObject (out.back().fields); });
    }

    bool readPatternObject (Pattern::JsonFields& fields)
    {
        return readObjectMembers ([&] (const std::string& key) -> bool {
            if (const auto index = Pattern::JsonFields::keyIndex (key.data(), key.size()); index >= 0)
            {
                // Kept apart from the value, because a key given as null is present although its
                // value is void.
                fields.present[index] = true;
                // An array or object here makes readScalar fail, and with it the direct read of
                // the whole text.
                return readScalar (fields.values[index]);
            }

            if (key == "notes")
            {
                // Cleared before the kind is checked: a second "notes" replaces the first even
                // when it is not an array.
                fields.notes.clear();

                if (*p != '[')
                    return skipValue();

                ++p;

                return readArrayElements ([&]
                {
                    skipWhitespace();

                    if (*p != '{')
                        return skipValue(); // not an object: skipped

                    ++p;
                    // The reference stays valid while this note is read, since nothing is added to
                    // the notes until its object has ended.
                    auto& note = fields.notes.emplace_back();

                    return readObjectMembers ([&] (const std::string& noteKey) -> bool
                    {
                        if (auto* field = Pattern::JsonFields::noteField (note, noteKey.data(), noteKey.size()))
                            return readScalar (*field);

                        return skipValue();
                    });
                });
            }

            return skipValue(); });
    }

    /** A string, number, true, false or null as JUCE's parser makes it; false for anything else. */
    bool readScalar (juce::var& out)
    {
        // Chosen by the first byte alone. An opening brace or bracket falls through to readNumber,
        // which refuses it as it is no digit.
        switch (*p)
        {
            case '"':
            {
                ++p;

                if (! readString (scratch))
                    return false;

                out = juce::String::fromUTF8 (scratch.data(), (int) scratch.size());
                return true;
            }

            case 't':
                return literal ("true", true, out);
            case 'f':
                return literal ("false", false, out);

            case 'n':
                // strncmp stops at the terminating NUL, so a text that ends in "nu" is not read
                // beyond its end.
                if (std::strncmp (p, "null", 4) != 0)
                    return false;

                p += 4;
                out = juce::var();
                return true;

            default:
                return readNumber (out);
        }
    }

    // What follows the word is not checked here: after "truex" the caller finds x where it needs a
    // comma or a closing bracket, and fails.
    bool literal (const char* word, bool value, juce::var& out)
    {
        const auto length = std::strlen (word);

        if (std::strncmp (p, word, length) != 0)
            return false;

        p += length;
        out = value;
        return true;
    }

    // Gives an int, a 64-bit integer or a double, depending on the size and form of the number.
    // The sign is taken off first and applied at the end.
    bool readNumber (juce::var& out)
    {
        const auto negative = *p == '-';

        if (negative)
            ++p;

        if (*p < '0' || *p > '9')
            return false;

        // JUCE's parser sums the digits in a signed 64-bit integer that wraps on long numbers; the
        // same sum in unsigned arithmetic gives its result without relying on overflow.
        const auto* start = p;
        juce::uint64 sum = 0;

        while (*p >= '0' && *p <= '9')
            sum = sum * 10 + (juce::uint64) (*p++ - '0');

        const auto value = (juce::int64) sum;

        if (*p == '.' || *p == 'e' || *p == 'E')
        {
            // A fraction or exponent makes the sum useless: the number is read again from its
            // first digit, and p moves to where that reading ended.
            auto position = juce::CharPointer_UTF8 (start);
            const auto asDouble = juce::CharacterFunctions::readDoubleValue (position);
            p = position.getAddress();
            out = negative ? -asDouble : asDouble;
            return true;
        }

        // An integer must end at white space, a comma, a closing bracket or the end of the text,
        // so 12abc is refused.
        if (! (isWhitespace (*p) || *p == ',' || *p == '}' || *p == ']' || *p == 0))
            return false;

        // Negated as unsigned, where wrapping is defined, and only then converted.
        const auto corrected = negative ? (juce::int64) (0 - sum) : value;
        // The size is tested before the sign is applied. 2147483647 shifted by 31 gives 0 and
        // becomes an int; 2147483648 gives 1 and stays 64-bit, and so does -2147483648, although
        // it would fit an int.
        out = (value >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
        return true;
    }

    /** After the opening quote; leaves the bytes of the string in out. */
    bool readString (std::string& out)
    {
        out.clear();

        for (;;)
        {
            // Plain bytes are taken as a run.
            const auto* run = p;

            // Stops at a quote, a backslash, the end of the text or a byte above 0x7F; the code
            // below deals with each of these.
            while (isPlainStringByte ((unsigned char) *p))
                ++p;

            out.append (run, (size_t) (p - run));

            const auto c = (unsigned char) *p;

            if (c == '"')
            {
                ++p;
                return true;
            }

            if (c == 0)
                return false;

            if (c >= 0x80)
            {
                // Decoded and encoded again, as JUCE does with every character it reads.
                auto position = juce::CharPointer_UTF8 (p);
                const auto character = position.getAndAdvance();
                p = position.getAddress();

                // Surrogates and NUL are not encoded again but end the direct read.
                if (character == 0 || (character >= 0xD800 && character <= 0xDFFF))
                    return false;

                appendUtf8 (out, character);
                continue;
            }

            ++p;

            if (c != '\\')
            {
                out.push_back ((char) c);
                continue;
            }

            const auto escaped = (unsigned char) *p++;

            if (escaped == 0 || escaped >= 0x80)
                return false;

            switch (escaped)
            {
                case 'a':
                    out.push_back ('\a');
                    break;
                case 'b':
                    out.push_back ('\b');
                    break;
                case 'f':
                    out.push_back ('\f');
                    break;
                case 'n':
                    out.push_back ('\n');
                    break;
                case 'r':
                    out.push_back ('\r');
                    break;
                case 't':
                    out.push_back ('\t');
                    break;

                case 'u':
                {
                    const auto character = lumivard::json::readUnicodeEscape (p);

                    // A NUL ends JUCE's string with an error: leave that to it.
                    if (character <= 0)
                        return false;

                    appendUtf8 (out, (juce::juce_wchar) character);
                    break;
                }

                default:
                    out.push_back ((char) escaped); // \" \\ \/ \' and unknown escapes stand for themselves
                    break;
            }
        }
    }

    // Control characters count as plain, so a raw line break inside a string is taken as it is.
    // NUL does not, which keeps the scan inside the text.
    static bool isPlainStringByte (unsigned char c) noexcept
    {
        return c != '"' && c != '\\' && c != 0 && c < 0x80;
    }

    static void appendUtf8 (std::string& out, juce::juce_wchar character)
    {
        // More than enough for one character, which takes at most 4 bytes in UTF-8. write moves
        // the pointer on, so the distance from the start is the length: 0xE9 gives the 2 bytes C3
        // A9.
        char bytes[8];
        auto* end = bytes;
        juce::CharPointer_UTF8 writer (end);
        writer.write (character);
        out.append (bytes, (size_t) (writer.getAddress() - bytes));
    }

    /** Any value, checked as strictly as when it is read. */
    bool skipValue()
    {
        skipWhitespace();

        switch (*p)
        {
            case '{':
                // The brace is consumed here, because readObjectMembers starts behind it.
                ++p;
                return readObjectMembers ([this] (const std::string&) { return skipValue(); });

            case '[':
                ++p;
                return readArrayElements ([this] { return skipValue(); });

            default:
            {
                // Read in full and thrown away, so that a bad string or number fails even under an
                // unknown key.
                juce::var ignored;
                return readScalar (ignored);
            }
        }
    }

    // The range covers tab, line feed, vertical tab, form feed and carriage return (9 to 13).
    static bool isWhitespace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }

    void skipWhitespace() noexcept
    {
        while (isWhitespace (*p))
            ++p;
    }

    /** One array or object being read; unknown values are skipped recursively, so depth is bounded
        as the bounded parser bounds it. */
    struct Level
    {
        // Counted up before the test and down again on every way out of the scope. With no
        // enclosing levels, the list is at depth 1, "patterns" at 2, a pattern at 3, its "notes"
        // at 4 and a note at 5.
        explicit Level (DirectReader& r) : reader (r) { ++reader.depth; }
        ~Level() { --reader.depth; }
        // A depth equal to the limit is still read; the next level is not.
        bool isTooDeep() const noexcept { return reader.depth > lumivard::json::maxDepth; }
        DirectReader& reader;
    };

    const char* p;
    int depth;
    // Holds string values only. Keys have a buffer of their own in readObjectMembers, so reading a
    // value does not overwrite the key it belongs to.
    std::string scratch;
};

/** A directly read list, carried by a var from the project file reader to the workspace. */
struct PreparedList : juce::ReferenceCountedObject
{
    explicit PreparedList (DirectReader::Result&& r) : result (std::move (r)) {}
    // Const because the var that holds it can be shared and read more than once.
    const DirectReader::Result result;
};

// A null pointer stands for an element that was not an object. The fields are moved from, so the
// caller must own them, keep them alive during the call and not use their values afterwards.
PatternListJson::List buildList (std::vector<Pattern::JsonFields*> elements, bool allowLocalFileFallback)
{
    PatternListJson::List list;
    list.patterns.reserve (elements.size());

    for (auto* fields : elements)
    {
        auto pattern = std::make_unique<Pattern> ("New Pattern");

        if (fields != nullptr)
            pattern->fromJsonFields (std::move (*fields), allowLocalFileFallback);

        list.patterns.push_back (std::move (pattern));
    }

    return list;
}
} // namespace

namespace
{
// notesOf gives the notes of one element for the size estimate, and writeOne writes that element;
// everything around the elements is written here.
template <typename Patterns, typename NotesOf, typename WriteOne>
juce::String writeList (const Patterns& patterns, const juce::String* projectName, NotesOf notesOf, WriteOne writeOne)
{
    size_t notes = 0;

    for (const auto& pattern : patterns)
        notes += notesOf (pattern).size();

    // An estimate from a first pass over the patterns: 1000 notes in 2 patterns give 1000 * 110 +
    // 2 * 256 + 64 = 110576.
    JsonTextWriter out (notes * bytesPerNoteEstimate + patterns.size() * 256 + 64);
    out.raw ('{');
    out.key ("patterns");
    out.raw ('[');

    for (size_t i = 0; i < patterns.size(); ++i)
    {
        if (i > 0)
            out.raw (", ");

        writeOne (out, patterns[i]);
    }

    out.raw (']');

    // Only a null pointer leaves the key out; an empty name is written as an empty string.
    if (projectName != nullptr)
    {
        out.raw (", ");
        out.key ("projectName");
        out.string (*projectName);
    }

    out.raw ('}');
    return out.toString();
}
} // namespace

juce::String PatternListJson::write (const std::vector<std::unique_ptr<Pattern>>& patterns, const juce::String* projectName)
{
    // The return type is spelled out as a reference, because a lambda would otherwise return a
    // copy of all notes just to have them counted.
    return writeList (
        patterns, projectName, [] (const std::unique_ptr<Pattern>& p) -> const std::vector<NoteModel>& { return p->notes; },
        [] (JsonTextWriter& out, const std::unique_ptr<Pattern>& p) { p->writeJson (out, false); });
}

juce::String PatternListJson::writeCopies (const std::vector<Pattern::Written>& patterns, const juce::String* projectName)
{
    return writeList (
        patterns, projectName, [] (const Pattern::Written& p) -> const std::vector<NoteModel>& { return p.notes; },
        [] (JsonTextWriter& out, const Pattern::Written& p) { Pattern::writeJson (out, p, p.notes); });
}

std::optional<PatternListJson::List> PatternListJson::read (const juce::String& untrustedText, bool allowLocalFileFallback)
{
    // Held in a local because the direct reader works on a raw pointer into it, and because the
    // fallback below must see the same text.
    const auto text = lumivard::json::withValidUtf8 (untrustedText);
    DirectReader::Result parsed;

    if (DirectReader (text.toRawUTF8()).readDocument (parsed))
    {
        // These point into parsed.patterns, which must not grow or shrink until buildList has
        // emptied them.
        std::vector<Pattern::JsonFields*> elements;

        for (auto& element : parsed.patterns)
            elements.push_back (element.isObject ? &element.fields : nullptr);

        auto list = buildList (std::move (elements), allowLocalFileFallback);
        list.hasProjectName = parsed.hasProjectName;
        list.projectName = parsed.projectName.toString();
        list.readDirectly = true;
        return list;
    }

    juce::var json;

    if (lumivard::json::parse (text, "the pattern library", json).failed())
        return std::nullopt;

    return fromVar (json, allowLocalFileFallback);
}

// position moves only on success, so after a void result the caller can read the same value in
// another way. Starting from depth makes the nesting limit count from the root of the enclosing
// text.
juce::var PatternListJson::readPrepared (const char*& position, int depth)
{
    DirectReader::Result parsed;
    DirectReader reader (position, depth);

    if (! reader.readDocument (parsed))
        return {};

    position = reader.position();
    // The var shares ownership by reference count; the list is freed with the last var that refers
    // to it.
    return juce::var (new PreparedList (std::move (parsed)));
}

juce::var PatternListJson::readPrepared (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    auto result = readPrepared (utf8, 0);

    // Moves over trailing white space only, so {} followed by a line break is taken, while {}
    // followed by x gives a void var.
    while (result.isObject() && (*utf8 == ' ' || (*utf8 >= '\t' && *utf8 <= '\r')))
        ++utf8;

    return *utf8 == 0 ? result : juce::var();
}

std::optional<PatternListJson::List> PatternListJson::fromVar (const juce::var& json, bool allowLocalFileFallback)
{
    // The cast tells a prepared list from an ordinary parsed object, and gives null when the var
    // holds no object.
    if (const auto* prepared = dynamic_cast<const PreparedList*> (json.getObject()))
    {
        // Copied, so that the same value reads the same every time.
        auto elements = prepared->result.patterns;
        std::vector<Pattern::JsonFields*> fields;

        for (auto& element : elements)
            fields.push_back (element.isObject ? &element.fields : nullptr);

        auto list = buildList (std::move (fields), allowLocalFileFallback);
        list.hasProjectName = prepared->result.hasProjectName;
        list.projectName = prepared->result.projectName.toString();
        list.readDirectly = true;
        return list;
    }

    // Another kind of value, such as an array at the root, gives no list at all, unlike an object
    // without patterns, which gives an empty one.
    if (! JsonReader::isObject (json))
        return std::nullopt;

    List list;

    if (const auto* elements = JsonReader::get (json, "patterns").getArray())
    {
        list.patterns.reserve ((size_t) elements->size());

        for (const auto& element : *elements)
        {
            auto pattern = std::make_unique<Pattern> ("New Pattern");
            // Called for elements of every kind, unlike in buildList, where one that is not an
            // object is left alone.
            pattern->fromJson (element, allowLocalFileFallback);
            list.patterns.push_back (std::move (pattern));
        }
    }

    list.hasProjectName = JsonReader::has (json, "projectName");
    list.projectName = JsonReader::get (json, "projectName").toString();
    return list;
}
