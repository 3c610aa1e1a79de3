/*
 * Sets at most one of two flags per press, and neither means a move; end() must come before the
 * next begin(), which never clears them.
 */
#include "NotePressGesture.h"

juce::MouseCursor::StandardCursorType NotePressGesture::hoverCursor (int width, int x)
{
    return width - x <= resizeEdgePixels ? juce::MouseCursor::RightEdgeResizeCursor : juce::MouseCursor::NormalCursor;
}

void NotePressGesture::begin (const juce::MouseEvent& e, juce::Component& note, juce::ComponentDragger& dragger, int velocity, int& startWidth)
{
    if (e.mods.isShiftDown())
    {
        velocityDragging = true;
        startVelocity = velocity;
    }
    else if (note.getWidth() - e.x > resizeEdgePixels)
    {
        dragger.startDraggingComponent (&note, e);
    }
    else
    {
        resizing = true;
        startWidth = note.getWidth();
    }
}

int NotePressGesture::draggedVelocity (const juce::MouseEvent& e) const
{
    // Starting from 100, a drag of 31 pixels up adds 15.5, truncated to 15, and gives 115.
    return juce::jlimit (1, 127, startVelocity + (int) (-0.5 * e.getDistanceFromDragStartY()));
}

void NotePressGesture::end()
{
    resizing = false;
    velocityDragging = false;
}
