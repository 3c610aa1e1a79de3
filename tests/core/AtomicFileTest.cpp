/*
 * Checks that AtomicFile replaces a file completely or not at all. The content goes to a temporary
 * file in the same folder, and the callback's result decides whether that file takes the target's
 * place or is discarded. The tests look at the target and also at what else remains in the folder,
 * and cover text encoding, line endings and the hidden temporary names.
 */
#include "core/AtomicFile.h"

#include <gtest/gtest.h>

namespace
{
// A folder of its own for each test, at a unique path borrowed from TemporaryFile. The holder is
// declared first because dir is initialised from it, and the destructor empties the folder before
// the holder goes.
struct Folder
{
    juce::TemporaryFile holder;
    juce::File dir { holder.getFile() };

    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }

    // Hidden entries are counted too, so a leftover temporary file cannot escape notice.
    int count() const { return dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories); }
};
} // namespace

TEST (AtomicFile, WritesWholeFilesAndLeavesTheOldOneWhenAWriteFails)
{
    struct Case
    {
        const char* name;
        bool targetExists;
        bool contentWritten; // what the callback reports
        bool expectWritten;
    };

    const Case cases[] = {
        { "new file", false, true, true },
        { "replaces an existing file", true, true, true },
        { "failed content leaves the old file", true, false, false },
        { "failed content creates no file", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto target = folder.dir.getChildFile ("document.json");

        if (c.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
        }

        // The callback writes "new" in every case, even when it then returns false. A failed case
        // therefore leaves a complete temporary file behind, and only the returned value tells
        // write to drop it.
        const auto written = AtomicFile::write (target, [&] (const juce::File& temporary) {
            EXPECT_NE (temporary, target);
            EXPECT_EQ (temporary.getParentDirectory(), target.getParentDirectory()); // a rename, not a copy
            temporary.replaceWithText ("new");
            return c.contentWritten;
        });

        EXPECT_EQ (written, c.expectWritten);

        if (c.expectWritten)
            EXPECT_EQ (target.loadFileAsString(), "new");
        else if (c.targetExists)
            EXPECT_EQ (target.loadFileAsString(), "old");
        else
            EXPECT_FALSE (target.exists());

        EXPECT_EQ (folder.count(), target.exists() ? 1 : 0); // no temporary file is left beside it
    }
}

TEST (AtomicFile, TextIsUtf8WithoutAMarkAndWithTheLineEndingsAsked)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("server-config.json");

    ASSERT_TRUE (AtomicFile::writeText (target, juce::String::fromUTF8 ("{\n\"name\": \"Caf\xc3\xa9\"\n}")));
    // Raw bytes are compared because reading the file as a string would skip a byte-order mark.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    // The default line ending is CRLF, so each \n of the input gains a \r. The accented letter
    // stays two bytes, C3 A9.
    const char expected[] = "{\r\n\"name\": \"Caf\xc3\xa9\"\r\n}";
    // One is taken off to leave out the literal's terminating null.
    EXPECT_EQ (bytes, juce::MemoryBlock (expected, sizeof (expected) - 1)); // no byte-order mark

    ASSERT_TRUE (AtomicFile::writeText (target, "a\nb", "\n"));
    EXPECT_EQ (target.loadFileAsString(), "a\nb");
}

// A missing parent folder makes the write return false, and no target appears.
TEST (AtomicFile, AMissingFolderIsAFailure)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("missing").getChildFile ("file.txt");
    EXPECT_FALSE (AtomicFile::writeText (target, "text"));
    EXPECT_FALSE (target.exists());
}

// Regression: an interrupted project save left "name_tempXXXX.lumivard" beside the project, which
// the load chooser listed as a project.
TEST (AtomicFile, AHiddenTemporaryNameIsListedAsNoneOfTheTargetsKindAndStaleOnesGo)
{
    Folder folder;
    const auto target = folder.dir.getChildFile ("Song.lumivard");
    // Same pattern as a live temporary name: a dot, the target's full name, "-saving-" and a
    // suffix.
    const auto stale = folder.dir.getChildFile (".Song.lumivard-saving-1a2b3c4d");
    const auto othersStale = folder.dir.getChildFile (".Other.lumivard-saving-1a2b3c4d");
    stale.replaceWithText ("{\"partial");
    othersStale.replaceWithText ("{\"partial");
    // Keeps the temporary's path for the checks below, as the callback's argument is gone once
    // write returns.
    juce::File seen;

    ASSERT_TRUE (AtomicFile::write (
        target, [&] (const juce::File& temporary) {
            seen = temporary;
            return temporary.replaceWithText ("new");
        },
        AtomicFile::TemporaryName::hidden));

    EXPECT_TRUE (seen.getFileName().startsWith (".Song.lumivard-saving-")) << seen.getFileName();
    // A leading dot hides a file on macOS and Linux, while Windows goes by a file attribute.
    EXPECT_TRUE (seen.isHidden());
    // The name ends in the suffix and not in .lumivard, so a chooser filtering on that extension
    // passes over it.
    EXPECT_FALSE (seen.getFileName().matchesWildcard ("*.lumivard", true));
    EXPECT_TRUE (seen.getFileName().matchesWildcard (AtomicFile::hiddenTemporaryWildcard (target), false));
    EXPECT_EQ (target.loadFileAsString(), "new");
    EXPECT_FALSE (stale.exists()) << "the interrupted save of the same file is removed";
    EXPECT_TRUE (othersStale.exists()) << "another file's is not";
}
