/*
 * Keeps one child component per note and derives its bounds from the note's ticks and pitch, so a
 * change of scale only needs a new layout. noteComps owns the components through raw pointers:
 * whoever deletes a note must also take it off that list and drop pendingResize if it names the
 * note. Notes enter as whole sequences, as undo or redo records with one mode for the list, or as
 * edits that each carry their own action.
 */
#include "NoteGridComponent.h"
#include "model/PatternNoteEdits.h"

#include "core/Palette.h"

#include <algorithm>

// The grid's notes, their layout and painting, the payload forms and the edits applied from
// outside (sequences, undo and redo records, collaborators' edits). The gestures are in
// NoteGridGestures.cpp.

namespace
{
// The key names of the payload objects, which the makers below write and the undo and redo code
// reads.
const juce::Identifier uuidKey ("uuid");
const juce::Identifier noteKey ("note");
const juce::Identifier velocityKey ("velocity");
const juce::Identifier posKey ("pos");
const juce::Identifier lengthKey ("length");
const juce::Identifier actionKey ("action");
const juce::Identifier notesKey ("notes");
const juce::Identifier reverseDataKey ("reverseData");

juce::var makeObject (std::initializer_list<std::pair<juce::Identifier, juce::var>> members)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& member : members)
        object->setProperty (member.first, member.second);

    // The var shares ownership by reference count, so the object is released to it only once it is
    // filled.
    return juce::var (object.release());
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
    // The notes are raw pointers and their callbacks capture this grid, so they must go before it
    // does.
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

juce::var NoteGridComponent::makeEditPayload (const juce::Array<juce::var>& notes, const juce::var& reverseData)
{
    // Without reverse data the key is left out altogether, not stored as an empty value.
    if (reverseData.isVoid())
        return makeObject ({ { notesKey, juce::var (notes) } });

    return makeObject ({ { notesKey, juce::var (notes) }, { reverseDataKey, reverseData } });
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

// Makes a note wired to this grid's gesture handlers and shows it. The caller must add it to
// noteComps, since that list, not the child relation, decides what is laid out, saved and deleted.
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

// Turns ticks and pitch into pixels, with pitch 127 in the top row. At 100 pixels per bar a note
// half a bar in gets x = 50; with rows 10 pixels high, pitch 60 gets y = (127 - 60) * 10 = 670.
// Fractions are cut off, so the bounds are less exact than the model.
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
        // placeNote overwrites the bounds from the model, so a note marked by a group resize is
        // handed over first; afterwards its dragged bounds would be gone. The false sets this call
        // apart from the one a finished drag makes.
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
    // The scale must be stored before setSize, because the layout that setSize triggers reads it.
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
    // An index outside the table leaves the current quantisation in force.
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
            // The remainder repeats every octave: pitches 61 and 73 both give 1 and so get the
            // same colour.
            const auto colour = blackKeys.contains (pitch % 12) ? Palette::blackKey
                                                                : Palette::whiteKey.darker (0.4f);
            g.setColour (colour.withAlpha (0.5f));
            g.fillRect (0, (int) y, width, (int) noteCompHeight);
        }

        // Advanced for skipped rows too, since the rows below take their place from it. From here
        // y is the lower edge of the row, where its dividing line goes.
        y += noteCompHeight;

        if (y + 1.0f >= (float) clip.getY() && y - 1.0f <= (float) clip.getBottom())
        {
            g.setColour (Palette::textOnLight);
            g.drawLine (0.0f, y, (float) width, y);
        }
    }

    // A row outside 0 to 127 means that no pitch is highlighted.
    if (selectedNoteRow >= 0 && selectedNoteRow <= 127)
    {
        g.setColour (Palette::chosenPitchRow.withAlpha (0.3f));
        g.fillRect (0.0f, (float) (127 - selectedNoteRow) * noteCompHeight, (float) width, noteCompHeight);
    }

    if (width > 0)
    {
        // A sixteenth of a bar: at 100 pixels per bar the lines are 6.25 pixels apart.
        const auto step = pixelsPerBar * 0.0625f;
        g.setColour (Palette::lightText);
        int i = 0;

        // The test on step prevents an endless loop at a scale of zero, where x would never
        // advance.
        for (float x = 0.0f; x < (float) width && step > 0.0f; x += step, ++i)
        {
            // Every 16th line starts a bar and is 3 pixels thick, every 4th between them is 2 and
            // the rest are 1. The count runs on over lines outside the clip, so a partial repaint
            // draws the same thicknesses.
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
        // Loaded notes start unselected, even though getSequence stores the selection state with
        // each note.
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
    // Sorts a copy of the list by start time and leaves the grid's own order alone. The sort is
    // stable, so notes that start together keep their relative order.
    std::vector<PNoteComponent*> ordered (noteComps);
    std::stable_sort (ordered.begin(), ordered.end(), [] (PNoteComponent* a, PNoteComponent* b) { return a->getModel().startTime < b->getModel().startTime; });

    PRESequence sequence;
    sequence.notes.reserve (ordered.size());

    for (auto* note : ordered)
    {
        auto model = note->getModel();
        // The state lives in the component, so it is copied into the model here, cut to its two
        // low bits.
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

// Deletes the selected notes and collects the others in a second list, so nothing is erased from
// the list being walked. It does not call sendEdit; reporting the change is left to the caller.
void NoteGridComponent::deleteAllSelected()
{
    std::vector<PNoteComponent*> kept;

    for (auto* note : noteComps)
    {
        if (note->getState() == PNoteComponent::eSelected)
        {
            // Cleared before the delete, or the resize record would point at freed memory.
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

// Applies one mode, "add", "delete" or "update", to the whole list. Anything but an array is
// ignored, and items that are not objects are skipped.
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
        // Called only where a note is added or updated, so a deletion plays no preview. Negative
        // positions and lengths become 0 before the cast, which would otherwise wrap them to huge
        // unsigned values; a velocity of 200 becomes 127.
        const auto readModel = [&] {
            NoteModel model (uuid,
                             (juce::uint8) juce::jlimit (0, 255, (int) item.getProperty (noteKey, 0)),
                             (juce::uint8) juce::jlimit (0, 127, (int) item.getProperty (velocityKey, 0)),
                             (juce::uint32) juce::jmax (0, (int) item.getProperty (posKey, 0)),
                             (juce::uint32) juce::jmax (0, (int) item.getProperty (lengthKey, 0)),
                             NoteModel::Flags());
            model.quantiseModel (quantisation, true, true);
            // The callback has to be in place before trigger, which previews the note.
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
            // Takes out every note with this uuid, whereas an update stops at the first match.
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

// Applies edits whose items each name their own action. A list longer than the limit is refused
// whole, while an unreadable item is skipped and the rest still apply. Unlike undo and redo, it
// neither snaps to the grid's quantisation nor previews the notes, and it does not call sendEdit.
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
        // Searched afresh for each item, because earlier items may have added or removed notes.
        const auto found = std::find_if (noteComps.begin(), noteComps.end(), [&] (PNoteComponent* n) { return n->getModel().uuid == model->uuid; });

        if (action == "delete")
        {
            if (found == noteComps.end())
                continue;

            // Copied out of the list first, since the erase below invalidates the iterator.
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
            // Add and update are treated alike: a known uuid is overwritten and an unknown one
            // created. An add that arrives twice therefore leaves one note, and an update for a
            // note not held here still brings it in.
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
