#include "NoteGridComponent.h"
#include "model/PatternNoteEdits.h"

#include "core/Palette.h"

#include <algorithm>

namespace
{
const juce::Identifier uuidKey ("uuid");
const juce::Identifier noteKey ("note");
const juce::Identifier velocityKey ("velocity");
const juce::Identifier posKey ("pos");
const juce::Identifier lengthKey ("length");
const juce::Identifier actionKey ("action");
const juce::Identifier notesKey ("notes");
const juce::Identifier reverseDataKey ("reverseData");

constexpr int newNoteVelocity = 100;
constexpr int previewVelocity = 100;
constexpr int groupMoveThreshold = 2;

juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& member : members)
        object->setProperty (member.first, member.second);

    return juce::var (object.release());
}

juce::var arrayOf (const juce::Array<juce::var>& items)
{
    return juce::var (items);
}
} // namespace

NoteGridComponent::NoteGridComponent (NoteGridStyleSheet& sheet)
    : styleSheet (sheet)
{
    addChildComponent (selectionBox);
    addKeyListener (this);
    setWantsKeyboardFocus (true);
}

NoteGridComponent::~NoteGridComponent()
{
    removeKeyListener (this);
    clearAllNotes();
}

juce::var NoteGridComponent::makeNoteObject (const juce::String& uuid, int note, int velocity, int pos, int length, const juce::String& action)
{
    return makeObject ({ { uuidKey, uuid },
                         { noteKey, note },
                         { velocityKey, velocity },
                         { posKey, pos },
                         { lengthKey, length },
                         { actionKey, action } });
}

juce::var NoteGridComponent::makeNoteObject (const NoteModel& model, const juce::String& action)
{
    return makeNoteObject (model.uuid, model.note, model.velocity, (int) model.startTime, (int) model.noteLength, action);
}

void NoteGridComponent::clearAllNotes()
{
    for (auto* note : noteComps)
    {
        removeChildComponent (note);
        delete note;
    }

    noteComps.clear();

    // A resize record must never name a note that is gone.
    pendingResize = {};
    resizePending = false;
}

PNoteComponent* NoteGridComponent::createNoteComponent()
{
    auto* note = new PNoteComponent (styleSheet);
    note->onNoteSelected = [this] (PNoteComponent* n, const juce::MouseEvent& e) { noteCompSelected (n, e); };
    note->onPositionMoved = [this] (PNoteComponent* n) { noteCompPositionMoved (n, true); };
    note->onDragging = [this] (PNoteComponent* n, const juce::MouseEvent& e) { noteCompDragging (n, e); };
    note->onLengthChanged = [this] (PNoteComponent* n, int value) { noteCompLengthChanged (n, value); };
    note->onResizeComplete = [this] (PNoteComponent* n) { noteCompResizeComplete (n); };
    addAndMakeVisible (note);
    return note;
}

void NoteGridComponent::placeNote (PNoteComponent& note) const
{
    const auto model = note.getModel();
    const auto x = (int) ((float) model.startTime / (float) ticksPerBar * pixelsPerBar);
    const auto y = (int) ((float) (127 - (int) model.note) * noteCompHeight);
    const auto w = (int) ((float) model.noteLength / (float) ticksPerBar * pixelsPerBar);
    note.setBounds (x, y, w, (int) noteCompHeight);
}

void NoteGridComponent::layoutNotes()
{
    // Copied: a commit never changes the list, but a callback it calls might.
    const auto notes = noteComps;

    for (auto* note : notes)
    {
        if (note->groupResizeMark)
            noteCompPositionMoved (note, false);

        placeNote (*note);
    }
}

void NoteGridComponent::resized()
{
    layoutNotes();
}

void NoteGridComponent::setupGrid (float newPixelsPerBar, float rowHeight, int bars)
{
    pixelsPerBar = newPixelsPerBar;
    noteCompHeight = rowHeight;
    const auto newWidth = (int) ((float) bars * pixelsPerBar);
    const auto newHeight = (int) (noteCompHeight * (float) numRows);

    // setSize runs the layout when the size changes; a new scale at the same size needs one too.
    if (newWidth == getWidth() && newHeight == getHeight())
        layoutNotes();
    else
        setSize (newWidth, newHeight);
}

void NoteGridComponent::setQuantisation (int divisionIndex)
{
    if (divisionIndex >= 0 && divisionIndex < (int) std::size (PRE::quantisedDivisionValues))
        quantisation = PRE::quantisedDivisionValues[divisionIndex];
}

void NoteGridComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::editorCanvas);

    const auto width = getWidth();
    const auto height = getHeight();
    const auto clip = g.getClipBounds();

    float y = 0.0f;

    for (int pitch = 127; pitch >= 0; --pitch)
    {
        // Rows outside the area being repainted are skipped; the pixels inside are the same.
        if (y + noteCompHeight + 1.0f >= (float) clip.getY() && y <= (float) clip.getBottom())
        {
            const auto colour = blackKeys.contains (pitch % 12) ? Palette::blackKey
                                                                : Palette::whiteKey.darker (0.4f);
            g.setColour (colour.withAlpha (0.5f));
            g.fillRect (0, (int) y, width, (int) noteCompHeight);
        }

        y += noteCompHeight;

        if (y + 1.0f >= (float) clip.getY() && y - 1.0f <= (float) clip.getBottom())
        {
            g.setColour (Palette::textOnLight);
            g.drawLine (0.0f, y, (float) width, y);
        }
    }

    if (selectedNoteRow >= 0 && selectedNoteRow <= 127)
    {
        g.setColour (Palette::chosenPitchRow.withAlpha (0.3f));
        g.fillRect (0.0f, (float) (127 - selectedNoteRow) * noteCompHeight, (float) width, noteCompHeight);
    }

    if (width > 0)
    {
        const auto step = pixelsPerBar * 0.0625f;
        g.setColour (Palette::lightText);
        int i = 0;

        for (float x = 0.0f; x < (float) width && step > 0.0f; x += step, ++i)
        {
            const auto thickness = (i % 16 == 0) ? 3.0f : (i % 4 == 0) ? 2.0f
                                                                       : 1.0f;

            if (x + thickness < (float) clip.getX() || x - thickness > (float) clip.getRight())
                continue;

            g.drawLine (x, 0.0f, x, (float) height, thickness);
        }
    }
}

void NoteGridComponent::newSequence()
{
    clearAllNotes();
    tsLow = tsHight = lowNote = highNote = 0;
    layoutNotes();
    repaint();
}

void NoteGridComponent::loadSequence (PRESequence sequence)
{
    clearAllNotes();

    for (const auto& model : sequence.notes)
    {
        auto* note = createNoteComponent();
        auto copy = model;
        copy.flags.state = 0;
        note->setValues (copy);
        noteComps.push_back (note);
    }

    tsLow = sequence.tsLow;
    tsHight = sequence.tsHight;
    lowNote = sequence.lowNote;
    highNote = sequence.highNote;

    layoutNotes();
    repaint();
}

PRESequence NoteGridComponent::getSequence() const
{
    std::vector<PNoteComponent*> ordered (noteComps);
    std::stable_sort (ordered.begin(), ordered.end(), [] (PNoteComponent* a, PNoteComponent* b) { return a->getModel().startTime < b->getModel().startTime; });

    PRESequence sequence;
    sequence.notes.reserve (ordered.size());

    for (auto* note : ordered)
    {
        auto model = note->getModel();
        model.flags.state = (unsigned char) (note->getState() & 3);
        sequence.notes.push_back (model);
    }

    sequence.tsLow = tsLow;
    sequence.tsHight = tsHight;
    sequence.lowNote = lowNote;
    sequence.highNote = highNote;
    return sequence;
}

std::vector<NoteModel*> NoteGridComponent::getSelectedModels()
{
    std::vector<NoteModel*> models;

    for (auto* note : noteComps)
        if (note->getState() != PNoteComponent::eNone)
            models.push_back (note->getModelPtr());

    return models;
}

void NoteGridComponent::setSelectedNote (int row)
{
    if (row != selectedNoteRow)
    {
        selectedNoteRow = row;
        repaint();
    }
}

void NoteGridComponent::sendEdit()
{
    if (onEdit)
        onEdit();
}

void NoteGridComponent::deleteAllSelected()
{
    std::vector<PNoteComponent*> kept;

    for (auto* note : noteComps)
    {
        if (note->getState() == PNoteComponent::eSelected)
        {
            if (pendingResize.component == note)
            {
                pendingResize = {};
                resizePending = false;
            }

            removeChildComponent (note);
            delete note;
        }
        else
        {
            kept.push_back (note);
        }
    }

    noteComps = std::move (kept);
}

void NoteGridComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto now = juce::Time::getCurrentTime();

    if (lastHoverTime.toMilliseconds() == 0)
        lastHoverTime = now - juce::RelativeTime::milliseconds (hoverIntervalMs + 1);

    if ((now - lastHoverTime).inMilliseconds() < hoverIntervalMs)
        return;

    if (onHover)
    {
        const auto pitch = juce::jlimit (0.0f, 127.0f, 127.0f - (float) e.y / noteCompHeight);
        onHover ({ (float) e.x / pixelsPerBar, pitch });
    }

    lastHoverTime = now;
}

void NoteGridComponent::mouseDown (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled || e.mods.isRightButtonDown())
        return;

    for (auto* note : noteComps)
        note->setState (PNoteComponent::eNone);

    const auto bar = (float) e.x / pixelsPerBar;
    const auto row = (float) e.y / noteCompHeight;
    const auto start = (int) (bar * (float) ticksPerBar);
    const auto pitch = juce::jlimit (0, 127, 127 - (int) row);

    auto* note = createNoteComponent();
    NoteModel model (juce::Uuid().toString(), (juce::uint8) pitch, (juce::uint8) newNoteVelocity,
                     (juce::uint32) juce::jmax (0, start), (juce::uint32) lastNoteLength, NoteModel::Flags());
    model.quantiseModel (quantisation, true, true);
    model.triggerCallback = onNotePreview;
    model.trigger();

    note->setValues (model);
    noteComps.push_back (note);
    layoutNotes();
    repaint();
    sendEdit();

    if (onUndoableAction)
    {
        auto payload = makeObject ({ { notesKey, arrayOf ({ makeNoteObject (model.uuid, pitch, newNoteVelocity, start, lastNoteLength, "add") }) } });
        onUndoableAction ("ADD_NOTE", payload);
    }
}

void NoteGridComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    if (! selectionBox.isVisible())
    {
        selectionOrigin = e.getPosition();
        selectionBox.setBounds (selectionOrigin.x, selectionOrigin.y, 1, 1);
        selectionBox.setVisible (true);
        selectionBox.toFront (false);
        return;
    }

    selectionBox.setBounds (juce::Rectangle<int> (selectionOrigin, e.getPosition()));
}

void NoteGridComponent::mouseUp (const juce::MouseEvent&)
{
    if (styleSheet.editingDisabled)
        return;

    if (selectionBox.isVisible())
    {
        const auto box = selectionBox.getBounds();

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
        return true;

    const auto mods = key.getModifiers();
    const auto command = mods.isCommandDown();
    const auto code = key.getKeyCode();
    const auto isLetter = [code] (char c) { return code == c || code == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c); };

    if (command && ! mods.isShiftDown() && isLetter ('Z'))
    {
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

    if (! commitInProgress)
    {
        commitInProgress = true;

        for (auto* other : std::vector<PNoteComponent*> (noteComps))
            if (other != note && other->getState() == PNoteComponent::eSelected)
                noteCompPositionMoved (other, false);

        commitInProgress = false;
    }

    const auto bounds = note->getBounds();
    const auto start = juce::jmax (0, (int) ((float) bounds.getX() / pixelsPerBar * (float) ticksPerBar));
    const auto pitch = juce::jlimit (0, 127, (int) (127.0f - (float) bounds.getY() / noteCompHeight));
    const auto length = juce::jmax (0, (int) ((float) bounds.getWidth() / pixelsPerBar * (float) ticksPerBar));

    const auto previous = note->getModel();
    auto model = previous;
    model.note = (juce::uint8) pitch;
    model.startTime = (juce::uint32) start;
    model.noteLength = (juce::uint32) length;
    model.quantiseModel (quantisation, true, true);

    lastNoteLength = (int) model.noteLength;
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
        auto payload = makeObject ({ { notesKey, arrayOf ({ makeNoteObject (previous.uuid, pitch, previous.velocity, start, length, "update") }) },
                                     { reverseDataKey, makeNoteObject (before, "update") } });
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

        if (other->dragStartPosition.y == -1)
            other->dragStartPosition = other->getPosition();

        if (std::abs (offset.x) > groupMoveThreshold || std::abs (offset.y) > groupMoveThreshold)
        {
            other->setTopLeftPosition (other->dragStartPosition + offset);
            other->movedWithGroup = true;
        }
    }

    const auto row = juce::jlimit (0, 127, (int) (127.0f - (float) note->getY() / noteCompHeight));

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

    const auto first = ! resizePending || pendingResize.component != note;
    juce::Array<juce::var> touched, before;

    for (auto* n : noteComps)
    {
        if (n != note && n->getState() != PNoteComponent::eSelected)
            continue;

        if (n->startWidth == -1)
        {
            n->startWidth = n->getWidth();
            n->groupResizeMark = true;
        }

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
                if (n->getModel().uuid == uuid)
                {
                    after.add (makeNoteObject (n->getModel(), "update"));
                    break;
                }
            }
        }

        auto payload = makeObject ({ { notesKey, arrayOf (after) },
                                     { reverseDataKey, arrayOf (pendingResize.reverseData) } });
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
        n->startWidth = -1;
        n->groupResizeMark = false;
    }
}

void NoteGridComponent::applyUndoRedoAction (const juce::var& notes, const juce::String& mode)
{
    const auto* items = notes.getArray();

    if (items == nullptr)
        return;

    for (const auto& item : *items)
    {
        if (item.getDynamicObject() == nullptr)
            continue;

        const auto uuid = item.getProperty (uuidKey, {}).toString();
        const auto readModel = [&] {
            NoteModel model (uuid,
                             (juce::uint8) juce::jlimit (0, 255, (int) item.getProperty (noteKey, 0)),
                             (juce::uint8) juce::jlimit (0, 127, (int) item.getProperty (velocityKey, 0)),
                             (juce::uint32) juce::jmax (0, (int) item.getProperty (posKey, 0)),
                             (juce::uint32) juce::jmax (0, (int) item.getProperty (lengthKey, 0)),
                             NoteModel::Flags());
            model.quantiseModel (quantisation, true, true);
            model.triggerCallback = onNotePreview;
            model.trigger();
            return model;
        };

        if (mode == "add")
        {
            auto* note = createNoteComponent();
            note->setValues (readModel());
            noteComps.push_back (note);
            layoutNotes();
        }
        else if (mode == "delete")
        {
            std::vector<PNoteComponent*> kept;

            for (auto* note : noteComps)
            {
                if (note->getModel().uuid == uuid)
                {
                    if (pendingResize.component == note)
                    {
                        pendingResize = {};
                        resizePending = false;
                    }

                    removeChildComponent (note);
                    delete note;
                }
                else
                {
                    kept.push_back (note);
                }
            }

            noteComps = std::move (kept);
        }
        else if (mode == "update")
        {
            for (auto* note : noteComps)
            {
                if (note->getModel().uuid == uuid)
                {
                    note->setValues (readModel());
                    placeNote (*note);
                    break;
                }
            }
        }
    }
}

void NoteGridComponent::applyNoteEdits (const juce::var& notes)
{
    const auto* items = notes.getArray();

    if (items == nullptr || items->size() > PatternNoteEdits::maxNotes)
        return;

    for (const auto& item : *items)
    {
        const auto model = PatternNoteEdits::readNote (item);

        if (! model.has_value())
            continue;

        const auto action = item.getProperty ("action", {}).toString();
        const auto found = std::find_if (noteComps.begin(), noteComps.end(), [&] (PNoteComponent* n) { return n->getModel().uuid == model->uuid; });

        if (action == "delete")
        {
            if (found == noteComps.end())
                continue;

            auto* note = *found;

            if (pendingResize.component == note)
            {
                pendingResize = {};
                resizePending = false;
            }

            noteComps.erase (found);
            removeChildComponent (note);
            delete note;
        }
        else if (action == "add" || action == "update")
        {
            auto* note = found != noteComps.end() ? *found : nullptr;

            if (note == nullptr)
            {
                note = createNoteComponent();
                noteComps.push_back (note);
            }

            note->setValues (*model);
            placeNote (*note);
        }
    }

    repaint();
}
