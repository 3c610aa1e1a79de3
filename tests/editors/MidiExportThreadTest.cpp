/*
 * Exports clips through MidiExportThread to a real .mid file, reads it back with juce::MidiFile
 * and compares tempos, signatures, notes and playing times with expected values. clipsAt turns a
 * table row's note places into clips; exportAndRead writes the file, reads it and condenses it
 * into a ReadBack, with barAndBeatOf counting bars from the file's own signatures rather than the
 * project's map. Two tick scales meet here: the project map runs at 3840 ticks per 4/4 bar, the
 * file and the note positions inside clips at 1920. A map position is therefore halved on its way
 * to the file.
 */
#include "editors/MidiExportThread.h"
#include "model/automation/TempoMap.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumivard::test;
using lumivard::automation::TempoMap;

namespace
{
// Held as a double so that bar and beat lengths divide without integer truncation.
constexpr double fileTicksPerQuarter = MidiExportThread::ticksPerQuarterNote;

struct NotePlace
{
    // Counted from 0 and may be fractional: 1.5 in a 3/4 project is 1.5 * 1440 = 2160 file ticks.
    double startBar;
    juce::uint32 start; // note ticks within the clip
    juce::uint32 length;
};

struct ExpectedTempo
{
    double tick;
    double bpm;
    // The tick must match exactly, but a MIDI file stores tempo as whole microseconds per quarter
    // note: 90 BPM is 666666.67 of them and comes back slightly off.
    bool operator== (const ExpectedTempo& o) const { return tick == o.tick && std::abs (bpm - o.bpm) < 1.0e-3; }
};

struct ExpectedSignature
{
    double tick;
    int numerator;
    int denominator;
    bool operator== (const ExpectedSignature& o) const { return tick == o.tick && numerator == o.numerator && denominator == o.denominator; }
};

struct ExpectedNote
{
    double onTick;
    // -1 when no note-off was paired with the note; no expected row holds that, so a hanging note
    // fails the comparison.
    double offTick;
    int bar; // 0-based, as an importing program counts it from the file's time signatures
    int beat;
    bool operator== (const ExpectedNote& o) const { return onTick == o.onTick && offTick == o.offTick && bar == o.bar && beat == o.beat; }
};

// These printers make a failed EXPECT_EQ on the vectors readable; they must stay in the types' own
// namespace to be found.
std::ostream& operator<< (std::ostream& s, const ExpectedTempo& t) { return s << "{" << t.tick << ", " << t.bpm << "}"; }
std::ostream& operator<< (std::ostream& s, const ExpectedSignature& t) { return s << "{" << t.tick << ", " << t.numerator << "/" << t.denominator << "}"; }
std::ostream& operator<< (std::ostream& s, const ExpectedNote& n) { return s << "{" << n.onTick << "-" << n.offTick << " bar " << n.bar << " beat " << n.beat << "}"; }

// Gives each place a clip of its own, in table order. The expected notes are listed by time
// instead, so the two orders can differ.
std::vector<ArrangementSnapshot::PianoClip> clipsAt (const std::vector<NotePlace>& places)
{
    std::vector<ArrangementSnapshot::PianoClip> clips;

    for (const auto& place : places)
    {
        ArrangementSnapshot::PianoClip clip;
        clip.patternName = "Piano";
        clip.startBar = place.startBar;
        clip.setNotes ({ { 60, 100, place.start, place.length } });
        clips.push_back (clip);
    }

    return clips;
}

/** The track as a program importing the file reads it. */
struct ReadBack
{
    std::vector<ExpectedTempo> tempos;
    std::vector<ExpectedSignature> signatures;
    std::vector<ExpectedNote> notes;
    std::vector<double> noteOnSeconds; // by the file's own tempo events
    int metaEventsAtStart = 0;
};

// Bar and beat of a tick, walking the file's time signatures as a sequencer does.
void barAndBeatOf (double tick, const std::vector<ExpectedSignature>& signatures, int& bar, int& beat)
{
    double segmentStart = 0.0;
    int segmentBar = 0;
    // A MIDI file counts as 4/4 until its first signature event.
    int numerator = 4, denominator = 4;

    for (const auto& s : signatures)
    {
        // A signature at exactly the asked tick already applies. Stopping here relies on the
        // events being in tick order.
        if (s.tick > tick)
            break;

        // The segment ending here is counted in its own signature, so this comes before numerator
        // and denominator are replaced. With 4/4 at 0 and 3/4 at 3840, the second pass adds 3840 /
        // 1920 = 2 bars.
        const auto barLength = numerator * fileTicksPerQuarter * 4.0 / denominator;
        segmentBar += (int) std::llround ((s.tick - segmentStart) / barLength);
        segmentStart = s.tick;
        numerator = s.numerator;
        denominator = s.denominator;
    }

    const auto barLength = numerator * fileTicksPerQuarter * 4.0 / denominator;
    const auto beatLength = fileTicksPerQuarter * 4.0 / denominator;
    const auto offset = tick - segmentStart;
    // For tick 5280 in that file the offset is 1440, one whole 3/4 bar, giving bar 2 + 1 = 3 and
    // beat 0.
    bar = segmentBar + (int) std::floor (offset / barLength);
    beat = (int) std::floor ((offset - std::floor (offset / barLength) * barLength) / beatLength);
}

// Uses EXPECT and ADD_FAILURE because the fatal ASSERT macros cannot be used in a function that
// returns a value.
ReadBack exportAndRead (const std::vector<ArrangementSnapshot::PianoClip>& clips, const TempoMap& map, const juce::String& name)
{
    const auto file = temporaryHome().getChildFile (name + ".mid");
    juce::String error;
    EXPECT_TRUE (MidiExportThread::writeMidiFile (MidiExportThread::buildTrack (clips, *map.getSharedSnapshot()), file, error)) << error;

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    EXPECT_TRUE (midi.readFrom (in));
    EXPECT_EQ (midi.getTimeFormat(), 480);
    ReadBack result;

    // A file with no tracks would make getTrack (0) null, so the reading below must not be
    // reached.
    if (midi.getNumTracks() != 1)
    {
        ADD_FAILURE() << "tracks: " << midi.getNumTracks();
        return result;
    }

    const auto& track = *midi.getTrack (0);

    // Looks at the first four events alone, so a count of 4 proves that nothing else comes ahead
    // of them.
    for (int i = 0; i < 4 && i < track.getNumEvents(); ++i)
        if (track.getEventTime (i) == 0.0 && track.getEventPointer (i)->message.isMetaEvent())
            ++result.metaEventsAtStart;

    for (const auto* event : track)
    {
        const auto& m = event->message;

        if (m.isTempoMetaEvent())
            result.tempos.push_back ({ m.getTimeStamp(), 60.0 / m.getTempoSecondsPerQuarterNote() });

        if (m.isTimeSignatureMetaEvent())
        {
            int numerator = 0, denominator = 0;
            m.getTimeSignatureInfo (numerator, denominator);
            result.signatures.push_back ({ m.getTimeStamp(), numerator, denominator });
        }
    }

    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto* event = track.getEventPointer (i);

        if (! event->message.isNoteOn())
            continue;

        // readFrom pairs note-ons with note-offs by default, which is what fills noteOffObject.
        ExpectedNote note { event->message.getTimeStamp(), event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : -1.0, 0, 0 };
        barAndBeatOf (note.onTick, result.signatures, note.bar, note.beat);
        result.notes.push_back (note);
    }

    // Rewrites the timestamps in place from ticks to seconds by the file's tempo events, so
    // whatever is measured in ticks has to be read before this.
    midi.convertTimestampTicksToSeconds();

    for (const auto* event : *midi.getTrack (0))
        if (event->message.isNoteOn())
            result.noteOnSeconds.push_back (event->message.getTimeStamp());

    return result;
}
} // namespace

// Fault: the file always said 120 BPM in 4/4 and placed each bar at 1920 ticks, so a project at
// 90 BPM, in 3/4 or with a tempo change played at the wrong speed and on the wrong bars elsewhere.
TEST (MidiExport, TheFileCarriesTheProjectsTempoMapAndPlacesNotesByBarAndBeat)
{
    struct Case
    {
        const char* name;
        std::function<void (TempoMap&)> setUp;
        std::vector<NotePlace> places;
        std::vector<ExpectedTempo> tempos;
        std::vector<ExpectedSignature> signatures;
        std::vector<ExpectedNote> notes;
    };

    // In default120 the clip at bar 0.5 starts at 960 and its note 240 later, so it sounds from
    // 1200 to 1200 + 960 = 2160, in bar 0 on beat 2 (1200 / 480 rounded down).
    const Case cases[] = {
        { "default120",
          [] (TempoMap&) {},
          { { 2.0, 0, 480 }, { 0.5, 240, 960 } },
          { { 0, 120 } },
          { { 0, 4, 4 } },
          { { 1200, 2160, 0, 2 }, { 3840, 4320, 2, 0 } } },
        { "at90",
          [] (TempoMap& m) { m.setDefaultTempo (90.0); },
          { { 1.0, 480, 480 } },
          { { 0, 90 } },
          { { 0, 4, 4 } },
          { { 2400, 2880, 1, 1 } } },
        { "changeAtBar3",
          [] (TempoMap& m) { m.addTempoEvent ({ 3 * 3840, 60.0, false }); },
          { { 2.0, 0, 480 }, { 4.0, 960, 480 } },
          { { 0, 120 }, { 5760, 60 } },
          { { 0, 4, 4 } },
          { { 3840, 4320, 2, 0 }, { 8640, 9120, 4, 2 } } },
        { "threeFour",
          [] (TempoMap& m) { m.setDefaultTimeSignature ({ 3, 4 }); },
          { { 2.0, 0, 480 }, { 1.5, 240, 240 } },
          { { 0, 120 } },
          { { 0, 3, 4 } },
          { { 2400, 2640, 1, 2 }, { 2880, 3360, 2, 0 } } },
        { "threeFourFromBar2WithARamp",
          [] (TempoMap& m) {
              // Bar 2 starts after two 4/4 bars, at file tick 3840, where the second tempo event
              // lands too. The clip at bar 3 is one 3/4 bar later, at 3840 + 1440 = 5280.
              m.addTimeSignatureEvent ({ 2, 3, 4 });
              m.addTempoEvent ({ 0, 100.0, true }); // the map times a ramp at its starting tempo
              m.addTempoEvent ({ 2 * 3840, 150.0, false });
          },
          { { 3.0, 0, 480 } },
          { { 0, 100 }, { 3840, 150 } },
          { { 0, 4, 4 }, { 3840, 3, 4 } },
          { { 5280, 5760, 3, 0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempoMap map;
        c.setUp (map);
        const auto file = exportAndRead (clipsAt (c.places), map, c.name);

        EXPECT_EQ (file.metaEventsAtStart, 4); // tempo, signature, text, key signature lead the track
        EXPECT_EQ (file.tempos, c.tempos);
        EXPECT_EQ (file.signatures, c.signatures);
        EXPECT_EQ (file.notes, c.notes);

        // Played by the file's own tempo events, each note starts when the project plays it.
        ASSERT_EQ (file.noteOnSeconds.size(), c.notes.size());

        // Doubling turns a file tick into a project tick. In changeAtBar3 the note at 8640 follows
        // 12 quarter notes at 120 BPM and 6 at 60, so it starts at 6 + 6 = 12 seconds.
        for (size_t i = 0; i < c.notes.size(); ++i)
            EXPECT_NEAR (file.noteOnSeconds[i], map.ticksToSeconds ((juce::int64) (c.notes[i].onTick * 2.0)), 1.0e-4) << i;
    }
}

TEST (MidiExport, AHostileTempoMapStillGivesAPlayableFile)
{
    TempoMap map;
    map.fromJson (juce::JSON::parse (R"({"defaultTempo": 0, "defaultTimeSignatureNum": 4, "defaultTimeSignatureDenom": 4,
        "tempoEvents": [ { "timeTicks": 1920, "bpm": -5 }, { "timeTicks": 3840, "bpm": 1e-9 }, { "timeTicks": 1e15, "bpm": 140 } ],
        "timeSigEvents": [ { "barNumber": 1, "numerator": 100000, "denominator": 4 }, { "barNumber": 2000000000, "numerator": 3, "denominator": 4 } ]})"));

    const auto file = exportAndRead (clipsAt ({ { 0.0, 0, 480 } }), map, "hostile");

    // The map reads its tempos within its bounds (at least 20 BPM), the export leaves out what lies
    // past the largest tick a file can hold, and the signature's numerator stays within its byte.
    const std::vector<ExpectedTempo> tempos { { 0, 20 }, { 960, 20 }, { 1920, 20 } };
    // Project ticks 1920 and 3840 become 960 and 1920. At 20 BPM a quarter note lasts 3,000,000
    // microseconds, which fits the file's three-byte tempo field.
    EXPECT_EQ (file.tempos, tempos);
    // Bar 1 begins after one default 4/4 bar, at tick 1920.
    const std::vector<ExpectedSignature> signatures { { 0, 4, 4 }, { 1920, 255, 4 } };
    EXPECT_EQ (file.signatures, signatures);
    ASSERT_EQ (file.notes.size(), 1u);
    EXPECT_EQ (file.notes[0].onTick, 0.0);
}
