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

void expectSameAsJuce (const juce::String& text)
{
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
