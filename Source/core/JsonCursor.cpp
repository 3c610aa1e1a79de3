/*
 * Walks the text with one position, p, and builds values as it goes. readAny looks at the first
 * character and hands over to the object, array, string, number or literal reader; the container
 * readers loop on nextMember or nextElement and come back to readAny for what is inside. They
 * share p, the depth, the stack of open levels and the first failure, which stops the walk. A null
 * out runs the same checks without building a value. Members wait on one stack until their object
 * closes, and finish has to run before the objects are looked into; readDocument calls it itself.
 */
#include "JsonCursor.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace
{
constexpr juce::uint32 replacementCharacter = 0xfffd;

// The framework reads a number's first 18 significant digits and drops the rest; a number of no
// more digits than that (and no exponent, which it bounds its own way) reads the same through the
// standard library's faster, equally exact conversion.
constexpr int digitsReadExactly = 18;

bool isAsciiWhitespace (char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
bool isHighSurrogate (int c) noexcept { return c >= 0xd800 && c <= 0xdbff; }
bool isLowSurrogate (int c) noexcept { return c >= 0xdc00 && c <= 0xdfff; }

// Callers pass no surrogate and nothing above U+10FFFF, so four bytes are enough. U+00E9 becomes
// C3 A9, and U+1F3B5 becomes F0 9F 8E B5: the top bits go into the lead byte, then six bits into
// each byte after it.
void appendUtf8 (std::string& out, juce::uint32 c)
{
    if (c < 0x80)
    {
        out.push_back ((char) c);
    }
    else if (c < 0x800)
    {
        out.push_back ((char) (0xc0 | (c >> 6)));
        out.push_back ((char) (0x80 | (c & 0x3f)));
    }
    else if (c < 0x10000)
    {
        out.push_back ((char) (0xe0 | (c >> 12)));
        out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
        out.push_back ((char) (0x80 | (c & 0x3f)));
    }
    else
    {
        out.push_back ((char) (0xf0 | (c >> 18)));
        out.push_back ((char) (0x80 | ((c >> 12) & 0x3f)));
        out.push_back ((char) (0x80 | ((c >> 6) & 0x3f)));
        out.push_back ((char) (0x80 | (c & 0x3f)));
    }
}

/** The bytes of the UTF-8 character that starts with this byte (the text is valid UTF-8). */
size_t sequenceLength (unsigned char lead) noexcept
{
    // Only right for a lead byte: a continuation byte such as 0xa9 would be answered with 2.
    return lead < 0x80 ? 1 : lead < 0xe0 ? 2
                         : lead < 0xf0   ? 3
                                         : 4;
}
} // namespace

// The text is not copied and has to outlive the cursor. depth counts the enclosing levels too,
// while levels holds only those opened here, so levels.size() stays equal to depth - baseDepth.
JsonCursor::JsonCursor (const char* utf8, size_t length, int enclosingDepth)
    : start (utf8), p (utf8), end (utf8 + length), depth (enclosingDepth), baseDepth (enclosingDepth)
{
}

JsonCursor::~JsonCursor() = default;

void JsonCursor::fail (const char* what, const char* where)
{
    // The first failure wins, so the message names the place where the text went wrong and not a
    // later consequence. Both pointers are kept as they are, which is why callers pass string
    // literals.
    if (failure != nullptr)
        return;

    failure = where;
    failureWhat = what;
}

juce::String JsonCursor::getErrorMessage() const
{
    if (failure == nullptr)
        return {};

    // Counted as the framework counts: characters, from 1.
    int line = 1, column = 1;

    for (juce::CharPointer_UTF8 i (start); i.getAddress() < failure && i.getAddress() < end;)
    {
        ++column;

        if (i.getAndAdvance() == '\n')
        {
            column = 1;
            ++line;
        }
    }

    return juce::String (line) + ":" + juce::String (column) + ": error: " + failureWhat;
}

// Moves position past one white space character, or leaves it where it was and returns false.
// Passing a copy of p therefore looks ahead without consuming anything.
bool JsonCursor::isWhitespaceAt (const char*& position) const
{
    if (position == end)
        return false;

    const auto c = (unsigned char) *position;

    if (isAsciiWhitespace ((char) c))
    {
        ++position;
        return true;
    }

    // Printable ASCII is white space nowhere; any other character is as the framework classes it.
    if (c > ' ' && c < 0x7f)
        return false;

    juce::CharPointer_UTF8 character (position);

    if (! juce::CharacterFunctions::isWhitespace (character.getAndAdvance()))
        return false;

    position = character.getAddress();
    return true;
}

void JsonCursor::skipWhitespace()
{
    // The quick loop takes the usual ASCII run; the second takes whatever the framework also
    // counts as white space, and any ASCII mixed in with it.
    while (p < end && isAsciiWhitespace (*p))
        ++p;

    while (isWhitespaceAt (p))
    {
    }
}

JsonCursor::Kind JsonCursor::peek()
{
    skipWhitespace();

    // After a failure there is no next value, so a caller that loops on the kind comes to an end.
    if (hasFailed() || p == end)
        return Kind::none;

    switch (*p)
    {
        case '{': return Kind::object;
        case '[': return Kind::array;
        case '"':
        case '\'': return Kind::string;
        case 't':
        case 'f':
        case 'n': return Kind::literal;
        // One character decides: a lone '-' is still reported as a number, and "tree" as a
        // literal. readAny is what refuses them.
        default: return *p == '-' || isDigit (*p) ? Kind::number : Kind::none;
    }
}

bool JsonCursor::enter (char opening)
{
    skipWhitespace();

    if (hasFailed())
        return false;

    if (p == end || *p != opening)
    {
        fail ("Syntax error", p);
        return false;
    }

    // Checked before p moves, so the failure points at the bracket itself. With 512 levels open,
    // enclosing ones included, the next bracket is refused.
    if (depth >= maxDepth)
    {
        tooDeep = true;
        fail ("Nested too deep", p);
        return false;
    }

    ++p;
    ++depth;
    // The place after the bracket is kept for the message about a text that ends inside this
    // level.
    levels.push_back ({ p, false });
    return true;
}

// The caller has seen the closing bracket at p. The pop ends the life of the Level that nextMember
// and nextElement refer to, so both return straight after this.
void JsonCursor::leave()
{
    ++p;
    --depth;
    levels.pop_back();
}

bool JsonCursor::enterObject() { return enter ('{'); }
bool JsonCursor::enterArray() { return enter ('['); }

bool JsonCursor::nextMember (std::string& name)
{
    if (hasFailed())
        return false;

    // Needs a level opened by enterObject and not yet closed. The reference stays good because
    // reading a name opens no level.
    auto& level = levels.back();
    skipWhitespace();

    // A comma is due only after a first member, so "{,}" fails below for want of a name.
    if (level.hasItems)
    {
        if (p < end && *p == '}')
        {
            leave();
            return false;
        }

        if (p == end || *p != ',')
        {
            fail ("Expected ',' or '}'", p);
            return false;
        }

        ++p;
        skipWhitespace();
    }

    if (p == end)
    {
        fail ("Unexpected EOF in object declaration", level.afterOpening);
        return false;
    }

    // Reached by an empty object and by a trailing comma: {"a":1,} ends here after one member.
    if (*p == '}')
    {
        leave();
        return false;
    }

    // Stricter than for values: a name in single quotes is refused.
    if (*p != '"')
    {
        fail ("Expected a property name in double-quotes", p);
        return false;
    }

    const auto* nameStart = ++p;

    if (! readString ('"', &name))
        return false;

    if (name.empty())
    {
        fail ("Invalid property name", nameStart);
        return false;
    }

    skipWhitespace();

    if (p == end || *p != ':')
    {
        fail ("Expected ':'", p);
        return false;
    }

    // The value is still unread. Unless the caller reads or skips it, the next call finds it where
    // a comma should be and fails.
    ++p;
    level.hasItems = true;
    return true;
}

bool JsonCursor::nextElement()
{
    if (hasFailed())
        return false;

    auto& level = levels.back();
    skipWhitespace();

    if (level.hasItems)
    {
        if (p < end && *p == ']')
        {
            leave();
            return false;
        }

        if (p == end || *p != ',')
        {
            fail ("Expected ',' or ']'", p);
            return false;
        }

        ++p;
        skipWhitespace();
    }

    // Takes both "[]" and the bracket after a trailing comma. In "[,1]" this method returns true
    // at the comma, and readAny then refuses it.
    if (p < end && *p == ']')
    {
        leave();
        return false;
    }

    if (p == end)
    {
        fail ("Unexpected EOF in array declaration", level.afterOpening);
        return false;
    }

    level.hasItems = true;
    return true;
}

// Moves p past the four digits only when all are good; on -1 it stays put, so the caller can still
// report or retry. "00e9" gives 0xe9.
int JsonCursor::readHexUnit()
{
    if (end - p < 4)
        return -1;

    int unit = 0;

    for (int i = 0; i < 4; ++i)
    {
        const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) p[i]);

        if (digit < 0)
            return -1;

        unit = (unit << 4) + digit;
    }

    p += 4;
    return unit;
}

// Starts just after the opening quote and ends just after the closing one. The other kind of quote
// is ordinary text inside. With a null out the string is checked and nothing is stored.
bool JsonCursor::readString (char quote, std::string* out)
{
    if (out != nullptr)
        out->clear();

    for (;;)
    {
        // Plain runs are taken as they are (the text is valid UTF-8).
        const auto* run = p;

        while (p < end && *p != quote && *p != '\\')
            ++p;

        if (out != nullptr)
            out->append (run, (size_t) (p - run));

        if (p == end)
        {
            fail ("Unexpected EOF in string constant", p);
            return false;
        }

        // Steps over the quote that ends the string or the backslash that starts an escape; the
        // loop above stops at nothing else.
        if (*p++ == quote)
            return true;

        const auto* escape = p;

        if (p == end)
        {
            fail ("Unexpected EOF in string constant", p);
            return false;
        }

        // The character stands for itself unless a case below changes it, which covers the quotes,
        // the backslash and the slash.
        juce::uint32 c = (unsigned char) *p;

        switch (*p++)
        {
            case '"':
            case '\'':
            case '\\':
            case '/': break;
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'u':
            {
                const auto unit = readHexUnit();

                if (unit < 0)
                {
                    fail ("Syntax error in unicode escape sequence", escape);
                    return false;
                }

                // A NUL ends the framework's string with an error.
                if (unit == 0)
                {
                    fail ("Unexpected EOF in string constant", p);
                    return false;
                }

                c = (juce::uint32) unit;

                // A surrogate pair is the one character it encodes, a lone half U+FFFD (the
                // escape after a lone high half is read on its own).
                if (isHighSurrogate (unit) && end - p >= 6 && p[0] == '\\' && p[1] == 'u')
                {
                    const auto* afterHigh = p;
                    p += 2;
                    const auto low = readHexUnit();

                    if (isLowSurrogate (low))
                        c = (juce::uint32) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                    else
                        p = afterHigh;
                }

                if (isHighSurrogate ((int) c) || isLowSurrogate ((int) c))
                    c = replacementCharacter;

                break;
            }
            default:
            {
                // The framework keeps the character after an unknown backslash, whole.
                const auto length = sequenceLength ((unsigned char) escape[0]);
                // The switch moved on by one byte, which would split a longer character. The
                // continue below skips appendUtf8, since c holds only the lead byte.
                p = escape + length;

                if (out != nullptr)
                    out->append (escape, length);

                continue;
            }
        }

        if (out != nullptr)
            appendUtf8 (*out, c);
    }
}

// Takes the number from its first digit, without the sign, and leaves p where the number ends.
double JsonCursor::readDouble (const char* numberStart)
{
    // The digits, a point and more digits, as the framework takes them.
    auto* q = numberStart;
    int digits = 0;

    while (q < end && *q == '0')
        ++q; // leading zeros of the whole part count for nothing

    for (; q < end && isDigit (*q); ++q)
        ++digits;

    if (q < end && *q == '.')
        for (++q; q < end && isDigit (*q); ++q)
            ++digits;

    // Zeros after the point do count as digits: 0.001 has three, and 0012.5 has three as well.
    if (digits <= digitsReadExactly && ! (q < end && (*q == 'e' || *q == 'E')))
    {
        double value = 0.0;
        std::from_chars (numberStart, q, value, std::chars_format::fixed);
        p = q;
        return value;
    }

    // Longer numbers and exponents: the framework's own conversion, from the first digit.
    q = numberStart;

    while (q < end && (isDigit (*q) || *q == '.' || *q == 'e' || *q == 'E' || *q == '+' || *q == '-'))
        ++q;

    // The framework's conversion reads up to a NUL, which the text does not have after a number,
    // so the run is copied. The run may hold more than one number's characters, as in "1.5-2", so
    // p follows how far the conversion came.
    scratch.assign (numberStart, (size_t) (q - numberStart));
    juce::CharPointer_UTF8 cursor (scratch.c_str());
    const auto value = juce::CharacterFunctions::readDoubleValue (cursor);
    p = numberStart + (cursor.getAddress() - scratch.c_str());
    return value;
}

namespace
{
/** Where the framework's reading of the number that starts at q ends. */
const char* endOfDouble (const char* q, const char* end) noexcept
{
    // Digits, a point and digits, and an exponent when digits follow its sign.
    while (q < end && isDigit (*q))
        ++q;

    if (q < end && *q == '.')
        for (++q; q < end && isDigit (*q);)
            ++q;

    if (q < end && (*q == 'e' || *q == 'E'))
    {
        auto* exponent = q + 1;

        if (exponent < end && (*exponent == '-' || *exponent == '+'))
            ++exponent;

        const auto* digits = exponent;

        while (exponent < end && isDigit (*exponent))
            ++exponent;

        // Without digits the exponent is not part of the number: for "1e+" the end stays before
        // the e.
        if (exponent != digits)
            q = exponent;
    }

    return q;
}
} // namespace

// The caller has consumed the sign and made sure that p is at a digit.
bool JsonCursor::readNumber (bool negative, juce::var* out)
{
    const auto* numberStart = p;

    // The framework sums the digits in a signed 64-bit integer that wraps past 19 digits; the same
    // sum in unsigned arithmetic gives its result without relying on overflow.
    juce::uint64 sum = 0;

    while (p < end && isDigit (*p))
        sum = sum * 10 + (juce::uint64) (*p++ - '0');

    // The sum is dropped here and the number read again from its first digit. What follows a
    // fraction or exponent is not checked: in "[1.5x]" it is nextElement that fails at the x.
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E'))
    {
        // Passed over, only where the framework's reading of it ends matters.
        if (out == nullptr)
        {
            p = endOfDouble (numberStart, end);
            return true;
        }

        const auto value = readDouble (numberStart);
        *out = negative ? -value : value;
        return true;
    }

    // A whole number has to be followed by a comma, a closing bracket, white space or the end, so
    // "12x" fails. The look ahead works on a copy, so the white space stays unread.
    if (auto* after = p; p < end && *p != ',' && *p != '}' && *p != ']' && ! isWhitespaceAt (after))
    {
        fail ("Syntax error in number", p);
        return false;
    }

    if (out != nullptr)
    {
        const auto value = (juce::int64) sum;
        // The size of the result is chosen by the value before its sign: 2147483647 shifts to 0
        // and becomes an int, 2147483648 shifts to 1 and becomes an int64, and so does
        // -2147483648. Negating in unsigned arithmetic cannot overflow.
        const auto corrected = negative ? (juce::int64) (0 - sum) : value;
        *out = (value >> 31) != 0 ? juce::var (corrected) : juce::var ((int) corrected);
    }

    return true;
}

bool JsonCursor::readLiteral (juce::var* out)
{
    static constexpr const char* literals[] = { "true", "false", "null" };
    const auto* literalStart = p;

    for (const auto* literal : literals)
    {
        if (*literal != *p)
            continue;

        const auto length = std::strlen (literal);

        // The length is compared first, so memcmp stays inside the text. No two literals share a
        // first letter, so one mismatch settles it.
        if ((size_t) (end - p) < length || std::memcmp (p, literal, length) != 0)
            break;

        p += length;

        if (out != nullptr)
            *out = *literal == 'n' ? juce::var() : juce::var (*literal == 't');

        return true;
    }

    fail ("Syntax error", literalStart);
    return false;
}

// A false return means that a failure is recorded, and out may then hold a half-built value, which
// readValue, readObject and readDocument throw away.
bool JsonCursor::readAny (juce::var* out)
{
    skipWhitespace();

    if (hasFailed())
        return false;

    if (p == end)
    {
        fail ("Syntax error", p);
        return false;
    }

    const auto c = *p;

    switch (c)
    {
        case '{': return readObjectInto (out, nullptr);
        case '[': return readArray (out);
        case '"':
        case '\'':
        {
            const auto* text = ++p;

            // A string without escapes becomes its value straight from the text: a large one (a
            // frame's audio, say) is copied once.
            while (p < end && *p != c && *p != '\\')
                ++p;

            if (p < end && *p == c)
            {
                if (out != nullptr)
                    *out = juce::String::fromUTF8 (text, (int) (p - text));

                ++p;
                return true;
            }

            // An escape or the end of the text came first: readString starts over from the opening
            // quote, so that scratch gets the plain beginning too.
            p = text;

            if (! readString (c, out != nullptr ? &scratch : nullptr))
                return false;

            if (out != nullptr)
                *out = juce::String::fromUTF8 (scratch.data(), (int) scratch.size());

            return true;
        }
        case '-':
        {
            // White space may stand between the sign and the digits, so it is skipped before the
            // digit is looked for.
            ++p;
            skipWhitespace();

            if (p == end || ! isDigit (*p))
            {
                fail ("Syntax error in number", p);
                return false;
            }

            return readNumber (true, out);
        }
        case 't':
        case 'f':
        case 'n': return readLiteral (out);
        default: break;
    }

    if (isDigit (c))
        return readNumber (false, out);

    fail ("Syntax error", p);
    return false;
}

bool JsonCursor::readArray (juce::var* out)
{
    if (! enterArray())
        return false;

    juce::Array<juce::var>* array = nullptr;

    if (out != nullptr)
    {
        *out = juce::Array<juce::var>();
        // Elements go straight into the array that out holds, so out must not be assigned again
        // while the loop runs.
        array = out->getArray();
    }

    while (nextElement())
    {
        juce::var element;

        if (! readAny (array != nullptr ? &element : nullptr))
            return false;

        if (array != nullptr)
            array->add (std::move (element));
    }

    // nextElement returns false both at the closing bracket and on malformed text; only the
    // failure tells them apart.
    return ! hasFailed();
}

// readAny passes no taker for the objects inside, so take sees the members of this object alone.
bool JsonCursor::readObjectInto (juce::var* out, const MemberTaker* take)
{
    if (! enterObject())
        return false;

    juce::DynamicObject::Ptr object (out != nullptr ? new juce::DynamicObject() : nullptr);
    // Inner objects push their members above this mark and complete removes them again, so this
    // object's own stay together. In {"a":1,"b":{"c":2}} a is at 0, c is at 1 until the inner
    // object closes, and b then takes 1.
    const auto first = members.size();
    std::string name;

    while (nextMember (name))
    {
        juce::var value;

        if (take != nullptr && *take && (*take) (name, value))
        {
            if (hasFailed())
                return false;

            // A taken member whose value is left void is dropped from the object. A null read by
            // readAny below is void too, but is kept as a member.
            if (object != nullptr && ! value.isVoid())
                members.push_back ({ nameIndex (name), std::move (value) });

            continue;
        }

        if (! readAny (object != nullptr ? &value : nullptr))
            return false;

        if (object != nullptr)
            members.push_back ({ nameIndex (name), std::move (value) });
    }

    if (hasFailed())
        return false;

    if (object != nullptr)
    {
        // Takes this object's members off the stack, back to first. Its properties may stay empty
        // until finish, which reaches the same object through its own reference.
        complete (*object, first);
        *out = juce::var (object.get());
    }

    return true;
}

juce::var JsonCursor::readValue()
{
    juce::var value;
    return readAny (&value) ? value : juce::var();
}

juce::var JsonCursor::readObject (const MemberTaker& take)
{
    juce::var value;
    return readObjectInto (&value, &take) ? value : juce::var();
}

bool JsonCursor::skipValue()
{
    return readAny (nullptr);
}

juce::var JsonCursor::readDocument (const MemberTaker& takeTopLevel)
{
    skipWhitespace();

    // An empty text gives a void var without a failure, so the caller can tell it from a malformed
    // one.
    if (p == end)
        return {};

    juce::var document;

    if (*p == '{')
        readObjectInto (&document, &takeTopLevel);
    else if (*p == '[')
        readArray (&document);
    else
        fail ("Expected '{' or '['", p);

    if (hasFailed())
        return {};

    finish();
    return document;
}

// Only for going back: levels opened since are cut off, and those still open keep their state.
// With a baseDepth of 2 and a depthThere of 5, three levels remain. A recorded failure is not
// cleared.
void JsonCursor::moveTo (const char* position, int depthThere) noexcept
{
    p = position;
    depth = depthThere;
    levels.resize ((size_t) juce::jmax (0, depthThere - baseDepth));
}
