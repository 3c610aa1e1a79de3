#include "app/TopBar.h"
#include "audio/AudioExportController.h"
#include "audio/AudioPlaybackManager.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
#include "support/LyingAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

// Regression: the workspace gave its export neither the arrangement nor the tempo, so an export
// from the Export menu failed, and an export at any tempo would have played at 120 BPM.
TEST (WorkspaceExport, AudioExportPlaysAtTheTransportTempo)
{
    constexpr int audioSamples = 4410;
    TestWorkspace workspace;
    auto& playlist = workspace.playlist();
    auto& grid = playlist.playlistPianoRoll.grid;

    playlist.patternPanel.clearAllPatterns();
    auto* lead = playlist.patternPanel.getPatternByName ("Pattern1");
    ASSERT_NE (lead, nullptr);
    lead->notes.emplace_back ("n", (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    auto* piano = grid.createClip (true);
    piano->setValues (0, 1.0f, 1.0f, 60, 100, "Pattern1");
    piano->setPianoPattern (lead);
    grid.addClip (piano);

    auto clap = std::make_shared<Pattern> ("Clap");
    clap->isAudioPattern = true;
    auto samples = std::make_unique<juce::AudioBuffer<float>> (1, audioSamples);
    juce::FloatVectorOperations::fill (samples->getWritePointer (0), 0.5f, audioSamples);
    clap->setAudioBuffer (std::move (samples));
    auto* audio = grid.createClip (true);
    audio->setValues (1, 2.0f, 1.0f, 60, 100, "Clap");
    audio->setAudioPattern (clap);
    grid.addClip (audio);

    workspace->getTopBar()->setTempo (60, false);
    ASSERT_DOUBLE_EQ (workspace->getAudioPlaybackManager()->getBpm(), 60.0);

    auto& exporter = *workspace->getExportController();
    exporter.showProgressWindow = false;
    bool succeeded = false;
    juce::String message;
    exporter.onExportFinished = [&] (bool ok, bool, const juce::String& text) {
        succeeded = ok;
        message = text;
    };

    const auto target = temporaryHome().getChildFile ("tempo-export.wav");
    target.deleteFile();
    exporter.exportToFile (target, "wav");
    workspace->getTopBar()->setTempo (120, false); // the export keeps the tempo it started with
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! exporter.isExportRunning(); }, 60000));
    ASSERT_TRUE (succeeded) << message;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
    ASSERT_NE (reader, nullptr);

    // At 60 BPM a bar lasts 4 s: the piano clip from sample 176400, the audio clip from 352800.
    constexpr juce::int64 pianoStart = 176400, audioStart = 352800;
    ASSERT_EQ (reader->lengthInSamples, audioStart + audioSamples);
    juce::AudioBuffer<float> mix (2, (int) reader->lengthInSamples);
    reader->read (&mix, 0, mix.getNumSamples(), 0, true, true);

    EXPECT_EQ (mix.getMagnitude (0, 0, (int) pianoStart), 0.0f);
    EXPECT_GT (mix.getMagnitude (0, (int) pianoStart, 100), 0.0f) << "the note at the piano clip's start";
    EXPECT_EQ (mix.getMagnitude (0, (int) pianoStart + 44100, (int) (audioStart - pianoStart - 44100)), 0.0f) << "a quarter note lasts 1 s";
    EXPECT_EQ (mix.getSample (0, (int) audioStart - 1), 0.0f);
    EXPECT_NEAR (mix.getSample (0, (int) audioStart), 0.7f, 1.0e-4f) << "the audio clip, scaled to the export's peak";
    target.deleteFile();
}

// Regression: the workspace never told its export how to write MIDI, so "Export as MIDI" wrote nothing.
TEST (WorkspaceExport, MidiExportWritesTheFile)
{
    TestWorkspace workspace;
    auto& playlist = workspace.playlist();
    playlist.patternPanel.clearAllPatterns();
    auto* lead = playlist.patternPanel.getPatternByName ("Pattern1");
    ASSERT_NE (lead, nullptr);
    lead->notes.emplace_back ("n", (juce::uint8) 60, (juce::uint8) 100, 0u, 480u, NoteModel::Flags());
    auto& grid = playlist.playlistPianoRoll.grid;
    auto* piano = grid.createClip (true);
    piano->setValues (0, 1.0f, 1.0f, 60, 100, "Pattern1");
    piano->setPianoPattern (lead);
    grid.addClip (piano);

    const auto target = temporaryHome().getChildFile ("workspace-export.mid");
    target.deleteFile();
    workspace->getExportController()->exportToFile (target, "mid");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! workspace.dialogs->messages.empty(); }, 60000));
    EXPECT_EQ (workspace.dialogs->messageTitles()[0], "Export Complete");

    juce::FileInputStream in (target);
    juce::MidiFile midi;
    ASSERT_TRUE (in.openedOk() && midi.readFrom (in));
    int noteOns = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            noteOns += event->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (noteOns, 1);
    target.deleteFile();
}

// Regression: every sounding piano clip had a synthesiser of its own, so a song whose clips pile up
// on its tracks took memory without bound (gigabytes for the big song). The clips of a track that
// overlap play through one synthesiser; the export of such a song from the workspace finishes,
// long and loud as it should be, and holds little memory.
TEST (WorkspaceExport, ClipsPiledUpOnTheirTracksExportInBoundedMemory)
{
    constexpr int clipsPerTrack = 60, tracks = 5;
    TestWorkspace workspace;
    auto& playlist = workspace.playlist();
    auto& grid = playlist.playlistPianoRoll.grid;
    playlist.patternPanel.clearAllPatterns();
    auto* pad = playlist.patternPanel.getPatternByName ("Pattern1");
    ASSERT_NE (pad, nullptr);

    // Four bars of one held chord, a clip of it every eighth of a bar on each track.
    for (const auto note : { 48, 55, 60, 64 })
        pad->notes.emplace_back ("n" + juce::String (note), (juce::uint8) note, (juce::uint8) 100, 0u, 7680u, NoteModel::Flags());

    for (int track = 0; track < tracks; ++track)
    {
        for (int i = 0; i < clipsPerTrack; ++i)
        {
            auto* clip = grid.createClip (true);
            clip->setValues (track, 0.125f * (float) i, 4.0f, 60, 100, "Pattern1");
            clip->setPianoPattern (pad);
            grid.addClip (clip);
        }
    }

    auto& exporter = *workspace->getExportController();
    exporter.showProgressWindow = false;
    bool succeeded = false;
    juce::String message;
    exporter.onExportFinished = [&] (bool ok, bool, const juce::String& text) {
        succeeded = ok;
        message = text;
    };

    const auto target = temporaryHome().getChildFile ("piled-up-export.wav");
    target.deleteFile();
    const auto peakBefore = peakResidentMegabytes();
    exporter.exportToFile (target, "wav");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! exporter.isExportRunning(); }, 120000));
    const auto growth = peakResidentMegabytes() - peakBefore;
    ASSERT_TRUE (succeeded) << message;
    EXPECT_LT (growth, 200.0) << "300 clips sounding at once took 300 synthesisers, about 900 MB";

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
    ASSERT_NE (reader, nullptr);

    // The last clip starts at 7.375 bars and holds its chord four bars: 11.375 bars of 2 s.
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) (11.375 * 2.0 * 44100.0));
    juce::AudioBuffer<float> mix (2, (int) reader->lengthInSamples);
    reader->read (&mix, 0, mix.getNumSamples(), 0, true, true);
    EXPECT_NEAR (mix.getMagnitude (0, mix.getNumSamples()), 0.7f, 1.0e-3f);
    EXPECT_GT (mix.getRMSLevel (0, (int) (10.0 * 44100.0), 44100), 0.01f) << "every track still sounds in the last bars";
    target.deleteFile();
}
