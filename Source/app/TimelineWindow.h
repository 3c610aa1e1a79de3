#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The window that holds the playlist while it is popped out of the workspace. Its close buttons
    (its own "x" and the title bar's) put the playlist back; Escape only hides it. */
class TimelineWindow : public juce::DialogWindow
{
public:
    TimelineWindow (MainComponent* owner, juce::Component* content);
    ~TimelineWindow() override;

    void resized() override;
    void closeButtonPressed() override;

    juce::TextButton& getMinimiseButton() { return minimiseButton; }
    juce::TextButton& getFullScreenButton() { return fullScreenButton; }
    juce::TextButton& getCloseButton() { return closeButton; }

    static constexpr int buttonStripHeight = 30;
    static constexpr int buttonWidth = 32;

private:
    juce::Component::SafePointer<MainComponent> owner;
    juce::TextButton minimiseButton { "-" }, fullScreenButton { "[]" }, closeButton { "x" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimelineWindow)
};
