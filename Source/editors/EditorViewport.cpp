/*
 * Extends the JUCE viewport's wheel and scroll handling with callbacks for the editor.
 */
#include "EditorViewport.h"

EditorViewport::~EditorViewport() = default;

void EditorViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCtrlDown())
    {
        if (auto* parent = getParentComponent())
            parent->mouseWheelMove (e.getEventRelativeTo (parent), wheel);

        return;
    }

    juce::Viewport::mouseWheelMove (e, wheel);
}

void EditorViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    juce::Viewport::visibleAreaChanged (area);

    if (onScroll)
        onScroll (area.getX(), area.getY());

    if (onNearEnd)
        if (auto* content = getViewedComponent())
            if (area.getRight() >= content->getWidth() - nearEndPixels)
                onNearEnd();
}
