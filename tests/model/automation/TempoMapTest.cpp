/*
 * Exercises the tempo map through its public calls: conversions between ticks, seconds, samples,
 * bars and tempo, then edits, input bounds, JSON and snapshots. The expected numbers rest on a map
 * that starts at 120 BPM, 4/4 and 44100 Hz with 960 ticks to a quarter note, so one second is 1920
 * ticks and one bar 3840. The conversion test pairs named map recipes with tables of inputs and
 * results, and builds a new map for each row so that no row depends on another. The later tests
 * edit one map step by step, so there the order of the statements matters.
 */
#include "model/automation/TempoMap.h"
#include "support/GoldenFile.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <limits>

using namespace lumivard::automation;

namespace
{
// Malformed text gives a void var rather than an error, so a typo in a test's JSON reaches
// fromJson as a non-object and shows up as empty lists and default values.
juce::var parse (const juce::String& text)
{
    return juce::JSON::parse (text);
}

// A named recipe for a map. The tables point at one of these and run build on a newly constructed
// TempoMap; the name goes into the failure message, since rows of several recipes share one loop.
struct MapSetup
{
    const char* name;
    std::function<void (TempoMap&)> build;
};
} // namespace

TEST (TempoMapTest, ConvertsAcrossTempoChangesRampsAndTimeSignatures)
{
    const MapSetup fresh { "fresh", [] (TempoMap&) {} };
    // At 120 BPM the first 3840 ticks take 2 s; from there a second is worth 960 ticks instead of
    // 1920.
    const MapSetup slowerAtBar1 { "60 BPM from tick 3840", [] (TempoMap& m) { m.addTempoEvent ({ 3840, 60.0, false }); } };
    const MapSetup ramp { "ramp 100 to 200", [] (TempoMap& m) {
                             m.addTempoEvent ({ 0, 100.0, true });
                             m.addTempoEvent ({ 960, 200.0, false });
                         } };
    // Bar numbers in events count from 0, so bar 2 is the third bar and starts at tick 7680. A 3/4
    // bar is 2880 ticks, which puts bar 3 at 10560.
    const MapSetup threeFour { "3/4 from bar 2", [] (TempoMap& m) { m.addTimeSignatureEvent ({ 2, 3, 4 }); } };
    const MapSetup sixEight { "default 6/8", [] (TempoMap& m) { m.setDefaultTimeSignature ({ 6, 8 }); } };
    // The later tempo event is added first on purpose: the results hold only if the map orders
    // events by tick and not by insertion. The ramp runs over 3840 to 7680, and the 7/8 bars from
    // bar 1 on are 7 * 480 = 3360 ticks long.
    const MapSetup mixed { "ramped 60 to 180 and 7/8 from bar 1", [] (TempoMap& m) {
                              m.addTempoEvent ({ 7680, 180.0, false });
                              m.addTempoEvent ({ 3840, 60.0, true });
                              m.addTimeSignatureEvent ({ 1, 7, 8 });
                          } };

    struct Seconds
    {
        const MapSetup* map;
        double seconds;
        juce::int64 ticks;
    };

    // Worked rows: the ramp takes 0.6 s for its first 960 ticks at 100 BPM, and the remaining 0.4
    // s at 200 BPM adds 1280, giving 2240. In the mixed map, 2 s reach tick 3840, 4 s at 60 BPM
    // reach 7680, and 0.5 s at 180 BPM adds 1440, giving 9120. Negative time is held at tick 0.
    const Seconds secondsCases[] = {
        { &fresh, 1.0, 1920 },
        { &fresh, 0.0, 0 },
        { &fresh, -1.0, 0 },
        { &slowerAtBar1, 2.0, 3840 }, // a time exactly at an event resolves in the stretch before it
        { &slowerAtBar1, 3.0, 4800 },
        { &ramp, 1.0, 2240 }, // the ramped stretch is timed at its starting tempo
        { &mixed, 2.5, 4320 },
        { &mixed, 6.5, 9120 },
    };

    for (const auto& c : secondsCases)
    {
        TempoMap map;
        c.map->build (map);
        EXPECT_EQ (map.secondsToTicks (c.seconds), c.ticks) << c.map->name << " at " << c.seconds << " s";

        // The way back is checked for positive ticks only, because -1.0 s was held at 0 and can't
        // be recovered from it.
        if (c.ticks > 0)
        {
            EXPECT_DOUBLE_EQ (map.ticksToSeconds (c.ticks), c.seconds) << c.map->name << " at " << c.ticks;
        }
    }

    struct Samples
    {
        const MapSetup* map;
        juce::int64 ticks, samples;
    };

    // The last row crosses all three tempos: 6 s up to tick 7680, then 1920 ticks at 180 BPM take
    // 2/3 s, and 6.6667 s * 44100 is 294000 samples. The rows land on whole samples, so both
    // directions can be compared exactly.
    const Samples sampleCases[] = {
        { &fresh, 1920, 44100 },
        { &fresh, 0, 0 },
        { &slowerAtBar1, 4800, 132300 },
        { &mixed, 9600, 294000 },
    };

    for (const auto& c : sampleCases)
    {
        TempoMap map;
        c.map->build (map);
        EXPECT_EQ (map.ticksToSamples (c.ticks), c.samples) << c.map->name;
        EXPECT_EQ (map.samplesToTicks (c.samples), c.ticks) << c.map->name;
    }

    // Bar, beat and tick count from 0 here, while the text shows bar and beat from 1 and the tick
    // from 0.
    struct Position
    {
        const MapSetup* map;
        juce::int64 ticks;
        int bar, beat, tick;
        const char* text;
    };

    // A beat is one unit of the denominator, so it is 480 ticks in 6/8 and 7/8. In the mixed map
    // bar 1 starts at 3840 and bar 2 at 7200; tick 9600 is 2400 past that, which is beat 5
    // exactly.
    const Position positionCases[] = {
        { &fresh, 0, 0, 0, 0, "1:1:0" },
        { &fresh, -5, 0, 0, 0, "1:1:0" },
        { &fresh, 3840, 1, 0, 0, "2:1:0" },
        { &fresh, 4801, 1, 1, 1, "2:2:1" },
        { &threeFour, 7680, 2, 0, 0, "3:1:0" },
        { &threeFour, 10560, 3, 0, 0, "4:1:0" },
        { &threeFour, 11520, 3, 1, 0, "4:2:0" },
        { &sixEight, 480, 0, 1, 0, "1:2:0" },
        { &mixed, 7680, 2, 1, 0, "3:2:0" },
        { &mixed, 9600, 2, 5, 0, "3:6:0" },
    };

    for (const auto& c : positionCases)
    {
        TempoMap map;
        c.map->build (map);
        // Starting at -1 makes an output that was never written fail, since 0 is a valid expected
        // value.
        int bar = -1, beat = -1, tick = -1;
        map.ticksToBarBeatTick (c.ticks, bar, beat, tick);
        EXPECT_EQ (bar, c.bar) << c.map->name << " at " << c.ticks;
        EXPECT_EQ (beat, c.beat) << c.map->name << " at " << c.ticks;
        EXPECT_EQ (tick, c.tick) << c.map->name << " at " << c.ticks;
        EXPECT_EQ (map.getTimeString (c.ticks), c.text) << c.map->name;

        // Tick -5 is shown as the start of the map, so its position leads back to 0 and not to -5.
        if (c.ticks >= 0)
        {
            EXPECT_EQ (map.barBeatTickToTicks (c.bar, c.beat, c.tick), c.ticks) << c.map->name;
        }
    }

    struct Tempo
    {
        const MapSetup* map;
        juce::int64 ticks;
        double bpm;
    };

    // Unlike the time conversions, the tempo query does interpolate a ramp: tick 480 is halfway
    // from 100 to 200, so 150 BPM, and 5760 is halfway from 60 to 180, so 120. Tick 3839 lies
    // before the first event and gets the default tempo.
    const Tempo tempoCases[] = {
        { &fresh, 123456, 120.0 },
        { &ramp, 480, 150.0 },
        { &ramp, 960, 200.0 },
        { &mixed, 3839, 120.0 },
        { &mixed, 5760, 120.0 },
        { &mixed, 9000, 180.0 },
    };

    for (const auto& c : tempoCases)
    {
        TempoMap map;
        c.map->build (map);
        EXPECT_DOUBLE_EQ (map.getTempoAtTicks (c.ticks), c.bpm) << c.map->name << " at " << c.ticks;
    }

    TempoMap lastRamp;
    lastRamp.addTempoEvent ({ 960, 100.0, true });
    // An event has no influence before its own tick, not even as a ramp.
    EXPECT_DOUBLE_EQ (lastRamp.getTempoAtTicks (959), 120.0);
    EXPECT_DOUBLE_EQ (lastRamp.getTempoAtTicks (5000), 100.0); // a ramp on the last event has no effect

    TempoMap threeFourMap;
    threeFour.build (threeFourMap);
    // Tick 10560 lies in bar 3, where 3/4 holds; bar 1 comes before the change and keeps the
    // default 4/4.
    EXPECT_EQ (threeFourMap.getTimeSignatureAtTicks (10560).numerator, 3);
    EXPECT_EQ (threeFourMap.getTimeSignatureAtBar (1).numerator, 4);
    EXPECT_DOUBLE_EQ (threeFourMap.calculateSecondsBetween (1920, 3840), 1.0);
    // A reversed range gives 0 and not a negative duration.
    EXPECT_DOUBLE_EQ (threeFourMap.calculateSecondsBetween (3840, 1920), 0.0);
    // 65 s are 124800 ticks and 480 more are 0.25 s. The seconds are not padded to two digits,
    // hence 1:5.250.
    EXPECT_EQ (TempoMap().getSecondsString (1920 * 65 + 480), "1:5.250");
}

TEST (TempoMapTest, BarsOfTheArrangementBecomeTicksAndBarLengthsWhateverTheInput)
{
    // Places in bars come from peers and documents: anything not finite or below 0 is bar 0, and a
    // tempo that is 0 or not finite never divides (the map's setters keep such tempos out; the
    // conversions do not rely on it).
    TempoMapSnapshot map;
    // The event list is filled directly, with no setter in between. The two ticks are the starts
    // of bars 1 and 2, so the rows at 1.5 and 2.0 bars each meet one of the unusable tempos.
    map.tempoEvents = { { 3840, 0.0, false }, { 7680, std::numeric_limits<double>::quiet_NaN(), false } };

    const struct
    {
        double bars;
        juce::int64 ticks;
        double secondsPerBar;
    } cases[] = {
        { 0.5, 1920, 2.0 },
        { -3.0, 0, 2.0 },
        { std::numeric_limits<double>::quiet_NaN(), 0, 2.0 },
        { -std::numeric_limits<double>::infinity(), 0, 2.0 },
        { 1.5, 5760, 2.0 }, // a tempo of 0 counts as 120
        { 2.0, 7680, 2.0 }, // and so does one that is not a number
        { std::numeric_limits<double>::infinity(), 0, 2.0 },
        { 1.0e300, 384000000, 2.0 }, // bounded at 100 000 bars
    };

    for (const auto& c : cases)
    {
        // Infinity and 1.0e300 end at opposite places: the first isn't finite and becomes bar 0,
        // the second is finite and stops at 100000 * 3840 ticks.
        EXPECT_EQ (map.barsToTicks (c.bars), c.ticks) << c.bars;
        EXPECT_DOUBLE_EQ (map.secondsPerBarAt (c.bars), c.secondsPerBar) << c.bars;
    }
}

TEST (TempoMapTest, EditsKeepOneEventPerTickAndLogThem)
{
    lumivard::test::LogCapture log;
    TempoMap map;
    map.addTempoEvent ({ 3840, 90.0, false });
    map.addTempoEvent ({ 960, 100.0, false });
    // Same tick as the first event, so this replaces its tempo and ramp flag; the list stays at
    // two entries, with 960 sorted in front.
    map.addTempoEvent ({ 3840, 140.5, true });

    ASSERT_EQ (map.getTempoEvents().size(), 2u);
    EXPECT_EQ (map.getTempoEvents()[0].timeTicks, 960);
    EXPECT_DOUBLE_EQ (map.getTempoEvents()[1].bpm, 140.5);
    EXPECT_TRUE (map.getTempoEvents()[1].isRamp);

    const auto rule = juce::String::repeatedString ("=", 64);
    const juce::StringArray expectedUpdate { rule, "TEMPO EVENT UPDATED (User Action)", rule, "  Position: Bar 2, Beat 1, Tick 0", "  Ticks: 3840", "  BPM: 140.50", rule };
    const auto lines = log.lines();
    // Each of the three edits logs a block of seven lines, so the replacement's block starts at
    // index 14. The logged position counts bars and beats from 1: tick 3840 is bar 2, beat 1.
    ASSERT_EQ (lines.size(), 21);
    EXPECT_EQ (lines[1], "TEMPO EVENT ADDED (User Action)");
    EXPECT_EQ (juce::StringArray (lines.begin() + 14, 7), expectedUpdate);

    // No event sits at 1234. Removal needs the exact tick and otherwise leaves the list alone.
    map.removeTempoEventAt (1234);
    EXPECT_EQ (map.getTempoEvents().size(), 2u);
    map.removeTempoEventAt (960);
    EXPECT_EQ (map.getTempoEvents().size(), 1u);

    struct Clamp
    {
        double in, out;
    };

    // The default tempo is held to 20 to 999 BPM: a value outside moves to the nearer bound, one
    // inside is kept.
    for (const auto& c : { Clamp { 10, 20 }, Clamp { 1000, 999 }, Clamp { 150, 150 } })
    {
        map.setDefaultTempo (c.in);
        EXPECT_DOUBLE_EQ (map.getDefaultTempo(), c.out);
    }

    map.addTimeSignatureEvent ({ 4, 3, 4 });
    map.addTimeSignatureEvent ({ 2, 5, 4 });
    // Signatures follow the same rule as tempos, with the bar number as the key: the second event
    // at bar 4 replaces 3/4 by 6/8.
    map.addTimeSignatureEvent ({ 4, 6, 8 });
    ASSERT_EQ (map.getTimeSignatureEvents().size(), 2u);
    EXPECT_EQ (map.getTimeSignatureEvents()[0].barNumber, 2);
    EXPECT_EQ (map.getTimeSignatureEvents()[1].numerator, 6);

    map.reset();
    EXPECT_TRUE (map.getTempoEvents().empty());
    EXPECT_TRUE (map.getTimeSignatureEvents().empty());
    EXPECT_DOUBLE_EQ (map.getDefaultTempo(), 120.0);
}

// Regression: a time signature with a zero numerator or denominator from a file or a peer divided
// by zero in every conversion.
TEST (TempoMapTest, UnusableTimeSignaturesNeverReachTheConversions)
{
    TempoMap map;
    map.setDefaultTimeSignature ({ 0, 4 });
    EXPECT_EQ (map.getDefaultTimeSignature().numerator, 4);
    map.setDefaultTimeSignature ({ 3, 0 });
    EXPECT_EQ (map.getDefaultTimeSignature().denominator, 4);
    // A whole note is 3840 ticks, so at a denominator of 3840 a beat is exactly one tick. With
    // 3841 it would be shorter than a tick, which integer ticks can't hold, so the whole signature
    // is refused.
    map.setDefaultTimeSignature ({ 7, 3841 });
    EXPECT_EQ (map.getDefaultTimeSignature().denominator, 4);
    map.setDefaultTimeSignature ({ 1, 3840 });
    EXPECT_EQ (map.getDefaultTimeSignature().denominator, 3840);

    map.addTimeSignatureEvent ({ 1, 4, 0 });
    map.addTimeSignatureEvent ({ 1, -2, 4 });
    EXPECT_TRUE (map.getTimeSignatureEvents().empty());

    // Unusable signatures are dropped one by one: the default falls to 4/4, the events at bars 1
    // and 2 go, and the valid 5/8 at bar 3 stays.
    map.fromJson (parse (R"({"sampleRate": 48000, "defaultTempo": 100, "defaultTimeSignatureNum": 0, "defaultTimeSignatureDenom": 0,
        "tempoEvents": [], "timeSigEvents": [{"barNumber": 1, "numerator": 3, "denominator": 0},
                                            {"barNumber": 2, "numerator": 0, "denominator": 4},
                                            {"barNumber": 3, "numerator": 5, "denominator": 8}]})"));
    EXPECT_EQ (map.getDefaultTimeSignature().numerator, 4);
    EXPECT_EQ (map.getDefaultTimeSignature().denominator, 4);
    ASSERT_EQ (map.getTimeSignatureEvents().size(), 1u);
    EXPECT_EQ (map.getTimeSignatureEvents()[0].barNumber, 3);

    int bar, beat, tick;
    map.ticksToBarBeatTick (100000, bar, beat, tick);
    EXPECT_GT (bar, 0);

    // {} keeps a usable 4/4 map at the default tempo and the sample rate it had: a missing value
    // is no tempo of 0 that would make time stand still.
    map.fromJson (parse ("{}"));
    // The default tempo was 100 before this read, so 120 shows that a missing tempo goes back to
    // the starting value, whereas the missing sample rate leaves 48000 in place.
    EXPECT_EQ (map.getDefaultTimeSignature().numerator, 4);
    EXPECT_DOUBLE_EQ (map.getSampleRate(), 48000.0);
    EXPECT_DOUBLE_EQ (map.getDefaultTempo(), 120.0);
    map.ticksToBarBeatTick (7680, bar, beat, tick);
    EXPECT_EQ (bar, 2);
    EXPECT_EQ (map.secondsToTicks (1.0), 1920);
    EXPECT_EQ (map.ticksToSamples (1920), 48000);
}

// Fault: one "tempoAutomation" from a peer (or a file) left a default tempo of 1e308, a sample rate
// of 0 and tempo events at 0 BPM, so every conversion gave 0. The reader applies the setters' bounds.
TEST (TempoMapTest, AFileOrAPeerGetsTheSameBoundsAsTheSetters)
{
    struct Case
    {
        const char* json;
        double defaultTempo, sampleRate;
        const char* tempoEvents;     // ticks:bpm, in order
        const char* signatureEvents; // bar:num/den
    };

    // Finite numbers out of range are moved to a bound: 1e308 becomes 999, a BPM of 0 becomes 20,
    // tick -7 becomes 0. A tempo event whose BPM is missing, text or infinite is dropped entirely.
    // A sample rate of 0 or 1e12 isn't moved to a bound but leaves the 44100 the map had. Bars are
    // bounded before duplicates are resolved: bar -3 becomes 0, where the later 6/8 then replaces
    // it.
    const Case cases[] = {
        { R"({"defaultTempo":1e308,"sampleRate":0,"tempoEvents":[{"timeTicks":960,"bpm":0},{"timeTicks":1920,"bpm":-5}]})", 999.0, 44100.0, "960:20 1920:20", "" },
        { R"({"defaultTempo":5,"sampleRate":1e12,"tempoEvents":[{"timeTicks":-7,"bpm":140},{"timeTicks":9.9e300,"bpm":90}]})", 20.0, 44100.0, "0:140 1099511627776:90", "" },
        { R"({"defaultTempo":"fast","sampleRate":"x","tempoEvents":[{"timeTicks":0},{"timeTicks":5,"bpm":"90"},{"timeTicks":6,"bpm":1e999}]})", 120.0, 44100.0, "", "" },
        // One event per place, the later one winning, as an edit there would.
        { R"({"defaultTempo":128,"sampleRate":96000,"tempoEvents":[{"timeTicks":960,"bpm":100},{"timeTicks":960,"bpm":110}],
              "timeSigEvents":[{"barNumber":-3,"numerator":3,"denominator":4},{"barNumber":2147483647,"numerator":5,"denominator":8},{"barNumber":0,"numerator":6,"denominator":8}]})",
          128.0, 96000.0, "960:110", "0:6/8 100000:5/8" },
    };

    for (const auto& c : cases)
    {
        TempoMap map;
        map.fromJson (parse (c.json));
        EXPECT_DOUBLE_EQ (map.getDefaultTempo(), c.defaultTempo) << c.json;
        EXPECT_DOUBLE_EQ (map.getSampleRate(), c.sampleRate) << c.json;

        juce::StringArray tempo, signatures;

        for (const auto& e : map.getTempoEvents())
            tempo.add (juce::String (e.timeTicks) + ":" + juce::String ((int) e.bpm));

        for (const auto& e : map.getTimeSignatureEvents())
            signatures.add (juce::String (e.barNumber) + ":" + juce::String (e.numerator) + "/" + juce::String (e.denominator));

        EXPECT_EQ (tempo.joinIntoString (" "), c.tempoEvents) << c.json;
        EXPECT_EQ (signatures.joinIntoString (" "), c.signatureEvents) << c.json;

        // Time passes at any place of any such map, and what is saved reads back the same.
        EXPECT_GT (map.secondsToTicks (1.0), 0) << c.json;
        EXPECT_GT (map.ticksToSamples (1920), 0) << c.json;
        TempoMap copy;
        copy.fromJson (map.toJson());
        // Text is compared so that the check covers the contents of both trees. It also shows that
        // the bounds are stable: values already held within them don't shift on a second read.
        EXPECT_EQ (juce::JSON::toString (copy.toJson()), juce::JSON::toString (map.toJson())) << c.json;
    }

    // The setters hold the same bounds, and a map holds at most maxEvents of each kind.
    TempoMap map;
    // Tick and tempo are both out of range and both are moved to a bound, while the NaN tempo on
    // the next line adds no event at all.
    map.addTempoEvent ({ -960, 1.0e9, false });
    map.addTempoEvent ({ 960, std::numeric_limits<double>::quiet_NaN(), false });
    map.addTimeSignatureEvent ({ -1, 3, 4 });
    ASSERT_EQ (map.getTempoEvents().size(), 1u);
    EXPECT_EQ (map.getTempoEvents()[0].timeTicks, 0);
    EXPECT_DOUBLE_EQ (map.getTempoEvents()[0].bpm, TempoMap::maxTempo);
    EXPECT_EQ (map.getTimeSignatureEvents()[0].barNumber, 0);

    juce::Array<juce::var> many;

    for (int i = 0; i < (int) TempoMap::maxEvents + 5; ++i)
        many.add (parse ("{\"timeTicks\":" + juce::String (i) + ",\"bpm\":100}"));

    // The var made from this pointer below takes shared ownership by reference count, so it must
    // not be deleted here.
    auto* object = new juce::DynamicObject();
    object->setProperty ("tempoEvents", many);
    map.fromJson (juce::var (object));
    EXPECT_EQ (map.getTempoEvents().size(), TempoMap::maxEvents);
    // Tick 1000000 isn't in the list yet, so this would be a new entry and not a replacement; a
    // full list doesn't grow.
    map.addTempoEvent ({ 1000000, 100.0, false });
    EXPECT_EQ (map.getTempoEvents().size(), TempoMap::maxEvents);
}

TEST (TempoMapTest, JsonMatchesTheGoldenTextAndReadsBackExactly)
{
    TempoMap map;
    map.setDefaultTempo (128.0);
    map.addTempoEvent ({ 7680, 140.5, true });
    map.addTempoEvent ({ 15360, 90.0, false });
    map.addTimeSignatureEvent ({ 4, 7, 8 });

    // One line and 15 decimal places are part of the golden text. Changing either argument changes
    // the string even when the map is the same.
    const auto text = juce::JSON::toString (map.toJson(), true, 15);
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (text, "model/tempo_map.json"));

    TempoMap copy;
    copy.fromJson (parse (text));
    EXPECT_EQ (juce::JSON::toString (copy.toJson(), true, 15), text);

    // A non-object empties the lists and keeps the sample rate.
    copy.fromJson (parse (R"({"sampleRate": 96000})"));
    // The previous read set 96000, so finding it afterwards proves that it was kept and not reset
    // to 44100.
    copy.fromJson (juce::var ("text"));
    EXPECT_TRUE (copy.getTempoEvents().empty());
    EXPECT_DOUBLE_EQ (copy.getDefaultTempo(), 120.0);
    EXPECT_DOUBLE_EQ (copy.getSampleRate(), 96000.0);

    // Events are sorted on reading; elements of the wrong kind are skipped.
    copy.fromJson (parse (R"({"defaultTempo": 120, "defaultTimeSignatureNum": 4, "defaultTimeSignatureDenom": 4,
        "tempoEvents": [{"timeTicks": 960, "bpm": 90}, 5, {"timeTicks": 0, "bpm": 60, "isRamp": true}]})"));
    ASSERT_EQ (copy.getTempoEvents().size(), 2u);
    EXPECT_EQ (copy.getTempoEvents()[0].timeTicks, 0);
    EXPECT_TRUE (copy.getTempoEvents()[0].isRamp);
}

TEST (TempoMapTest, SnapshotsFollowEveryEditAndOldOnesStayWhileRead)
{
    TempoMap map;
    // This snapshot is held across the edit below. An edit must therefore publish new data and not
    // change what a reader already has.
    auto before = map.getSnapshot();
    EXPECT_EQ (before->secondsToTicks (1.0), 1920);

    map.setDefaultTempo (60.0);
    EXPECT_EQ (before->secondsToTicks (1.0), 1920); // the reader keeps the snapshot it took
    EXPECT_EQ (map.getSnapshot()->secondsToTicks (1.0), 960);
    EXPECT_EQ (map.secondsToTicks (1.0), 960);

    // The shared form gives the same guarantee: it stays at 60 BPM, 960 ticks to a second, while
    // the map moves on to 240 BPM, which is 3840.
    const auto shared = map.getSharedSnapshot();
    map.addTempoEvent ({ 0, 240.0, false });
    EXPECT_EQ (shared->secondsToTicks (1.0), 960);
    EXPECT_EQ (map.secondsToTicks (1.0), 3840);
}
