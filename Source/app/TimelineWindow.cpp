/*
 * Lays three buttons of its own over a dialog window and keeps the content below them. The
 * constructor wires the buttons and takes ownership of the content, and every resize places both
 * again. Closing only asks the workspace to take the timeline back.
 */
#include "TimelineWindow.h"

#include "MainComponent.h"
#include "core/Palette.h"

TimelineWindow::TimelineWindow (MainComponent* workspace, juce::Component* content)
    : juce::DialogWindow ("Timeline", Palette::darkSurface, true, true),
      owner (workspace)
{
    for (auto* button : { &minimiseButton, &fullScreenButton, &closeButton })
        Component::addAndMakeVisible (button);

    minimiseButton.onClick = [this] { setMinimised (true); };
    fullScreenButton.onClick = [this] { setFullScreen (! isFullScreen()); };
    closeButton.onClick = [this] { closeButtonPressed(); };

    setUsingNativeTitleBar (false);
    setResizable (true, true);

    if (content != nullptr)
        setContentOwned (content, false);
}

TimelineWindow::~TimelineWindow()
{
    // The content (the container) is deleted by the window; the playlist was taken out before.
    clearContentComponent();
}

void TimelineWindow::resized()
{
    // The base class lays out first, so that the bounds and the front-to-back order set below win.
    juce::DialogWindow::resized();

    auto strip = getLocalBounds().removeFromTop (buttonStripHeight);
    auto buttons = strip.removeFromRight (3 * buttonWidth);
    // A 32 by 30 cell gives a 28 by 26 button; in a smaller cell the inset stops at half its size.
    auto shrink = [] (juce::Rectangle<int> r) { return r.reduced (juce::jmin (2, r.getWidth() / 2), juce::jmin (2, r.getHeight() / 2)); };

    closeButton.setBounds (shrink (buttons.removeFromRight (buttonWidth)));
    fullScreenButton.setBounds (shrink (buttons.removeFromRight (buttonWidth)));
    minimiseButton.setBounds (shrink (buttons));

    for (auto* button : { &minimiseButton, &fullScreenButton, &closeButton })
    {
        button->setVisible (true);
        button->toFront (false);
    }

    if (auto* content = getContentComponent())
        content->setBounds (getLocalBounds().withTrimmedTop (buttonStripHeight));
}

void TimelineWindow::closeButtonPressed()
{
    // The safe pointer reads null once the workspace is deleted.
    if (owner != nullptr)
        owner->reattachTimeline();
}
