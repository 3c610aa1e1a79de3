/*
 * Runs each task on its own thread and keeps count of those still running. The count, the stop
 * flag and the canceller live in a shared state that each worker co-owns, so a worker can finish
 * after this object is gone. The thread list belongs to the owner's side, which joins workers once
 * they have set their done flag.
 */
#include "BackgroundTasks.h"

BackgroundTasks::~BackgroundTasks()
{
    // Uses the default bound, so destruction can take up to 2000 ms while a task is still running.
    shutdown();
}

bool BackgroundTasks::launch (Task task)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);

        if (state->stopped)
            return false;

        // Counted before the thread exists, so a waitUntilIdle() right after launch() cannot take
        // the task for finished.
        ++state->running;
    }

    joinFinished();

    auto done = std::make_shared<std::atomic<bool>> (false);
    threads.emplace_back (std::thread ([s = state, done, task = std::move (task)] {
                              try
                              {
                                  // An exception that left the thread function would end the
                                  // program, so both handlers log it and the count below is still
                                  // lowered.
                                  task (s->canceller);
                              }
                              catch (const std::exception& e)
                              {
                                  juce::Logger::writeToLog ("ERROR: Background task failed: " + juce::String (e.what()));
                              }
                              catch (...)
                              {
                                  juce::Logger::writeToLog ("ERROR: Background task failed");
                              }

                              {
                                  // The count and the flag change under one lock: whoever sees
                                  // running at 0 also finds each done flag set and can join those
                                  // threads.
                                  const std::lock_guard<std::mutex> guard (s->lock);
                                  --s->running;
                                  done->store (true);
                              }

                              s->finished.notify_all();
                          }),
                          done);

    return true;
}

void BackgroundTasks::joinFinished()
{
    for (auto it = threads.begin(); it != threads.end();)
    {
        if (it->second->load())
        {
            it->first.join();
            it = threads.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

bool BackgroundTasks::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (state->lock);
    const auto idle = state->finished.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return state->running == 0; });
    guard.unlock();
    joinFinished();
    return idle;
}

bool BackgroundTasks::shutdown (int timeoutMs)
{
    {
        const std::lock_guard<std::mutex> guard (state->lock);
        // Set before the cancel, so that no new task is accepted once the requests are being
        // called off.
        state->stopped = true;
    }

    state->canceller.cancel();
    const auto allEnded = waitUntilIdle (timeoutMs);

    // A worker that outlives the bound only holds its own copies and the shared state, so it may
    // finish on its own after the workspace is gone.
    for (auto& entry : threads)
        if (entry.first.joinable())
            entry.first.detach();

    // By now each thread is joined or detached; destroying a joinable std::thread would end the
    // program.
    threads.clear();
    return allEnded;
}

int BackgroundTasks::getNumRunning() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->running;
}

bool BackgroundTasks::isShutDown() const
{
    const std::lock_guard<std::mutex> guard (state->lock);
    return state->stopped;
}
