#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Window placement that works without a display (a headless start): the framework's centring
    reads the primary display, which is then missing. */
struct ScreenPlacement
{
    static const juce::Displays::Display* primaryDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    }

    static bool hasDisplay() { return primaryDisplay() != nullptr; }

    /** Centres the window on the main display at the size; without a display it gets that size
        at the origin (the framework's centring would read the missing display). */
    static void centreWithSize (juce::Component& window, int width, int height)
    {
        if (hasDisplay() || window.getParentComponent() != nullptr)
            window.centreWithSize (width, height);
        else
            window.setBounds (0, 0, width, height);
    }
};
