#include "core/DialogFocus.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using lumivard::test::runMessageLoopUntil;

namespace
{
constexpr int focusWaitMs = 30000;

/** Returns once the messages posted so far (the focus change's own notice among them) ran. */
void deliverPostedMessages()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return *done; }, focusWaitMs));
}

/** A dialog's window: a read-only view, a disabled box, two boxes to type in and a button, top to
    bottom. It takes the focus itself, as a dialog window does. */
struct Window : juce::Component
{
    Window()
    {
        setWantsKeyboardFocus (true);
        view.setReadOnly (true);
        disabled.setEnabled (false);
        int y = 0;

        for (auto* c : std::initializer_list<juce::Component*> { &view, &disabled, &first, &second, &button })
        {
            c->setBounds (10, y += 30, 200, 24);
            addAndMakeVisible (c);
        }

        setSize (300, 200);
    }

    ~Window() override { removeFromDesktop(); }

    void show()
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary);
        setVisible (true);
    }

    juce::TextEditor view, disabled, first, second;
    juce::TextButton button { "OK" };
};
} // namespace

TEST (DialogFocus, TheFirstBoxThatTakesTypingIsFound)
{
    Window window;
    window.show();
    EXPECT_EQ (DialogFocus::findTextBox (window), &window.first);

    window.first.setVisible (false);
    EXPECT_EQ (DialogFocus::findTextBox (window), &window.second);

    window.second.setReadOnly (true);
    EXPECT_EQ (DialogFocus::findTextBox (window), nullptr);
}

TEST (DialogFocus, AShownWindowsBoxTakesTheKeyboardAtOnce)
{
    Window window;
    window.show();
    window.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.hasKeyboardFocus (false); }, focusWaitMs));

    DialogFocus::giveToTextBox (window);
    EXPECT_TRUE (window.first.hasKeyboardFocus (false));
}

// The window system may give a new window the focus only after it opened: the box takes it then,
// once; what the user focuses afterwards keeps it.
TEST (DialogFocus, ABoxWhoseWindowTakesTheFocusLaterTakesItThen)
{
    Window window;
    DialogFocus::giveTo (window.first); // not on the screen yet
    EXPECT_FALSE (window.first.hasKeyboardFocus (false));

    window.show();
    window.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.first.hasKeyboardFocus (false); }, focusWaitMs));

    window.button.grabKeyboardFocus();
    deliverPostedMessages();
    EXPECT_TRUE (window.button.hasKeyboardFocus (false)) << "the box took the focus a second time";
}

TEST (DialogFocus, AnotherBoxTheFocusGoesToFirstKeepsIt)
{
    Window window;
    DialogFocus::giveTo (window.first);
    window.show();
    window.second.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.second.hasKeyboardFocus (false); }, focusWaitMs));
    deliverPostedMessages();
    EXPECT_TRUE (window.second.hasKeyboardFocus (false));
}

TEST (DialogFocus, ABoxDeletedBeforeItsWindowTookTheFocusLeavesNothingBehind)
{
    auto window = std::make_unique<Window>();
    DialogFocus::giveTo (window->first);
    window.reset();

    // A focus change afterwards reaches no waiting helper of the deleted box.
    Window other;
    other.show();
    other.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return other.hasKeyboardFocus (false); }, focusWaitMs));
    deliverPostedMessages();
    EXPECT_TRUE (other.hasKeyboardFocus (false));
}

// Fault: a dialog window's box had the keyboard until the window system's focus came to the
// window (on X an event after the opening), when the window took it for itself, and the keys
// that came with that event went to the window. The box keeps it, at once.
TEST (DialogFocus, ADialogWindowLeavesTheKeyboardToItsBoxWhenTheFocusComesToIt)
{
    juce::DialogWindow window ("Dialog", juce::Colours::black, false, true);
    auto* content = new Window();
    window.setContentOwned (content, true);
    window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window.setVisible (true);
    window.grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.hasKeyboardFocus (true); }, focusWaitMs));

    DialogFocus::giveToTextBox (window);
    ASSERT_TRUE (content->first.hasKeyboardFocus (false));

    window.getPeer()->handleFocusGain(); // as the window system's focus-in event does
    EXPECT_TRUE (content->first.hasKeyboardFocus (false)) << "the window took the keyboard";
}
