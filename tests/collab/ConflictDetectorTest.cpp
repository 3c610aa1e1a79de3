/*
 * Checks how a pending local edit and a collaborator's edit of the same item become a conflict,
 * and how that conflict is then settled. The detector tests run on a clock they advance by hand,
 * so a gap between two edits is exact and needs no waiting. A local edit is registered first, the
 * clock moves, and the remote edit is then judged against it. The dialog tests need no detector:
 * they pass both sides in directly and read the answers from callbacks. Merge results are compared
 * as JSON text, so member order counts as well as values.
 */
#include "collab/ConflictDetector.h"
#include "collab/ConflictResolutionDialog.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
// Members keep the order they are listed in, which the JSON comparisons below depend on.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : members)
        o->setProperty (key, value);

    // The var takes a counted reference to the new object, which is what frees it later.
    return juce::var (o);
}

juce::var array (std::initializer_list<juce::var> items)
{
    return juce::var (juce::Array<juce::var> (items));
}

// The detector's time source is static, so it outlives each fixture. The constructor points it at
// this fixture's clock and the destructor must put the real time back, or the lambda would be left
// holding a dangling pointer.
struct ConflictDetectorTest : ::testing::Test
{
    juce::int64 clock = 5000000;
    ConflictDetector detector;

    ConflictDetectorTest()
    {
        ConflictDetector::clock() = [this] { return clock; };
        // Edits registered under this id count as the user's own and raise no conflict.
        detector.currentUserId = "me";
    }

    ~ConflictDetectorTest() override
    {
        ConflictDetector::clock() = [] { return juce::Time::currentTimeMillis(); };
    }
};
} // namespace

// Each case registers a local edit if pendingEdit is set, advances the clock by gap milliseconds
// and then sends the remote edit. The limit is inclusive: 99 ms apart is no conflict, 100 ms is.
TEST_F (ConflictDetectorTest, ARemoteEditConflictsOnlyWithAPendingEditOfTheSameTypeAtLeast100msApart)
{
    struct Case
    {
        const char* name;
        juce::String remoteUser, localType, remoteType;
        juce::int64 gap;
        bool pendingEdit, conflict;
    };
    const Case cases[] = {
        { "own edit", "me", "note", "note", 500, true, false },
        { "no pending edit", "bob", "note", "note", 500, false, false },
        { "other type", "bob", "note", "pattern", 500, true, false },
        { "99 ms", "bob", "note", "note", 99, true, false },
        { "100 ms", "bob", "note", "note", 100, true, true },
    };

    for (const auto& c : cases)
    {
        // All cases share one item id, and "own edit" ends with an unresolved conflict on it.
        // Without this reset the next case, which expects none, would still find it.
        detector.clearAllPendingEdits();

        if (c.pendingEdit)
        {
            EXPECT_TRUE (detector.registerLocalEdit ("item", c.localType, juce::var (1)));
        }

        clock += c.gap;
        // Starts as a value no case expects, so the NoteEdit check below proves that the call set
        // it.
        ConflictType type = ProjectSettings;
        EXPECT_EQ (detector.registerRemoteEdit ("item", c.remoteUser, c.remoteType, juce::var (2), type), c.conflict) << c.name;
        EXPECT_EQ (detector.hasPendingConflict ("item"), c.conflict) << c.name;

        if (c.conflict)
        {
            EXPECT_EQ (type, NoteEdit);
        }
        else if (c.pendingEdit)
        {
            // The pending edit is still there: a fitting remote edit later conflicts with it.
            clock += 1000;
            EXPECT_TRUE (detector.registerRemoteEdit ("item", "bob", c.localType, juce::var(), type)) << "pending edit kept: " << c.name;
        }
    }

    // "playlist_note" also contains "note" yet has its own type, and "Pattern" with a capital
    // falls to ProjectSettings.
    EXPECT_EQ (ConflictDetector::conflictTypeFor ("piano_note"), NoteEdit);
    EXPECT_EQ (ConflictDetector::conflictTypeFor ("Pattern"), ProjectSettings);
    EXPECT_EQ (ConflictDetector::conflictTypeFor ("playlist_note"), PlaylistNoteEdit);
}

TEST_F (ConflictDetectorTest, AnnouncesAndResolvesOnTheMessageThread)
{
    juce::StringArray seen;
    detector.onConflictDetected = [&] (const juce::String& id, const juce::String& type, const juce::var& l, const juce::var& r, const juce::String& who) {
        seen.add (id + " " + type + " " + l.toString() + " " + r.toString() + " " + who);
    };
    detector.onConflictResolved = [&] (const juce::String& id, const juce::var& v) { seen.add ("resolved " + id + " " + v.toString()); };

    // Registered at 5000000 and answered by bob at 5000200, so the 200 ms gap is enough for a
    // conflict.
    detector.registerLocalEdit ("n", "note", juce::var ("mine"));
    clock += 200;
    ConflictType type;
    ASSERT_TRUE (detector.registerRemoteEdit ("n", "bob", "note", juce::var ("theirs"), type));

    // While unresolved, a local edit refreshes the conflict's local side only.
    clock += 50;
    // False means the edit met an unresolved conflict. Once that is resolved, the same call for
    // this id returns true again.
    EXPECT_FALSE (detector.registerLocalEdit ("n", "note", juce::var ("mine2")));
    EXPECT_EQ (detector.getPendingConflict ("n")->local.data.toString(), "mine2");
    EXPECT_EQ (detector.getPendingConflict ("n")->local.timestamp, clock);

    detector.resolveConflict ("n", juce::var ("theirs"));
    // Resolving the same id again is still announced, while an unknown id adds nothing, so three
    // entries are expected in all.
    detector.resolveConflict ("n", juce::var ("again"));
    detector.resolveConflict ("unknown", juce::var ("x"));
    EXPECT_FALSE (detector.getPendingConflict ("n").has_value());
    EXPECT_TRUE (detector.registerLocalEdit ("n", "note", juce::var ("fresh")));

    // Running the message loop lets the announcements arrive before their order is checked.
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return seen.size() == 3; }, 30000));
    EXPECT_EQ (seen, juce::StringArray ({ "n note mine theirs bob", "resolved n theirs", "resolved n again" }));
}

TEST_F (ConflictDetectorTest, ItemIdsAndAutomaticResolution)
{
    struct Case
    {
        juce::var payload;
        const char* expected;
    };
    // An "id" member wins over "noteId", and track and start bar are used together. The plain 5
    // has no members, so its text is hashed: the single character '5' has code 53, giving
    // "note_53".
    const Case cases[] = {
        { object ({ { "noteId", 7 } }), "note_7" },
        { object ({ { "noteId", 7 }, { "id", "x" } }), "note_x" },
        { object ({ { "trackIndex", 2 }, { "startBar", 4.5 } }), "note_2_4.5" },
        { juce::var (5), "note_53" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ConflictDetector::generateItemId ("note", c.payload), c.expected);

    // Only one of the two position members: the id falls to the hash of the payload's text.
    EXPECT_NE (ConflictDetector::generateItemId ("note", object ({ { "trackIndex", 2 } })), "note_2");

    // Both edits are made without the clock moving, so their timestamps tie and the local side
    // wins. One millisecond more on the remote side turns LastWriteWins to "r".
    ConflictDetector::ConflictData tie { PendingEdit ("i", "me", "note", juce::var ("l")), PendingEdit ("i", "bob", "note", juce::var ("r")), false };
    detector.strategy = LastWriteWins;
    EXPECT_EQ (detector.autoResolveConflict (tie).toString(), "l");
    tie.remote.timestamp += 1;
    EXPECT_EQ (detector.autoResolveConflict (tie).toString(), "r");
    detector.strategy = AutoMerge;
    // Plain strings cannot be merged, so AutoMerge keeps the local one even though the remote edit
    // is now newer. With objects, the remote value replaces a shared member: b becomes 3 and a
    // stays.
    EXPECT_EQ (detector.autoResolveConflict (tie).toString(), "l");
    tie.local.data = object ({ { "a", 1 }, { "b", 2 } });
    tie.remote.data = object ({ { "b", 3 } });
    EXPECT_EQ (juce::JSON::toString (detector.autoResolveConflict (tie), true), R"({"a": 1, "b": 3})");
}

TEST (ConflictResolutionDialog, MergesAndFormatsAsTheUserSeesIt)
{
    struct Case
    {
        juce::var local, remote;
        const char* merged;
    };
    // Remote items already in the local array are dropped, so 2 appears once, but duplicates
    // within the local array stay. Values that are neither two arrays nor two objects give the
    // remote one, unlike the detector's AutoMerge above.
    const Case cases[] = {
        { array ({ 1, 2 }), array ({ 2, 3 }), "[1, 2, 3]" },
        { array ({ 1, 1 }), array ({}), "[1, 1]" },
        { juce::var (4), juce::var ("x"), "\"x\"" },
        { object ({ { "a", 1 }, { "b", 2 } }), object ({ { "b", 3 }, { "c", 4 } }), R"({"a": 1, "b": 3, "c": 4})" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (ConflictResolutionDialog::mergeConflictData (c.local, c.remote), true), c.merged);

    EXPECT_EQ (ConflictResolutionDialog::formatConflictData (object ({ { "a", 1 } })), "a: 1\n");
    EXPECT_EQ (ConflictResolutionDialog::formatConflictData (array ({ "x" })), "Item 1: x\n");
    EXPECT_EQ (ConflictResolutionDialog::formatConflictData (array ({})), "");
}

TEST (ConflictResolutionDialog, AnswersAtOnceForAutomaticStrategiesAndOnButtonsForManual)
{
    ConflictResolutionDialog dialog;
    juce::StringArray answers;
    dialog.onResolved = [&] (const juce::var& v) { answers.add (juce::JSON::toString (v, true)); };
    dialog.onCancel = [&] { answers.add ("cancel"); };

    const auto local = object ({ { "a", 1 } });
    const auto remote = object ({ { "b", 2 } });
    dialog.setConflictData (PlaylistNoteEdit, "clip_1", "me", "bob", local, remote, LastWriteWins);
    dialog.setConflictData (PlaylistNoteEdit, "clip_1", "me", "bob", local, remote, AutoMerge);
    // Both answers are there before any message loop runs. The dialog is given no timestamps, and
    // LastWriteWins answers with the remote side.
    EXPECT_EQ (answers, juce::StringArray ({ R"({"b": 2})", R"({"a": 1, "b": 2})" }));
    EXPECT_EQ (dialog.getConflictInfoText(), "Item: clip_1 | Type: Playlist Note Edit | Your version vs bob's version");
    EXPECT_EQ (dialog.getLocalText(), "a: 1\n");

    answers.clear();
    dialog.setConflictData (NoteEdit, "n", "me", "bob", local, remote, ManualResolution);
    EXPECT_TRUE (answers.isEmpty());

    // triggerClick only posts the click, so the answers come once the message loop runs, in click
    // order. An answer does not use up the conflict data: each later button still works from the
    // same two sides.
    for (auto* button : { &dialog.getUseMineButton(), &dialog.getUseRemoteButton(), &dialog.getAutoMergeButton(), &dialog.getCancelButton() })
        button->triggerClick();

    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return answers.size() == 4; }, 30000));
    EXPECT_EQ (answers, juce::StringArray ({ R"({"a": 1})", R"({"b": 2})", R"({"a": 1, "b": 2})", "cancel" }));

    // The layout at its own size.
    dialog.resized();
    EXPECT_EQ (dialog.getUseMineButton().getBounds(), juce::Rectangle<int> (30, 440, 150, 40));
    EXPECT_EQ (dialog.getCancelButton().getBounds(), juce::Rectangle<int> (480, 440, 100, 40));
}
