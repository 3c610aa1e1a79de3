#pragma once

#include "NoteGridStyleSheet.h"
#include "PNoteComponent.h"
#include "core/Palette.h"
#include "model/PRESequence.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace PRE
{
/** The snapping steps in note ticks that the division choice picks from. */
static constexpr int quantisedDivisionValues[] = { 1, 60, 120, 240, 480 };
} // namespace PRE

/** The editing surface of the piano roll: one pattern's notes on 128 pitch rows (127 at the top)
    against bars, 1920 note ticks per bar.

    Each note is a child PNoteComponent that the grid creates, owns and places. After every gesture
    the grid derives the touched notes' pitch, start and length from their rectangles, snaps them to
    the quantisation step and reports the edit ("ADD_NOTE", "UPDATE_NOTE") through onUndoableAction.
    Message thread only.
*/
class NoteGridComponent : public juce::Component,
                          public juce::KeyListener
{
public:
    struct PendingResizeData
    {
        PNoteComponent* component = nullptr;
        juce::Array<juce::var> notes;
        juce::Array<juce::var> reverseData;
    };

    static constexpr int ticksPerBarValue = 1920;
    static constexpr int numRows = 128;
    static constexpr int minResizeWidth = 21;
    static constexpr int hoverIntervalMs = 100;

    explicit NoteGridComponent (NoteGridStyleSheet& sheet);
    ~NoteGridComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    void setupGrid (float pixelsPerBar, float rowHeight, int bars);
    void setQuantisation (int divisionIndex);
    int getQuantisation() const { return quantisation; }
    float getNoteCompHeight() const { return noteCompHeight; }
    float getPixelsPerBar() const { return pixelsPerBar; }

    void newSequence();
    void loadSequence (PRESequence sequence);
    PRESequence getSequence() const;
    std::vector<NoteModel*> getSelectedModels();

    void setSelectedNote (int row);
    int getSelectedNoteRow() const { return selectedNoteRow; }

    /** Applies an undo or redo record ("add", "delete" or "update") without reporting anything. */
    void applyUndoRedoAction (const juce::var& notes, const juce::String& mode);

    /** Applies note edits made elsewhere (a collaborator's): each note object's own "action"
        ("add", "update", "delete"), at its exact values, without reporting, previewing or
        quantising. */
    void applyNoteEdits (const juce::var& notes);

    void deleteAllSelected();
    void sendEdit();

    void noteCompSelected (PNoteComponent*, const juce::MouseEvent&);
    void noteCompPositionMoved (PNoteComponent*, bool relayout);
    void noteCompDragging (PNoteComponent*, const juce::MouseEvent&);
    void noteCompLengthChanged (PNoteComponent*, int value);
    void noteCompResizeComplete (PNoteComponent*);

    const std::vector<PNoteComponent*>& getNoteComponents() const { return noteComps; }
    int getLastNoteLength() const { return lastNoteLength; }
    bool isSelectionBoxVisible() const { return selectionBox.isVisible(); }
    juce::Rectangle<int> getSelectionBoxBounds() const { return selectionBox.getBounds(); }

    /** The note object of the edit-action payloads. */
    static juce::var makeNoteObject (const juce::String& uuid, int note, int velocity, int pos, int length, const juce::String& action);
    static juce::var makeNoteObject (const NoteModel& model, const juce::String& action);

    std::function<void (int note, int velocity)> onNotePreview;
    std::function<void()> onEdit;
    std::function<void (const juce::String& actionType, const juce::var& payload)> onUndoableAction;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void (const juce::Point<float>&)> onHover;

private:
    class SelectionBox : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (Palette::overlay.withAlpha (0.5f)); }
    };

    /** The payload of an edit action: the notes, then their previous values when there are any. */
    static juce::var makeEditPayload (const juce::Array<juce::var>& notes, const juce::var& reverseData = {});

    PNoteComponent* createNoteComponent();
    void placeNote (PNoteComponent&) const;
    void layoutNotes();
    void clearAllNotes();
    void finishResizeGesture();

    int selectedNoteRow = -1;
    juce::Time lastHoverTime;
    NoteGridStyleSheet& styleSheet;
    SelectionBox selectionBox;
    juce::Point<int> selectionOrigin;
    std::vector<PNoteComponent*> noteComps;
    juce::Array<int> blackKeys { 1, 3, 6, 8, 10 };
    float noteCompHeight = 20.0f;
    float pixelsPerBar = 400.0f;
    int ticksPerBar = ticksPerBarValue;
    int quantisation = 60;
    int lastNoteLength = 480;
    bool commitInProgress = false;
    int lastPreviewNote = -1;
    PendingResizeData pendingResize;
    bool resizePending = false;

    // The sequence values handed in by loadSequence, returned unchanged by getSequence.
    int tsLow = 0, tsHight = 0, lowNote = 0, highNote = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NoteGridComponent)
};
