#pragma once

#include "core/HttpRequest.h"

#include <condition_variable>
#include <list>
#include <thread>

/** The workspace's short-lived worker threads (activity posts, automatic snapshots), kept in one
    place so that shut-down can stop them.

    A task gets copies of everything it needs and a canceller for its requests; it touches no
    component. shutdown() cancels the requests in flight, refuses new tasks and joins the workers,
    waiting at most the given time for them to finish.
*/
class BackgroundTasks
{
public:
    using Task = std::function<void (lumivard::net::RequestCanceller&)>;

    BackgroundTasks() = default;
    ~BackgroundTasks();

    /** Starts the task on a thread of its own; returns false (and runs nothing) after shutdown. */
    bool launch (Task task);

    /** Stops every task and joins the threads; returns true when all ended within the time. */
    bool shutdown (int timeoutMs = defaultShutdownTimeoutMs);

    /** Waits until no task runs (or the time is up); for callers that need the outcome now. */
    bool waitUntilIdle (int timeoutMs);

    int getNumRunning() const;
    bool isShutDown() const;

    static constexpr int defaultShutdownTimeoutMs = 2000;

private:
    struct State
    {
        lumivard::net::RequestCanceller canceller;
        mutable std::mutex lock;
        std::condition_variable finished;
        int running = 0;
        bool stopped = false;
    };

    void joinFinished();

    std::shared_ptr<State> state = std::make_shared<State>();
    std::list<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads; // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BackgroundTasks)
};
