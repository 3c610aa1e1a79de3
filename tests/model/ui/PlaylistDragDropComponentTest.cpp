/*
 * Runs the pattern list panel against a real library file under a temporary home folder and
 * compares its list, its callbacks and the file after each step. A panel reads the library as it
 * is constructed, or starts one when there is none, so a test that needs a special file writes it
 * before calling makePanel. The callbacks fill lists in the fixture, and the tests match these
 * against exact texts. Edits reach the disk late, so file contents are read through libraryText,
 * which flushes first; a direct read could show an older state.
 */
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/GoldenFile.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Puts a payload on one line so that it can be compared with a single literal. A
// juce::DynamicObject lists its properties in the order they were set, so these comparisons also
// fix the order of the keys. The 15 is the maximum number of decimal places.
juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

// Has to be the same path the panel uses. SetUp deletes its whole parent folder, and the tests
// plant broken libraries here.
juce::File libraryFile()
{
    return lumivard::test::temporaryHome().getChildFile (".config/Lumivard/patterns.json");
}

/** The library file once the panel's changes have reached it (it writes them later, off the message thread). */
juce::String libraryText (PlaylistDragDropComponent& panel)
{
    panel.flushPatternLibrary();
    return libraryFile().loadFileAsString();
}

// Lists the names in file order. A missing or unparsable "patterns" array also gives an empty
// list, so an empty result alone does not prove that the file is valid.
juce::StringArray namesInLibrary (PlaylistDragDropComponent& panel)
{
    juce::StringArray names;
    const auto parsed = juce::JSON::parse (libraryText (panel));

    if (const auto* list = parsed["patterns"].getArray())
        for (const auto& p : *list)
            names.add (p["name"].toString());

    return names;
}

// Reads the list in memory without flushing. Set against namesInLibrary, it shows whether a change
// stayed in the panel or was also written.
juce::StringArray namesInPanel (PlaylistDragDropComponent& panel)
{
    juce::StringArray names;

    for (int i = 0; i < panel.getNumPatterns(); ++i)
        names.add (panel.getPattern (i)->name);

    return names;
}

// Holds the payload as text taken during the callback. A juce::var only shares the object it
// refers to, so a change made afterwards would otherwise alter what was recorded.
struct Action
{
    juce::String type, payload;
};

class PlaylistDragDropComponentTest : public ::testing::Test
{
protected:
    // Removing the folder also removes copies set aside as "patterns.json.unreadable-*", so the
    // tests that count those start from zero. The library folder is not created again here: the
    // panel must manage without it, and a test that plants a file creates it first.
    void SetUp() override
    {
        libraryFile().getParentDirectory().deleteRecursively();
        audioFolder().deleteRecursively();
        audioFolder().createDirectory();
    }

    // Lies outside the library's folder, so wave files do not disturb the tests that count the
    // files next to the library.
    static juce::File audioFolder() { return lumivard::test::temporaryHome().getChildFile ("audio"); }

    /** A panel wired the way the workspace wires it, recording what it reports. */
    std::unique_ptr<PlaylistDragDropComponent> makePanel()
    {
        auto panel = std::make_unique<PlaylistDragDropComponent>();
        panel->setBounds (0, 0, 300, 400);
        // These lambdas are set after the constructor has run, so whatever the panel does at
        // start-up is not recorded. They capture the fixture, which outlives a panel held by a
        // test body.
        panel->showAlert = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) { alerts.add (title + ": " + message); };
        // Reads canEdit at the time of the call, so a test can lock or unlock a panel that already
        // exists.
        panel->canEditCallback = [this] { return canEdit; };
        panel->onActionPerformed = [this] (const juce::String& type, const juce::var& payload) { actions.push_back ({ type, oneLine (payload) }); };
        panel->onPatternRemoved = [this] (const juce::String& name) { removed.add (name); };
        panel->onPatternRenamed = [this] (const juce::String& from, const juce::String& to) { renamed.add (from + "->" + to); };
        return panel;
    }

    // Writes 4410 samples at 44100 Hz, which is 4410 / 44100 = 0.1 seconds, the audioLength the
    // drop test expects. The same kind of data is written whatever the extension, so "Loop.m4a"
    // differs from "Kick.wav" only in its name.
    juce::File writeAudio (const juce::String& name, int seed = 1)
    {
        const auto file = audioFolder().getChildFile (name);
        EXPECT_TRUE (lumivard::test::writeWavFile (file, lumivard::test::makeTestAudio (1, 4410, seed), 44100.0));
        return file;
    }

    // Only the description is filled in; the source component is null and the position is the
    // origin. What the panel decides about such a drag can therefore depend on nothing but the
    // text.
    static juce::DragAndDropTarget::SourceDetails describing (const juce::String& text)
    {
        return { juce::var (text), nullptr, {} };
    }

    bool canEdit = true;
    juce::StringArray alerts, removed, renamed;
    std::vector<Action> actions;
};
} // namespace

// With no library on disk the panel must begin with one selected pattern and save it without being
// asked.
TEST_F (PlaylistDragDropComponentTest, FirstStartShowsPattern1AndWritesTheLibrary)
{
    auto panel = makePanel();
    EXPECT_EQ (panel->getName(), "Pattern Manager");
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1"));
    EXPECT_EQ (panel->getSelectedPatternIndex(), 0);
    EXPECT_EQ (panel->getListBox().getRowHeight(), 25);

    // Written before the workspace set any callback: no action, the default project name.
    EXPECT_TRUE (actions.empty());
    // The pattern's id is made with it; the file holds it where the golden text says "<id>".
    const auto text = libraryText (*panel);
    EXPECT_TRUE (lumivard::test::matchesGoldenFile (text.replace (panel->getPattern (0)->patternId, "<id>"), "model/patterns_first_start.json"));
    // containsAnyOf looks for either character, so the file has to be a single line without even a
    // final line break.
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_EQ (libraryFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 1); // no temporary left
}

// Takes one panel through adding, renaming, deleting and putting back. The five reported edits
// land in actions[0] to actions[4] in that order, so a new reporting step in between shifts every
// index after it.
TEST_F (PlaylistDragDropComponentTest, EditsReportExactPayloadsAndRewriteTheLibrary)
{
    auto panel = makePanel();

    panel->addPattern ("Bass");
    ASSERT_EQ (actions.size(), 1u);
    EXPECT_EQ (actions[0].type, "ADD_PATTERN");
    const auto bassId = panel->getPattern (1)->patternId;
    // The raw string ends just after the opening quote of the patternId value. The id is made at
    // run time, so it is spliced in and the closing quote and brace follow.
    EXPECT_EQ (actions[0].payload, R"({"patternName": "Bass", "index": 1, "patternId": ")" + bassId + "\"}");
    EXPECT_EQ (panel->getSelectedPatternIndex(), 1);
    EXPECT_EQ (namesInLibrary (*panel), juce::StringArray ("Pattern1", "Bass"));

    // Renaming to the same name is still an edit.
    panel->editPattern (1, "Bass");
    EXPECT_EQ (actions[1].type, "UPDATE_PATTERN");
    EXPECT_EQ (actions[1].payload, R"({"index": 1, "oldName": "Bass", "newName": "Bass", "patternId": ")" + bassId + "\"}");
    panel->editPattern (1, "Sub Bass");
    EXPECT_EQ (renamed, juce::StringArray ("Bass->Bass", "Bass->Sub Bass"));
    EXPECT_EQ (panel->getPattern (1)->getName(), "Sub Bass");
    EXPECT_EQ (namesInLibrary (*panel), juce::StringArray ("Pattern1", "Sub Bass"));

    const auto* subBass = panel->getPattern (1);
    // Builds a twin of the pattern about to be deleted, to work out the expected patternData. The
    // id is copied over because a new Pattern has its own, and this must happen before
    // removePattern takes the source away.
    Pattern first ("Pattern1");
    first.patternId = panel->getPattern (0)->patternId;
    panel->removePattern (0);
    EXPECT_EQ (actions[3].type, "DELETE_PATTERN");
    EXPECT_EQ (actions[3].payload, R"({"patternName": "Pattern1", "index": 0, "patternData": )" + oneLine (first.toJson (false)) + R"(, "patternId": ")" + first.patternId + "\"}");
    EXPECT_EQ (removed, juce::StringArray ("Pattern1"));
    EXPECT_EQ (panel->getPattern (0), subBass); // patterns keep their addresses
    EXPECT_EQ (namesInLibrary (*panel), juce::StringArray ("Sub Bass"));

    // Out of range: nothing at all.
    panel->removePattern (5);
    panel->editPattern (-1, "x");
    EXPECT_EQ (actions.size(), 4u);

    // Putting a deleted pattern back (undo) reports nothing and leaves the library alone.
    const auto before = libraryText (*panel);
    Pattern restored ("Pattern1");
    // An index below zero counts as 0, so -3 puts the pattern in front of "Sub Bass", where it is
    // also selected. The last argument, false, is what keeps the callback and the library out of
    // it.
    panel->addPatternAt (-3, restored, false);
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1", "Sub Bass"));
    EXPECT_EQ (panel->getSelectedPatternIndex(), 0);
    EXPECT_EQ (actions.size(), 4u);
    EXPECT_EQ (libraryText (*panel), before);

    // The same pattern put back again (its add applied twice) is listed once, with that content.
    restored.notes.emplace_back ("n1", (juce::uint8) 60, (juce::uint8) 90, 0u, 480u, NoteModel::Flags());
    // The entry is recognised by its patternId: it takes the new content, here one note, and stays
    // at index 0 although 99 asks for the end.
    panel->addPatternAt (99, restored, false);
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1", "Sub Bass"));
    EXPECT_EQ (panel->getPatternById (restored.patternId)->notes.size(), 1u);
    EXPECT_EQ (actions.size(), 4u);

    // Has the same name as the first entry but an id of its own, so it is added as a separate
    // pattern. The index 99 is cut to the end of the list, and the payload reports the real
    // position, 2.
    Pattern another ("Pattern1");
    panel->addPatternAt (99, another, true);
    EXPECT_EQ (actions[4].payload, R"({"patternName": "Pattern1", "index": 2, "patternId": ")" + another.patternId + "\"}");
    // The file receives the whole list, so the "Pattern1" that was put back silently appears in it
    // now as well.
    EXPECT_EQ (namesInLibrary (*panel), juce::StringArray ("Pattern1", "Sub Bass", "Pattern1"));
    // Names need not be unique; a lookup by name gives the first match.
    EXPECT_EQ (panel->getPatternByName ("Pattern1"), panel->getPattern (0));
}

// Each refused call must raise exactly one alert, in the order of the calls, and leave the list,
// the actions and the file as they were.
TEST_F (PlaylistDragDropComponentTest, LockedEditingShowsThePermissionMessageAndChangesNothing)
{
    auto panel = makePanel();
    const auto before = libraryText (*panel);
    canEdit = false;

    panel->addPattern ("New");
    panel->removePattern (99); // the permission comes before the index
    panel->editPattern (0, "Renamed");
    panel->addPatternAt (0, Pattern ("x"), true);

    EXPECT_EQ (alerts, juce::StringArray ({ "Permission Denied: You don't have permission to add patterns. Only Editor and Owner roles can add patterns.", "Permission Denied: You don't have permission to delete patterns. Only Editor and Owner roles can delete patterns.", "Permission Denied: You don't have permission to edit patterns. Only Editor and Owner roles can edit patterns.", "Permission Denied: You don't have permission to add patterns. Only Editor and Owner roles can add patterns." }));
    EXPECT_TRUE (actions.empty());
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1"));
    EXPECT_EQ (libraryText (*panel), before);

    // The buttons are compared only after updateButtonStates, which asks for the right to edit
    // again; the test calls it after each change of canEdit.
    panel->updateButtonStates();
    EXPECT_FALSE (panel->addButton.isEnabled());
    EXPECT_FALSE (panel->removeButton.isEnabled());
    canEdit = true;
    panel->updateButtonStates();
    EXPECT_TRUE (panel->editButton.isEnabled());

    // A project without patterns while locked: the add message and an empty list.
    canEdit = false;
    alerts.clear();
    // An empty project normally gets a "Pattern1" through an add that needs the right to edit.
    // Here that add is refused after the old list has gone, which leaves no patterns and the
    // selection at -1.
    panel->deserializePatternsFromJson (juce::JSON::parse (R"({"patterns": []})"));
    EXPECT_EQ (panel->getNumPatterns(), 0);
    EXPECT_EQ (alerts.size(), 1);
    EXPECT_EQ (panel->getSelectedPatternIndex(), -1);
}

TEST_F (PlaylistDragDropComponentTest, DroppedAudioFilesBecomeUniquelyNamedAudioPatterns)
{
    auto panel = makePanel();
    const auto kick = writeAudio ("Kick.wav");
    const auto upper = writeAudio ("Kick.WAV", 2);
    const auto m4a = writeAudio ("Loop.m4a");
    const auto aif = writeAudio ("Loop.aif");
    // A folder with a matching name: its path exists and ends in ".wav", yet it must be refused
    // because it is not a file.
    audioFolder().getChildFile ("Folder.wav").createDirectory();

    struct Case
    {
        juce::String description;
        bool interested;
    };

    // A source is accepted when it is the full path of an existing file with the extension wav in
    // either case. The bare "Kick.wav" fails for lack of a folder, and "Pattern1" is the kind of
    // text the panel's own rows carry when dragged, so the list does not take its own patterns as
    // files.
    const Case cases[] = {
        { kick.getFullPathName(), true },
        { upper.getFullPathName(), true },
        { m4a.getFullPathName(), false },
        { aif.getFullPathName(), false },
        { audioFolder().getChildFile ("Folder.wav").getFullPathName(), false },
        { audioFolder().getChildFile ("Missing.wav").getFullPathName(), false },
        { "Kick.wav", false },
        { "", false },
        { "Pattern1", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel->isInterestedInDragSource (describing (c.description)), c.interested) << c.description;

    // Entering switches the hover state on and the drop has to switch it off again, or the
    // highlight would stay after the drag has ended.
    panel->itemDragEnter (describing (kick.getFullPathName()));
    EXPECT_TRUE (panel->isDragHoveringOver());
    panel->itemDropped (describing (kick.getFullPathName()));
    EXPECT_FALSE (panel->isDragHoveringOver());
    panel->itemDropped (describing (kick.getFullPathName()));
    panel->itemDropped (describing (upper.getFullPathName()));

    // The name is the file name without its extension, made unique by a number. The first drop
    // takes "Kick", the second finds it in use and becomes "Kick#1", and "Kick.WAV" has the same
    // base name and becomes "Kick#2".
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1", "Kick", "Kick#1", "Kick#2"));
    EXPECT_TRUE (panel->getPattern (1)->isAudioPattern);
    EXPECT_DOUBLE_EQ (panel->getPattern (1)->audioLength, 0.1);
    EXPECT_EQ (panel->getSelectedPatternIndex(), 3);
    // Regression: a dropped file added a pattern without an edit action, so the project did not
    // turn modified and no undo record was made.
    ASSERT_EQ (actions.size(), 3u);
    EXPECT_EQ (actions[0].type, "ADD_PATTERN");
    EXPECT_EQ (actions[0].payload, R"({"patternName": "Kick", "index": 1, "patternId": ")" + panel->getPattern (1)->patternId + "\"}");
    EXPECT_EQ (actions[2].payload, R"({"patternName": "Kick#2", "index": 3, "patternId": ")" + panel->getPattern (3)->patternId + "\"}");

    // Like every other add, it needs the right to edit.
    canEdit = false;
    panel->itemDropped (describing (kick.getFullPathName()));
    EXPECT_EQ (panel->getNumPatterns(), 4);
    EXPECT_EQ (actions.size(), 3u);
    EXPECT_FALSE (alerts.isEmpty());
    canEdit = true;

    // The library holds the audio itself.
    const auto library = juce::JSON::parse (libraryText (*panel));
    // Entry 0 is "Pattern1", so entry 1 is the first dropped file, a one-channel recording.
    EXPECT_TRUE (library["patterns"][1]["audioData"].toString().isNotEmpty());
    EXPECT_EQ (library["patterns"][1]["audioChannels"], juce::var (1));

    // Created only now, so the count below covers just the drop of the broken file.
    lumivard::test::LogCapture log;
    const auto garbage = audioFolder().getChildFile ("Broken.wav");
    // The file exists and is named like audio, so only reading its content can fail. The drop must
    // then log one message and leave the four patterns alone.
    garbage.replaceWithText ("not audio");
    panel->itemDropped (describing (garbage.getFullPathName()));
    EXPECT_EQ (panel->getNumPatterns(), 4);
    EXPECT_EQ (log.count ("Failed to load audio file: Broken.wav"), 1);

    // Patterns are dragged out by name.
    juce::SparseSet<int> rows;
    // The end of a juce::Range is not included, so this selects row 2 alone, which holds "Kick#1".
    rows.addRange ({ 2, 3 });
    PlaylistDragDropComponent::PatternListboxContents model (*panel);
    EXPECT_EQ (model.getDragSourceDescription (rows), juce::var ("Kick#1"));
    // A void description tells the JUCE list box not to start a drag, which is right when no row
    // is selected.
    EXPECT_TRUE (model.getDragSourceDescription ({}).isVoid());
}

TEST_F (PlaylistDragDropComponentTest, RemovingKeepsASelectionUntilTheListIsEmpty)
{
    auto panel = makePanel();
    panel->addPattern ("B");
    panel->addPattern ("C");
    ASSERT_EQ (panel->getSelectedPatternIndex(), 2);

    panel->removePattern (2);
    // After the selected last row goes, the selection jumps to the first pattern and not to the
    // neighbour at index 1.
    EXPECT_EQ (panel->getSelectedPatternIndex(), 0);

    // The rows move up after a removal, so removing index 0 twice takes "Pattern1" and then "B".
    panel->removePattern (0);
    panel->removePattern (0);
    EXPECT_EQ (panel->getNumPatterns(), 0);
    EXPECT_EQ (panel->getSelectedPatternIndex(), -1);
    EXPECT_EQ (panel->getSelectedPattern(), nullptr);
    EXPECT_EQ (namesInLibrary (*panel).size(), 0); // and no pattern comes back by itself

    // Unlike removing the patterns one by one, this does not leave the list empty: it ends with a
    // selected "Pattern1".
    panel->clearAllPatterns();
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1"));
    EXPECT_EQ (panel->getSelectedPatternIndex(), 0);
}

TEST_F (PlaylistDragDropComponentTest, AProjectsPatternsReplaceTheListWithoutTouchingTheLibrary)
{
    auto panel = makePanel();
    const auto library = libraryText (*panel);
    const auto kick = writeAudio ("Kick.wav");

    Pattern piano ("Verse");
    piano.notes.emplace_back ("n1", (juce::uint8) 60, (juce::uint8) 90, 0u, 480u, NoteModel::Flags());
    // Describes an audio pattern by its path alone, with no audio data in the document. The var
    // shares its object, so the properties set through getDynamicObject end up in pathOnly itself.
    auto pathOnly = Pattern ("Kick").toJson (false);
    pathOnly.getDynamicObject()->setProperty ("isAudioPattern", true);
    pathOnly.getDynamicObject()->setProperty ("audioFilePath", kick.getFullPathName());

    auto object = std::make_unique<juce::DynamicObject>();
    // The 5 is not a pattern object. It becomes a "New Pattern" in the same place, so the entries
    // after it keep their index.
    object->setProperty ("patterns", juce::Array<juce::var> { piano.toJson (false), juce::var (5), pathOnly });
    object->setProperty ("projectName", "Song A");
    // The var takes a counted reference to the object, so the unique_ptr has to let go of it;
    // otherwise both would delete it.
    const juce::var document (object.release());

    panel->deserializePatternsFromJson (document);
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Verse", "New Pattern", "Kick"));
    EXPECT_EQ (panel->getPattern (0)->notes.size(), 1u);
    EXPECT_EQ (panel->getPattern (2)->getAudioBuffer(), nullptr); // a shared document names no local files
    EXPECT_EQ (libraryText (*panel), library);
    EXPECT_TRUE (actions.empty());

    // The second argument allows the panel to follow audioFilePath, so the same document now gives
    // "Kick" a buffer read from the local file.
    panel->deserializePatternsFromJson (document, true);
    EXPECT_NE (panel->getPattern (2)->getAudioBuffer(), nullptr);

    // The remembered project name goes to the workspace once.
    juce::StringArray names;
    // Set only after both loads, so the name must have been remembered in between. The first
    // applyLoadedProjectName delivers it and the second finds nothing left.
    panel->onSetProjectName = [&] (const juce::String& name) { names.add (name); };
    panel->applyLoadedProjectName();
    panel->applyLoadedProjectName();
    EXPECT_EQ (names, juce::StringArray ("Song A"));

    // Not an object: nothing changes. An empty list gets Pattern1 with its action.
    panel->deserializePatternsFromJson (juce::var());
    panel->deserializePatternsFromJson (juce::JSON::parse ("[1]"));
    // These are the three patterns of the earlier document, which shows that a refused value does
    // not clear the list first.
    EXPECT_EQ (panel->getNumPatterns(), 3);
    panel->deserializePatternsFromJson (juce::JSON::parse (R"({"patterns": []})"));
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1"));
    ASSERT_EQ (actions.size(), 1u);
    EXPECT_EQ (actions[0].payload, R"({"patternName": "Pattern1", "index": 0, "patternId": ")" + panel->getPattern (0)->patternId + "\"}");
}

// Regression: a library that did not parse was replaced by a one-pattern file and the user's
// patterns were lost.
TEST_F (PlaylistDragDropComponentTest, AnUnreadableLibraryIsKeptAsideBeforeStartingAgain)
{
    // The text stops in the middle of an entry, so it cannot be parsed although a name is already
    // readable in it.
    const auto original = juce::String ("{\"patterns\": [{\"name\": \"My Lead\"");
    libraryFile().getParentDirectory().createDirectory();
    libraryFile().replaceWithText (original);

    // Has to exist before makePanel, because the library is read and set aside during
    // construction.
    lumivard::test::LogCapture log;
    auto panel = makePanel();
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1"));
    EXPECT_EQ (namesInLibrary (*panel), juce::StringArray ("Pattern1"));

    // The part after the dash varies, so the copy is found by a wildcard.
    const auto aside = libraryFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "patterns.json.unreadable-*");
    ASSERT_EQ (aside.size(), 1);
    EXPECT_EQ (aside[0].loadFileAsString(), original);
    EXPECT_EQ (log.countStartingWith ("Pattern library " + libraryFile().getFullPathName() + " could not be read; kept it as " + aside[0].getFullPathName()), 1);

    // Valid JSON that is not an object is just as unreadable.
    libraryFile().replaceWithText ("[1, 2]");
    // namesInLibrary has flushed the first panel, so no write of its own is waiting to replace
    // "[1, 2]" before this panel reads it. Two matches mean that the new copy did not overwrite
    // the earlier one.
    auto second = makePanel();
    EXPECT_EQ (libraryFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "patterns.json.unreadable-*").size(), 2);
}

// Regression: a library nested 200 000 levels overflowed the stack when the panel read it after
// sign-in (in the direct reader's skipping of unknown values, or in JUCE's parser behind it).
TEST_F (PlaylistDragDropComponentTest, ADeepLibraryIsRefusedAndKeptAside)
{
    // Enough to exhaust the stack of a parser that calls itself for each level, which a depth just
    // above the limit of 512 need not do.
    constexpr int levels = 200000;
    // Wraps a 1 in the given number of openings and closings; with two levels the first shape
    // would be "[[1]]".
    const auto deep = [] (const juce::String& open, const juce::String& close) {
        return juce::String::repeatedString (open, levels) + "1" + juce::String::repeatedString (close, levels);
    };

    // Arrays and objects are both tried, at the root and under the unknown key "x" of a pattern,
    // so the limit has to hold wherever the nesting begins.
    const juce::String shapes[] = {
        deep ("[", "]"),
        deep ("{\"x\":", "}"),
        "{\"patterns\":[{\"name\":\"A\",\"x\":" + deep ("[", "]") + "}]}",
        "{\"patterns\":[{\"name\":\"A\",\"x\":" + deep ("{\"x\":", "}") + "}]}",
        "{\"patterns\":[{\"name\":'A',\"x\":" + deep ("[", "]") + "}]}", // single quotes: no plain JSON for the direct reader
    };

    for (int i = 0; i < (int) std::size (shapes); ++i)
    {
        SCOPED_TRACE (i);
        // SetUp runs once per test, not once per shape. Without clearing the folder here, the
        // copies from earlier rounds would add up and the check for exactly one would fail.
        libraryFile().getParentDirectory().deleteRecursively();
        libraryFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (libraryFile().replaceWithText (shapes[i]));

        lumivard::test::LogCapture log;
        auto panel = makePanel();
        EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1"));
        EXPECT_EQ (log.count ("JSON from the pattern library refused: nested deeper than 512 levels"), 1);

        const auto aside = libraryFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "patterns.json.unreadable-*");
        ASSERT_EQ (aside.size(), 1);
        // Comparing sizes is enough to show that nothing was cut off. The first shape, for
        // example, is 2 * 200000 + 1 = 400001 bytes; the text is plain ASCII and is written
        // without a byte order mark.
        EXPECT_EQ (aside[0].getSize(), shapes[i].getNumBytesAsUTF8());
    }
}

TEST_F (PlaylistDragDropComponentTest, TheLibraryFollowsTheProjectName)
{
    auto panel = makePanel();
    juce::String projectName = "My Song";
    juce::StringArray setNames;
    panel->onGetProjectName = [&] { return projectName; };
    // Only records the name and leaves projectName alone, so onGetProjectName goes on answering
    // "My Song" even after the panel has asked for another name.
    panel->onSetProjectName = [&] (const juce::String& name) { setNames.add (name); };

    panel->applyLoadedProjectName(); // nothing remembered: the library takes the workspace's name
    EXPECT_EQ (juce::JSON::parse (libraryText (*panel))["projectName"], juce::var ("My Song"));

    panel->clearTemporaryPatternsFile();
    const auto cleared = libraryText (*panel);
    Pattern fresh ("Pattern1");
    // Clearing makes a new pattern with a new id, so the id is taken from the file before the
    // whole text is compared. The length check catches a missing id, which would read as an empty
    // string and match itself.
    fresh.patternId = juce::JSON::parse (cleared)["patterns"][0]["id"].toString();
    EXPECT_EQ (fresh.patternId.length(), 32);
    EXPECT_EQ (cleared, R"({"patterns": [)" + oneLine (fresh.toJson (false)) + "]}");
    EXPECT_EQ (setNames, juce::StringArray ("Untitled Project"));
    EXPECT_EQ (panel->getNumPatterns(), 1); // the list itself is untouched

    const auto projectFile = lumivard::test::temporaryHome().getChildFile ("song.lumivard");
    projectFile.replaceWithText ("{}");
    // From here on the project has a file of its own, so clearing must not rename it to "Untitled
    // Project" a second time.
    panel->setCurrentProjectFile (projectFile);
    panel->clearTemporaryPatternsFile();
    panel->flushPatternLibrary();   // before the next start reads the file
    EXPECT_EQ (setNames.size(), 1); // a saved project keeps its name

    // The next start keeps the workspace's name and rewrites the file with it.
    auto next = makePanel();
    next->onGetProjectName = [&] { return projectName; };
    next->applyLoadedProjectName();
    EXPECT_EQ (juce::JSON::parse (libraryText (*next))["projectName"], juce::var ("My Song"));
}

TEST_F (PlaylistDragDropComponentTest, DialogsProposeUniqueNamesButTakeWhatTheUserTypes)
{
    auto panel = makePanel();
    panel->addPattern ("Pattern3");

    panel->showAddPatternDialog();
    auto* dialog = panel->getActiveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Add New Pattern");
    // "Pattern1" and "Pattern3" are in use, so the proposal fills the gap between them.
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Pattern2");

    dialog->getTextEditor ("name")->setText ("Pattern1");
    // The window is deleted from the message loop after it has been answered. The SafePointer
    // turns null at that moment, where a plain pointer would dangle.
    juce::Component::SafePointer<juce::AlertWindow> safe (dialog);
    // Ends the dialog with the result 1, which confirms it. The callback comes later through the
    // message loop, so the test waits for the third pattern before it looks at the names.
    dialog->exitModalState (1);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return panel->getNumPatterns() == 3; }));
    EXPECT_EQ (namesInPanel (*panel), juce::StringArray ("Pattern1", "Pattern3", "Pattern1"));
    EXPECT_EQ (panel->getPatternByName ("Pattern1"), panel->getPattern (0));
    EXPECT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return safe == nullptr; }));

    panel->showEditPatternDialog (1);
    dialog = panel->getActiveDialog();
    EXPECT_EQ (dialog->getName(), "Edit Pattern");
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "Pattern3");
    dialog->getTextEditor ("name")->setText ("");
    safe = dialog;
    dialog->exitModalState (1);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return safe == nullptr; }));
    // There is no condition to wait for when nothing should happen, so the loop runs a little
    // longer to let a late callback do its damage before the check.
    lumivard::test::pumpMessages (20);
    EXPECT_EQ (panel->getPattern (1)->name, "Pattern3"); // an empty name does nothing

    panel->showEditPatternDialog (7);
    EXPECT_EQ (panel->getActiveDialog(), nullptr);
}

TEST_F (PlaylistDragDropComponentTest, PaintsRowsWithTheirKindAndTheDropHighlight)
{
    auto panel = makePanel();
    panel->itemDropped (describing (writeAudio ("Pad.wav").getFullPathName()));

    const auto rowTop = panel->getListBox().getY();
    const auto width = panel->getListBox().getWidth();
    // The dot sits 21 pixels in from the right edge of the list and halfway down a row of 25. For
    // row 1 that is 25 + 12 = 37 pixels below the top of the list.
    const auto dotCentre = [&] (int row) { return juce::Point<int> (panel->getListBox().getX() + width - 21, rowTop + row * 25 + 12); };

    // The snapshot covers the panel from its origin at the default scale, so panel coordinates can
    // be used directly as pixel positions.
    auto image = panel->createComponentSnapshot (panel->getLocalBounds());
    EXPECT_EQ (image.getPixelAt (dotCentre (0).x, dotCentre (0).y), juce::Colour (0xFF008000)) << "piano dot";
    EXPECT_EQ (image.getPixelAt (dotCentre (1).x, dotCentre (1).y), juce::Colour (0xFFFFA500)) << "audio dot";

    // Called directly, so isInterestedInDragSource is not asked first and the text "x" is enough
    // to switch the highlight on.
    panel->itemDragEnter (describing ("x"));
    const auto hovering = panel->createComponentSnapshot (panel->getLocalBounds());
    const auto titleBackground = hovering.getPixelAt (2, 2);
    EXPECT_GT (titleBackground.getGreen(), titleBackground.getRed()); // tinted green
    // A juce::FileOutputStream opens an existing file at its end. Going back to 0 and truncating
    // keeps an earlier picture from staying in front of the new one. The picture is for looking
    // at; no check reads it.
    juce::FileOutputStream out (lumivard::test::artefactsFolder().getChildFile ("pattern_list_drop.png"));
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (hovering, out);
}
