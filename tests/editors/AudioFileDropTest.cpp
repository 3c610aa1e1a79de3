#include "EditorTestSupport.h"
#include "editors/AudioFileDrop.h"
#include "editors/PlaylistNoteComponent.h"
#include "support/TestAudio.h"

#include <sys/stat.h>

using namespace lumivard::test;

namespace
{
juce::File dropFolder()
{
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
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.wav").getFullPathName().toRawUTF8(), 0600), 0);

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
    ASSERT_TRUE (garbage.replaceWithText ("RIFF, but not really"));

    EXPECT_EQ (AudioFileDrop::decode (garbage), nullptr);

    auto pattern = AudioFileDrop::decode (file);
    ASSERT_NE (pattern, nullptr);
    EXPECT_TRUE (pattern->isAudioPattern);

    PlaylistNoteComponent clip;
    AudioFileDrop::placeClip (clip, file, pattern, 4, -2.0f);
    EXPECT_EQ (clip.track, 4);
    EXPECT_EQ (clip.startBar, 0.0f);
    EXPECT_FLOAT_EQ (clip.lengthBars, 1.5f);
    EXPECT_EQ (clip.patternName, "loop");
    EXPECT_EQ (clip.getAudioPattern(), pattern.get());
}
