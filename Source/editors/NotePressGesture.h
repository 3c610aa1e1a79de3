#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What a press on a note rectangle starts, for the piano roll's notes and the arrangement's
    clips alike: Shift drags the velocity, a press in the rightmost resizeEdgePixels resizes, and
    anything else moves the rectangle with the note's dragger. The gesture lasts until end(). */
class NotePressGesture
{
public:
    /** Pixels at the right edge in which a press resizes instead of moving. */
    static constexpr int resizeEdgePixels = 9;

    /** The cursor over a note of that width with the pointer at x (the note's coordinates). */
    static juce::MouseCursor::StandardCursorType hoverCursor (int width, int x);

    /** Starts the gesture the press picks: a velocity drag from velocity, a move through the
        dragger, or a resize, which records the note's width in startWidth. */
    void begin (const juce::MouseEvent& e, juce::Component& note, juce::ComponentDragger& dragger, int velocity, int& startWidth);

    bool isResizing() const { return resizing; }
    bool isDraggingVelocity() const { return velocityDragging; }

    /** The velocity a velocity drag started from. */
    int getStartVelocity() const { return startVelocity; }

    /** The velocity a velocity drag has reached: half a step per pixel upwards, within 1..127. */
    int draggedVelocity (const juce::MouseEvent& e) const;

    void end();

private:
    bool resizing = false;
    bool velocityDragging = false;
    int startVelocity = 0;
};
