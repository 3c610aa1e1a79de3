/*
 * Follows an audio file from the drop check through decoding to a clip placed on the grid. The
 * first test separates what a file's name allows from what the file on disk allows; the second
 * decodes and places a clip directly; the third drops a file on the view's grid and compares clip
 * length and playhead under several tempo maps. The files are real ones, written to a folder that
 * all the tests share.
 */
#include "EditorTestSupport.h"
#include "editors/AudioFileDrop.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "editors/TempoAutomationView.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "support/TestAudio.h"

#include <sys/stat.h>

using namespace lumivard::test;

namespace
{
juce::File dropFolder()
{
    // Creating a folder that already exists succeeds, so each test can call this. Files from an
    // earlier test stay, which is why the tests use different file names.
    auto folder = temporaryHome().getChildFile ("audio-file-drop");
    folder.createDirectory();
    return folder;
}
} // namespace

TEST (AudioFileDrop, OnlyRegularFilesWithAnAudioExtensionAreTaken)
{
    const auto folder = dropFolder();
    ASSERT_TRUE (writeWavFile (folder.getChildFile ("loud.WAV"), makeTestAudio (1, 800), 16000.0));
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not audio"));
    ASSERT_TRUE (folder.getChildFile ("folder.wav").createDirectory());
    // mkfifo fails if the path exists, so the folder must not already hold this pipe.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

    // The extension check reads only the name, ignoring case: a folder and a missing file pass it.
    // Only the second check looks at what is on disk.
    const struct
    {
        const char* name;
        bool hasExtension;
        bool droppable;
    } cases[] = {
        { "loud.WAV", true, true },
        { "notes.txt", false, false },
        { "folder.wav", true, false },
        { "pipe.wav", true, false }, // opening a FIFO would block the message thread
        { "missing.flac", true, false },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        EXPECT_EQ (AudioFileDrop::hasDroppableExtension (file.getFullPathName()), c.hasExtension) << c.name;
        EXPECT_EQ (AudioFileDrop::isDroppableAudioFile (file), c.droppable) << c.name;
    }
}

TEST (AudioFileDrop, ADecodedFileBecomesAClipOfItsLengthInBars)
{
    const auto folder = dropFolder();
    const auto file = folder.getChildFile ("loop.wav");
    ASSERT_TRUE (writeWavFile (file, makeTestAudio (2, 48000), 16000.0)); // 3 s: 1.5 bars
    const auto garbage = folder.getChildFile ("garbage.wav");
    // The name and the first four bytes look like a WAV file, so only an actual decoding attempt
    // can turn it down.
    ASSERT_TRUE (garbage.replaceWithText ("RIFF, but not really"));

    EXPECT_EQ (AudioFileDrop::decode (garbage), nullptr);

    auto pattern = AudioFileDrop::decode (file);
    ASSERT_NE (pattern, nullptr);
    EXPECT_TRUE (pattern->isAudioPattern);

    PlaylistNoteComponent clip;
    // The negative start bar is held at 0. No tempo map is passed here, and the length comes out
    // at two seconds a bar.
    AudioFileDrop::placeClip (clip, file, pattern, 4, -2.0f);
    EXPECT_EQ (clip.track, 4);
    EXPECT_EQ (clip.startBar, 0.0f);
    EXPECT_FLOAT_EQ (clip.lengthBars, 1.5f);
    EXPECT_EQ (clip.patternName, "loop");
    EXPECT_EQ (clip.getAudioPattern(), pattern.get());
}

// Fault: a dropped file's clip length and the tempo lane's playhead took two seconds per bar
// whatever the tempo map said, so at 60 BPM a 3 s loop covered 1.5 bars of a 4 s bar and the
// playhead ran at half the speed of the bars it stood on.
TEST (AudioFileDrop, TheClipLengthAndTheTempoLanePlayheadFollowTheTempoMap)
{
    using namespace lumivard::automation;
    const auto file = dropFolder().getChildFile ("three-seconds.wav");
    ASSERT_TRUE (writeWavFile (file, makeTestAudio (2, 48000), 16000.0));

    struct Case
    {
        const char* name;
        std::function<void (TempoMap&)> setUp;
        float dropBar;
        float expectedLength; // bars
        double playheadBar;
        juce::int64 expectedTicks;
    };

    // A quarter note is 960 ticks, so a 4/4 bar has 3840 and a 3/4 or 6/8 bar 2880. In the last
    // row a 6/8 bar lasts 1.5 s at 120 BPM, so 3 s fill 2 bars; bar 2.5 lies after one 4/4 bar,
    // one 6/8 bar and half of another. Tick 7680 is the start of bar 2, counted from 0.
    const Case cases[] = {
        { "120 BPM in 4/4: two seconds a bar", [] (TempoMap&) {}, 1.0f, 1.5f, 1.0, 3840 },
        { "60 BPM: four seconds a bar", [] (TempoMap& t) { t.setDefaultTempo (60.0); }, 1.0f, 0.75f, 1.0, 3840 },
        { "90 BPM in 3/4: three beats of 2/3 s", [] (TempoMap& t) { t.setDefaultTempo (90.0); t.setDefaultTimeSignature ({ 3, 4 }); }, 0.0f, 1.5f, 1.5, 4320 },
        { "the tempo at the clip's start, before an event", [] (TempoMap& t) { t.addTempoEvent ({ 7680, 60.0, false }); }, 0.5f, 1.5f, 2.5, 9600 },
        { "the tempo at the clip's start, after an event", [] (TempoMap& t) { t.addTempoEvent ({ 7680, 60.0, false }); }, 3.0f, 0.75f, 3.0, 11520 },
        { "a time signature from bar 1", [] (TempoMap& t) { t.addTimeSignatureEvent ({ 1, 6, 8 }); }, 1.0f, 2.0f, 2.5, 3840 + 2880 + 1440 },
    };

    for (const auto& c : cases)
    {
        // Both objects are declared before the view that is given their addresses, so they are
        // destroyed after it. New ones for each case keep tempo events from carrying over.
        AutomationManager automation;
        TempoMap tempo;
        c.setUp (tempo);
        PlaylistPianoRollComponent view;
        view.setSize (1200, 800);
        view.setAutomationContext (&automation, &tempo);

        view.grid.handleAudioFileDrop (file, 2, c.dropBar);
        ASSERT_EQ (view.grid.clips.size(), 1) << c.name;
        EXPECT_FLOAT_EQ (view.grid.clips[0]->lengthBars, c.expectedLength) << c.name;

        view.setCurrentPlaybackTime (c.playheadBar);
        ASSERT_NE (view.tempoAutomationView, nullptr);
        EXPECT_EQ (view.tempoAutomationView->getPlaybackPosition(), c.expectedTicks) << c.name;
    }
}
