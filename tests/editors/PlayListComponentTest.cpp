/*
 * Tests PlayListComponent as the link between the pattern panel, the clips on the grid and MIDI
 * export. A clip refers to its pattern by name and, once it is linked, by pointer too, so the
 * tests change patterns through the panel or the playlist and then look at the clips. Export runs
 * in the background and reports through exportAlertSink; the tests pump the message loop until
 * that is called and only then read the file. After clearAllPatterns() a pattern named "Pattern1"
 * is still there, and several tests rely on it.
 */
#include "PlaylistTestSupport.h"
#include "editors/PlayListComponent.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"

using namespace lumivard::test;

namespace
{
// Attaches no Pattern itself: the name is the clip's only link until a save or setPianoPattern()
// supplies the pointer.
PlaylistNoteComponent* addClip (PlayListComponent& playlist, int track, float start, const juce::String& name)
{
    auto& grid = playlist.playlistPianoRoll.grid;
    auto* clip = grid.createClip (true);
    clip->setValues (track, start, 1.0f, 60, 100, name);
    grid.addClip (clip);
    return clip;
}
} // namespace

TEST (PlayListComponent, PianoNotesTravelToAndFromTheirPattern)
{
    PlayListComponent playlist;
    playlist.setSize (1400, 800);
    playlist.patternPanel.clearAllPatterns();
    playlist.patternPanel.addPattern ("Lead");
    int modified = 0;
    // Installed after the panel is prepared, so that the setup is not counted as a change.
    playlist.setOnProjectModified ([&] { ++modified; });

    auto* clip = addClip (playlist, 0, 1.0f, "Lead");
    EXPECT_EQ (clip->getPianoPattern(), nullptr); // no notes yet

    PRESequence sequence;
    sequence.notes.emplace_back ("n1", (juce::uint8) 64, (juce::uint8) 90, 0u, 3840u, NoteModel::Flags());
    sequence.tsLow = 4;
    sequence.tsHight = 4;
    sequence.lowNote = 21;
    sequence.highNote = 108;
    // Stores the notes in the pattern and updates the clip of that name, which gets the pattern
    // and a length of 2 bars.
    playlist.savePianoNotesForPattern ("Lead", sequence, 2.0f);

    const auto back = playlist.loadPianoNotesForPattern ("Lead");
    ASSERT_EQ (back.notes.size(), 1u);
    EXPECT_EQ (back.notes[0].uuid, "n1");
    EXPECT_EQ (back.highNote, 108);
    // One save gives one notice; placing the clip on the grid and loading the notes give none.
    EXPECT_EQ (modified, 1);
    // Compares addresses: the clip points at the panel's own Pattern, not at a copy.
    EXPECT_EQ (clip->getPianoPattern(), playlist.patternPanel.getPatternByName ("Lead"));
    EXPECT_EQ (clip->lengthBars, 2.0f);

    const auto missing = playlist.loadPianoNotesForPattern ("Nope");
    EXPECT_TRUE (missing.notes.empty());
    EXPECT_EQ (missing.tsLow + missing.tsHight + missing.lowNote + missing.highNote, 0);
    playlist.savePianoNotesForPattern ("Nope", sequence, 1.0f); // logged, nothing else
    EXPECT_EQ (modified, 1);

    int pianoClips = 0;
    playlist.getPianoPatternsForPlayback ([&] (const Pattern* p, double bar, int track) {
        EXPECT_EQ (p->getName(), "Lead");
        EXPECT_EQ (bar, 1.0);
        EXPECT_EQ (track, 0);
        ++pianoClips;
    });
    EXPECT_EQ (pianoClips, 1);
}

TEST (PlayListComponent, ThePatternListDrivesTheClips)
{
    PlayListComponent playlist;
    playlist.setSize (1400, 800);
    playlist.patternPanel.clearAllPatterns();
    playlist.patternPanel.addPattern ("Bass");
    addClip (playlist, 0, 0.0f, "Pattern1");
    addClip (playlist, 1, 0.0f, "Bass");
    addClip (playlist, 2, 2.0f, "Pattern1");

    juce::StringArray requested;
    playlist.setOnPianoRollWindowRequested ([&] (const juce::String& name) { requested.add (name); });
    // clips keeps the order of adding, so index 1 is the Bass clip.
    click (*playlist.playlistPianoRoll.grid.clips[1], { 20, 45 + 20 });
    EXPECT_EQ (requested, juce::StringArray ("Bass"));

    // editPattern() and removePattern() take a position, so the name is looked up again before
    // each call. The result is -1 if no pattern has it.
    const auto index = [&] (const juce::String& name) {
        for (int i = 0; i < playlist.patternPanel.getNumPatterns(); ++i)
            if (playlist.patternPanel.getPattern (i)->getName() == name)
                return i;

        return -1;
    };

    playlist.patternPanel.editPattern (index ("Pattern1"), "Verse");
    // Two clips carry the renamed pattern, yet its name is listed once, at the place of the first.
    // Removing the pattern then takes the name away for both.
    EXPECT_EQ (playlist.playlistPianoRoll.getAllPatternNames(), juce::StringArray ({ "Verse", "Bass" }));
    playlist.patternPanel.removePattern (index ("Verse"));
    EXPECT_EQ (playlist.playlistPianoRoll.getAllPatternNames(), juce::StringArray ("Bass"));
}

TEST (PlayListComponent, SaveMidiExportsTheCurrentClipsInTheBackground)
{
    PlayListComponent playlist;
    playlist.patternPanel.clearAllPatterns();
    // Adding notes straight to the pattern bypasses savePianoNotesForPattern(), which would link
    // the clips, so the clip below is given its pattern by hand.
    playlist.patternPanel.getPatternByName ("Pattern1")->notes.emplace_back ("n", (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    playlist.playlistPianoRoll.refreshAllPianoPatternDisplays();
    auto* clip = addClip (playlist, 0, 2.0f, "Pattern1");
    clip->setPianoPattern (playlist.patternPanel.getPatternByName ("Pattern1"));

    juce::StringArray titles;
    // Receives the result in place of a message box; the first title also marks the end of the
    // export.
    playlist.exportAlertSink = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) { titles.add (title); };
    const auto file = temporaryHome().getChildFile ("playlist.mid");
    playlist.saveMidi (file.getFullPathName());
    playlist.clearAllPlaylistNotes(); // the export works from its own snapshot
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! titles.isEmpty(); }, 10000));
    EXPECT_EQ (titles[0], "Export Complete");

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    ASSERT_TRUE (midi.readFrom (in));
    int noteOns = 0;

    for (const auto* event : *midi.getTrack (0))
        if (event->message.isNoteOn())
        {
            // JUCE leaves timestamps read from a file in ticks. The note opens its clip at bar 2,
            // so 2 * 4 * 480 = 3840.
            EXPECT_EQ (event->message.getTimeStamp(), 3840.0);
            ++noteOns;
        }

    EXPECT_EQ (noteOns, 1);
}

// Fault: the export wrote 120 BPM whatever the project's tempo. It takes the map as it stands when
// the export starts; a change while the worker runs does not reach the file.
TEST (PlayListComponent, SaveMidiWritesTheTempoMapAsItStoodAtTheStart)
{
    // The playlist is handed the addresses of both objects, so they are declared before it and
    // outlive it.
    lumivard::automation::AutomationManager automation;
    lumivard::automation::TempoMap tempo;
    tempo.setDefaultTempo (90.0);
    tempo.setDefaultTimeSignature ({ 3, 4 });

    PlayListComponent playlist;
    playlist.playlistPianoRoll.setAutomationContext (&automation, &tempo);
    playlist.patternPanel.clearAllPatterns();
    playlist.patternPanel.getPatternByName ("Pattern1")->notes.emplace_back ("n", (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    playlist.playlistPianoRoll.refreshAllPianoPatternDisplays();
    addClip (playlist, 0, 2.0f, "Pattern1")->setPianoPattern (playlist.patternPanel.getPatternByName ("Pattern1"));

    juce::StringArray titles;
    playlist.exportAlertSink = [&] (juce::MessageBoxIconType, const juce::String& title, const juce::String&) { titles.add (title); };
    const auto file = temporaryHome().getChildFile ("tempo-map.mid");
    playlist.saveMidi (file.getFullPathName());
    // Discards 90 BPM and 3/4 while the export may still be running, so the checks below pass only
    // if the values were taken before saveMidi() returned.
    tempo.reset();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! titles.isEmpty(); }, 30000));
    EXPECT_EQ (titles[0], "Export Complete");

    juce::MidiFile midi;
    juce::FileInputStream in (file);
    ASSERT_TRUE (midi.readFrom (in));
    std::vector<double> noteOns;
    // The zeros make the checks below fail if the file has no tempo or time signature event. With
    // several, the last one read counts.
    double secondsPerQuarter = 0.0;
    int numerator = 0, denominator = 0;

    for (const auto* event : *midi.getTrack (0))
    {
        if (event->message.isNoteOn())
            noteOns.push_back (event->message.getTimeStamp());

        if (event->message.isTempoMetaEvent())
            secondsPerQuarter = event->message.getTempoSecondsPerQuarterNote();

        if (event->message.isTimeSignatureMetaEvent())
            event->message.getTimeSignatureInfo (numerator, denominator);
    }

    // Three beats to the bar give 2880, where 4/4 would give 3840. Comparing the whole vector also
    // rejects an extra note-on.
    EXPECT_EQ (noteOns, std::vector<double> { 2.0 * 3 * 480 }); // bar 2 of 3/4
    // A MIDI file stores tempo as whole microseconds per quarter note, so 666666.67 loses its
    // fraction; the tolerance is one microsecond.
    EXPECT_NEAR (secondsPerQuarter, 60.0 / 90.0, 1.0e-6);
    EXPECT_EQ (numerator, 3);
    EXPECT_EQ (denominator, 4);
}
