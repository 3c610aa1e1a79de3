#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace lumivard::test
{
/** Types the keys, each as the window system delivers it once the messages posted before it
    (those of a window that opened) ran: to the component that has the keyboard focus then.
    Returns once all were delivered. Tests of the keyboard focus run on a display of their own
    (KEYBOARD_TESTS in tests/CMakeLists.txt), where no other test's window takes the focus. */
bool typeKeys (const juce::Array<juce::KeyPress>& keys, int timeoutMs);

/** The key presses that type the text. */
juce::Array<juce::KeyPress> keysOf (const juce::String& text);
} // namespace lumivard::test
