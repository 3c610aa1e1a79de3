#pragma once

#include "core/HttpRequest.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

/** The one registry of clip transfer workers (uploads, downloads and their retry waits).

    Workers used to be detached and could outlive the process-wide services at quit. Here every
    worker is registered, waits only through waitFor (which wakes at once when shutting down), and
    shutdown signals all of them and joins them within a bound. At most maxConcurrentTransfers
    transfers hold a transfer slot at once. Every request of a transfer runs on the request service
    with the workers' canceller, which shutdown cancels first: a transfer under way ends at once.
*/
class TransferWorkers
{
public:
    static constexpr int maxConcurrentTransfers = 4;

    static TransferWorkers& getInstance();

    /** Runs the work on a new registered worker thread; false when shutting down. */
    bool start (std::function<void()> work);

    /** Sleeps up to the given time; false when shutdown began (then at once). */
    bool waitFor (int milliseconds);

    bool isStopping() const;

    /** What a transfer's requests are tied to (HttpRequest::perform): cancelled at shutdown. */
    std::shared_ptr<lumivard::net::RequestCanceller> getCanceller() const;

    /** Signals every worker and joins them; a worker still running after the bound is left
        detached (and logged). Later starts are refused. */
    void shutdown (int timeoutMs = 5000);

    /** Holds one of the transfer slots while it exists; acquired() is false when shutdown began
        before a slot became free. */
    class Slot
    {
    public:
        explicit Slot (TransferWorkers& owner);
        ~Slot();
        bool acquired() const { return held; }

    private:
        TransferWorkers& owner;
        bool held = false;
        JUCE_DECLARE_NON_COPYABLE (Slot)
    };

    int getRunningCount() const;

    /** Tests only: allows starts again after a shutdown. */
    void resetForTesting();

private:
    TransferWorkers() = default;
    ~TransferWorkers();

    struct Worker
    {
        std::thread thread;
        bool finished = false;
    };

    void reapFinished();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::list<Worker> workers;
    bool stopping = false;
    int slotsInUse = 0;
    std::shared_ptr<lumivard::net::RequestCanceller> canceller = std::make_shared<lumivard::net::RequestCanceller>();

    JUCE_DECLARE_NON_COPYABLE (TransferWorkers)
};
