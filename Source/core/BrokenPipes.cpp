#include "BrokenPipes.h"

#include <signal.h>

namespace BrokenPipes
{
namespace
{
    void onBrokenPipe (int) {}
} // namespace

void neverEndTheProcess()
{
    // A handler that does nothing rather than "ignore": the failed write still returns EPIPE, and
    // child processes, whose start resets handlers but keeps an ignored signal ignored, end on a
    // broken pipe as they expect to.
    struct sigaction action = {};
    action.sa_handler = onBrokenPipe;
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    sigaction (SIGPIPE, &action, nullptr);
}
} // namespace BrokenPipes
