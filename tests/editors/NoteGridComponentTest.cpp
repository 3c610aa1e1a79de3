/*
 * Drives a NoteGridComponent and its note components with simulated mouse gestures and keys, then
 * checks note models, rectangles and reported edits. The fixture sets 400 pixels per bar and 20
 * per row; with 1920 ticks to a bar, one pixel is 4.8 ticks and a pitch's row starts at (127 -
 * pitch) * 20. A mouse edit travels from the gesture through the note's rectangle into its model,
 * then out through onUndoableAction into log and through onEdit into edits. Tests load notes, act
 * and read these results, clearing log or edits where a later step is counted separately.
 */
#include "EditorTestSupport.h"
#include "editors/NoteGridComponent.h"

using namespace lumivard::test;

namespace
{
// Start and length are cast to unsigned, so a negative argument would wrap to a huge tick.
NoteModel makeNote (const juce::String& uuid, int pitch, int start, int length, int velocity = 100)
{
    return NoteModel (uuid, (juce::uint8) pitch, (juce::uint8) velocity, (juce::uint32) start, (juce::uint32) length, NoteModel::Flags());
}

// Key order and spacing have to match juce::JSON's one-line output, since the tests compare whole
// strings.
juce::String noteJson (const juce::String& uuid, int note, int velocity, int pos, int length, const juce::String& action)
{
    return "{\"uuid\": \"" + uuid + "\", \"note\": " + juce::String (note) + ", \"velocity\": " + juce::String (velocity)
           + ", \"pos\": " + juce::String (pos) + ", \"length\": " + juce::String (length) + ", \"action\": \"" + action + "\"}";
}

struct NoteGridTest : public ::testing::Test
{
    NoteGridTest()
    {
        grid.setupGrid (400.0f, 20.0f, 5);
        grid.onUndoableAction = log.callback();
        grid.onEdit = [this] { ++edits; };
    }

    // Components are indexed in load order with new ones appended, not by start time; at() throws
    // past the end. The pointer dangles once the note is deleted.
    PNoteComponent* noteAt (size_t index) { return grid.getNoteComponents().at (index); }

    // Loading reports nothing to log or edits, so a test can count from zero afterwards.
    void load (std::initializer_list<NoteModel> notes)
    {
        PRESequence sequence;
        sequence.notes = notes;
        grid.loadSequence (sequence);
    }

    // Declared ahead of grid, which is built from it and sees later changes to editingDisabled.
    // Members are destroyed in reverse, so the sheet also outlives the grid.
    NoteGridStyleSheet sheet;
    NoteGridComponent grid { sheet };
    ActionLog log;
    // Counted apart from log because an edit can raise onEdit without recording an action, as a
    // right-click deletion does.
    int edits = 0;
};
} // namespace

TEST_F (NoteGridTest, GeometryFollowsTheScaleAndTheNoteValues)
{
    // 5 bars * 400 pixels wide, 128 pitches * 20 pixels high.
    EXPECT_EQ (grid.getWidth(), 2000);
    EXPECT_EQ (grid.getHeight(), 2560);

    load ({ makeNote ("a", 60, 1920, 480) });
    // Tick 1920 is one bar, so x = 400; 480 ticks are 100 pixels; pitch 60 is row 67, so y = 67 *
    // 20 = 1340.
    EXPECT_EQ (noteAt (0)->getBounds(), juce::Rectangle<int> (400, 1340, 100, 20));

    // Rescaling lays out the existing notes again from their models, without a reload.
    grid.setupGrid (200.0f, 10.0f, 5);
    EXPECT_EQ (noteAt (0)->getBounds(), juce::Rectangle<int> (200, 670, 50, 10));
}

TEST_F (NoteGridTest, ClickOnTheBackgroundCreatesAQuantisedNoteAndReportsTheRawStart)
{
    std::vector<std::pair<int, int>> previews;
    grid.onNotePreview = [&] (int note, int velocity) { previews.emplace_back (note, velocity); };

    // The grid has no parent here, so the gesture's points are already its own coordinates. x =
    // 100 is 480 ticks, and y = 200 is row 10, pitch 127 - 10 = 117.
    click (grid, { 100, 200 });
    ASSERT_EQ (grid.getNoteComponents().size(), 1u);
    auto first = noteAt (0)->getModel();
    EXPECT_EQ (first.note, 117);
    EXPECT_EQ (first.startTime, 480u);
    EXPECT_EQ (first.noteLength, 480u);
    EXPECT_EQ (noteAt (0)->getState(), PNoteComponent::eNone);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log.actions[0].first, "ADD_NOTE");
    EXPECT_EQ (log.json (0), "{\"notes\": [" + noteJson (first.uuid, 117, 100, 480, 480, "add") + "]}");
    EXPECT_EQ (previews, (std::vector<std::pair<int, int>> { { 117, 100 } }));

    // One pixel further: reported where the press was, placed where the grid snaps it.
    grid.mouseDown (localEvent (grid, { 101, 200 }, juce::ModifierKeys::leftButtonModifier));
    // Calling mouseDown directly skips hit testing, so the press reached the grid although the
    // first note covers that point.
    auto second = noteAt (1)->getModel();
    EXPECT_EQ (second.startTime, 480u);
    // 101 * 4.8 = 484.8, cut to 484 in the report, while the model holds the snapped 480.
    EXPECT_EQ (log.json (1), "{\"notes\": [" + noteJson (second.uuid, 117, 100, 484, 480, "add") + "]}");

    // A right press creates nothing; neither does any press while editing is locked.
    grid.mouseDown (localEvent (grid, { 300, 300 }, juce::ModifierKeys::rightButtonModifier));
    sheet.editingDisabled = true;
    grid.mouseDown (localEvent (grid, { 300, 300 }, juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (grid.getNoteComponents().size(), 2u);
}

TEST_F (NoteGridTest, APlainClickOnANoteCommitsItAndEverySelectedNote)
{
    load ({ makeNote ("n1", 60, 60, 480), makeNote ("n2", 62, 960, 480), makeNote ("n3", 64, 1920, 480), makeNote ("n4", 66, 2880, 480) });
    // 60 / 4.8 = 12.5, cut to pixel 12. This lost half pixel is why the commit below reports 57.
    EXPECT_EQ (noteAt (0)->getX(), 12);

    // The centre keeps clear of the resize zone at the note's right edge.
    click (*noteAt (0), noteAt (0)->getBounds().getCentre());
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log.actions[0].first, "UPDATE_NOTE");
    // The reported start is read back from the pixel, 12 * 4.8 = 57.6, cut to 57; quantising then
    // returns the model to 60. For a single commit reverseData is one object, not an array.
    EXPECT_EQ (log.json (0), "{\"notes\": [" + noteJson ("n1", 60, 100, 57, 480, "update") + "], \"reverseData\": "
                                 + noteJson ("n1", 60, 100, 60, 480, "update") + "}");
    EXPECT_EQ (noteAt (0)->getModel().startTime, 60u);
    EXPECT_EQ (noteAt (0)->getState(), PNoteComponent::eSelected);

    // With the three others selected, they are committed first, then the clicked one.
    for (size_t i = 1; i < 4; ++i)
        noteAt (i)->setState (PNoteComponent::eSelected);

    log.clear();
    click (*noteAt (0), noteAt (0)->getBounds().getCentre(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier));
    ASSERT_EQ (log.size(), 4u);
    EXPECT_TRUE (log.json (0).contains ("\"n2\""));
    EXPECT_TRUE (log.json (1).contains ("\"n3\""));
    EXPECT_TRUE (log.json (2).contains ("\"n4\""));
    EXPECT_TRUE (log.json (3).contains ("\"n1\""));

    // Without Shift the click keeps only the clicked note selected.
    click (*noteAt (1), noteAt (1)->getBounds().getCentre());
    EXPECT_EQ (grid.getSelectedModels().size(), 1u);
    EXPECT_EQ (grid.getSelectedModels()[0]->uuid, "n2");
}

TEST_F (NoteGridTest, MovingANoteDerivesPitchAndStartFromItsRectangle)
{
    load ({ makeNote ("a", 126, 0, 480) }); // top edge at y = 20
    auto* note = noteAt (0);

    // The press is 50 pixels into a note 100 wide, left of the resize zone, so the drag moves the
    // note.
    MouseGesture move (*note, { 50, 30 });
    move.dragTo ({ 150, 31 }); // top edge at y = 21: any fraction of a row goes down a row
    move.release();

    // y = 21 is 1.05 rows, rounded up to row 2, so the pitch is 127 - 2 = 125. x went from 0 to
    // 100, which is 480 ticks.
    EXPECT_EQ (note->getModel().note, 125);
    EXPECT_EQ (note->getModel().startTime, 480u);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log.json (0), "{\"notes\": [" + noteJson ("a", 125, 100, 480, 480, "update") + "], \"reverseData\": "
                                 + noteJson ("a", 126, 100, 0, 480, "update") + "}");
}

TEST_F (NoteGridTest, DraggingANoteSoundsEachNewRowOnceAndSnapsWhereItLands)
{
    std::vector<int> previews;
    grid.onNotePreview = [&] (int note, int velocity) {
        previews.push_back (note);
        EXPECT_EQ (velocity, 100);
    };
    load ({ makeNote ("a", 60, 0, 480) }); // top edge at y = 1340
    auto* note = noteAt (0);

    // The press is 5 pixels below the note's top, and the drag keeps that offset: a pointer at
    // 1365 puts the top at 1360, exactly row 68, which is pitch 59.
    MouseGesture drag (*note, { 50, 1345 });
    drag.dragTo ({ 50, 1365 }); // row 59
    drag.dragTo ({ 50, 1366 }); // row 58: any fraction of a row goes down a row
    drag.dragTo ({ 50, 1380 }); // still row 58: not sounded again
    drag.dragTo ({ 63, 1345 }); // back on row 60, left edge 13 pixels in: 62 ticks
    drag.release();

    // Four drags give three sounds. The press itself is silent, and row 60 sounds on return
    // because the row before it was 58.
    EXPECT_EQ (previews, (std::vector<int> { 59, 58, 60 }));
    EXPECT_EQ (note->getModel().note, 60);
    // 62 ticks snap to 60, and the release lays the note out again at pixel 12 instead of the 13
    // where it was dropped.
    EXPECT_EQ (note->getModel().startTime, 60u);
    EXPECT_EQ (note->getX(), 12);
}

TEST_F (NoteGridTest, SelectedNotesMoveAlongOnlyBeyondTwoPixels)
{
    load ({ makeNote ("a", 100, 0, 480), makeNote ("b", 90, 1920, 480) });
    noteAt (0)->setState (PNoteComponent::eSelected);
    noteAt (1)->setState (PNoteComponent::eSelected);
    const auto otherStart = noteAt (1)->getPosition();

    MouseGesture small (*noteAt (0), { 10, 550 });
    small.dragTo ({ 12, 550 });
    EXPECT_EQ (noteAt (1)->getPosition(), otherStart);
    EXPECT_FALSE (noteAt (1)->movedWithGroup);
    // Once past the threshold the partner takes the full 3 pixels, not just the excess over 2.
    small.dragTo ({ 13, 550 });
    EXPECT_EQ (noteAt (1)->getPosition(), otherStart + juce::Point<int> (3, 0));
    // Measured from the press this is 200 pixels right and 40 down, so both notes end 960 ticks
    // later and two rows lower. The partner goes from x = 400 to 600, and 600 * 4.8 = 2880.
    small.dragTo ({ 210, 590 });
    small.release();

    // Both committed: the other one first; the selection stays after a group move.
    EXPECT_EQ (noteAt (0)->getModel().note, 98);
    EXPECT_EQ (noteAt (1)->getModel().note, 88);
    EXPECT_EQ (noteAt (1)->getModel().startTime, 2880u);
    EXPECT_EQ (grid.getSelectedModels().size(), 2u);
}

TEST_F (NoteGridTest, GroupResizeReportsAllTouchedNotesOnceAndLeavesNoStaleMarks)
{
    load ({ makeNote ("a", 60, 0, 480), makeNote ("b", 62, 1920, 480) });
    auto* grabbed = noteAt (0);
    auto* other = noteAt (1);
    // The grabbed note is not selected beforehand; resizing it still takes the selected one along.
    other->setState (PNoteComponent::eSelected);

    MouseGesture resize (*grabbed, { 95, grabbed->getY() + 5 }); // the rightmost 9 pixels
    resize.dragTo ({ 195, grabbed->getY() + 5 });
    // The grabbed note's width is the pointer's distance from its left edge, 195, not the old 100
    // plus the 100 pixels dragged.
    EXPECT_EQ (grabbed->getWidth(), 195);
    EXPECT_EQ (other->getWidth(), 195);
    resize.dragTo ({ 15, grabbed->getY() + 5 }); // 15 pixels wide: refused
    EXPECT_EQ (grabbed->getWidth(), 195);
    // A refused width does not end the gesture: the next accepted one still applies, here 200
    // pixels or 960 ticks.
    resize.dragTo ({ 200, grabbed->getY() + 5 });
    resize.release();

    // One commit each, then the gesture's record with arrays on both sides.
    ASSERT_EQ (log.size(), 3u);
    EXPECT_TRUE (log.json (0).contains ("\"b\""));
    EXPECT_TRUE (log.json (1).contains ("\"a\""));
    // The grabbed note comes first here, though its single commit came last. reverseData holds the
    // lengths from before the gesture, not the steps passed through on the way.
    EXPECT_EQ (log.json (2), "{\"notes\": [" + noteJson ("a", 60, 100, 0, 960, "update") + ", " + noteJson ("b", 62, 100, 1920, 960, "update")
                                 + "], \"reverseData\": [" + noteJson ("a", 60, 100, 0, 480, "update") + ", "
                                 + noteJson ("b", 62, 100, 1920, 480, "update") + "]}");
    EXPECT_EQ (grid.getLastNoteLength(), 960);

    // Regression: the marks and captured widths used to survive the gesture, so every later
    // layout committed the other note again and a later resize started from the old width.
    log.clear();
    // Changing the bar count and back forces two layouts without altering any note.
    grid.setupGrid (400.0f, 20.0f, 6);
    grid.setupGrid (400.0f, 20.0f, 5);
    EXPECT_EQ (log.size(), 0u);
    // -1 is what startWidth returns to once the group resize is over.
    EXPECT_EQ (other->startWidth, -1);
    EXPECT_FALSE (other->groupResizeMark);

    other->setState (PNoteComponent::eSelected);
    // Both notes are now 200 pixels wide, so x = 195 is again inside the resize zone.
    MouseGesture again (*grabbed, { 195, grabbed->getY() + 5 });
    again.dragTo ({ 95, grabbed->getY() + 5 });
    EXPECT_EQ (other->getWidth(), 95);
    again.release();
    ASSERT_EQ (log.size(), 3u);
    // 960 shows that this gesture captured the lengths afresh; 480 would be left over from the
    // first one.
    EXPECT_TRUE (log.json (2).contains ("\"reverseData\": [" + noteJson ("a", 60, 100, 0, 960, "update")));
}

TEST_F (NoteGridTest, VelocityDragChangesTheNoteBeforeItsCommit)
{
    load ({ makeNote ("a", 60, 0, 480, 100) });
    auto* note = noteAt (0);
    const auto shiftLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    // With Shift held, a vertical drag changes the velocity instead of moving the note, so the
    // report below still has pitch 60 and start 0.
    MouseGesture up (*note, { 50, 1345 }, shiftLeft);
    up.dragTo ({ 50, 1344 });
    // One pixel of travel is too little to change the value.
    EXPECT_EQ (note->getModel().velocity, 100);
    up.dragTo ({ 50, 1285 });
    // 60 pixels up reach the ceiling, 127, the highest velocity MIDI allows.
    EXPECT_EQ (note->getModel().velocity, 127);
    up.release();

    // Regression: the previous values held the dragged velocity, so undo did not restore it.
    EXPECT_EQ (log.json (0), "{\"notes\": [" + noteJson ("a", 60, 127, 0, 480, "update") + "], \"reverseData\": "
                                 + noteJson ("a", 60, 100, 0, 480, "update") + "}");

    MouseGesture down (*note, { 50, 1345 }, shiftLeft);
    down.dragTo ({ 50, 1645 });
    // The floor is 1 and not 0, since a MIDI note-on with velocity 0 means note-off.
    EXPECT_EQ (note->getModel().velocity, 1);
    down.release();
}

TEST_F (NoteGridTest, RightClickCommitsThenDeletesTheNoteAfterItsHandler)
{
    load ({ makeNote ("a", 60, 0, 480), makeNote ("b", 61, 480, 480) });
    // A SafePointer turns null when its component is deleted, which lets the test tell removal
    // from the grid apart from destruction.
    juce::Component::SafePointer<PNoteComponent> victim (noteAt (0));
    edits = 0;

    // The deletion is set off from within the note's own mouse handling, so the object has to
    // outlive that call.
    click (*victim, victim->getBounds().getCentre(), juce::ModifierKeys::rightButtonModifier);
    // The deletion records no action of its own; this entry is the commit.
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log.actions[0].first, "UPDATE_NOTE");
    EXPECT_EQ (grid.getNoteComponents().size(), 1u);
    // The note has left the grid at once but still exists, so it can be asked for its parent. The
    // message loop below is what lets it be destroyed.
    EXPECT_EQ (victim->getParentComponent(), nullptr);
    // Regression: the deletion told nobody, so the project did not turn modified.
    EXPECT_EQ (edits, 2); // the commit's and the deletion's
    EXPECT_TRUE (runMessageLoopUntil ([&] { return victim == nullptr; }, 2000));
}

TEST_F (NoteGridTest, KeysDeleteTransposeShiftAndForwardUndo)
{
    // The notes sit at both ends of the pitch range and close to tick 0, so up, down and left each
    // run into a limit.
    load ({ makeNote ("top", 127, 30, 480), makeNote ("low", 0, 960, 480), makeNote ("keep", 50, 0, 480) });
    noteAt (0)->setState (PNoteComponent::eSelected);
    noteAt (1)->setState (PNoteComponent::eSelected);

    // Each note is limited on its own: 127 stays while 0 rises to 1, so the interval between them
    // shrinks.
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::upKey), &grid));
    EXPECT_EQ (noteAt (0)->getModel().note, 127);
    EXPECT_EQ (noteAt (1)->getModel().note, 1);
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::downKey), &grid));
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::downKey), &grid));
    // Two steps down from 1 stop at 0.
    EXPECT_EQ (noteAt (1)->getModel().note, 0);
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::leftKey), &grid));
    // One step is 60 ticks. 30 - 60 stops at 0, where the unsigned start would otherwise wrap to a
    // huge value.
    EXPECT_EQ (noteAt (0)->getModel().startTime, 0u);
    EXPECT_EQ (noteAt (1)->getModel().startTime, 900u);
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::rightKey), &grid));
    EXPECT_EQ (noteAt (1)->getModel().startTime, 960u);
    EXPECT_EQ (noteAt (1)->getY(), 127 * 20);
    EXPECT_EQ (log.size(), 0u); // arrow keys report nothing

    const auto command = juce::ModifierKeys::commandModifier;
    // With no onUndo set the grid returns false, which leaves the key for another component to
    // handle.
    EXPECT_FALSE (grid.keyPressed (key ('Z', command), &grid));
    int undos = 0, redos = 0;
    grid.onUndo = [&] { ++undos; };
    grid.onRedo = [&] { ++redos; };
    EXPECT_TRUE (grid.keyPressed (key ('Z', command), &grid));
    EXPECT_TRUE (grid.keyPressed (key ('Z', juce::ModifierKeys (command | juce::ModifierKeys::shiftModifier)), &grid));
    EXPECT_TRUE (grid.keyPressed (key ('Y', command), &grid));
    EXPECT_EQ (undos, 1);
    // Shift with Z and plain Y both ask for redo.
    EXPECT_EQ (redos, 2);

    edits = 0;
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::backspaceKey), &grid));
    ASSERT_EQ (grid.getNoteComponents().size(), 1u);
    EXPECT_EQ (noteAt (0)->getModel().uuid, "keep");
    // Two notes went with one key press, and that counts as a single edit.
    EXPECT_EQ (edits, 1);
    EXPECT_FALSE (grid.keyPressed (key (juce::KeyPress::upKey), &grid)); // nothing selected
    // Unlike the arrow keys, backspace is consumed even with nothing selected.
    EXPECT_TRUE (grid.keyPressed (key (juce::KeyPress::backspaceKey), &grid));

    sheet.editingDisabled = true;
    // While editing is locked the grid claims even this letter key, so it is not passed on.
    EXPECT_TRUE (grid.keyPressed (key ('Q'), &grid));
}

TEST_F (NoteGridTest, QuantisationChoices)
{
    // Indices 0 to 4 choose steps from 1 tick to 480; 5 and -1 lie outside that range and fall
    // back to 480.
    const std::vector<std::pair<int, int>> cases { { 0, 1 }, { 1, 60 }, { 2, 120 }, { 3, 240 }, { 4, 480 }, { 5, 480 }, { -1, 480 } };

    for (const auto& [index, expected] : cases)
    {
        grid.setQuantisation (index);
        EXPECT_EQ (grid.getQuantisation(), expected) << "index " << index;
    }

    grid.setQuantisation (4);
    click (grid, { 130, 200 }); // 624 ticks: nearer 480 than 960
    EXPECT_EQ (noteAt (0)->getModel().startTime, 480u);
}

TEST_F (NoteGridTest, RubberBandSelectsTheSameNotesInEitherDirection)
{
    // a covers x 0 to 100 and y 140 to 160, b covers x 200 to 300 and y 180 to 200, and c lies far
    // below at y = 2340.
    load ({ makeNote ("a", 120, 0, 480), makeNote ("b", 118, 960, 480), makeNote ("c", 10, 0, 480) });

    // The band's left edge is x = 1 while a begins at 0, so a note need not be fully enclosed:
    // overlapping is enough.
    for (const auto& corners : { std::pair<juce::Point<int>, juce::Point<int>> { { 1, 130 }, { 300, 200 } },
                                 std::pair<juce::Point<int>, juce::Point<int>> { { 300, 200 }, { 1, 130 } } })
    {
        MouseGesture band (grid, corners.first, juce::ModifierKeys::rightButtonModifier);
        // Dragging to the starting point first gives a box of no size before it grows.
        band.dragTo (corners.first);
        band.dragTo (corners.second);
        EXPECT_TRUE (grid.isSelectionBoxVisible());
        band.release();
        EXPECT_FALSE (grid.isSelectionBoxVisible());

        const auto selected = grid.getSelectedModels();
        ASSERT_EQ (selected.size(), 2u);
        EXPECT_EQ (selected[0]->uuid, "a");
        EXPECT_EQ (selected[1]->uuid, "b");
    }
}

TEST_F (NoteGridTest, UndoAndRedoRecordsApplyWithoutReporting)
{
    // With a shared uuid, an update changes the first match alone, while the delete further down
    // removes both.
    load ({ makeNote ("x", 60, 0, 480), makeNote ("x", 61, 480, 480) });
    const auto parse = [] (const juce::String& text) { return juce::JSON::parse (text); };

    grid.applyUndoRedoAction (parse ("[" + noteJson ("x", 72, 90, 963, 470, "update") + "]"), "update");
    EXPECT_EQ (noteAt (0)->getModel().note, 72);
    EXPECT_EQ (noteAt (0)->getModel().startTime, 960u); // quantised again
    // 470 snaps up to 480, and the start of 960 ticks puts the left edge at 960 / 4.8 = 200.
    EXPECT_EQ (noteAt (0)->getModel().noteLength, 480u);
    EXPECT_EQ (noteAt (0)->getBounds().getX(), 200);
    EXPECT_EQ (noteAt (1)->getModel().note, 61);

    // The 5 is not an object and is skipped; the valid record beside it still applies.
    grid.applyUndoRedoAction (parse ("[" + noteJson ("new", 40, 70, 1920, 240, "add") + ", 5]"), "add");
    ASSERT_EQ (grid.getNoteComponents().size(), 3u);
    EXPECT_EQ (noteAt (2)->getModel().uuid, "new");
    // Pitch 40 is row 127 - 40 = 87, and 240 ticks are 50 pixels.
    EXPECT_EQ (noteAt (2)->getBounds(), juce::Rectangle<int> (400, 87 * 20, 50, 20));

    grid.applyUndoRedoAction (parse (noteJson ("new", 40, 70, 1920, 240, "add")), "delete"); // not an array
    // An unknown action name changes nothing, and neither does the bare object above.
    grid.applyUndoRedoAction (parse ("[{\"uuid\": \"new\"}]"), "rename");
    EXPECT_EQ (grid.getNoteComponents().size(), 3u);
    grid.applyUndoRedoAction (parse ("[{\"uuid\": \"x\"}]"), "delete");
    ASSERT_EQ (grid.getNoteComponents().size(), 1u);
    EXPECT_EQ (noteAt (0)->getModel().uuid, "new");
    // Applying a record has to stay silent: if it reported, an undo would itself be recorded as a
    // new action.
    EXPECT_EQ (log.size(), 0u);
    EXPECT_EQ (edits, 0);
}

TEST_F (NoteGridTest, SequenceIsOrderedByStartAndKeepsTheLoadedValues)
{
    PRESequence sequence;
    // first and second start at the same tick and must keep their load order, so the sorting has
    // to be stable.
    sequence.notes = { makeNote ("late", 60, 960, 480), makeNote ("first", 61, 0, 480), makeNote ("second", 62, 0, 480) };
    sequence.tsLow = 4;
    sequence.tsHight = 3;
    sequence.lowNote = 36;
    sequence.highNote = 96;
    grid.loadSequence (sequence);
    // Index 2 is second, the third one loaded. Its selection travels into flags.state as 1.
    noteAt (2)->setState (PNoteComponent::eSelected);

    const auto result = grid.getSequence();
    ASSERT_EQ (result.notes.size(), 3u);
    EXPECT_EQ (result.notes[0].uuid, "first");
    EXPECT_EQ (result.notes[1].uuid, "second");
    EXPECT_EQ (result.notes[1].flags.state, 1);
    EXPECT_EQ (result.notes[2].uuid, "late");

    // Regression: these four used to come back undefined and were written into the pattern.
    EXPECT_EQ (result.tsLow, 4);
    EXPECT_EQ (result.tsHight, 3);
    EXPECT_EQ (result.lowNote, 36);
    EXPECT_EQ (result.highNote, 96);

    // newSequence clears the four loaded values along with the notes, so nothing of the old
    // pattern carries over.
    grid.newSequence();
    const auto empty = grid.getSequence();
    EXPECT_TRUE (empty.notes.empty());
    EXPECT_EQ (empty.tsLow + empty.tsHight + empty.lowNote + empty.highNote, 0);
}

TEST_F (NoteGridTest, HoverReportsBarAndPitchAtMostEveryHundredMilliseconds)
{
    std::vector<juce::Point<float>> hovers;
    grid.onHover = [&] (const juce::Point<float>& p) { hovers.push_back (p); };
    sheet.editingDisabled = true; // hover works while locked

    // 600 / 400 = 1.5 bars, and 2550 / 20 = 127.5 lies in row 127, which is pitch 0.
    grid.mouseMove (localEvent (grid, { 600, 2550 }));
    // Follows the first move immediately, inside the 100 milliseconds, so it brings no second
    // report.
    grid.mouseMove (localEvent (grid, { 700, 100 }));
    ASSERT_EQ (hovers.size(), 1u);
    EXPECT_FLOAT_EQ (hovers[0].x, 1.5f);
    EXPECT_FLOAT_EQ (hovers[0].y, 0.0f);
}

TEST_F (NoteGridTest, PaintShowsRowsNotesAndTheSelectedRow)
{
    load ({ makeNote ("a", 60, 0, 960) });
    grid.setSelectedNote (72);
    grid.setBounds (0, 0, 2000, 2560);
    const auto image = paintAndKeep (grid, "note-grid.png");

    // Leaves out a 2-pixel border and allows 30 per colour channel; one matching pixel is enough
    // to show that the note was painted.
    EXPECT_GT (countPixelsNear (image, noteAt (0)->getBounds().reduced (2), juce::Colour (252, 97, 92), 30), 0);
    // The middle of pitch 72's row, 55 * 20 + 10 = 1110, well away from the note at y = 1340.
    const auto rowY = (127 - 72) * 20 + 10;
    const auto orangeRow = image.getPixelAt (160, rowY);
    // Compares two channels instead of an exact colour, so the row may change shade as long as red
    // stays more than 40 above blue.
    EXPECT_GT (orangeRow.getRed(), orangeRow.getBlue() + 40);
    EXPECT_GT (distinctColours (image), 4);
}
