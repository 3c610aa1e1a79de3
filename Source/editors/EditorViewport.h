#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editors' viewport: reports every change of its visible area and when that area comes
    within 100 pixels of the content's right edge (so the editor can grow); hands Ctrl+wheel to
    its parent (the zoom). */
class EditorViewport : public juce::Viewport
{
public:
    static constexpr int nearEndPixels = 100;

    EditorViewport() = default;
    ~EditorViewport() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    std::function<void (int x, int y)> onScroll;
    std::function<void()> onNearEnd;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorViewport)
};
