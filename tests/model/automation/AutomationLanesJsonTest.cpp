#include "core/Json.h"
#include "model/ProjectBounds.h"
#include "model/automation/AutomationLanesJson.h"
#include "model/automation/AutomationNetworkSync.h"

#include <gtest/gtest.h>

using namespace lumivard::automation;

namespace
{
struct Lanes
{
    Lanes() { sync.setAutomationManager (&manager); }

    juce::String text() const { return lumivard::json::toCompactText (sync.getLanesSection()); }

    AutomationManager manager;
    AutomationNetworkSync sync;
};

/** The "automation" member of a document read as a project file reads it, with its points decoded
    at once up to that many (the section keeps the text it decodes the others from later). */
juce::var readSection (const std::string& sectionText, size_t decodedAtOnce = AutomationLanesJson::pointsDecodedAtOnce)
{
    const auto document = std::make_shared<const std::string> ("{\"automation\": " + sectionText + "}");
    juce::var parsed;
    const std::vector<JsonDocumentParser::Section> sections { { "automation", [document, decodedAtOnce] (JsonCursor& cursor) { return AutomationLanesJson::read (cursor, document, decodedAtOnce); } } };
    EXPECT_EQ (JsonDocumentParser::tryParse (document->data(), document->size(), parsed, sections), JsonDocumentParser::Outcome::parsed);
    return parsed["automation"];
}

juce::String point (int i, const juce::String& value = "0.5", const juce::String& more = {})
{
    return "{\"id\": \"p" + juce::String (i) + "\", \"timeTicks\": " + juce::String ((i * 37) % 1000 * 10) + ", \"value\": " + value + more + "}";
}

juce::String points (int count, const juce::String& value = "0.5")
{
    juce::StringArray list;

    for (int i = 0; i < count; ++i)
        list.add (point (i, value));

    return "[" + list.joinIntoString (", ") + "]";
}
} // namespace

// The section is written straight from the lanes, without a var per point: the text is the one
// that the lanes' vars give, byte for byte, numbers of every size and names of every kind included.
TEST (AutomationLanesJson, WritesTheTextOfTheLanesVars)
{
    Lanes lanes;
    juce::Random random (3);
    auto& manager = lanes.manager;

    const auto volume = manager.createLaneForTrack ("2", AutomationTargetType::TrackVolume, juce::String::fromUTF8 ("Vol \"\xc3\xa9\" \\ \xf0\x9f\x8e\xb5"));
    const auto cutoff = manager.createLaneForPluginParam ("3", "plugin-9", 7, "Cutoff", "lane_cutoff-1");
    manager.createLaneForTrack ("0", AutomationTargetType::MasterPan, {}); // a lane without points
    manager.setLaneWriteEnabled (cutoff, true);

    for (const auto& laneId : { volume, cutoff })
    {
        std::vector<AutomationPoint> list;

        for (int i = 0; i < 2000; ++i)
        {
            AutomationPoint p (random.nextInt64() & 0xffffffffff, random.nextFloat(), (CurveShape) random.nextInt (6), random.nextFloat() * 2.0f - 1.0f);

            if (i % 5 == 0)
                p.value = (float) std::pow (10.0, -random.nextInt (12)); // tiny values take the exponent form

            if (i % 7 == 0)
                p.tension = 0.0f;

            list.push_back (p);
        }

        manager.addPointsWithoutNotification (laneId, list);
    }

    juce::MemoryOutputStream out;
    ASSERT_TRUE (AutomationLanesJson::write (manager, out));
    EXPECT_EQ (out.toString(), lanes.text());
}

// A section read straight from the text, its points decoded as it is read or (past the most a
// project holds) when each lane is taken, gives the lanes, and the lanes left out with their
// reasons, that the same section gives when it is parsed into vars first: the same points (sorted,
// one per id), the same bounds (a point out of range or a list over the bound refuses its lane),
// the last of two members of one name, lists of lanes, and text that only the framework's reader
// takes (single quotes, odd white space).
TEST (AutomationLanesJson, ReadsWhatTheParsedSectionGives)
{
    const auto lane = [] (const juce::String& id, const juce::String& pointList, const juce::String& more = {}) {
        return "\"" + id + "\": {\"id\": \"" + id + "\", \"displayName\": \"Lane " + id + "\", \"ownerTrackId\": \"1\", \"color\": \"ff102030\", \"readEnabled\": false" + more + ", \"points\": " + pointList + "}";
    };

    juce::StringArray many;

    for (int i = 0; i <= ProjectBounds::maxAutomationLanes; ++i)
        many.add (lane ("l" + juce::String (i), "[" + point (i) + "]"));

    struct Case
    {
        const char* name;
        juce::String section;
    };

    const Case cases[] = {
        { "lanes with points", "{\"lanes\": {" + lane ("a", points (50)) + ", " + lane ("b", "[]") + "}}" },
        { "a point out of range", "{\"lanes\": {" + lane ("a", "[" + point (0) + ", " + point (1, "1.5") + "]") + ", " + lane ("b", points (3)) + "}}" },
        { "a point that is no object", "{\"lanes\": {" + lane ("a", "[" + point (0) + ", 7]") + "}}" },
        { "a point of a shape that is no integer", "{\"lanes\": {" + lane ("a", "[" + point (0, "0.5", ", \"shape\": 1.5") + "]") + "}}" },
        { "more points than a lane holds", "{\"lanes\": {" + lane ("a", points (ProjectBounds::maxAutomationPoints + 1)) + ", " + lane ("b", points (ProjectBounds::maxAutomationPoints)) + "}}" },
        { "points that are null, or no list", "{\"lanes\": {" + lane ("a", "null") + ", " + lane ("b", "{}") + ", " + lane ("c", "\"none\"") + "}}" },
        { "a lane that is no object", "{\"lanes\": {\"a\": 5, " + lane ("b", points (2)) + "}}" },
        { "two lanes of one name, and two points lists", "{\"lanes\": {" + lane ("a", points (2)) + ", " + lane ("b", points (1)) + ", " + lane ("a", points (4), ", \"points\": [], \"displayName\": \"Again\"") + "}}" },
        { "two lanes of one id under two names", "{\"lanes\": {\"x\": {\"id\": \"same\", \"points\": " + points (2) + "}, \"y\": {\"id\": \"same\", \"points\": " + points (3) + "}}}" },
        { "points of one id, at one tick, unsorted", "{\"lanes\": {" + lane ("a", "[{\"id\": \"p\", \"timeTicks\": 50, \"value\": 0.1}, {\"id\": \"q\", \"timeTicks\": 10}, {\"id\": \"p\", \"timeTicks\": 5, \"value\": 0.9}, {\"timeTicks\": 10, \"value\": 0.3}]") + "}}" },
        { "a point's member twice, and members nobody reads", "{\"lanes\": {" + lane ("a", "[{\"id\": \"p\", \"value\": 7, \"value\": 0.25, \"extra\": {\"deep\": [1, {\"x\": null}]}, \"timeTicks\": 960}]") + "}}" },
        { "a list of lanes", "{\"lanes\": [{\"id\": \"a\", \"points\": " + points (3) + "}, 5, {\"id\": \"b\", \"points\": [" + point (0, "2") + "]}, {\"id\": \"a\", \"points\": []}]}" },
        { "the last lanes member", "{\"lanes\": {" + lane ("a", points (2)) + "}, \"other\": [1, 2], \"lanes\": {" + lane ("b", points (1)) + "}}" },
        { "lanes past the most a project holds", "{\"lanes\": {" + many.joinIntoString (", ") + "}}" },
        { "no lanes", "{\"lanes\": 3}" },
        { "no object", "[1, 2, 3]" },
        { "the framework's own forms", "{\"lanes\": {\"a\" :{\"id\": 'a', \"points\": [ {\"id\": 'p', \"timeTicks\": - 0, \"value\": 1e-1}\t,\n{\"id\": \"q\", \"timeTicks\": 960.0, \"value\": 1,}, ]}}}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto text = c.section.toStdString();

        Lanes fromVars;
        const auto leftOutFromVars = fromVars.sync.replaceLanes (lumivard::json::parse (c.section, "test"));

        // Points decoded as the section is read, and points left in the text to be decoded later.
        for (const auto decodedAtOnce : { AutomationLanesJson::pointsDecodedAtOnce, (size_t) 60 })
        {
            const auto section = readSection (text, decodedAtOnce);
            ASSERT_NE (AutomationLanesJson::lanesIn (section), nullptr);

            Lanes direct;
            const auto leftOut = direct.sync.replaceLanes (section);
            EXPECT_EQ (direct.text(), fromVars.text()) << decodedAtOnce;
            EXPECT_EQ (leftOut, leftOutFromVars) << decodedAtOnce;
        }
    }
}

// The lanes a section cannot give are named with the reason, once each, for the notice at open.
TEST (AutomationLanesJson, NamesTheLanesLeftOutWithTheirReasons)
{
    const auto section = "{\"lanes\": {\"good\": {\"id\": \"good\", \"points\": " + points (3).toStdString()
                         + "}, \"bad\": {\"id\": \"bad\", \"displayName\": \"Cutoff\", \"points\": [" + point (0, "-1").toStdString()
                         + "]}, \"crowded\": {\"id\": \"crowded\", \"points\": " + points (ProjectBounds::maxAutomationPoints + 1).toStdString()
                         + "}, \"odd\": []}}";

    Lanes lanes;
    const auto leftOut = lanes.sync.replaceLanes (readSection (section));

    EXPECT_EQ (leftOut, juce::StringArray ({ "Cutoff: a point \"value\" is not a value from 0 to 1",
                                             "lane crowded: \"points\" holds more than 20000 points",
                                             "lane odd: it is not an object" }));
    ASSERT_NE (lanes.manager.getLane ("good"), nullptr);
    EXPECT_EQ (lanes.manager.getLane ("good")->points.size(), 3u);
    EXPECT_EQ (lanes.manager.getAllLaneIds().size(), 1);
}
