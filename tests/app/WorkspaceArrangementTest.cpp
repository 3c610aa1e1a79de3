/*
 * Runs whole arrangements through a workspace and checks what is heard. The tests act as the audio
 * device: they prepare the workspace, start it with the Space key and pull blocks, which is what
 * moves playback forward. One loads a project file whose clips share audio files, then compares
 * both playback and export with a mix added up independently. The other places one pattern in
 * several clips and records the note-ons sent, to find out when an edit becomes audible.
 */
#include "app/TopBar.h"
#include "audio/AudioExportController.h"
#include "audio/AudioPlaybackManager.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace lumivard::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 512;
// Four beats at 120 BPM last 2 s, and 2 * 44100 = 88200.
constexpr int samplesPerBar = 88200; // at the workspace's 120 BPM

// Points to the caller's file object without owning it, so that object has to live until the
// project is written.
struct Placement
{
    const juce::File* file;
    int track;
    double startBar;
};

/** A project file whose playlist places audio clips of the given files. */
juce::File writeProject (const juce::File& folder, const std::vector<Placement>& clips)
{
    juce::Array<juce::var> notes;

    for (const auto& c : clips)
    {
        auto data = std::make_unique<juce::DynamicObject>();
        data->setProperty ("name", c.file->getFileNameWithoutExtension());
        data->setProperty ("isAudioPattern", true);
        data->setProperty ("audioFilePath", c.file->getFullPathName());
        // Differs from the take's real length, 30000 / 44100 = 0.68 s, so the test can tell
        // whether loading takes the length from the decoded file or from here.
        data->setProperty ("audioLength", 1.0);
        data->setProperty ("sampleRate", rate);

        auto clip = std::make_unique<juce::DynamicObject>();
        clip->setProperty ("track", c.track);
        clip->setProperty ("startBar", c.startBar);
        // Half a bar is 44100 samples, longer than either test file, so no clip cuts its audio
        // short.
        clip->setProperty ("lengthBars", 0.5);
        clip->setProperty ("noteNumber", 60);
        clip->setProperty ("velocity", 100);
        clip->setProperty ("patternName", c.file->getFileNameWithoutExtension());
        clip->setProperty ("isAudioPattern", true);
        // The var takes over the reference-counted object, so the unique_ptr has to release it.
        clip->setProperty ("audioPatternData", juce::var (data.release()));
        notes.add (juce::var (clip.release()));
    }

    auto playlist = std::make_unique<juce::DynamicObject>();
    playlist->setProperty ("notes", notes);
    playlist->setProperty ("loopEndTime", 4.0);
    auto project = std::make_unique<juce::DynamicObject>();
    project->setProperty ("version", "1.0");
    project->setProperty ("name", "Takes");
    project->setProperty ("playlist", juce::var (playlist.release()));

    const auto file = folder.getChildFile ("Takes.lumivard");
    file.replaceWithText (juce::JSON::toString (juce::var (project.release())));
    return file;
}

/** The clips' audio summed at their places, as playback and export must render it. */
juce::AudioBuffer<float> expectedMix (const std::vector<std::pair<const juce::AudioBuffer<float>*, int>>& placed, int length)
{
    juce::AudioBuffer<float> mix (2, length);
    mix.clear();

    for (const auto& [audio, start] : placed)
        for (int ch = 0; ch < 2; ++ch)
            mix.addFrom (ch, start, *audio, ch, 0, juce::jmin (audio->getNumSamples(), length - start));

    return mix;
}

// Compares the first two channels over a's length, so b must be at least as long.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float scaleOfB = 1.0f)
{
    auto largest = 0.0f;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (a.getSample (ch, i) - scaleOfB * b.getSample (ch, i)));

    return largest;
}

/** Collects the note numbers of the note-ons the engine sends. */
struct NoteOns
{
    // Guards the list, as note-ons may arrive on a sender thread while the test reads it.
    std::mutex lock;
    std::vector<int> notes;

    MidiSenderThread::Sink sink()
    {
        return [this] (const juce::MidiMessage& m) {
            const std::lock_guard<std::mutex> g (lock);

            if (m.isNoteOn())
                notes.push_back (m.getNoteNumber());
        };
    }
};

// Renders whole blocks, so it rounds up: 0.75 bars are 66150 samples, which takes 130 blocks or
// 66560 samples. The audio itself is thrown away.
void renderBars (TestWorkspace& w, double bars)
{
    juce::AudioBuffer<float> block (2, blockSize);

    for (int done = 0; done < (int) (bars * samplesPerBar); done += blockSize)
        w->getNextAudioBlock ({ &block, 0, blockSize });
}

NoteModel noteAt (int number, juce::uint32 start)
{
    return NoteModel (juce::Uuid().toString(), (juce::uint8) number, (juce::uint8) 100, start, 240u, NoteModel::Flags());
}
} // namespace

// Regression: every audio clip held a decoded copy of its file of its own (161 clips of one take
// held 161 copies and decoded the file 161 times per open).
TEST (WorkspaceArrangement, AudioClipsOfOneFileShareOneBufferAndStillPlayAndExportTheirSamples)
{
    const auto folder = temporaryHome().getChildFile ("shared-takes");
    folder.deleteRecursively();
    const auto takeFile = folder.getChildFile ("take.wav"), otherFile = folder.getChildFile ("other.wav");
    const auto take = makeTestAudio (2, 30000, 3), other = makeTestAudio (2, 10000, 9);
    ASSERT_TRUE (writeWavFile (takeFile, take, rate));
    ASSERT_TRUE (writeWavFile (otherFile, other, rate));

    TestWorkspace w;
    // A take covers 30000 samples, and the first three takes in time start at 0, 22050 and 44100,
    // so neighbours overlap and their sum is tested too.
    ASSERT_TRUE (w->loadProjectFromFile (writeProject (folder, { { &takeFile, 0, 0.0 }, { &takeFile, 1, 0.25 }, { &otherFile, 2, 1.0 }, { &takeFile, 3, 0.5 } })));

    const auto& clips = w.playlist().playlistPianoRoll.grid.clips;
    ASSERT_EQ (clips.size(), 4);
    const auto buffer = [&] (int i) { return clips[i]->getAudioPattern()->getAudioBuffer(); };
    ASSERT_NE (buffer (0), nullptr);
    // Compares addresses: the same buffer object, not merely equal samples. The contents are
    // compared further down.
    EXPECT_EQ (buffer (1), buffer (0));
    EXPECT_EQ (buffer (3), buffer (0));
    EXPECT_NE (buffer (2), buffer (0));
    EXPECT_TRUE (buffersEqual (*buffer (0), take));
    EXPECT_TRUE (buffersEqual (*buffer (2), other));

    for (int i : { 1, 3 })
    {
        const auto* pattern = clips[i]->getAudioPattern();
        EXPECT_EQ (pattern->getName(), "take");
        EXPECT_EQ (pattern->audioFilePath, takeFile.getFullPathName());
        EXPECT_DOUBLE_EQ (pattern->sampleRate, rate);
        EXPECT_DOUBLE_EQ (pattern->audioLength, 30000 / rate);
        EXPECT_EQ (pattern->audioFileId, clips[0]->getAudioPattern()->audioFileId);
    }

    // The other file's clip starts last and also ends last, at 88200 + 10000 = 98200 samples; the
    // final take is over by 74100.
    const auto length = samplesPerBar + other.getNumSamples();
    const auto expected = expectedMix ({ { &take, 0 }, { &take, samplesPerBar / 4 }, { &other, samplesPerBar }, { &take, samplesPerBar / 2 } }, length);

    // Playback through the workspace's transport.
    w->prepareToPlay (blockSize, rate);
    ASSERT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    juce::AudioBuffer<float> played (2, length);
    played.clear();

    // The length is no multiple of the block size, so the last block is a short one of 98200 - 191
    // * 512 = 408 samples.
    for (int start = 0; start < length; start += blockSize)
        w->getNextAudioBlock ({ &played, start, juce::jmin (blockSize, length - start) });

    ASSERT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_LT (largestDifference (played, expected), 1.0e-5f);

    // The audio export of the same arrangement, scaled to its peak.
    auto& exporter = *w->getExportController();
    exporter.showProgressWindow = false;
    bool succeeded = false;
    exporter.onExportFinished = [&] (bool ok, bool, const juce::String&) { succeeded = ok; };
    const auto target = folder.getChildFile ("mix.wav");
    exporter.exportToFile (target, "wav");
    // The export goes on after exportToFile returns, so the message loop runs until it has
    // finished.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! exporter.isExportRunning(); }, 60000));
    ASSERT_TRUE (succeeded);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (target));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->lengthInSamples, length);
    juce::AudioBuffer<float> exported (2, length);
    reader->read (&exported, 0, length, 0, true, true);
    // The export is scaled to a peak of 0.7, so the expected mix gets the same gain before the
    // comparison.
    EXPECT_LT (largestDifference (exported, expected, 0.7f / expected.getMagnitude (0, length)), 1.0e-4f);
}

// Play start shares the patterns' notes among their clips instead of copying them per clip; what
// is heard stays the same: every clip plays its pattern's notes at its place, and notes edited
// while playing are heard from the next start of playback, as before.
TEST (WorkspaceArrangement, PlayStartPlaysEveryClipsNotesAndNoteEditsAreHeardFromTheNextStart)
{
    TestWorkspace w;
    auto& playlist = w.playlist();
    auto& grid = playlist.playlistPianoRoll.grid;
    playlist.patternPanel.clearAllPatterns();
    auto* lead = playlist.patternPanel.getPatternByName ("Pattern1");
    ASSERT_NE (lead, nullptr);
    // The notes are on the first and second beats, as 960 ticks make a quarter note.
    lead->notes = { noteAt (60, 0), noteAt (62, 960) };

    for (const auto& [track, bar] : { std::pair { 0, 0.0f }, { 1, 1.0f }, { 2, 2.0f } })
    {
        auto* clip = grid.createClip (true);
        clip->setValues (track, bar, 1.0f, 60, 100, "Pattern1");
        clip->setPianoPattern (lead);
        grid.addClip (clip);
    }

    NoteOns heard;
    w->getAudioPlaybackManager()->setMidiSink (heard.sink());
    w->prepareToPlay (blockSize, rate);

    ASSERT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Stops at 0.75 bars: both notes of the first clip have sounded and the second clip has not
    // begun.
    renderBars (w, 0.75);

    // The piano roll's result arrives while the first clip plays.
    PRESequence edited;
    edited.notes = { noteAt (72, 0) };
    playlist.savePianoNotesForPattern ("Pattern1", edited, 1.0f);
    // The pattern itself changes at once. Only the running playback keeps the notes it started
    // with.
    ASSERT_EQ (lead->notes.size(), 1u);

    // Brings the total to about 3.25 bars, past the end of the third clip.
    renderBars (w, 2.5);
    ASSERT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // This second press starts again from the beginning and picks up the edited notes.
    ASSERT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // The third clip's only note is now at bar 2, so 2.5 bars are enough to hear all three.
    renderBars (w, 2.5);
    ASSERT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    // Gets the queued messages delivered before the list is read.
    w->getAudioPlaybackManager()->flushMidi();

    const std::lock_guard<std::mutex> g (heard.lock);
    EXPECT_EQ (heard.notes, (std::vector<int> { 60, 62, 60, 62, 60, 62, 72, 72, 72 }));
}
