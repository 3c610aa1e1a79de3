#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Where a component's asynchronous alert boxes go; tests replace it to see them. */
using AlertSink = std::function<void (juce::MessageBoxIconType, const juce::String& title, const juce::String& message)>;

inline AlertSink makeDefaultAlertSink()
{
    return [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    };
}
