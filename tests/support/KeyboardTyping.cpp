#include "KeyboardFocus.h"

// Xlib's macros (KeyPress, None, Status...) clash with the framework's names: it is included in
// this file alone, after everything of the framework's.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace lumivard::test
{
bool typeOnKeyboard (const juce::String& text)
{
    // A connection of the test's own: the keys reach the display after what the app's connection
    // has sent it so far (a window opening waits on the display, so its focus request is there).
    std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        return false;

    int event = 0, error = 0, major = 0, minor = 0;

    if (! XTestQueryExtension (display.get(), &event, &error, &major, &minor))
        return false;

    const auto shiftKey = XKeysymToKeycode (display.get(), XK_Shift_L);

    for (auto c : text)
    {
        const auto symbol = c == '\n' ? (KeySym) XK_Return : (KeySym) c; // Latin-1 characters are their own key symbols
        const auto key = XKeysymToKeycode (display.get(), symbol);

        if (key == 0)
            return false;

        const auto shifted = XkbKeycodeToKeysym (display.get(), key, 0, 0) != symbol;

        if (shifted)
            XTestFakeKeyEvent (display.get(), shiftKey, True, CurrentTime);

        XTestFakeKeyEvent (display.get(), key, True, CurrentTime);
        XTestFakeKeyEvent (display.get(), key, False, CurrentTime);

        if (shifted)
            XTestFakeKeyEvent (display.get(), shiftKey, False, CurrentTime);
    }

    XSync (display.get(), False);
    return true;
}
} // namespace lumivard::test
