/*
 * Runs tables of named edits on Collaborator workspaces, through synthetic mouse and key events or
 * direct calls of the drop and panel methods. The first test measures the undo stack and the
 * unsaved flag around each edit of one workspace, the second compares two members' playlists after
 * each edit, and the third follows a lane's curve to a second member and to one who joins later.
 * The rows of a table share their test's workspaces, so each row's setup puts up what its edit
 * needs. Closing windows and arriving edits need the message loop, which is why the waits pump it
 * instead of sleeping.
 */
#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "editors/AutomationLaneContainer.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/TempoAutomationView.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/TestAudio.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

// Every edit a user makes in the editors, driven as the user drives it, through whole workspaces:
// it marks the project modified, leaves the undo record it should, and reaches the other members
// where an event carries it.

using namespace lumivard::test;

namespace
{
using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;

const auto left = juce::ModifierKeys::leftButtonModifier;
// Shift has to be held from the press on, so it is part of the modifiers the gesture starts with.
const auto shiftLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// The clipboards, the transfer workers and the server configuration are shared by the whole
// process, so they are reset around each test to keep one test from seeing what another left.
class EditPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to come before any workspace exists; the tests make theirs in their bodies, which
        // run after this.
        useTestBackend();
        Grid::clearClipboards();
    }

    void TearDown() override
    {
        Grid::clearClipboards();
        // The workspaces are locals of the test body and are already destroyed here, so none of
        // them is still using the workers.
        TransferWorkers::getInstance().resetForTesting();
        ::unsetenv (ServerConfig::environmentOverride);
        // Loaded after the variable is unset, so the configuration the next test finds does not
        // come from this test's override.
        ServerConfig::getInstance().loadConfig();
    }
};

/** A point of the grid in its parent's coordinates, as MouseGesture takes them for the grid. */
juce::Point<int> onGrid (const Grid& grid, int x, int y)
{
    return grid.getPosition() + juce::Point<int> (x, y);
}

/** A press on the clip's right edge dragged by dx pixels: the resize a user makes. */
void dragRightEdge (PlaylistNoteComponent& clip, int dx)
{
    // getRight() is the first x outside the clip, so three pixels less is inside it, close to the
    // edge. Both values are in the parent's coordinates, as the gesture takes them.
    const auto edge = juce::Point<int> (clip.getRight() - 3, clip.getY() + 10);
    MouseGesture resize (clip, edge);
    // The target is relative to the press, so dx is the change in width. At the 400 pixels per bar
    // that the drawing rows imply, 400 adds one bar and 200 half a bar.
    resize.dragTo (edge.translated (dx, 0));
    resize.release();
}

/** A Shift-drag of the clip's velocity by dy pixels (upwards raises it). */
void dragVelocity (juce::Component& target, int dy)
{
    // Near the top left corner, away from the right edge where a press would start a resize.
    const auto start = juce::Point<int> (target.getX() + 10, target.getY() + 10);
    MouseGesture drag (target, start, shiftLeft);
    drag.dragTo (start.translated (0, dy));
    drag.release();
}

// Each call writes into a folder of its own, so rows that use the same name do not share a file.
// The file's name without its extension becomes the pattern's name, which is how the paste row
// finds its clip as "Stored".
juce::File writeLoop (const juce::String& name)
{
    const auto file = temporaryHome().getChildFile (uniqueName ("edit-paths")).getChildFile (name + ".wav");
    writeWavFile (file, makeTestAudio (1, 44100), 44100.0);
    return file;
}

// Adds the pattern and its note only where they are missing, so calling it again for the same name
// leaves one note. Call it before openPianoRoll, so that the editor opens on a pattern that
// already has its note.
Pattern& pianoPattern (Collaborator& c, const juce::String& name)
{
    auto& panel = c.workspace.playlist().patternPanel;

    if (panel.getPatternByName (name) == nullptr)
        panel.addPattern (name);

    auto* pattern = panel.getPatternByName (name);

    // The note goes straight into the model and not through the editor. Its velocity of 90 is the
    // value the velocity row expects to find in the reverse data.
    if (pattern->notes.empty())
        pattern->notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 60, (juce::uint8) 90, (juce::uint32) 0, (juce::uint32) 480, NoteModel::Flags());
    return *pattern;
}

// The panel renames and deletes by index, and earlier rows leave patterns behind, so the index is
// looked up at the moment of the edit. The first match wins; -1 means that no pattern has the
// name.
int patternIndex (Collaborator& c, const juce::String& name)
{
    auto& panel = c.workspace.playlist().patternPanel;

    for (int i = 0; i < panel.getNumPatterns(); ++i)
        if (panel.getPattern (i)->name == name)
            return i;

    return -1;
}

// The reference belongs to the window and is good only until that window closes, so the rows ask
// for the grid again in each step.
NoteGridComponent& openPianoRoll (Collaborator& c, const juce::String& pattern)
{
    c->showPianoRollWindow (pattern);
    return c->getPianoRollWindow()->getEditor().getNoteGrid();
}

/** The view of the track's automation lane (a volume lane made for it when it has none, as the lane
    dialog makes one), shown as the track's automation button shows it; null when it is not shown. */
lumivard::automation::AutomationLaneView* laneView (Collaborator& c, int track)
{
    // Lanes are filed under the track's number as text, so track 0 is "0".
    auto* manager = c->getAutomationManager();

    if (manager->getLanesForTrack (juce::String (track)).empty())
        manager->createLaneForTrack (juce::String (track), lumivard::automation::AutomationTargetType::TrackVolume, {});

    // Expanded once: showing the lanes again makes their views anew.
    if (! c.arrangement().trackList.isAutomationExpanded (track))
        c.arrangement().trackList.setAutomationExpanded (track, true);

    auto* container = c.arrangement().getAutomationContainer (track);
    // Takes the track's first lane, so repeated calls lead to the same lane even when its view has
    // been made anew. Callers keep the lane's id rather than this pointer.
    return container != nullptr ? container->getLaneView (manager->getLanesForTrack (juce::String (track)).front()->id) : nullptr;
}

/** The lane menu's item picked on the view, as a right click on an empty place of it offers it. */
void chooseFromLaneMenu (lumivard::automation::AutomationLaneView& view, int item)
{
    // Replaces the popup with a function that answers at once, so the choice has been applied when
    // mouseDown returns. It must be set before the press. The item is captured by value because
    // the function stays in the view after this call ends.
    view.showMenu = [item] (juce::PopupMenu&, std::function<void (int)> done) { done (item); };
    // The row that adds a point presses at x 200 on the same lane, so x 300 keeps clear of that
    // point.
    view.mouseDown (localEvent (view, { 300, 30 }, juce::ModifierKeys::rightButtonModifier));
}
} // namespace

// One workspace: each edit turns the project modified and leaves the undo records it should.
TEST_F (EditPathsTest, EveryEditMarksTheProjectModifiedAndRecordsWhatItShould)
{
    Collaborator a ("alice");
    openSharedProject ({ &a });
    auto& grid = a.grid();
    auto* history = a->getUndoRedoManager();
    // The history keeps a stack for each user, so sizes and newest records are asked for by this
    // id.
    const auto userId = a.user.userId;

    // One row of the table. setup prepares the ground and is not measured; edit is the single user
    // action whose effects are counted.
    struct Edit
    {
        const char* name;
        std::function<void (Collaborator&)> setup;
        std::function<void (Collaborator&)> edit;
        // A negative number leaves the count unchecked.
        int records;            // new undo records
        // Null leaves the type unchecked, which the rows without a record need: the newest record
        // is then one from before the edit.
        const char* lastRecord; // the type of the newest one, or null
        std::function<void (Collaborator&)> check = {};
        // False only for the click, which selects and must leave the project as saved.
        bool modifies = true;
    };

    // Asks the history at each call, so a check sees the record its own row just made.
    const auto lastRecord = [&] { return history->getLastAction (userId); };

    const Edit edits[] = {
        { "draw a clip by dragging", {}, [] (Collaborator& c) {
             // A track is 45 pixels high, so y 55 lies ten pixels into track 1.
             MouseGesture draw (c.grid(), onGrid (c.grid(), 400, 45 + 10));
             // From x 400 to 1000 is 600 pixels, and the record must say 1.5 bars, which makes a
             // bar 400 pixels wide.
             draw.dragTo (onGrid (c.grid(), 1000, 45 + 10));
             draw.release(); }, 1, "ADD_PLAYLIST_NOTE", [&] (Collaborator&) {
              // Regression: the record kept the quarter bar of the press.
              EXPECT_DOUBLE_EQ ((double) lastRecord()->actionData["lengthBars"], 1.5); } },
        { "drop a pattern", {}, [] (Collaborator& c) { c.grid().handlePatternDrop ("Bass", 2, 4.0f); }, 1, "ADD_PLAYLIST_NOTE" },
        { "drop an audio file", {}, [] (Collaborator& c) { c.grid().handleAudioFileDrop (writeLoop ("Loop"), 3, 1.0f); }, 1, "ADD_PLAYLIST_NOTE" },
        { "resize a dropped clip by its edge", [] (Collaborator& c) { c.grid().handlePatternDrop ("Bass", 2, 4.0f); },
          [] (Collaborator& c) { dragRightEdge (*c.grid().clips[0], 400); }, 1, "UPDATE_PLAYLIST_NOTE" },
        { "resize an audio-dropped clip by its edge", [] (Collaborator& c) { c.grid().handleAudioFileDrop (writeLoop ("Loop"), 3, 1.0f); },
          [] (Collaborator& c) { dragRightEdge (*c.grid().clips[0], 200); }, 1, "UPDATE_PLAYLIST_NOTE" },
        { "resize two selected clips", [] (Collaborator& c) {
             // The grid was emptied before this setup, so A and B are its only clips and clips[0]
             // is one of the two selected. Dragging its edge resizes both.
             c.grid().handlePatternDrop ("A", 0, 0.0f);
             c.grid().handlePatternDrop ("B", 1, 0.0f);
             for (auto* clip : c.grid().clips)
                 clip->state = PlaylistNoteComponent::eSelected; },
          // Regression: each clip the gesture resized left a record of its own; one Undo undid one.
          [] (Collaborator& c) { dragRightEdge (*c.grid().clips[0], 400); }, 1, "PLAYLIST_NOTE_GROUP" },
        { "move a dropped clip", [] (Collaborator& c) { c.grid().handlePatternDrop ("Bass", 2, 4.0f); },
          [] (Collaborator& c) {
              // The press is at (10, 10) in the clip and the release at (410, 55): 400 pixels
              // right is one bar, 45 down is one track. Both changes belong to one gesture and
              // must give one record.
              auto* clip = c.grid().clips[0];
              MouseGesture move (*clip, clip->getPosition().translated (10, 10));
              move.dragTo (clip->getPosition().translated (410, 10 + 45));
              move.release(); },
          1, "UPDATE_PLAYLIST_NOTE" },
        { "Shift-drag a clip's velocity", [] (Collaborator& c) { c.grid().handlePatternDrop ("Bass", 2, 4.0f); },
          [] (Collaborator& c) { dragVelocity (*c.grid().clips[0], -40); }, 1, "UPDATE_PLAYLIST_NOTE", [&] (Collaborator& c) {
              // The record must hold the velocity the clip ended with, and its reverse data a
              // different one, or undo would change nothing.
              EXPECT_EQ ((int) lastRecord()->actionData["velocity"], c.grid().clips[0]->velocity);
              EXPECT_NE ((int) lastRecord()->reverseData["velocity"], c.grid().clips[0]->velocity); } },
        { "copy and paste a clip", [] (Collaborator& c) {
             // Dropping and copying happen in the setup, so the paste alone has to account for the
             // one new record.
             c.grid().handlePatternDrop ("Bass", 2, 4.0f);
             c.grid().clips[0]->state = PlaylistNoteComponent::eSelected;
             c.grid().copySelectedNotes(); },
          [] (Collaborator& c) { c.grid().pasteNotes(); }, 1, "ADD_PLAYLIST_NOTE" },
        { "delete a clip with the key", [] (Collaborator& c) {
             // The selection is set directly, without a click, because the key acts on whatever is
             // selected.
             c.grid().handlePatternDrop ("Bass", 2, 4.0f);
             c.grid().clips[0]->state = PlaylistNoteComponent::eSelected; },
          [] (Collaborator& c) { c.grid().keyPressed (key (juce::KeyPress::deleteKey)); }, 1, "DELETE_PLAYLIST_NOTE" },
        { "click a clip: a selection, no edit", [] (Collaborator& c) { c.grid().handlePatternDrop ("Bass", 2, 4.0f); },
          [] (Collaborator& c) {
              // Press and release at one spot, with no drag between them, so the clip neither
              // moves nor changes length.
              auto* clip = c.grid().clips[0];
              click (*clip, clip->getPosition().translated (10, 10)); },
          0, nullptr, [] (Collaborator& c) { EXPECT_EQ (c.grid().clips[0]->getState(), PlaylistNoteComponent::eSelected); }, false },
        { "add a pattern", {}, [] (Collaborator& c) { c.workspace.playlist().patternPanel.addPattern ("Fresh"); }, 1, "ADD_PATTERN" },
        { "drop an audio file on the pattern list", {}, [] (Collaborator& c) { c.workspace.playlist().patternPanel.addPatternFromAudioFile (writeLoop ("Sample")); }, 1, "ADD_PATTERN" },
        { "rename a pattern", [] (Collaborator& c) { c.workspace.playlist().patternPanel.addPattern ("Old"); },
          [] (Collaborator& c) { c.workspace.playlist().patternPanel.editPattern (patternIndex (c, "Old"), "New"); }, 1, "UPDATE_PATTERN" },
        { "delete a pattern", [] (Collaborator& c) { c.workspace.playlist().patternPanel.addPattern ("Gone"); },
          [] (Collaborator& c) { c.workspace.playlist().patternPanel.removePattern (patternIndex (c, "Gone")); }, 1, "DELETE_PATTERN" },
        { "add a note in the piano roll", [] (Collaborator& c) { openPianoRoll (c, "Pattern1"); },
          [] (Collaborator& c) { c->getPianoRollWindow()->getEditor().getNoteGrid().mouseDown (localEvent (c->getPianoRollWindow()->getEditor().getNoteGrid(), { 100, 200 }, left)); },
          1, "ADD_NOTE" },
        { "Shift-drag a note's velocity", [] (Collaborator& c) { pianoPattern (c, "Keys"); openPianoRoll (c, "Keys"); },
          [] (Collaborator& c) { dragVelocity (*c->getPianoRollWindow()->getEditor().getNoteGrid().getNoteComponents().front(), -20); },
          1, "UPDATE_NOTE", [&] (Collaborator&) {
              // Regression: the previous values held the dragged velocity, so undo kept it.
              EXPECT_EQ ((int) lastRecord()->reverseData["velocity"], 90);
              // Dragging up by 20 pixels must raise the velocity above 90. Only the direction is
              // checked, not how many steps a pixel is worth.
              EXPECT_GT ((int) lastRecord()->actionData["notes"][0]["velocity"], 90); } },
        { "delete a note with a right click", [] (Collaborator& c) { pianoPattern (c, "Keys"); openPianoRoll (c, "Keys"); },
          [] (Collaborator& c) {
              // The click deletes the note and its component may go with it, so the check asks the
              // grid for its components again instead of using this pointer. The number of records
              // is left open for this row.
              auto* note = c->getPianoRollWindow()->getEditor().getNoteGrid().getNoteComponents().front();
              click (*note, note->getBounds().getCentre(), juce::ModifierKeys::rightButtonModifier); },
          -1, nullptr, [] (Collaborator& c) { EXPECT_TRUE (c->getPianoRollWindow()->getEditor().getNoteGrid().getNoteComponents().empty()); } },
        { "add a tempo point on the tempo lane", [] (Collaborator& c) { c.arrangement().setTempoAutomationVisible (true); },
          [] (Collaborator& c) {
              // The setup shows the tempo lane first, because the view is used here without a null
              // check. The project must turn modified although no undo record is expected.
              auto& lane = *c.arrangement().tempoAutomationView;
              lane.mouseDown (localEvent (lane, { 200, 30 }, left));
              lane.mouseUp (localEvent (lane, { 200, 30 }, left)); },
          0, nullptr },
        // Automation edits have no undo.
        { "add a point on an automation lane", [] (Collaborator& c) { ASSERT_NE (laneView (c, 0), nullptr); },
          [] (Collaborator& c) {
              auto& view = *laneView (c, 0);
              view.mouseDown (localEvent (view, { 200, 30 }, left)); },
          0, nullptr },
        // Regression: the curve changed from the lane's menu left the project unmodified.
        { "change an automation lane's curve from its menu", [] (Collaborator& c) { ASSERT_NE (laneView (c, 0), nullptr); },
          [] (Collaborator& c) { chooseFromLaneMenu (*laneView (c, 0), 4); }, 0, nullptr, [] (Collaborator& c) {
              // The curve is read from the manager's lane, not from the view, so the check proves
              // that the model changed and not just what is drawn.
              const auto* lane = c->getAutomationManager()->getLane (laneView (c, 0)->getLaneId());
              EXPECT_EQ (lane->defaultCurve, lumivard::automation::CurveShape::SCurve); } },
    };

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.name);
        // Clips of earlier rows would otherwise stay, and clips[0] could be one of them instead of
        // the clip this row's setup makes.
        a.arrangement().clearAllPlaylistNotes();

        if (auto* window = a->getPianoRollWindow())
            window->closeButtonPressed();

        // Closing finishes only once the workspace has let go of the window. Waiting for that
        // keeps a row that opens the piano roll from meeting the previous row's window.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return a->getPianoRollWindow() == nullptr; }, collabWaitMs));

        if (e.setup)
            e.setup (a);

        // The setup's own edits modify the project too, so the flag is cleared after them;
        // otherwise it would be set whatever the edit did.
        a->markProjectAsSaved();
        ASSERT_FALSE (a->hasUnsavedChanges());
        // Taken after the setup for the same reason. The rename row's setup leaves an ADD_PATTERN
        // record, which is already in this number, so only the rename adds the expected 1.
        const auto before = history->getUndoStackSize (userId);

        e.edit (a);

        EXPECT_EQ (a->hasUnsavedChanges(), e.modifies);

        if (e.records >= 0)
        {
            EXPECT_EQ (history->getUndoStackSize (userId) - before, e.records);
        }

        if (e.lastRecord != nullptr)
        {
            // Ends the test here if there is no record, since the next line reads through the
            // pointer.
            ASSERT_NE (lastRecord(), nullptr);
            EXPECT_EQ (lastRecord()->actionType, e.lastRecord);
        }

        if (e.check)
            e.check (a);
    }

    if (auto* window = a->getPianoRollWindow())
        window->closeButtonPressed();

    // The last row may have left the piano roll open; it has to be gone before the workspace is
    // destroyed at the end of the test.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a->getPianoRollWindow() == nullptr; }, collabWaitMs));
    grid.repaint();
}

// Two members: each edit made on A through its gesture leaves B's arrangement equal to A's.
TEST_F (EditPathsTest, EditsThatTravelLeaveBothMembersEqual)
{
    CloudSyncManager cloudA, cloudB; // outlive the workspaces, whose workers use them
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    openSharedProject ({ &a, &b });
    // The edits are expected at B as they are made, so both members must be in the room before the
    // first one.
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    // Succeeds at once if the playlists are equal already. A value the playlist leaves out, such
    // as a clip's velocity, can therefore still be on its way when this returns true.
    const auto converge = [&] { return runMessageLoopUntil ([&] { return a.playlist() == b.playlist(); }, collabWaitMs); };
    // Clips are not cleared between the rows of this test, so each row works on tracks of its own
    // and finds its clip by track. Returns the first match, or null when the track is empty.
    const auto clipOn = [] (Collaborator& c, int track) -> PlaylistNoteComponent* {
        for (auto* clip : c.grid().clips)
            if (clip->track == track)
                return clip;

        return nullptr;
    };

    struct Edit
    {
        const char* name;
        std::function<void()> setup;
        std::function<void()> edit;
        // Polled until it is true or the time is up, so it has to cope with a clip that has not
        // reached B yet.
        std::function<bool()> equalOnB = {}; // what the playlist document leaves out
        std::function<void()> then = {};
    };

    // Lives outside the table because one row's setup fills it and the same row's equalOnB
    // compares with it; both capture it by reference.
    juce::String storedHash;

    const Edit edits[] = {
        { "draw a clip by dragging", {}, [&] {
             MouseGesture draw (a.grid(), onGrid (a.grid(), 400, 45 + 10));
             draw.dragTo (onGrid (a.grid(), 1000, 45 + 10));
             draw.release(); }, {}, [&] {
              // One edit with the drawn length: one undo takes the clip away on both sides, one
              // redo brings it back as drawn.
              auto* history = a->getUndoRedoManager();
              ASSERT_TRUE (history->undo (a.user.userId));
              ASSERT_TRUE (converge());
              // After converge the playlists are equal, so a clip missing on A is missing on B as
              // well.
              EXPECT_EQ (clipOn (a, 1), nullptr);
              ASSERT_TRUE (history->redo (a.user.userId));
              ASSERT_TRUE (converge());
              ASSERT_NE (clipOn (b, 1), nullptr);
              EXPECT_FLOAT_EQ (clipOn (b, 1)->lengthBars, 1.5f); } },
        { "resize a dropped clip by its edge", [&] { a.grid().handlePatternDrop ("Bass", 2, 4.0f); },
          [&] { dragRightEdge (*clipOn (a, 2), 400); } },
        { "resize an audio-dropped clip by its edge", [&] { a.grid().handleAudioFileDrop (writeLoop ("Loop"), 3, 1.0f); },
          [&] { dragRightEdge (*clipOn (a, 3), 200); } },
        { "resize two selected clips", [&] {
             a.grid().handlePatternDrop ("A", 4, 0.0f);
             a.grid().handlePatternDrop ("B", 5, 0.0f);
             // Also deselects the clips of earlier rows, which would otherwise be resized along
             // with these two.
             for (auto* clip : a.grid().clips)
                 clip->state = clip->track == 4 || clip->track == 5 ? PlaylistNoteComponent::eSelected : PlaylistNoteComponent::eNone; },
          [&] { dragRightEdge (*clipOn (a, 4), 400); } },
        { "Shift-drag a clip's velocity", [&] { a.grid().handlePatternDrop ("Vel", 6, 2.0f); },
          [&] { dragVelocity (*clipOn (a, 6), -60); },
          [&] { return clipOn (b, 6) != nullptr && clipOn (b, 6)->velocity == clipOn (a, 6)->velocity; } },
        { "copy and paste a clip", [&] {
             a.grid().handlePatternDrop ("Copy", 7, 1.0f);
             // Leaves the clip on track 7 as the only one selected, so the copy takes that one
             // alone.
             for (auto* clip : a.grid().clips)
                 clip->state = clip->track == 7 ? PlaylistNoteComponent::eSelected : PlaylistNoteComponent::eNone;
             a.grid().copySelectedNotes(); },
          [&] { a.grid().pasteNotes(); } },
        { "paste a clip whose audio is stored: the add names its hash", [&] {
             a.grid().handleAudioFileDrop (writeLoop ("Stored"), 8, 0.0f);
             // The upload's hash comes back to the clip's pattern.
             ASSERT_TRUE (runMessageLoopUntil ([&] { return clipOn (a, 8)->getAudioPattern()->cloudAudioHash.isNotEmpty(); }, collabWaitMs));
             // Read only after the wait, when the upload has given the pattern its hash. A copy
             // made earlier would be of a clip whose pattern has no hash to name.
             storedHash = clipOn (a, 8)->getAudioPattern()->cloudAudioHash;
             for (auto* clip : a.grid().clips)
                 clip->state = clip->track == 8 ? PlaylistNoteComponent::eSelected : PlaylistNoteComponent::eNone;
             a.grid().copySelectedNotes(); },
          [&] { a.grid().pasteNotes(); },
          [&] {
              // The original starts at bar 0 and its copy at bar 1, so this search cannot return
              // the original by mistake.
              auto* copy = b.findClip (8, 1.0f, "Stored");
              return copy != nullptr && copy->pendingAudioHash == storedHash;
          } },
    };

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.name);

        if (e.setup)
            e.setup();

        // The setup's clips must have reached B first, so that the edit acts on a clip both
        // members hold. On a timeout both playlists are printed for comparison.
        ASSERT_TRUE (converge()) << a.playlist() << "\n--\n"
                                 << b.playlist();
        e.edit();
        ASSERT_TRUE (converge()) << a.playlist() << "\n--\n"
                                 << b.playlist();

        if (e.equalOnB)
        {
            EXPECT_TRUE (runMessageLoopUntil (e.equalOnB, collabWaitMs));
        }

        // Runs last because it may undo the edit, which the checks above still need in place.
        if (e.then)
            e.then();
    }
}

// Fault: a lane's setting changed from its menu went through a copy that told nobody: the other
// members kept the old curve, and so did the project's state that a member opening it later takes.
// Each curve reaches the other member, and a member who opens the project afterwards holds the
// last one.
TEST_F (EditPathsTest, ALanesCurveChangedFromItsMenuReachesEveryMemberAndTheProjectsState)
{
    using lumivard::automation::CurveShape;
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));
    ASSERT_NE (laneView (a, 0), nullptr);
    // The id stays good for the whole test and on every member, while a view can be replaced.
    const auto laneId = laneView (a, 0)->getLaneId();
    // Gives -1 while the member has no such lane, so a wait can start before the lane has arrived.
    const auto curveOn = [&laneId] (const Collaborator& c) {
        const auto* lane = c->getAutomationManager()->getLane (laneId);
        return lane != nullptr ? (int) lane->defaultCurve : -1;
    };
    // B must hold the new lane with its starting curve before the first change; from there on,
    // each wait watches for a change of a lane B already has.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return curveOn (b) == (int) CurveShape::Linear; }, collabWaitMs));

    // Each choice differs from the curve before it, starting from Linear, so no wait can be met by
    // the old value. The last one is not the starting curve either, so a later member who merely
    // got a default would be noticed.
    const std::pair<int, CurveShape> choices[] = { { 3, CurveShape::Step }, { 4, CurveShape::SCurve }, { 2, CurveShape::Linear }, { 5, CurveShape::Bezier } };

    for (const auto& [item, curve] : choices)
    {
        SCOPED_TRACE (item);
        // Fetched again for each choice, since the view may have been made anew after the previous
        // one.
        auto* view = laneView (a, 0);
        ASSERT_NE (view, nullptr);
        chooseFromLaneMenu (*view, item);
        // Needs no wait: the replaced menu answers during the press, so A's lane has changed
        // already.
        ASSERT_EQ (curveOn (a), (int) curve);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return curveOn (b) == (int) curve; }, collabWaitMs)) << curveOn (b);
    }

    // Compares the whole lanes as text, so a setting other than the curve that differs between the
    // members shows up too.
    EXPECT_EQ (juce::JSON::toString (b->getAutomationManager()->getLane (laneId)->toJson()), juce::JSON::toString (a->getAutomationManager()->getLane (laneId)->toJson()));

    // A member who opens the project now takes its state, with the lane's last curve.
    Collaborator c ("carol");
    // Membership comes before opening, so that the project is one she may open.
    addMember (a.user, projectId, c.user, "editor");
    c.open (projectId);
    // Waits only for the lane to appear. The curve is then checked without a further wait, so the
    // state she took must already hold the last one.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return curveOn (c) >= 0; }, collabWaitMs));
    EXPECT_EQ (curveOn (c), (int) CurveShape::Bezier);
    EXPECT_EQ (juce::JSON::toString (c->getAutomationManager()->getLane (laneId)->toJson()), juce::JSON::toString (a->getAutomationManager()->getLane (laneId)->toJson()));
}
