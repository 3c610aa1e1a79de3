/*
 * Checks that the fast JSON writer and reader for a list of patterns agree with the slower route
 * through the framework's value tree. For writing, the same list goes through both routes and the
 * two texts must be equal. For reading, each input text is parsed by the tree route to give a
 * reference, and the direct reader and the prepared form are compared with that reference as text.
 * No expected contents are spelled out for the reads, so a change in how Pattern reads a field
 * moves both sides together; what the cases pin down is agreement, and which inputs the direct
 * reader handles itself.
 */
#include "core/Json.h"
#include "model/PatternListJson.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Builds the reference text by turning each pattern into a var and printing the whole tree. A null
// projectName leaves the key out, which is different from writing an empty name.
juce::String viaVars (const std::vector<std::unique_ptr<Pattern>>& patterns, const juce::String* projectName)
{
    juce::Array<juce::var> list;

    for (const auto& pattern : patterns)
        list.add (pattern->toJson (false));

    // Properties print in the order they were set, so "patterns" has to go in before "projectName"
    // to match the writer. The var made at the end shares ownership by reference count, which is
    // why the unique_ptr gives the object up with release(); two owners would delete it twice.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("patterns", list);

    if (projectName != nullptr)
        object->setProperty ("projectName", *projectName);

    // The one-line JSON the program writes everywhere (the framework's, but for "\a", which is not JSON).
    return lumivard::json::toCompactText (juce::var (object.release()));
}

/** Everything a read list holds, as comparable text. */
/** The list as text; an id that the input did not name (made for a pattern read without one) reads
    "<made>", since each read makes another. */
juce::String describe (const std::optional<PatternListJson::List>& list, const juce::String& input = {})
{
    // A refused input gets a text of its own, so it can match another refusal but not a list that
    // was read and happens to be empty.
    if (! list)
        return "<not an object>";

    juce::String text;

    for (const auto& pattern : list->patterns)
    {
        // The embedded form is printed on one line, so samples that were decoded take part in the
        // comparison too.
        auto json = juce::JSON::toString (pattern->toJson (false), true, 15);

        if (! input.contains (pattern->patternId))
            json = json.replace (pattern->patternId, "<made>");

        // A pattern without a buffer writes no "audioFileId" key, so the id it is still waiting
        // for is added here; otherwise two reads that differ in it would look equal.
        text << json << " pending=" << pattern->audioFileId << "\n";
    }

    // The quotes keep an empty project name apart from a missing one.
    return text + "projectName " + (list->hasProjectName ? "\"" + list->projectName + "\"" : juce::String ("absent"));
}
} // namespace

TEST (PatternListJsonTest, WritesExactlyWhatJuceWritesForTheSameList)
{
    std::vector<std::unique_ptr<Pattern>> patterns;
    patterns.push_back (std::make_unique<Pattern> ("Plain"));
    // The literal is split after \x9f because a hex escape takes as many hex digits as follow, and
    // the "e" would be read as one of them. The name mixes multi-byte characters, quotes,
    // backslashes and control characters, so the escaping of both writers is compared.
    patterns.push_back (std::make_unique<Pattern> (juce::CharPointer_UTF8 ("Gr\xc3\xb6\xc3\x9f"
                                                                           "e \"q\" \\ / \xf0\x9f\x8e\xb9 tab\t nl\n cr\r bell\a bs\b ff\f del\x7f ctl\x01")));

    auto& notes = *patterns.back();
    notes.tsLow = -3;
    notes.highNote = 2147483647;
    // 4294967295 is the largest 32-bit unsigned value; passed through a signed 32-bit number it
    // would print as -1. The second note has an empty uuid, which must still be written the same
    // way.
    notes.notes.emplace_back ("u1", (juce::uint8) 0, (juce::uint8) 127, 0u, 4294967295u, NoteModel::Flags());
    notes.notes.emplace_back ("", (juce::uint8) 60, (juce::uint8) 1, 123456u, 1u, NoteModel::Flags());

    auto audio = std::make_unique<Pattern> ("Clip");
    audio->isAudioPattern = true;
    audio->audioFilePath = "/path/with spaces/clip.wav";
    // The rate is set before the buffer because setAudioBuffer derives audioLength from it: 333 /
    // 22050.5 gives a long fraction, which tests how many digits are written.
    audio->sampleRate = 22050.5;
    audio->setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (lumivard::test::makeTestAudio (2, 333)));
    patterns.push_back (std::move (audio));

    auto odd = std::make_unique<Pattern> ("Odd numbers");
    // A very small and a very large double, where number formatting is most likely to differ
    // between two writers.
    odd->audioLength = 1.0e-7;
    odd->sampleRate = 1.5e9;
    patterns.push_back (std::move (odd));

    const juce::String projectName ("Proj\xc3\xa9"
                                    "ct");
    EXPECT_EQ (PatternListJson::write (patterns, &projectName), viaVars (patterns, &projectName));
    EXPECT_EQ (PatternListJson::write (patterns, nullptr), viaVars (patterns, nullptr));
    EXPECT_EQ (PatternListJson::write ({}, nullptr), "{\"patterns\": []}");
}

TEST (PatternListJsonTest, ReadsExactlyWhatTheBoundedParserAndFromJsonRead)
{
    std::vector<std::unique_ptr<Pattern>> written;
    written.push_back (std::make_unique<Pattern> (juce::CharPointer_UTF8 ("Caf\xc3\xa9 \"x\" \\ \t")));
    written.back()->notes.emplace_back ("n", (juce::uint8) 64, (juce::uint8) 100, 10u, 20u, NoteModel::Flags());
    auto clip = std::make_unique<Pattern> ("Clip");
    clip->isAudioPattern = true;
    clip->setAudioBuffer (std::make_unique<juce::AudioBuffer<float>> (lumivard::test::makeTestAudio (1, 50)));
    written.push_back (std::move (clip));
    const juce::String name ("Song");

    struct Case
    {
        // Null stands for the text the writer makes from the list above, which can't be a constant
        // because its pattern ids are made at run time.
        const char* text;
        bool direct; // read without JUCE's parser
    };

    const Case cases[] = {
        // what the writer makes, and variations JUCE's parser takes
        { nullptr, true },
        { R"({"patterns": [{"name": "A", "notes": [{"uuid": "x", "note": 200, "velocity": -5, "startTime": -10, "noteLength": 99999999999}]}], "projectName": "P"})", true },
        { R"(  {  "projectName" : 7 , "patterns" : [ { "notes" : [ 1 , { "note" : 1.9e1 } , [ ] , ] , "name" : "B" , } , 5 , "s" , null , ] , } trailing)", true },
        { R"({"patterns": [{"name": "first", "name": "second", "notes": [{"note": 1}], "notes": []}], "patterns": [{"name": "later list"}]})", true },
        { R"({"patterns": [{"isAudioPattern": true, "audioFileId": "feedface", "audioChannels": 1, "audioSamples": 1, "audioData": "AACAPw=="}]})", true },
        { R"({"patterns": [{"isAudioPattern": 1, "tsLow": "12", "lowNote": true, "highNote": null, "sampleRate": -0.0, "audioLength": 1E3}]})", true },
        { R"({"patterns": [{"name": "esc \u0041\u00e9\t\/\'\q\a"}], "unknown": {"deep": [1, {"x": [true, false, null]}]}})", true },
        { R"({"patterns": {"not": "an array"}, "projectName": null})", true },
        { R"({"patterns": [{"name": 'single quotes'}]})", false },
        { R"({"patterns": [{"name": "surrogates \ud83c\udfb9"}]})", true },
        { R"({"patterns": [{"name": "lone \ud83c and \udfb9"}]})", true },
        { R"({"patterns": [{"name": 'single-quoted \ud83c\udfb9'}]})", false },
        { R"({"patterns": [{"tsLow": {"object": "where a number belongs"}, "notes": [{"velocity": [1]}]}]})", false },
        { R"({"patterns": [{"tsLow": - 4, "tsHight": 12345678901234567890}]})", false },
        { R"({"patterns": [{"tsLow": 2147483648, "tsHight": -2147483648}]})", true },
        { R"({"patterns": [{"tsLow": 9999999999999999999, "tsHight": -12345678901234567890}]})", true }, // wraps as JUCE's sum does
        { "{\"patterns\": [{\"name\": \"raw\ttab and \xc3\xa9\"}]}", true },
        { "{\"patterns\": [{\"name\": \"vertical\"}\v]}", true },
        { R"({"patterns": [{"name": "unterminated)", false },
        { R"({"patterns": [{"": 1}]})", false },
        { R"([{"patterns": []}])", false },
        { "", false },
        { "   ", false },
        { "null", false },
        { R"({"patterns": [{"name": "A"}] "missing comma": 1})", false },
    };

    for (const auto& [text, direct] : cases)
    {
        // The rows hold UTF-8 bytes beyond ASCII, so the encoding is named when the string is
        // made.
        const auto input = text != nullptr ? juce::String (juce::CharPointer_UTF8 (text)) : PatternListJson::write (written, &name);
        juce::var parsed;
        const auto ok = lumivard::json::parse (input, "test", parsed).wasOk();
        // A text that the bounded parser refuses counts as no list, the same result the direct
        // reader has to give.
        const auto reference = ok ? PatternListJson::fromVar (parsed, false) : std::nullopt;

        const auto read = PatternListJson::read (input, false);
        EXPECT_EQ (describe (read, input), describe (reference, input)) << input;

        // The project file reader's form of the same list reads the same, every time it is read.
        if (const auto prepared = PatternListJson::readPrepared (input); ! prepared.isVoid())
        {
            // Read twice on purpose: the second comparison would fail if the first had used up or
            // altered the prepared form.
            EXPECT_EQ (describe (PatternListJson::fromVar (prepared, false), input), describe (reference, input)) << input;
            EXPECT_EQ (describe (PatternListJson::fromVar (prepared, false), input), describe (reference, input)) << input;
        }
        // False covers two outcomes, a text that was refused and one that was read by another
        // route; the comparison with the reference above tells them apart.
        EXPECT_EQ (read.has_value() && read->readDirectly, direct) << input;
    }
}
