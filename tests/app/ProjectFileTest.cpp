/*
 * Checks how project documents are written to disk and read back, using real files under the test
 * home. The first test writes a small document, compares the raw text exactly, then reads it
 * again. The second starts from a hand-written file, provokes a failed write, then overwrites that
 * same file with good and bad contents to check the read status.
 */
#include "app/ProjectFile.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
juce::var sampleDocument()
{
    // The returned var holds a counted reference to this object, so nothing here deletes it.
    auto* doc = new juce::DynamicObject();
    doc->setProperty ("version", "1.0");
    doc->setProperty ("name", juce::String::fromUTF8 ("Song \xe2\x86\x92 2"));
    // A double, not an int: the expected text has 0.0, while the ints in "arr" print without a
    // decimal point.
    doc->setProperty ("zero", 0.0);
    doc->setProperty ("arr", juce::Array<juce::var> { 1, 2 });
    return juce::var (doc);
}
} // namespace

TEST (ProjectFile, WritesOneLineWithoutBomOrLineEndAndReadsItBack)
{
    // The file count at the end needs a folder that no other test writes to.
    const auto folder = lumivard::test::temporaryHome().getChildFile ("projects");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Song.lumivard");

    ASSERT_TRUE (ProjectFile::write (file, sampleDocument()));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_EQ (text, "{\"version\": \"1.0\", \"name\": \"Song \\u2192 2\", \"zero\": 0.0, \"arr\": [1, 2]}");
    // 0xef is the first byte of a UTF-8 byte order mark.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef);

    const auto read = ProjectFile::read (file);
    ASSERT_EQ (read.status, ProjectFile::ReadResult::Status::ok);
    EXPECT_EQ (read.document["name"].toString(), juce::String::fromUTF8 ("Song \xe2\x86\x92 2"));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary file left
}

TEST (ProjectFile, AFailedWriteLeavesTheOldFileAndBadFilesAreRefused)
{
    const auto folder = lumivard::test::temporaryHome().getChildFile ("projects2");
    folder.createDirectory();
    const auto file = folder.getChildFile ("Old.lumivard");
    file.replaceWithText ("{\"name\": \"old\"}");

    // A parent that is a file cannot hold anything, whoever runs the test.
    const auto blocked = folder.getChildFile ("Old.lumivard").getChildFile ("New.lumivard");
    EXPECT_FALSE (ProjectFile::write (blocked, sampleDocument()));
    // Must run before the loop below, which overwrites this file.
    EXPECT_EQ (file.loadFileAsString(), "{\"name\": \"old\"}");

    struct Case
    {
        const char* content;
        ProjectFile::ReadResult::Status status;
    };

    // Valid JSON with an array at the root gets the same status as unparsable or empty text.
    const Case cases[] = {
        { "[1, 2]", ProjectFile::ReadResult::Status::notAnObject },
        { "not json", ProjectFile::ReadResult::Status::notAnObject },
        { "", ProjectFile::ReadResult::Status::notAnObject },
        { "{\n  \"name\": \"multi-line\"\r\n}", ProjectFile::ReadResult::Status::ok },
    };

    for (const auto& c : cases)
    {
        file.replaceWithText (c.content);
        EXPECT_EQ (ProjectFile::read (file).status, c.status) << c.content;
    }

    EXPECT_EQ (ProjectFile::read (folder.getChildFile ("none.lumivard")).status, ProjectFile::ReadResult::Status::missing);
    EXPECT_EQ (ProjectFile::withExtension (folder.getChildFile ("Song")).getFileName(), "Song.lumivard");
    // An unrelated suffix is kept and the extension appended, so "Song.v2" does not become
    // "Song.lumivard".
    EXPECT_EQ (ProjectFile::withExtension (folder.getChildFile ("Song.v2")).getFileName(), "Song.v2.lumivard");
    EXPECT_EQ (ProjectFile::withExtension (folder.getChildFile ("Song.lumivard")).getFileName(), "Song.lumivard");
}
