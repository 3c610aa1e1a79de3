#pragma once

/** The process outlives a write to a pipe or socket whose reader has gone.

    By default such a write ends the whole process (SIGPIPE). The app runs code it does not own on
    threads of its own: a plug-in's framework opens a display connection of its own while it is
    scanned (which the display server may drop before the handshake is through), libraries write
    to their sockets. Each of them takes a failed write (EPIPE) as an error of its own; none of
    them may end the app and take the user's unsaved work with it.

    Called once at start-up, before anything that writes to a pipe or socket runs. */
namespace BrokenPipes
{
void neverEndTheProcess();
}
