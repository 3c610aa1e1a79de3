#include "app/TopBar.h"
#include "audio/AudioExportController.h"
#include "audio/AudioPlaybackManager.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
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
