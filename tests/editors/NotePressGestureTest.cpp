/*
 * Feeds synthetic mouse events to NotePressGesture and checks the mode begin() picks, the velocity
 * of a drag and the hover cursor. begin() has to come first, because draggedVelocity() works from
 * the mode and start values it stored, and end() clears the mode again. Both tests run tables of
 * cases on a note 100 pixels wide.
 */
#include "EditorTestSupport.h"
#include "editors/NotePressGesture.h"

using namespace lumivard::test;

TEST (NotePressGesture, ThePressPicksMoveResizeOrVelocity)
{
    juce::Component note;
    note.setBounds (0, 0, 100, 20);
    juce::ComponentDragger dragger;
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    const struct
    {
        int x;
        juce::ModifierKeys mods;
        bool resizing;
        bool velocity;
        juce::MouseCursor::StandardCursorType cursor;
    } cases[] = {
        { 50, left, false, false, juce::MouseCursor::NormalCursor },
        { 90, left, false, false, juce::MouseCursor::NormalCursor }, // ten pixels from the edge still moves
        { 91, left, true, false, juce::MouseCursor::RightEdgeResizeCursor },
        { 99, shift, false, true, juce::MouseCursor::RightEdgeResizeCursor }, // Shift wins over the edge
    };

    for (const auto& c : cases)
    {
        NotePressGesture gesture;
        // The -1 survives unless the press starts a resize, the one mode that stores the note's
        // width here.
        int startWidth = -1;
        gesture.begin (localEvent (note, { c.x, 10 }, c.mods), note, dragger, 64, startWidth);
        EXPECT_EQ (gesture.isResizing(), c.resizing) << c.x;
        EXPECT_EQ (gesture.isDraggingVelocity(), c.velocity) << c.x;
        EXPECT_EQ (startWidth, c.resizing ? 100 : -1) << c.x;
        // hoverCursor() gets no modifiers, so x = 99 shows the resize cursor even though Shift
        // turns that press into a velocity drag.
        EXPECT_EQ (NotePressGesture::hoverCursor (note.getWidth(), c.x), c.cursor) << c.x;

        gesture.end();
        EXPECT_FALSE (gesture.isResizing() || gesture.isDraggingVelocity());
    }
}

TEST (NotePressGesture, AVelocityDragMovesHalfAStepPerPixelWithinOneTo127)
{
    juce::Component note;
    note.setBounds (0, 0, 100, 20);
    juce::ComponentDragger dragger;
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    MouseGesture drag (note, { 50, 10 }, shift);
    NotePressGesture gesture;
    int startWidth = -1;
    gesture.begin (drag.event ({ 50, 10 }, false), note, dragger, 64, startWidth);

    // Each result counts from the 64 given to begin(), not from the case before, and half the
    // distance is cut toward zero: 3 pixels down is one step, 64 - 1 = 63, and 1 pixel up is none.
    const struct
    {
        int dy;
        int velocity;
    } cases[] = { { -50, 89 }, { 50, 39 }, { -1, 64 }, { 3, 63 }, { -500, 127 }, { 500, 1 } };

    for (const auto& c : cases)
        EXPECT_EQ (gesture.draggedVelocity (drag.event ({ 50, 10 + c.dy }, true)), c.velocity) << c.dy;
}
