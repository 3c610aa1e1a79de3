/*
 * Checks that opening an oversized debug log keeps its newest part, and that the icon and logo are
 * looked for in a set order of places. The log test writes a real file in the temporary home,
 * opens it as a logger and reads back what is left. The image test compares candidate paths and
 * then loads images from disk, so it needs them to exist there.
 */
#include "app/AppResources.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST (AppResources, DebugLogIsCutToItsLastMebibyteBeforeTheStartLines)
{
    const auto file = lumivard::test::temporaryHome().getChildFile ("Desktop/LumivardStudio_debug.log");
    file.getParentDirectory().createDirectory();

    // 2 MiB of numbered lines: only the second half may survive.
    juce::String lastLineWritten;
    {
        juce::FileOutputStream out (file);
        // An existing file is opened at its end, so a log from an earlier run would stay in front
        // without the rewind and the truncation.
        out.setPosition (0);
        out.truncate();
        for (int i = 0; out.getPosition() < 2 * 1024 * 1024; ++i)
        {
            lastLineWritten = "line " + juce::String (i).paddedLeft ('0', 8);
            out << lastLineWritten << "\n";
        }
    }

    ASSERT_GT (file.getSize(), 2 * 1024 * 1024 - 1);
    EXPECT_EQ (AppResources::debugLogFile(), file);

    {
        auto logger = AppResources::openDebugLog (file);
        logger->logMessage ("=== Lumivard Studio Started ===");
    }

    const auto text = file.loadFileAsString();
    EXPECT_LT (file.getSize(), 1024 * 1024 + 4096);
    EXPECT_FALSE (text.contains ("line 00000000\n"));
    EXPECT_TRUE (text.contains ("Lumivard Studio Debug Log"));
    EXPECT_TRUE (text.trimEnd().endsWith ("=== Lumivard Studio Started ==="));

    // The most recent 1 MiB of the old content is kept (less the partial line the cut lands in),
    // ending with the last line written.
    const auto kept = text.upToFirstOccurrenceOf ("\r\n*****", false, false);
    EXPECT_LE (kept.getNumBytesAsUTF8(), (size_t) AppResources::debugLogMaxInitialBytes);
    // A line is 14 bytes: 5 for the word and its space, 8 digits and the newline. A cut inside a
    // line costs at most 13 bytes, hence the strict bound.
    EXPECT_GT (kept.getNumBytesAsUTF8(), (size_t) AppResources::debugLogMaxInitialBytes - 14);
    EXPECT_TRUE (kept.endsWith (lastLineWritten + "\n"));
}

TEST (AppResources, CandidatesAreTriedInOrderAndTheBundledImagesLoad)
{
    const auto icons = AppResources::windowIconCandidates();
    ASSERT_EQ (icons.size(), 4);
    const auto exe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    EXPECT_EQ (icons[0], exe.getChildFile ("res/icon1.png"));
    EXPECT_EQ (icons[1], exe.getParentDirectory().getParentDirectory().getChildFile ("res/icon1.png"));
    EXPECT_EQ (icons[2], juce::File::getCurrentWorkingDirectory().getChildFile ("res/icon1.png"));

    const auto logos = AppResources::logoCandidates();
    ASSERT_EQ (logos.size(), 4);
    EXPECT_EQ (logos[1], exe.getParentDirectory().getChildFile ("daw-assets/lumivard-logo.jpg"));

    EXPECT_TRUE (AppResources::loadWindowIcon().isValid());
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (AppResources::firstExisting (logos)).isValid());
    // With no file present the result is an empty File, not the last candidate.
    EXPECT_EQ (AppResources::firstExisting ({ juce::File ("/nonexistent/a"), juce::File ("/nonexistent/b") }), juce::File());
}
