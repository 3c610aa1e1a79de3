#pragma once

#include "NoteGridStyleSheet.h"
#include "NotePressGesture.h"
#include "core/Palette.h"
#include "model/NoteModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One note of the piano-roll note grid, drawn as a rectangle that carries a copy of its note.

    The note never decides its own pitch, start or length: it only moves or reports a resize, and
    the grid derives the values from the rectangle. A gesture is chosen at the press: Shift changes
    the velocity, a press in the rightmost 9 pixels resizes, anything else moves.
*/
class PNoteComponent : public juce::Component,
                       public juce::ComponentDragger
{
public:
    enum eState
    {
        eNone = 0,
        eSelected = 1
    };

    /** Pixels at the right edge in which a press resizes instead of moving. */
    static constexpr int resizeEdgePixels = NotePressGesture::resizeEdgePixels;

    explicit PNoteComponent (NoteGridStyleSheet& sheet);
    ~PNoteComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override {}

    /** Normalises and takes the values (not the trigger callback); the rectangle is not touched. */
    void setValues (NoteModel newModel);
    NoteModel getModel() const { return model; }
    NoteModel* getModelPtr() { return &model; }

    /** The velocity before the current gesture: a Shift-drag has already changed the model's. */
    int getVelocityBeforeGesture() const { return gesture.isDraggingVelocity() ? gesture.getStartVelocity() : (int) model.velocity; }

    void setState (eState newState);
    eState getState() const { return state; }

    void setCustomColour (juce::Colour colour);

    /** "C3" for note 60: the pitch name and the octave counted from -2. */
    static juce::String getNoteName (int noteNumber);

    std::function<void (PNoteComponent*, const juce::MouseEvent&)> onNoteSelected;
    std::function<void (PNoteComponent*)> onPositionMoved;
    std::function<void (PNoteComponent*, const juce::MouseEvent&)> onDragging;
    std::function<void (PNoteComponent*, int)> onLengthChanged;
    std::function<void (PNoteComponent*)> onResizeComplete;

    int startWidth = -1;
    juce::Point<int> dragStartPosition { -1, -1 };
    bool groupResizeMark = false;
    bool movedWithGroup = false;

private:
    NoteGridStyleSheet& styleSheet;
    bool mouseOver = false;
    bool useCustomColour = true;
    NotePressGesture gesture;
    juce::Colour customColour { Palette::noteCustomDefault };
    NoteModel model;
    juce::MouseCursor cursor;
    eState state = eNone;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PNoteComponent)
};
