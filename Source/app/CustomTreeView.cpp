/*
 * Passes a press on the tree to the base component's handler.
 */
#include "CustomTreeView.h"

void CustomTreeView::mouseDown (const juce::MouseEvent& e)
{
    juce::Component::mouseDown (e);
}
