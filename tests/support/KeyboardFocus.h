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

/** Types the text on the display's keyboard, as a user does: real key presses (XTest) that the
    window system delivers to the window holding its input focus, in order after whatever the
    windows asked of it so far; a new line is Return. Returns once the display took them all;
    false when it cannot (no display, no XTest, a character without a key). */
bool typeOnKeyboard (const juce::String& text);

/** Counts the keys that reach any of the components without a component on their way taking them
    (a text box takes what it is typed): keys that went to a window instead of its box. */
class StrayKeys : private juce::KeyListener
{
public:
    StrayKeys (std::initializer_list<juce::Component*> components)
    {
        for (auto* c : components)
        {
            c->addKeyListener (this);
            watched.add (c);
        }
    }

    ~StrayKeys() override
    {
        for (auto& c : watched)
            if (c != nullptr)
                c->removeKeyListener (this);
    }

    int count = 0;

private:
    bool keyPressed (const juce::KeyPress&, juce::Component*) override
    {
        ++count;
        return false;
    }

    juce::Array<juce::Component::SafePointer<juce::Component>> watched;
};
} // namespace lumivard::test
