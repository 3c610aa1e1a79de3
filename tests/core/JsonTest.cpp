#include "core/Json.h"
#include "core/JsonDocumentParser.h"
#include "core/JsonTextWriter.h"
#include "support/LogCapture.h"
#include "support/StrictJson.h"

#include <gtest/gtest.h>

namespace
{
juce::String nested (const juce::String& open, const juce::String& close, int levels, const juce::String& inner = {})
{
    return juce::String::repeatedString (open, levels) + inner + juce::String::repeatedString (close, levels);
}

// Arrays and objects alternating: {"a":[{"a":[ ... ]}]}
juce::String mixed (int levels)
{
    juce::String head, tail;

    for (int i = 0; i < levels; ++i)
    {
        head << (i % 2 == 0 ? "{\"a\":" : "[");
        tail = (i % 2 == 0 ? "}" : "]") + tail;
    }

    return head + "1" + tail;
}
} // namespace

TEST (BoundedJson, RefusesDocumentsDeeperThanTheLimitAndLogsTheSource)
{
    using lumivard::json::maxDepth;

    struct Case
    {
        const char* name;
        juce::String text;
        bool accepted;
    };

    const Case cases[] = {
        { "arrays at the limit", nested ("[", "]", maxDepth), true },
        { "arrays one past the limit", nested ("[", "]", maxDepth + 1), false },
        { "objects at the limit", nested ("{\"k\":", "}", maxDepth - 1, "{}"), true },
        { "objects one past the limit", nested ("{\"k\":", "}", maxDepth, "{}"), false },
        { "mixed at the limit", mixed (maxDepth), true },
        { "mixed one past the limit", mixed (maxDepth + 1), false },
        { "a hundred thousand arrays", nested ("[", "]", 100000), false },
        { "unclosed arrays past the limit", juce::String::repeatedString ("[", maxDepth + 1), false },
        { "brackets inside a string do not count", "[\"" + juce::String::repeatedString ("[{", 5000) + "\"]", true },
        { "brackets inside a single-quoted string do not count", "['" + juce::String::repeatedString ("[", 5000) + "']", true },
        { "an escaped quote does not end the string", "[\"\\\"" + juce::String::repeatedString ("[", 5000) + "\"]", true },
        { "an escaped backslash ends before the quote", "[\"\\\\\"," + nested ("[", "]", maxDepth) + "]", false },
        { "a double quote inside a single-quoted string hides nothing", "['\"'," + nested ("[", "]", maxDepth) + "]", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        lumivard::test::LogCapture log;

        const auto parsed = lumivard::json::parse (c.text, "test source");
        juce::var document;
        const auto result = lumivard::json::parse (c.text, "test source", document);

        const auto refusal = juce::String ("JSON from test source refused: nested deeper than 512 levels");

        if (c.accepted)
        {
            EXPECT_EQ (log.count (refusal), 0);
            EXPECT_EQ (juce::JSON::toString (parsed), juce::JSON::toString (juce::JSON::parse (c.text)));
        }
        else
        {
            EXPECT_TRUE (parsed.isVoid());
            EXPECT_TRUE (document.isVoid());
            EXPECT_TRUE (result.failed());
            EXPECT_EQ (result.getErrorMessage(), refusal);
            EXPECT_EQ (log.count (refusal), 2); // one line per refused call
        }
    }
}

TEST (BoundedJson, GivesWhatTheFrameworkGivesForDocumentsWithinTheLimit)
{
    const juce::String texts[] = {
        R"({"name": "Song", "bpm": 120.5, "tracks": [1, 2, 3], "flag": true, "none": null})",
        R"([1, "two", {"three": [3]}, -4e2])",
        R"({'single': 'quotes'})",
        R"({"broken": [1, 2)",
        "",
        "   42   ",
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (juce::JSON::toString (lumivard::json::parse (text, "t")), juce::JSON::toString (juce::JSON::parse (text)));

        juce::var ours, theirs;
        const auto ourResult = lumivard::json::parse (text, "t", ours);
        const auto theirResult = juce::JSON::parse (text, theirs);
        EXPECT_EQ (ourResult.wasOk(), theirResult.wasOk());
        EXPECT_EQ (ourResult.getErrorMessage(), theirResult.getErrorMessage());
        EXPECT_EQ (juce::JSON::toString (ours), juce::JSON::toString (theirs));
    }
}

// Regression: a surrogate pair was read back as two broken characters.
TEST (BoundedJson, CombinesSurrogatePairsAndReplacesLoneHalves)
{
    const auto emoji = juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5");
    const auto replacement = juce::String::fromUTF8 ("\xef\xbf\xbd");

    struct Case
    {
        const char* text; // one string in an array, or one property name in an object
        juce::String expected;
    };

    const Case cases[] = {
        { R"(["\ud83c\udfb5"])", emoji },
        { R"(["\uD83C\uDFB5"])", emoji },
        { R"(['\ud83c\udfb5'])", emoji }, // single quotes
        { R"(["a\ud83cb"])", "a" + replacement + "b" },
        { R"(["\udfb5"])", replacement },
        { R"(["\ud83c\u0041"])", replacement + "A" },
        { R"(["\ud83c\ud83c\udfb5"])", replacement + emoji },
        { R"(['\udfb5\ud83c'])", replacement + replacement },
        { R"({"\ud83c\udfb5": 1})", emoji },
        { R"({"\ud83c\udfb5": 'single-quoted value'})", emoji },
        { R"({"x\ud83c": 'single-quoted value'})", "x" + replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);

        juce::var viaResult;
        ASSERT_TRUE (lumivard::json::parse (c.text, "t", viaResult).wasOk());

        for (const auto& parsed : { lumivard::json::parse (c.text, "t"), viaResult, JsonDocumentParser::parse (c.text) })
        {
            if (auto* object = parsed.getDynamicObject())
                EXPECT_EQ (object->getProperties().getName (0).toString(), c.expected);
            else
                EXPECT_EQ (parsed[0].toString(), c.expected);
        }
    }

    // What the framework writes for such a character reads back as that character, byte for byte.
    const auto written = juce::JSON::toString (juce::Array<juce::var> { emoji }, true);
    EXPECT_EQ (written, R"(["\ud83c\udfb5"])");
    EXPECT_EQ (juce::JSON::toString (lumivard::json::parse (written, "t"), true), written);
}

// Bytes that are not valid UTF-8 would become strings that the framework's string functions read
// past the end of (found by the Socket.IO fuzz target).
TEST (BoundedJson, ReplacesBytesThatAreNotUtf8)
{
    const auto replacement = std::string ("\xef\xbf\xbd");

    struct Case
    {
        std::string bytes, expected;
    };

    const Case cases[] = {
        { "plain", "plain" },
        { "caf\xc3\xa9 \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xf0\x9f\x8e\xb5" },
        { "a\xff"
          "b",
          "a" + replacement + "b" },
        { "truncated \xe2\x86", "truncated " + replacement + replacement },
        { "\xc0\xaf overlong", replacement + replacement + " overlong" },
        { "\xed\xa0\xbc surrogate", replacement + replacement + replacement + " surrogate" },
        { "\xf4\x90\x80\x80 too high", replacement + replacement + replacement + replacement + " too high" },
        { "lone continuation \x80", "lone continuation " + replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (lumivard::json::withValidUtf8 (c.bytes.data(), c.bytes.size()).toStdString(), c.expected);
    }

    // An overlong form passes the framework's own check when a file is read, and then makes
    // substring() write past its buffer (found by the plug-in state fuzz target).
    const std::string overlong = "[\"4.Az\xc0\xb9\"]";
    const auto fileText = juce::String::createStringFromData (overlong.data(), (int) overlong.size());
    EXPECT_EQ (lumivard::json::parse (fileText, "t")[0].toString().toStdString(), "4.Az" + replacement + replacement);
}

// A frame is parsed from its own bytes: the same value as from its text, for every kind of input.
TEST (BoundedJson, ReadsAFramesBytesAsItReadsItsText)
{
    const auto deep = std::string (100000, '[') + std::string (100000, ']');
    const std::string cases[] = {
        R"({"a":[1,2.5,"t\u00e9xt",{"b":null}],"c":true})",
        R"(["plain and long )" + std::string (100000, 'x') + R"("])",
        "['single quotes']",
        "[\"caf\xc3\xa9\", \"bad \xff byte\"]",
        std::string ("[1,2]\0[3]", 9),
        "{\"a\": - 5}",
        "not json",
        "",
        deep,
    };

    for (const auto& bytes : cases)
    {
        SCOPED_TRACE (bytes.substr (0, 40));
        const auto fromBytes = lumivard::json::parse (bytes.data(), bytes.size(), "a frame");
        const auto fromText = lumivard::json::parse (lumivard::json::withValidUtf8 (bytes.data(), bytes.size()), "a frame");
        EXPECT_EQ (juce::JSON::toString (fromBytes), juce::JSON::toString (fromText));
        EXPECT_EQ (fromBytes.isVoid(), fromText.isVoid());
    }
}

// Fault: the framework's writer (behind every file, frame and request body) writes the character
// U+0007 as "\a", which is not JSON: a pattern or clip name holding it made every later save a
// file that any other reader refuses. Every character of every text now comes out as JSON, in the
// framework's layout, and reads back as itself.
TEST (JsonWriting, EveryTextWrittenIsJsonThatStrictReadersTakeAndReadsBackAsItself)
{
    juce::StringArray texts;

    for (juce::juce_wchar c = 1; c < 0xa0; ++c)
        texts.add ("a" + juce::String::charToString (c) + "b");

    texts.add (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5 \xc3\xa9 \xe2\x86\x92 \xef\xbf\xbd"));
    texts.add ("quote \" backslash \\ slash /");

    struct Form
    {
        const char* name;
        std::function<juce::String (const juce::var&)> write;
    };

    const Form forms[] = {
        { "toText", [] (const juce::var& v) { return lumivard::json::toText (v); } },
        { "toCompactText", [] (const juce::var& v) { return lumivard::json::toCompactText (v); } },
    };

    juce::StringArray written;

    for (const auto& form : forms)
    {
        for (const auto& text : texts)
        {
            // As a value, as a member's name, inside an array, and beside a value JSON has no form for.
            auto* object = new juce::DynamicObject();
            object->setProperty (juce::Identifier (text), text);
            object->setProperty ("list", juce::Array<juce::var> { text, 1.5, juce::var(), true });
            object->setProperty ("undefined", juce::var::undefined());
            const juce::var document (object);

            const auto json = form.write (document);
            written.add (json);

            const auto back = lumivard::json::parse (json, "t");
            EXPECT_EQ (back[juce::Identifier (text)].toString(), text) << form.name << " " << json;
            EXPECT_EQ (back["list"][0].toString(), text) << form.name;
            EXPECT_TRUE (back["undefined"].isVoid()) << form.name;

            // Everything but U+0007 and undefined keeps the framework's layout byte for byte.
            if (text[1] != 7)
            {
                object->removeProperty ("undefined");
                EXPECT_EQ (form.write (document), juce::JSON::toString (document, juce::String (form.name) == "toCompactText", 15)) << form.name;
            }
        }
    }

    EXPECT_EQ (lumivard::test::strictJsonProblems (written), "");
}

// Numbers are written without a String each (a file may hold millions of them), in the
// framework's own form of each: the one that files written before hold.
TEST (JsonWriting, NumbersTakeTheFrameworksFormOfEachSize)
{
    std::vector<double> values { 0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1.0e-5, 1.0e6, 999999.5, 1.0e-6, 123456789.0, 2147483647.0, 2147483648.0,
                                 -2147483649.5, 1.0e300, -1.0e-300, 5.0e-324, 1.7976931348623157e308, 44100.0, 0.30000001192092896 };
    juce::Random random (11);

    for (int i = 0; i < 200000; ++i)
    {
        const auto magnitude = std::pow (10.0, random.nextInt (40) - 20);

        switch (i % 4)
        {
            case 0: values.push_back (random.nextDouble() * magnitude); break;
            case 1: values.push_back (-(double) random.nextFloat()); break;
            case 2: values.push_back ((double) (float) (random.nextDouble() * magnitude)); break;
            default: values.push_back (std::round (random.nextDouble() * magnitude) / 8.0); break;
        }
    }

    for (const auto value : values)
    {
        JsonTextWriter writer;
        writer.number (value);
        ASSERT_EQ (writer.toString(), juce::var (value).toString()) << value;
    }
}
