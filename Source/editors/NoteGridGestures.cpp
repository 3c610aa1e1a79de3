/*
 * Turns mouse and key input on the grid into note edits and commits what drags on the notes did to
 * their rectangles. A move or resize drag changes rectangles only; noteCompPositionMoved later
 * converts them back to pitch, start and length. A release on a note needs noteCompPositionMoved,
 * noteCompSelected and noteCompResizeComplete in that order: the first needs the group selection
 * that the second may narrow, and the last reads the committed models. Between mouse events the
 * state lives in pendingResize and in the notes' own drag fields, where -1 means nothing is
 * captured yet.
 */
#include "NoteGridComponent.h"

#include <algorithm>
#include <cstdlib>

// The grid's side of the editing gestures: the clicks, drags and keys on the grid itself and the
// handlers behind its notes' callbacks, which commit the touched notes and report the edits.

namespace
{
const juce::Identifier uuidKey ("uuid");

constexpr int newNoteVelocity = 100;
constexpr int previewVelocity = 100;
constexpr int groupMoveThreshold = 2;
} // namespace

void NoteGridComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto now = juce::Time::getCurrentTime();

    // A zero time means no hover has been reported yet; backdating it past the interval lets this
    // first move through.
    if (lastHoverTime.toMilliseconds() == 0)
        lastHoverTime = now - juce::RelativeTime::milliseconds (hoverIntervalMs + 1);

    if ((now - lastHoverTime).inMilliseconds() < hoverIntervalMs)
        return;

    if (onHover)
    {
        // The pitch stays fractional: at row height 20, y = 50 gives 124.5. The limit covers a
        // pointer beyond the 128 rows.
        const auto pitch = juce::jlimit (0.0f, 127.0f, 127.0f - (float) e.y / noteCompHeight);
        onHover ({ (float) e.x / pixelsPerBar, pitch });
    }

    lastHoverTime = now;
}

void NoteGridComponent::mouseDown (const juce::MouseEvent& e)
{
    // A right press on a locked grid stays silent; the other buttons tell the owner that an edit
    // was tried.
    if (styleSheet.editingDisabled && ! e.mods.isRightButtonDown())
        styleSheet.lockedGestureTried();

    if (styleSheet.editingDisabled || e.mods.isRightButtonDown())
        return;

    for (auto* note : noteComps)
        note->setState (PNoteComponent::eNone);

    // With 400 pixels per bar and row height 20, a press at (100, 50) is a quarter bar in, tick
    // 480, and in row 2 from the top, pitch 125.
    const auto bar = (float) e.x / pixelsPerBar;
    const auto row = (float) e.y / noteCompHeight;
    const auto start = (int) (bar * (float) ticksPerBar);
    const auto pitch = juce::jlimit (0, 127, 127 - (int) row);

    auto* note = createNoteComponent();
    NoteModel model (juce::Uuid().toString(), (juce::uint8) pitch, (juce::uint8) newNoteVelocity,
                     (juce::uint32) juce::jmax (0, start), (juce::uint32) lastNoteLength, NoteModel::Flags());
    model.quantiseModel (quantisation, true, true);
    // Only this local model carries the preview callback; the model inside the note component
    // keeps its own empty one.
    model.triggerCallback = onNotePreview;
    model.trigger();

    note->setValues (model);
    noteComps.push_back (note);
    layoutNotes();
    repaint();
    sendEdit();

    if (onUndoableAction)
    {
        auto payload = makeEditPayload ({ makeNoteObject (model.uuid, pitch, newNoteVelocity, start, lastNoteLength, "add") });
        onUndoableAction ("ADD_NOTE", payload);
    }
}

void NoteGridComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    if (! selectionBox.isVisible())
    {
        // The first drag event only anchors the box, so the origin is where dragging was first
        // reported, not the press position.
        selectionOrigin = e.getPosition();
        selectionBox.setBounds (selectionOrigin.x, selectionOrigin.y, 1, 1);
        selectionBox.setVisible (true);
        selectionBox.toFront (false);
        return;
    }

    // The two points are opposite corners in either order, so the box also works when dragged up
    // or left.
    selectionBox.setBounds (juce::Rectangle<int> (selectionOrigin, e.getPosition()));
}

void NoteGridComponent::mouseUp (const juce::MouseEvent&)
{
    if (styleSheet.editingDisabled)
        return;

    if (selectionBox.isVisible())
    {
        const auto box = selectionBox.getBounds();

        // Any overlap selects and every note outside the box is deselected, so a box replaces the
        // old selection instead of adding to it.
        for (auto* note : noteComps)
            note->setState (note->getBounds().intersects (box) ? PNoteComponent::eSelected : PNoteComponent::eNone);

        selectionBox.setVisible (false);
        selectionBox.setSize (1, 1);
    }

    sendEdit();
}

bool NoteGridComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    if (styleSheet.editingDisabled)
    {
        styleSheet.lockedGestureTried();
        return true;
    }

    const auto mods = key.getModifiers();
    const auto command = mods.isCommandDown();
    const auto code = key.getKeyCode();
    // Letter key codes may arrive in either case, so both are matched.
    const auto isLetter = [code] (char c) { return code == c || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c); };

    if (command && ! mods.isShiftDown() && isLetter ('Z'))
    {
        // Without a handler the key is reported as unused, so it can go on to another listener.
        if (! onUndo)
            return false;

        onUndo();
        return true;
    }

    if (command && ((mods.isShiftDown() && isLetter ('Z')) || isLetter ('Y')))
    {
        if (! onRedo)
            return false;

        onRedo();
        return true;
    }

    const auto plain = ! mods.isAnyModifierKeyDown();

    if (plain && code == juce::KeyPress::backspaceKey)
    {
        deleteAllSelected();
        sendEdit();
        return true;
    }

    const auto isVertical = code == juce::KeyPress::upKey || code == juce::KeyPress::downKey;
    const auto isHorizontal = code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey;

    if (plain && (isVertical || isHorizontal))
    {
        bool any = false;

        for (auto* note : noteComps)
        {
            if (note->getState() != PNoteComponent::eSelected)
                continue;

            any = true;
            auto model = note->getModel();

            // Starts are computed in 64 bits: 30 minus a step of 60 gives -30 and is held at 0
            // instead of wrapping. The upper limit is the largest value setValues accepts, since
            // it resets anything above to 0.
            if (code == juce::KeyPress::upKey)
                model.note = (juce::uint8) (model.note + 1); // 128 is brought back to 127 by setValues
            else if (code == juce::KeyPress::downKey)
                model.note = (juce::uint8) (model.note - 1); // 255 is brought back to 0 by setValues
            else if (code == juce::KeyPress::leftKey)
                model.startTime = (juce::uint32) juce::jmax ((juce::int64) 0, (juce::int64) model.startTime - quantisation);
            else
                model.startTime = (juce::uint32) juce::jmin ((juce::int64) 0x7fffffff, (juce::int64) model.startTime + quantisation);

            note->setValues (model);
        }

        if (! any)
            return false;

        sendEdit();
        // setValues changed only the models; the rectangles must follow, or the next commit would
        // read the old positions back from them.
        layoutNotes();
        return true;
    }

    return false;
}

void NoteGridComponent::noteCompSelected (PNoteComponent* note, const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    if (e.mods.isRightButtonDown())
    {
        const auto it = std::find (noteComps.begin(), noteComps.end(), note);

        if (it == noteComps.end())
            return;

        // The pending record points at the note about to be deleted, so it is dropped along with
        // it.
        if (pendingResize.component == note)
        {
            pendingResize = {};
            resizePending = false;
        }

        noteComps.erase (it);
        removeChildComponent (note);

        // The note's own mouse handler is still running: destroy it once that has returned.
        juce::MessageManager::callAsync ([note] { delete note; });

        // A deleted note is a change of the pattern like any other.
        sendEdit();
        return;
    }

    // Counted before the flags are cleared below: a release that ends a group move must keep the
    // whole group selected, while a plain click leaves only the clicked note selected.
    const auto movedCount = std::count_if (noteComps.begin(), noteComps.end(), [] (PNoteComponent* n) { return n->movedWithGroup; });

    note->setState (PNoteComponent::eSelected);
    note->toFront (false);
    grabKeyboardFocus();

    if (! e.mods.isShiftDown() && movedCount == 0)
        for (auto* other : noteComps)
            if (other != note && other->getState() == PNoteComponent::eSelected)
                other->setState (PNoteComponent::eNone);

    for (auto* n : noteComps)
        n->movedWithGroup = false;

    sendEdit();
}

void NoteGridComponent::noteCompPositionMoved (PNoteComponent* note, bool relayout)
{
    if (styleSheet.editingDisabled)
        return;

    // The outermost call first commits the other selected notes through nested calls. The flag
    // stops those from recursing again, and passing false leaves the layout to the outer call, so
    // it runs once after all rectangles have been read. Looping over a copy keeps the iteration
    // valid if a handler changes noteComps.
    if (! commitInProgress)
    {
        commitInProgress = true;

        for (auto* other : std::vector<PNoteComponent*> (noteComps))
            if (other != note && other->getState() == PNoteComponent::eSelected)
                noteCompPositionMoved (other, false);

        commitInProgress = false;
    }

    const auto bounds = note->getBounds();
    // With 400 pixels per bar and row height 20, a rectangle at (100, 40) that is 50 wide becomes
    // start 480, pitch 125 and length 240. The limits hold a note dragged past the left, top or
    // bottom edge inside the range.
    const auto start = juce::jmax (0, (int) ((float) bounds.getX() / pixelsPerBar * (float) ticksPerBar));
    const auto pitch = juce::jlimit (0, 127, (int) (127.0f - (float) bounds.getY() / noteCompHeight));
    const auto length = juce::jmax (0, (int) ((float) bounds.getWidth() / pixelsPerBar * (float) ticksPerBar));

    const auto previous = note->getModel();
    auto model = previous;
    model.note = (juce::uint8) pitch;
    model.startTime = (juce::uint32) start;
    model.noteLength = (juce::uint32) length;
    model.quantiseModel (quantisation, true, true);

    // The snapped length becomes the length of the next note added by a click.
    lastNoteLength = (int) model.noteLength;
    // Back to "not captured", so the next group drag starts from the note's new position.
    note->dragStartPosition = { -1, -1 };
    note->setValues (model);

    // The commit is what a group-resize mark asks for; once done the mark is spent, so later
    // layouts do not commit (and report) the note again.
    note->groupResizeMark = false;

    if (relayout)
        layoutNotes();

    sendEdit();

    if (onUndoableAction)
    {
        // The previous values hold the velocity from before a Shift-drag, so undo restores it.
        auto before = previous;
        before.velocity = (juce::uint8) juce::jlimit (0, 127, note->getVelocityBeforeGesture());
        auto payload = makeEditPayload ({ makeNoteObject (previous.uuid, pitch, previous.velocity, start, length, "update") },
                                        makeNoteObject (before, "update"));
        onUndoableAction ("UPDATE_NOTE", payload);
    }
}

void NoteGridComponent::noteCompDragging (PNoteComponent* note, const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    const auto offset = e.getOffsetFromDragStart();

    for (auto* other : noteComps)
    {
        if (other == note || other->getState() != PNoteComponent::eSelected)
            continue;

        // Captured once per gesture: the offset is measured from the press, so adding it to a
        // position that had already moved would count the movement twice.
        if (other->dragStartPosition.y == -1)
            other->dragStartPosition = other->getPosition();

        // Small jitter during a click moves nothing: an offset of 2 pixels is ignored, while 3
        // moves the note by the full 3. The mark tells noteCompSelected that the release ends a
        // group move.
        if (std::abs (offset.x) > groupMoveThreshold || std::abs (offset.y) > groupMoveThreshold)
        {
            other->setTopLeftPosition (other->dragStartPosition + offset);
            other->movedWithGroup = true;
        }
    }

    const auto row = juce::jlimit (0, 127, (int) (127.0f - (float) note->getY() / noteCompHeight));

    // Previews sound only when the row changes, not on every mouse event within one row.
    if (row != lastPreviewNote)
    {
        if (onNotePreview)
            onNotePreview (row, previewVelocity);

        lastPreviewNote = row;
    }
}

void NoteGridComponent::noteCompLengthChanged (PNoteComponent* note, int value)
{
    if (styleSheet.editingDisabled)
        return;

    // True on the first change of a gesture, the only time the old values are recorded. The models
    // are not committed until release, so they still hold those values here.
    const auto first = ! resizePending || pendingResize.component != note;
    juce::Array<juce::var> touched, before;

    for (auto* n : noteComps)
    {
        if (n != note && n->getState() != PNoteComponent::eSelected)
            continue;

        // The grabbed note had its width captured at the press, so this normally catches the other
        // selected notes and marks just those for the group commit.
        if (n->startWidth == -1)
        {
            n->startWidth = n->getWidth();
            n->groupResizeMark = true;
        }

        // value is the number of pixels to take off, negative when growing. With -20, notes 100
        // and 60 wide become 120 and 80. A result below minResizeWidth is skipped, so that note
        // keeps its last accepted width while the others go on.
        const auto newWidth = n->startWidth - value;

        if (newWidth >= minResizeWidth)
            n->setSize (newWidth, n->getHeight());

        touched.add (makeNoteObject (n->getModel(), "update"));

        if (first)
            before.add (makeNoteObject (n->getModel(), "update"));
    }

    if (first && ! before.isEmpty())
    {
        pendingResize.component = note;
        pendingResize.reverseData = before;
        resizePending = true;
    }

    if (! touched.isEmpty())
        pendingResize.notes = touched;

    sendEdit();
}

void NoteGridComponent::noteCompResizeComplete (PNoteComponent* note)
{
    if (resizePending && pendingResize.component == note && onUndoableAction && ! pendingResize.notes.isEmpty())
    {
        // The same notes on both sides of the record: the release has by now narrowed the
        // selection to the grabbed note, but every note the gesture resized must be redone.
        juce::Array<juce::var> after;

        for (const auto& entry : pendingResize.reverseData)
        {
            const auto uuid = entry.getProperty (uuidKey, {}).toString();

            for (auto* n : noteComps)
            {
                // Matching by uuid reads the model as it stands after the commit; a note that has
                // left the grid meanwhile is not found and adds no entry.
                if (n->getModel().uuid == uuid)
                {
                    after.add (makeNoteObject (n->getModel(), "update"));
                    break;
                }
            }
        }

        auto payload = makeEditPayload (after, juce::var (pendingResize.reverseData));
        // The payload already holds the old values, so the gesture state is cleared before the
        // handler runs and the handler finds no resize pending.
        pendingResize = {};
        resizePending = false;
        finishResizeGesture();
        onUndoableAction ("UPDATE_NOTE", payload);
        return;
    }

    if (pendingResize.component == note)
    {
        // Nobody records the gesture: forget it, so the next resize records its own old values.
        pendingResize = {};
        resizePending = false;
    }

    finishResizeGesture();
}

void NoteGridComponent::finishResizeGesture()
{
    // Every note the gesture touched forgets its captured width and mark, so a later resize
    // starts from its real width and no later layout commits it again.
    for (auto* n : noteComps)
    {
        // -1 is what noteCompLengthChanged tests for before it captures a width.
        n->startWidth = -1;
        n->groupResizeMark = false;
    }
}
