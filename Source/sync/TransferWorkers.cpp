/*
 * Runs each job on its own thread and lists it until a later start or shutdown collects it. One
 * mutex guards the list, stopping flag, slot count and canceller pointer. Retry waits, waiting
 * slots and shutdown share one condition variable, so wake-ups use notify_all: notify_one could
 * reach the wrong waiter.
 */
#include "TransferWorkers.h"

#include <chrono>

TransferWorkers& TransferWorkers::getInstance()
{
    static TransferWorkers instance;
    return instance;
}

TransferWorkers::~TransferWorkers()
{
    shutdown();
}

void TransferWorkers::reapFinished()
{
    // Called with the lock held: finished threads are done with their work and join at once.
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (it->finished)
        {
            // Joining under the lock cannot deadlock: the thread sets finished during its last
            // hold of the lock, which has ended by now.
            if (it->thread.joinable())
                it->thread.join();
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

bool TransferWorkers::start (std::function<void()> work)
{
    std::lock_guard<std::mutex> guard (lock);

    if (stopping)
        return false;

    reapFinished();
    // A std::list keeps its elements in place, so entry stays valid while other workers are added
    // or erased.
    auto& worker = workers.emplace_back();
    auto* entry = &worker;

    try
    {
        worker.thread = std::thread ([this, entry, job = std::move (work)] {
            try
            {
                // An exception leaving a thread function would end the process; caught here, it
                // still lets the worker be marked finished.
                job();
            }
            catch (...)
            {
                juce::Logger::writeToLog ("AUDIO SYNC: A transfer worker ended with an exception");
            }

            std::lock_guard<std::mutex> g (lock);
            entry->finished = true;
            wake.notify_all();
        });
    }
    catch (...)
    {
        // Without a thread nothing would set finished, and shutdown would wait its full timeout
        // for this entry.
        workers.pop_back();
        return false;
    }

    return true;
}

bool TransferWorkers::waitFor (int milliseconds)
{
    std::unique_lock<std::mutex> guard (lock);
    wake.wait_for (guard, std::chrono::milliseconds (milliseconds), [this] { return stopping; });
    return ! stopping;
}

bool TransferWorkers::isStopping() const
{
    std::lock_guard<std::mutex> guard (lock);
    return stopping;
}

int TransferWorkers::getRunningCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    int running = 0;

    for (const auto& w : workers)
        if (! w.finished)
            ++running;

    return running;
}

std::shared_ptr<lumivard::net::RequestCanceller> TransferWorkers::getCanceller() const
{
    std::lock_guard<std::mutex> guard (lock);
    return canceller;
}

void TransferWorkers::shutdown (int timeoutMs)
{
    // The requests under way end first, so that no worker waits for a server meanwhile.
    getCanceller()->cancel();

    // Locked only now, because getCanceller takes the same non-recursive mutex.
    std::unique_lock<std::mutex> guard (lock);
    stopping = true;
    wake.notify_all();

    const auto allDone = wake.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] {
        for (const auto& w : workers)
            if (! w.finished)
                return false;
        return true;
    });

    for (auto& w : workers)
    {
        if (! w.thread.joinable())
            continue;

        if (w.finished)
            w.thread.join();
        else if (w.thread.get_id() != std::this_thread::get_id())
            w.thread.detach();
    }

    if (! allDone)
        juce::Logger::writeToLog ("AUDIO SYNC: A transfer worker did not stop in time and was left running");

    workers.remove_if ([] (const Worker& w) { return ! w.thread.joinable(); });
}

void TransferWorkers::resetForTesting()
{
    std::lock_guard<std::mutex> guard (lock);
    stopping = false;
    canceller = std::make_shared<lumivard::net::RequestCanceller>();
}

TransferWorkers::Slot::Slot (TransferWorkers& o)
    : owner (o)
{
    std::unique_lock<std::mutex> guard (owner.lock);
    // With four slots in use, a fifth caller sleeps here until one is released or shutdown begins.
    // On shutdown held stays false and the count unchanged, so the destructor gives nothing back.
    owner.wake.wait (guard, [this] { return owner.stopping || owner.slotsInUse < maxConcurrentTransfers; });

    if (! owner.stopping)
    {
        ++owner.slotsInUse;
        held = true;
    }
}

TransferWorkers::Slot::~Slot()
{
    if (! held)
        return;

    std::lock_guard<std::mutex> guard (owner.lock);
    --owner.slotsInUse;
    owner.wake.notify_all();
}
