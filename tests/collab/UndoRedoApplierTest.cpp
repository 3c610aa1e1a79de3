/*
 * Edits a clip grid as a local user would, or hands in records as if a peer had sent them, and
 * compares the clips, patterns and sent events that result. A local edit goes from the grid
 * through onActionPerformed into EditPipeline and ends up in the history; undo and redo come back
 * from the history through onUndoRedo to UndoRedoApplier. Remote records bypass the history and go
 * straight to handleRemoteUndoRedoAction. The tests pin one rule from several sides: a record
 * finds its target by place or name, since its index may be stale.
 */
#include "CollabTestSupport.h"
#include "collab/EditPipeline.h"
#include "collab/UndoRedoApplier.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// Joins the two directions of the loop. The bases are built before the members below, and the
// members before the constructor body, so the callbacks set there refer to objects that already
// exist.
struct UndoRedoApplierTest : public ::testing::Test, public CollabFixture
{
    UndoRedoApplierTest()
    {
        // This link is what makes history.undo and history.redo reach the applier.
        history.onUndoRedo = [this] (const UndoRedoManager::Action& a, bool isUndo) { applier.handleUndoRedoAction (a, isUndo); };
        // Noted in reported before the pipeline runs, so a test can tell whether applying a record
        // was mistaken for a user's edit.
        view.setOnActionPerformed ([this] (const juce::String& type, const juce::var& payload) {
            reported.emplace_back (type, payload);
            pipeline.handleClipAction (type, payload);
        });
    }

    /** A clip the local user drops, reported as the grid reports it. */
    void userAdds (int track, float start, const juce::String& name)
    {
        view.grid.handlePatternDrop (name, track, start);
    }

    // Imitates a finished drag: sets the pixel position, then calls the clip's own callback by
    // hand. Track 2 at bar 4 becomes x = 4 * pixels per bar and y = 2 * track height. The index
    // must name an existing clip, as the pointer is used unchecked.
    void userMoves (int index, int track, float start)
    {
        auto* clip = view.grid.clips[index];
        clip->setTopLeftPosition ((int) (start * (float) view.grid.getPixelsPerBar()), track * view.grid.getTrackHeight());
        clip->onPositionMoved (clip);
    }

    EditPipeline pipeline { context };
    UndoRedoApplier applier { context };
};
} // namespace

TEST_F (UndoRedoApplierTest, UndoAndRedoOfClipEditsSendOneEventEachAndRecordNothing)
{
    pianoPattern ("Bass");
    userAdds (1, 2.0f, "Bass");
    userMoves (0, 2, 4.0f);
    ASSERT_EQ (history.getUndoStackSize ("me"), 2);
    // Drops what the edits themselves sent, so that sent[0] is the first undo.
    sent.clear();

    EXPECT_TRUE (history.undo ("me"));
    EXPECT_EQ (spots().joinIntoString (","), "1@2.00:Bass");
    EXPECT_TRUE (history.undo ("me"));
    EXPECT_TRUE (spots().isEmpty());
    EXPECT_TRUE (history.redo ("me"));
    EXPECT_TRUE (history.redo ("me"));
    EXPECT_EQ (spots().joinIntoString (","), "2@4.00:Bass");
    // The redone add must bind the pattern again, not just restore its name.
    EXPECT_NE (view.grid.clips[0]->getPianoPattern(), nullptr);

    EXPECT_EQ (sentEvents().joinIntoString (","), "undo,undo,redo,redo");
    // A replay recorded as a new edit would push this above 2.
    EXPECT_EQ (history.getUndoStackSize ("me"), 2);
    EXPECT_EQ (history.getRedoStackSize ("me"), 0);
    EXPECT_EQ (sent[0].second["isUndo"], juce::var (true));
    // The first undo reverts the move, which needs the old position; the second reverts the add,
    // which only needs the clip's place.
    EXPECT_TRUE (sent[0].second.hasProperty ("reverseData"));
    EXPECT_FALSE (sent[1].second.hasProperty ("reverseData")) << "an add has no reverse data";
}

TEST_F (UndoRedoApplierTest, RecordsFindTheirClipByPlaceAfterCollaboratorsEdits)
{
    // Regression: records named clips by index; a collaborator's add or delete moved the index.
    struct Case
    {
        const char* name;
        // Runs between our add and our undo, when the record already holds index 0.
        std::function<void (CollabFixture&)> collaborator;
        const char* afterUndo;
    };

    const Case cases[] = {
        { "a collaborator's clip now before ours",
          [] (CollabFixture& f) {
              // Taking the new clip off the end and putting it at 0 shifts ours to index 1. An
              // undo by index would then remove theirs and leave ours.
              auto* theirs = f.addClip (5, 1.0f, 1.0f, "Theirs");
              f.view.grid.clips.removeLast();
              f.view.grid.clips.insert (0, theirs);
          },
          "5@1.00:Theirs" },
        { "our clip already deleted by the collaborator",
          [] (CollabFixture& f) {
              // Theirs now sits at index 0, the index in our record. Nothing is left at track 1,
              // bar 2, so the undo must change nothing.
              f.view.grid.removeClip (f.view.grid.clips[0]);
              f.addClip (5, 1.0f, 1.0f, "Theirs");
          },
          "5@1.00:Theirs" },
    };

    for (const auto& c : cases)
    {
        // The clip array and the component's children are separate lists, so both are emptied. The
        // history goes too, so that the undo meets this case's add alone.
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        history.clearAllHistory();
        pianoPattern ("Bass");
        pianoPattern ("Theirs");
        userAdds (1, 2.0f, "Bass");
        c.collaborator (*this);
        history.undo ("me");

        EXPECT_EQ (spots().joinIntoString (","), c.afterUndo) << c.name;
    }
}

TEST_F (UndoRedoApplierTest, UndoOfADeleteBindsThePianoPatternByName)
{
    // Regression: the re-created clip had neither a piano nor an audio pattern.
    pianoPattern ("Keys");
    userAdds (0, 1.0f, "Keys");
    view.grid.deleteClip (view.grid.clips[0]);
    EXPECT_TRUE (view.grid.clips.isEmpty());

    history.undo ("me");
    ASSERT_EQ (view.grid.clips.size(), 1);
    // Pointer equality: the clip shares the existing pattern object instead of getting a copy.
    EXPECT_EQ (view.grid.clips[0]->getPianoPattern(), patterns["Keys"].get());
    // A re-created clip needs its callbacks as well, or a later resize would have no handler to
    // call.
    EXPECT_TRUE (view.grid.clips[0]->onResizeComplete != nullptr);
}

// Applies a peer's records to a grid that holds Mine at index 0 and Them at index 1, and checks
// that the local side neither sends, reports nor records anything.
TEST_F (UndoRedoApplierTest, RemoteRecordsApplyByPlaceOrNameAndAreSkippedOtherwise)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* data;
        bool isUndo;
        const char* expected;
    };

    // The first record says index 0, which is Mine, yet its place, track 4 bar 1, matches Them, so
    // Them goes. With track 9 nothing matches and both clips stay. Index 7 lies past the two
    // clips, so the restored clip is added as the third.
    const Case cases[] = {
        { "undo of their add finds it by place", "ADD_PLAYLIST_NOTE", R"({"index":0,"track":4,"startBar":1,"lengthBars":1,"patternName":"Them"})", true, "1@2.00:Mine/1.00" },
        { "undo of an add that is gone is skipped", "ADD_PLAYLIST_NOTE", R"({"index":0,"track":9,"startBar":1,"lengthBars":1,"patternName":"Them"})", true,
          "1@2.00:Mine/1.00|4@1.00:Them/1.00" },
        { "redo of their delete", "DELETE_PLAYLIST_NOTE", R"({"index":1,"track":4,"startBar":1,"lengthBars":1,"patternName":"Them"})", false, "1@2.00:Mine/1.00" },
        { "undo of their delete appends at a stale index", "DELETE_PLAYLIST_NOTE", R"({"index":7,"track":6,"startBar":3,"lengthBars":2,"patternName":"Them"})", true,
          "1@2.00:Mine/1.00|4@1.00:Them/1.00|6@3.00:Them/2.00" },
    };

    for (const auto& c : cases)
    {
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        addClip (1, 2.0f, 1.0f, "Mine");
        addClip (4, 1.0f, 1.0f, "Them");
        applier.handleRemoteUndoRedoAction ("a1", c.type, "u2", "P", parse (c.data), {}, c.isUndo);
        EXPECT_EQ (places().joinIntoString ("|"), c.expected) << c.name;
    }

    // Sending would echo the peer's action back, and recording it would let our undo revert
    // someone else's edit.
    EXPECT_TRUE (sent.empty());
    EXPECT_TRUE (reported.empty());
    EXPECT_EQ (history.getUndoStackSize ("me"), 0);
}

// Fault: a peer's record re-created or changed a clip with the note number and velocity it carried
// (300, 0), which were then saved; a clip holds a MIDI note 0..127 and a velocity 1..127.
TEST_F (UndoRedoApplierTest, NoteNumbersAndVelocitiesOfPeersRecordsAreClamped)
{
    struct Case
    {
        const char* name;
        const char* type;
        const char* data;
        const char* reverse;
        bool isUndo;
        int expectedNote, expectedVelocity;
    };

    // Out-of-range values go to the nearest limit: note 300 becomes 127 and -7 becomes 0, velocity
    // 0 or -3 becomes 1 and 500 becomes 127. The update ignores note 1000 altogether and leaves
    // 60.
    const Case cases[] = {
        { "undo of their delete", "DELETE_PLAYLIST_NOTE", R"({"index":1,"track":6,"startBar":3,"lengthBars":1,"noteNumber":300,"velocity":0,"patternName":"Them"})", "", true,
          127, 1 },
        { "redo of their add", "ADD_PLAYLIST_NOTE", R"({"index":1,"track":6,"startBar":3,"lengthBars":1,"noteNumber":-7,"velocity":500,"patternName":"Them"})", "", false, 0, 127 },
        // An update sets what it changed (the velocity here); the clip keeps its note, as an update does everywhere.
        { "undo of their update", "UPDATE_PLAYLIST_NOTE", R"({"index":0,"track":1,"startBar":2,"lengthBars":1,"noteNumber":60,"velocity":100,"patternName":"Mine"})",
          R"({"index":0,"track":1,"startBar":2,"lengthBars":1,"noteNumber":1000,"velocity":-3,"patternName":"Mine"})", true, 60, 1 },
    };

    for (const auto& c : cases)
    {
        view.grid.clips.clear();
        view.grid.removeAllChildren();
        addClip (1, 2.0f, 1.0f, "Mine");
        // Reverse text is parsed only where a case gives it; otherwise the applier receives a void
        // var.
        const auto reverse = juce::String (c.reverse).isEmpty() ? juce::var() : parse (c.reverse);
        applier.handleRemoteUndoRedoAction ("a1", c.type, "u2", "P", parse (c.data), reverse, c.isUndo);
        // The last clip is the re-created one in the first two cases and Mine itself in the update
        // case.
        const auto* clip = view.grid.clips.getLast();
        ASSERT_NE (clip, nullptr) << c.name;
        EXPECT_EQ (clip->noteNumber, c.expectedNote) << c.name;
        EXPECT_EQ (clip->velocity, c.expectedVelocity) << c.name;
    }
}

TEST_F (UndoRedoApplierTest, ARemoteUndoOfAPatternAddRemovesOnlyThatPattern)
{
    // Regression: a remote undo of "ADD_PATTERN" deleted whatever pattern sat at its index.
    const auto before = patternList.getNumPatterns();
    patternList.addPattern ("Alpha");
    patternList.addPattern ("Beta");
    // Patterns are appended, so Alpha's index equals the count before the adds, whatever the
    // fixture already holds.
    const auto alphaIndex = before;

    applier.handleRemoteUndoRedoAction ("a1", "ADD_PATTERN", "u2", "P", parse (R"({"index":)" + juce::String (alphaIndex) + R"(,"patternName":"Gamma"})"), {}, true);
    EXPECT_EQ (patternList.getNumPatterns(), before + 2) << "no pattern named Gamma: nothing removed";

    // The index still points at Alpha but the name says Beta, and the name decides.
    applier.handleRemoteUndoRedoAction ("a1", "ADD_PATTERN", "u2", "P", parse (R"({"index":)" + juce::String (alphaIndex) + R"(,"patternName":"Beta"})"), {}, true);
    EXPECT_EQ (patternList.getNumPatterns(), before + 1);
    EXPECT_NE (patternList.getPatternByName ("Alpha"), nullptr);
    EXPECT_EQ (patternList.getPatternByName ("Beta"), nullptr);

    // A rename undo renames only the pattern that carries the new name.
    applier.handleRemoteUndoRedoAction ("a1", "UPDATE_PATTERN", "u2", "P", parse (R"({"index":0,"oldName":"Zed","newName":"Alpha"})"),
                                        parse (R"({"index":0,"oldName":"Alpha","newName":"Zed"})"), true);
    // Alpha is the newName in the undone data, so that pattern is found and takes its old name Zed
    // back.
    EXPECT_NE (patternList.getPatternByName ("Zed"), nullptr);
    EXPECT_EQ (patternList.getPatternByName ("Alpha"), nullptr);
}

// The data matches the clip's place exactly, so from u2 in project P this undo would remove it.
// The clip surviving shows that the project or the user stopped the record.
TEST_F (UndoRedoApplierTest, ForeignAndOwnRemoteRecordsAreIgnored)
{
    addClip (4, 1.0f, 1.0f, "Them");
    const auto data = parse (R"({"index":0,"track":4,"startBar":1,"lengthBars":1,"patternName":"Them"})");
    applier.handleRemoteUndoRedoAction ("a1", "ADD_PLAYLIST_NOTE", "u2", "", data, {}, true);
    applier.handleRemoteUndoRedoAction ("a1", "ADD_PLAYLIST_NOTE", "u2", "Q", data, {}, true);
    applier.handleRemoteUndoRedoAction ("a1", "ADD_PLAYLIST_NOTE", "me", "P", data, {}, true);
    EXPECT_EQ (view.grid.clips.size(), 1);

    // A local record of another project is neither applied nor sent.
    UndoRedoManager::Action record ("ADD_PLAYLIST_NOTE", "me", "Q", data);
    applier.handleUndoRedoAction (record, true);
    EXPECT_EQ (view.grid.clips.size(), 1);
    EXPECT_TRUE (sent.empty());
}
