#include "core/BrokenPipes.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
/** Writes a byte into the write end once the read end is closed: what the write returned and its
    errno. The process is started as the app starts (the test main does the same). */
std::pair<ssize_t, int> writeAfterTheReaderWent (bool socket, bool fromAnotherThread)
{
    int ends[2] = { -1, -1 };
    const auto made = socket ? ::socketpair (AF_UNIX, SOCK_STREAM, 0, ends) : ::pipe (ends);

    if (made != 0)
        return { -2, errno };

    // A socket pair's ends are alike; a pipe reads from the first and writes to the second.
    ::close (ends[0]);
    std::pair<ssize_t, int> result;
    const auto write = [&] {
        const char byte = 1;
        const auto written = ::write (ends[1], &byte, 1);
        result = { written, errno };
    };

    if (fromAnotherThread)
        std::thread (write).join();
    else
        write();

    ::close (ends[1]);
    return result;
}
} // namespace

// Fault: a plug-in's framework, scanned on a busy machine, wrote into a display connection that the
// display server had dropped, and the signal of that write ended the whole process (SIGPIPE). Such
// a write now fails on its own, on any thread, and the app goes on.
TEST (BrokenPipes, AWriteToAConnectionWhoseReaderWentFailsAndTheProcessGoesOn)
{
    struct Case
    {
        const char* name;
        bool socket, fromAnotherThread;
    };

    for (const auto& c : { Case { "socket, this thread", true, false },
                           Case { "socket, another thread", true, true },
                           Case { "pipe, this thread", false, false },
                           Case { "pipe, another thread", false, true } })
    {
        const auto [written, error] = writeAfterTheReaderWent (c.socket, c.fromAnotherThread);
        EXPECT_EQ (written, -1) << c.name;
        EXPECT_EQ (error, EPIPE) << c.name;
    }
}

// Programs the app starts keep the usual behaviour: a broken pipe still ends them.
TEST (BrokenPipes, AChildProcessStillEndsOnABrokenPipe)
{
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/bin/sh", "-c", "kill -PIPE $$; echo survived" }));
    const auto output = child.readAllProcessOutput();
    EXPECT_FALSE (output.contains ("survived")) << output;
}
