// Asks an X11 window to close, as a window manager's close button does: a WM_DELETE_WINDOW
// client message. Under Xvfb there is no window manager, so the e2e tests use this instead.
//   x11_close_window <window id>
//   x11_close_window --hold     interns the window-manager atoms and stays connected until killed
//
// A toolkit only announces the close protocol when its atoms exist as it starts, and without a
// window manager nobody creates them; Xvfb also forgets them whenever its last client leaves.
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <window id>\n", argv[0]);
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "cannot open the display\n");
        return 1;
    }

    if (std::strcmp (argv[1], "--hold") == 0)
    {
        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING", "WM_STATE", "WM_CHANGE_STATE" })
            XInternAtom (display, name, False);

        XSync (display, False);
        std::printf ("ready\n");
        std::fflush (stdout);
        pause(); // until a signal ends the process
        return 0;
    }

    const auto window = (Window) std::strtoul (argv[1], nullptr, 0);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const auto sent = XSendEvent (display, window, False, NoEventMask, &event);
    XFlush (display);
    XCloseDisplay (display);
    return sent != 0 ? 0 : 1;
}
