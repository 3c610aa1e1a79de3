#include "core/Json.h"
#include "core/JsonDocumentParser.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
/** Strict equality: the same kinds (int, int64, double, ...), members in the same order. */
bool sameValue (const juce::var& a, const juce::var& b, juce::String& where)
{
    auto kind = [] (const juce::var& v) {
        if (v.isVoid()) return 0;
        if (v.isUndefined()) return 1;
        if (v.isBool()) return 2;
        if (v.isInt()) return 3;
        if (v.isInt64()) return 4;
        if (v.isDouble()) return 5;
        if (v.isString()) return 6;
        if (v.isArray()) return 7;
        if (v.getDynamicObject() != nullptr) return 8;
        return 9;
    };

    if (kind (a) != kind (b))
    {
        where << " kinds " << kind (a) << "/" << kind (b);
        return false;
    }

    if (auto* arrayA = a.getArray())
    {
        auto* arrayB = b.getArray();

        if (arrayA->size() != arrayB->size())
            return false;

        for (int i = 0; i < arrayA->size(); ++i)
            if (! sameValue (arrayA->getReference (i), arrayB->getReference (i), where << "[" << i << "]"))
                return false;

        return true;
    }

    if (auto* objectA = a.getDynamicObject())
    {
        const auto& propsA = objectA->getProperties();
        const auto& propsB = b.getDynamicObject()->getProperties();

        if (propsA.size() != propsB.size())
            return false;

        for (int i = 0; i < propsA.size(); ++i)
            if (propsA.getName (i) != propsB.getName (i) || ! sameValue (propsA.getValueAt (i), propsB.getValueAt (i), where << "." << propsA.getName (i)))
                return false;

        return true;
    }

    if (a.isDouble())
        return (double) a == (double) b || (std::isnan ((double) a) && std::isnan ((double) b));

    return a == b && a.toString() == b.toString();
}

/** A minus sign without digits after it (and white space): the framework reads a number made of
    whatever follows, which this parser refuses (see RefusesAMinusSignWithoutDigits). */
bool holdsAMinusWithoutDigits (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '-')
            continue;

        auto next = p.findEndOfWhitespace();

        if (! next.isDigit())
            return true;
    }

    return false;
}

void expectSameAsJuce (const juce::String& text)
{
    if (holdsAMinusWithoutDigits (text))
        return;

    juce::String where;
    EXPECT_TRUE (sameValue (JsonDocumentParser::parse (text), juce::JSON::parse (text), where)) << text << " at" << where;
}
} // namespace

TEST (JsonDocumentParser, ReadsWhatJucesParserReads)
{
    const char* cases[] = {
        "",
        "   ",
        "{}",
        "[]",
        "{\"a\": 1}",
        "[1, -2, 2147483647, 2147483648, -2147483648, -2147483649, 9223372036854775807]",
        "[0.5, -0.0, 1e3, 1E-3, 12.75e+2, 3.14159265358979311, 1.0e7, 44100.0]",
        "[01, 007]",
        "{\"s\": \"plain\", \"e\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\a\", \"u\": \"\\u00e9\\u2192\\u0041\", \"x\": \"\\x\\q\"}",
        "{\"dup\": 1, \"other\": 2, \"dup\": 3}",
        "{\"k\": true, \"f\": false, \"n\": null}",
        "{\n  \"multi\": [\r\n    1,\r\n    {\"deep\": [[], {}]}\r\n  ]\r\n}",
        "['single']",
        "{\"\": 1}",
        "{\"a\" 1}",
        "{\"a\": 1,}",
        "[1 2]",
        "[1,]",
        "{\"a\": tru}",
        "[nul]",
        "not json",
        "42",
        "\"text\"",
        "{\"a\": 1} trailing",
        "[- 5]",
        "[-]",
        "[1.5x]",
        "[12345678901234567890]",
        "{\"k\\u0041y\": 1}",
        "[\"\\u0000\"]",
        "[\"unterminated]",
        "{\"a\": \"\xc3\xa9 raw UTF-8\"}",
        "\xc2\xa0[1]",
    };

    for (auto* text : cases)
        expectSameAsJuce (juce::String::fromUTF8 (text));

    // Random documents of the shapes the system writes, and damaged copies of them.
    juce::Random random (7);

    for (int round = 0; round < 200; ++round)
    {
        std::function<juce::var (int)> make = [&] (int depth) -> juce::var {
            switch (random.nextInt (depth > 3 ? 5 : 7))
            {
                case 0: return random.nextInt();
                case 1: return random.nextInt64();
                case 2: return random.nextDouble() * std::pow (10.0, random.nextInt (20) - 10);
                case 3: return juce::String::fromUTF8 ("n\xc3\xa9 \"q\" \\ \xe2\x86\x92") + juce::String (random.nextInt (100));
                case 4: return random.nextBool();
                case 5:
                {
                    juce::Array<juce::var> list;
                    for (int i = random.nextInt (5); --i >= 0;)
                        list.add (make (depth + 1));
                    return list;
                }
                default:
                {
                    auto* o = new juce::DynamicObject();
                    for (int i = random.nextInt (5); --i >= 0;)
                        o->setProperty ("key" + juce::String (random.nextInt (8)), make (depth + 1));
                    return juce::var (o);
                }
            }
        };

        auto* top = new juce::DynamicObject();
        top->setProperty ("doc", make (0));
        const auto text = juce::JSON::toString (juce::var (top), round % 2 == 0);
        expectSameAsJuce (text);

        auto damaged = text;
        const auto at = random.nextInt (juce::jmax (1, text.length()));
        damaged = damaged.replaceSection (at, 1, juce::String::charToString ((juce::juce_wchar) " ,:{}[]\"\\-1e."[random.nextInt (14)]));
        expectSameAsJuce (damaged);
    }
}

TEST (JsonDocumentParser, RefusesDocumentsNestedTooDeep)
{
    const auto deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);

    // Regression: text that the fast path hands on to JUCE's parser (a 19-digit integer, single
    // quotes, odd white space) reached that recursive parser however deep it was.
    const juce::String refused[] = {
        deep,
        "[1234567890123456789, " + deep + "]",
        "['single', " + deep + "]",
        juce::String::fromUTF8 ("\xc2\xa0") + deep,
        "{\"a\": - 5, \"b\": " + deep + "}",
    };

    for (const auto& text : refused)
        EXPECT_TRUE (JsonDocumentParser::parse (text).isVoid()) << text.substring (0, 40);

    const auto fine = juce::String::repeatedString ("[", 100) + juce::String::repeatedString ("]", 100);
    EXPECT_TRUE (JsonDocumentParser::parse (fine).isArray());
    EXPECT_TRUE (JsonDocumentParser::parse ("[1234567890123456789, " + fine + "]").isArray());
}

// Fault: an object of n members took n² steps (each member was set through the framework's
// NamedValueSet::set, which looks through every member before it): 100 000 members took 6-8 s, a
// million over 300 s, on the message thread for a project file and on a socket's thread for a
// frame. A million members, and a thousand objects of a thousand names each, come back in their
// order, the last of two members of one name in the place of the first.
TEST (JsonDocumentParser, ReadsObjectsOfAMillionMembersKeepingTheLastOfEachName)
{
    {
        constexpr int count = 1000000;
        std::string text = "{";

        for (int i = 0; i < count; ++i)
            text += (i > 0 ? ", \"m" : "\"m") + std::to_string (i) + "\": " + std::to_string (i);

        text += ", \"m0\": \"last\", \"m500000\": [1]}";

        juce::var parsed;
        ASSERT_EQ (JsonDocumentParser::tryParse (text.data(), text.size(), parsed), JsonDocumentParser::Outcome::parsed);
        const auto& members = parsed.getDynamicObject()->getProperties();
        ASSERT_EQ (members.size(), count);
        EXPECT_EQ (members.getName (0).toString(), "m0");
        EXPECT_EQ (members.getValueAt (0).toString(), "last");
        EXPECT_TRUE (members.getValueAt (500000).isArray());
        EXPECT_EQ (members.getName (count - 1).toString(), "m999999");
        EXPECT_EQ ((int) members.getValueAt (count - 1), count - 1);
        EXPECT_EQ ((int) members["m123456"], 123456) << "found by name";
    }

    // A frame of many objects whose names all differ.
    constexpr int objects = 1000, names = 1000;
    std::string text = "[";

    for (int o = 0; o < objects; ++o)
    {
        text += o > 0 ? ", {" : "{";

        for (int n = 0; n < names; ++n)
            text += (n > 0 ? ", \"" : "\"") + std::to_string (n) + "." + std::to_string (o) + "\": " + std::to_string (o);

        text += "}";
    }

    text += "]";
    const auto frame = lumivard::json::parse (text.data(), text.size(), "a frame");
    ASSERT_TRUE (frame.isArray());
    ASSERT_EQ (frame.size(), objects);

    for (const auto o : { 0, 1, 517, objects - 1 })
    {
        const auto& object = frame[o].getDynamicObject()->getProperties();
        ASSERT_EQ (object.size(), names);
        EXPECT_EQ (object.getName (names - 1).toString(), juce::String (names - 1) + "." + juce::String (o));
        EXPECT_EQ ((int) object[juce::Identifier ("7." + juce::String (o))], o);
    }
}

// What the framework's reader cannot agree with is refused rather than read as it reads it: a
// minus sign without digits (it makes a number of whatever follows: "[-,1]" was 39).
TEST (JsonDocumentParser, RefusesAMinusSignWithoutDigits)
{
    for (const auto* text : { "[-,1]", "[-]", "{\"a\": -x}", "[- ]" })
    {
        juce::var document;
        EXPECT_TRUE (lumivard::json::parse (text, "t", document).failed()) << text;
        EXPECT_TRUE (document.isVoid()) << text;
    }

    EXPECT_EQ ((int) lumivard::json::parse ("[- 5]", "t")[0], -5) << "white space after the sign, as the framework reads it";
}
