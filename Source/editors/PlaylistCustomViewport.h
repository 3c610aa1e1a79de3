#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The arrangement's viewport: reports every change of its visible area and when that area comes
    within 100 pixels of the content's right edge; hands Ctrl+wheel to its parent (the zoom). */
class PlaylistCustomViewport : public juce::Viewport
{
public:
    static constexpr int nearEndPixels = 100;

    PlaylistCustomViewport() = default;
    ~PlaylistCustomViewport() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void visibleAreaChanged (const juce::Rectangle<int>& newVisibleArea) override;

    std::function<void (int x, int y)> onScroll;
    std::function<void()> onNearEnd;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaylistCustomViewport)
};
