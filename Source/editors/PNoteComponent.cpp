/*
 * Draws one note and turns the mouse input on it into callbacks. The press picks a gesture;
 * dragging then reports a length change or a movement, while a velocity drag writes to the model
 * directly. Start, length and pitch in the model do not follow the rectangle during a drag; they
 * change when setValues is called. The release fires its callbacks first and resets the drag state
 * after them, since they read it.
 */
#include "PNoteComponent.h"

#include "core/Palette.h"

namespace
{
constexpr float highlightAmount = 0.4f;
constexpr int velocityBarMinWidth = 10;
constexpr int velocityBarThickness = 4;
constexpr int textInset = 5;
constexpr float textHeight = 12.0f;
} // namespace

PNoteComponent::PNoteComponent (NoteGridStyleSheet& sheet)
    : styleSheet (sheet)
{
    setMouseCursor (cursor);
}

PNoteComponent::~PNoteComponent() = default;

juce::String PNoteComponent::getNoteName (int noteNumber)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Note 60 gives index 0 and octave 60 / 12 - 2 = 3, so "C3". Adding 12 keeps the index within
    // 0..11 for a negative number.
    return juce::String (names[((noteNumber % 12) + 12) % 12]) + juce::String (noteNumber / 12 - 2);
}

void PNoteComponent::setValues (NoteModel newModel)
{
    // 255 is pitch 0 stepped down once in 8 bits, so it means below the range; 128 to 254 count as
    // above it.
    if (newModel.note == 255)
        newModel.note = 0;
    else if (newModel.note > 127)
        newModel.note = 127;

    // A start that went below zero on the way in arrives wrapped to a huge unsigned value.
    if ((juce::int32) newModel.startTime < 0)
        newModel.startTime = 0;

    model = newModel; // keeps this model's own (empty) trigger callback
    repaint();
}

void PNoteComponent::setState (eState newState)
{
    state = newState;
    repaint();
}

void PNoteComponent::setCustomColour (juce::Colour colour)
{
    customColour = colour;
    useCustomColour = true;
}

void PNoteComponent::paint (juce::Graphics& g)
{
    // A custom colour shows only on notes that carry a nonzero colour tag.
    auto colour = (useCustomColour && model.flags.colourTag != 0) ? customColour : Palette::note;

    if (state != eNone || mouseOver)
        colour = colour.brighter (highlightAmount).brighter (highlightAmount);

    g.fillAll (colour);
    g.setColour (Palette::textOnLight);
    g.drawRect (getLocalBounds(), 1);

    const auto width = getWidth();
    const auto height = getHeight();

    if (width > velocityBarMinWidth && styleSheet.getDrawVelocity())
    {
        g.setColour (colour.brighter (highlightAmount));
        const auto y = height * 0.5f - 2.0f;
        // The bar runs from x = 5 in proportion to velocity: in a note 105 wide, 127 ends at x =
        // 100.
        g.drawLine (5.0f, y, (float) model.velocity / 127.0f * (float) (width - 5), y, (float) velocityBarThickness);
    }

    if (styleSheet.getDrawMIDINoteStr())
    {
        g.setColour (Palette::text);
        g.setFont (textHeight);
        g.drawSingleLineText (getNoteName (model.note), textInset, height / 2 + 4, juce::Justification::left);
    }
}

void PNoteComponent::mouseEnter (const juce::MouseEvent&)
{
    if (styleSheet.editingDisabled)
        return;

    mouseOver = true;
    repaint();
}

void PNoteComponent::mouseExit (const juce::MouseEvent&)
{
    if (styleSheet.editingDisabled)
        return;

    mouseOver = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
}

void PNoteComponent::mouseMove (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    setMouseCursor (NotePressGesture::hoverCursor (getWidth(), e.x));
}

void PNoteComponent::mouseDown (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
    {
        styleSheet.lockedGestureTried();
        return;
    }

    gesture.begin (e, *this, *this, model.velocity, startWidth);
}

void PNoteComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    if (gesture.isResizing())
    {
        // The pointer's x is measured from the note's left edge, so it is the wanted width. A
        // start width of 100 with the pointer at 120 passes -20, meaning 20 pixels wider.
        if (onLengthChanged)
            onLengthChanged (this, startWidth - e.x);
    }
    else if (gesture.isDraggingVelocity())
    {
        model.setVelocity ((juce::uint8) gesture.draggedVelocity (e));
        repaint();
    }
    else
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        dragComponent (this, e, nullptr);

        if (onDragging)
            onDragging (this, e);
    }
}

void PNoteComponent::mouseUp (const juce::MouseEvent& e)
{
    if (styleSheet.editingDisabled)
        return;

    const auto wasResizing = gesture.isResizing();

    // Runs before onNoteSelected, which may deselect the other notes that have to be committed
    // together with this one.
    if (onPositionMoved)
        onPositionMoved (this);

    // A right click makes the grid remove this note here, but the deletion is deferred, so the
    // resets below still run on a live object.
    if (onNoteSelected)
        onNoteSelected (this, e);

    if (wasResizing && onResizeComplete)
        onResizeComplete (this);

    startWidth = -1;
    dragStartPosition = { -1, -1 };
    mouseOver = false;
    gesture.end();
    repaint();
    movedWithGroup = false;
}
