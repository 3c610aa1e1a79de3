/*
 * Runs HTTP requests on a fixed set of worker threads, each driving its transfers through its own
 * libcurl multi handle. submit queues a job with the least loaded worker; the worker's loop starts
 * a Transfer for it, lets libcurl move the data and passes the response to the job's completion on
 * the worker thread, so a slow completion holds up that worker's other transfers. A job is
 * cancelled by setting its token and waking the workers. perform builds a blocking call on top of
 * submit, and shutdown cancels what still runs and joins the threads.
 */
#include "RequestService.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

namespace lumivard::net
{
namespace
{
    constexpr int idlePollMs = 1000;
    constexpr long stalledBelowBytesPerSecond = 1;

    // Rounded up, since libcurl takes this limit in whole seconds and 0 would switch it off: 1500
    // ms gives 2, 1 ms gives 1.
    long wholeSeconds (int ms)
    {
        return ((long) ms + 999) / 1000;
    }

    std::atomic<int> connectionsOpened { 0 };

    struct Job
    {
        HttpRequest request;
        RequestService::Completion completion;
        std::shared_ptr<CancelToken> token;
    };

    // Keeps a completion's exceptions here, because one that left a worker's thread function would
    // end the program.
    void complete (Job& job, HttpResponse&& response)
    {
        if (! job.completion)
            return;

        try
        {
            job.completion (std::move (response));
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("ERROR: a request's completion failed: " + juce::String (e.what()));
        }
        catch (...)
        {
            juce::Logger::writeToLog ("ERROR: a request's completion failed");
        }
    }

    HttpResponse calledOff()
    {
        HttpResponse response;
        response.failure = RequestFailure::cancelled;
        return response;
    }

    /** One request on its way: the easy handle and what it reads and sends. */
    struct Transfer
    {
        Job job;
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::string received;
        bool tooLarge = false;

        ~Transfer()
        {
            if (headers != nullptr)
                curl_slist_free_all (headers);

            if (easy != nullptr)
                curl_easy_cleanup (easy);
        }

        static size_t write (char* data, size_t size, size_t count, void* user)
        {
            auto& self = *static_cast<Transfer*> (user);
            const auto bytes = size * count;

            // Checked before appending, so that the held reply stays within the limit: with a
            // limit of 10 and 8 bytes held, 2 more are taken but 3 are refused.
            if (self.received.size() + bytes > self.job.request.replyLimitBytes)
            {
                self.tooLarge = true;
                return 0; // ends the transfer with a write error
            }

            self.received.append (data, bytes);
            return bytes;
        }

        /** The options juce::URL gave the same request: time-outs in whole seconds, a slow-reply
            limit over the same time, redirects, the custom method, the headers. */
        bool setUp()
        {
            easy = curl_easy_init();

            if (easy == nullptr)
                return false;

            const auto& r = job.request;
            const auto* version = curl_version_info (CURLVERSION_NOW);
            const auto userAgent = juce::String ("curl/") + (version != nullptr ? version->version : "");
            const auto hasBody = r.body.isNotEmpty() || ! r.binaryBody.isEmpty();

            // NOSIGNAL matters because several threads use libcurl, which may otherwise use
            // signals for time-outs. WRITEDATA keeps this address, so a Transfer must not move;
            // the worker therefore holds it by pointer.
            auto ok = curl_easy_setopt (easy, CURLOPT_URL, r.url.toRawUTF8()) == CURLE_OK
                      && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                      && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, &Transfer::write) == CURLE_OK
                      && curl_easy_setopt (easy, CURLOPT_WRITEDATA, this) == CURLE_OK
                      && curl_easy_setopt (easy, CURLOPT_USERAGENT, userAgent.toRawUTF8()) == CURLE_OK
                      && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) r.numRedirects) == CURLE_OK
                      && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, r.numRedirects > 0 ? 1L : 0L) == CURLE_OK;

            if (ok && hasBody)
            {
                // COPYPOSTFIELDS copies the bytes, so the request need not outlive the option.
                const auto utf8 = r.body.toStdString();
                const auto* data = r.binaryBody.isEmpty() ? utf8.data() : static_cast<const char*> (r.binaryBody.getData());
                const auto size = r.binaryBody.isEmpty() ? utf8.size() : r.binaryBody.getSize();
                // The size is set before the data: COPYPOSTFIELDS copies at once and would
                // otherwise look for a terminating zero, cutting binary data at its first zero
                // byte.
                ok = curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
                     && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) size) == CURLE_OK
                     && curl_easy_setopt (easy, CURLOPT_COPYPOSTFIELDS, data) == CURLE_OK;
            }

            // libcurl already sends POST with a body and GET without one, so only another method
            // has to be named.
            if (ok && r.method != (hasBody ? "POST" : "GET"))
                ok = curl_easy_setopt (easy, CURLOPT_CUSTOMREQUEST, r.method.toRawUTF8()) == CURLE_OK;

            // Set for redirects as well, so that an https address cannot lead on to a plain http
            // one.
            if (ok && r.httpsOnly)
                ok = curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK
                     && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;

            // The connect time-out covers the TCP and TLS handshakes only; once connected, the reply
            // is waited for as long as bytes keep coming, and fails after replyTimeoutMs without any.
            if (ok && r.connectionTimeoutMs > 0)
                ok = curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) r.connectionTimeoutMs) == CURLE_OK;

            if (ok && r.replyTimeoutMs > 0)
                ok = curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, stalledBelowBytesPerSecond) == CURLE_OK
                     && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, wholeSeconds (r.replyTimeoutMs)) == CURLE_OK;

            for (const auto& line : juce::StringArray::fromLines (r.extraHeaders))
                if (line.trim().isNotEmpty())
                    headers = curl_slist_append (headers, line.trim().toRawUTF8());

            // A body is sent at once, not after a round trip waiting for "100 Continue".
            headers = curl_slist_append (headers, "Expect:");

            return ok && headers != nullptr && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, headers) == CURLE_OK;
        }

        // Must run while the easy handle exists, because the status and the connection count are
        // read from it. Cancelling outranks an oversized reply, which outranks libcurl's result,
        // where the refusal shows only as a write error.
        HttpResponse finish (CURLcode result, bool cancelled)
        {
            HttpResponse response;
            long status = 0;

            if (curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
                response.statusCode = (int) status;

            long opened = 0;

            if (curl_easy_getinfo (easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0)
                connectionsOpened += (int) opened;

            if (tooLarge)
                juce::Logger::writeToLog ("ERROR: a reply of more than " + juce::String ((juce::int64) job.request.replyLimitBytes)
                                          + " bytes was refused: " + job.request.describe());

            response.hasStream = result == CURLE_OK && ! cancelled && ! tooLarge;
            response.failure = cancelled ? RequestFailure::cancelled : tooLarge ? RequestFailure::replyTooLarge
                                                                                : failureOf (result);

            if (! response.hasStream)
                response.statusCode = 0; // a status line without its whole reply is no answer
            else if (job.request.binaryReply)
            {
                response.bytes.append (received.data(), received.size());
                std::string().swap (received); // a large download is not held twice for long
            }
            else if (job.request.readBody)
                response.body = juce::String::fromUTF8 (received.data(), (int) received.size());

            return response;
        }

        /** Tells a connection never made from a reply that did not come: both end as a time-out. */
        RequestFailure failureOf (CURLcode result) const
        {
            if (result == CURLE_OK)
                return RequestFailure::none;

            if (result == CURLE_ABORTED_BY_CALLBACK)
                return RequestFailure::cancelled;

            if (result == CURLE_OPERATION_TIMEDOUT)
                return wasConnected() ? RequestFailure::noReply : RequestFailure::noConnection;

            // These codes mean a broken connection only if one had been made; a receive error
            // before the request could go out counts as no connection.
            const auto lost = result == CURLE_GOT_NOTHING || result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR
                              || result == CURLE_PARTIAL_FILE || result == CURLE_HTTP2 || result == CURLE_HTTP2_STREAM;
            return lost && wasConnected() ? RequestFailure::connectionLost : RequestFailure::noConnection;
        }

        /** True once the request could be sent: TCP and TLS were through (or a kept connection was used). */
        bool wasConnected() const
        {
            curl_off_t pretransfer = 0;
            return curl_easy_getinfo (easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
        }
    };
} // namespace

class RequestService::Worker
{
public:
    explicit Worker (int index)
    {
        // The multi handle holds the kept connections, so a connection is used again only by
        // requests of the same worker.
        multi = curl_multi_init();

        if (multi != nullptr)
            curl_multi_setopt (multi, CURLMOPT_MAXCONNECTS, maxKeptConnectionsPerWorker);

        // Started in the constructor's body, when the multi handle and the other members that run
        // uses are ready.
        thread = std::thread ([this, index] {
            juce::Thread::setCurrentThreadName ("Request worker " + juce::String (index + 1));
            run();
        });
    }

    ~Worker() { stop(); }

    void add (Job job)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);

            if (! stopping)
            {
                incoming.push_back (std::move (job));
                ++load;
                // A moved-from std::function need not be empty; without this reset the test below
                // could complete a job that was just queued.
                job = {};
            }
        }

        // Refused after stop: the job was not moved.
        if (job.completion)
            complete (job, calledOff());

        wake();
    }

    void wake()
    {
        if (multi != nullptr)
            curl_multi_wakeup (multi);
    }

    // The multi handle is freed only after the join, since run uses it to its end. A second call,
    // such as the destructor's after shutdown, finds no thread and no handle left.
    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }

        wake();

        if (thread.joinable())
            thread.join();

        if (multi != nullptr)
        {
            curl_multi_cleanup (multi);
            multi = nullptr;
        }
    }

    int getLoad() const { return load.load(); }

private:
    void run()
    {
        for (;;)
        {
            std::deque<Job> arrived;
            bool ending = false;
            {
                const std::lock_guard<std::mutex> guard (lock);
                // Queue and flag are read under one lock: add refuses jobs once stopping is set,
                // so when ending is true this swap has caught the last ones. They are started
                // after the lock is released, because a completion called there may submit again
                // and need it.
                arrived.swap (incoming);
                ending = stopping;
            }

            for (auto& job : arrived)
                start (std::move (job));

            // Checked after the arrived jobs were started, so that those still open are in
            // transfers and get their completion from the loop below.
            if (ending)
                break;

            int running = 0;

            if (multi != nullptr)
                curl_multi_perform (multi, &running);

            int left = 0;

            // end removes the easy handle, after which libcurl's message is no longer valid; its
            // handle and result are therefore passed by value.
            while (auto* message = multi != nullptr ? curl_multi_info_read (multi, &left) : nullptr)
                if (message->msg == CURLMSG_DONE)
                    end (message->easy_handle, message->data.result, false);

            endCancelled();

            // Sleeps until there is socket activity, a time-out is due or wake is called. A
            // wake-up sent before the poll begins makes it return at once, so a job added since
            // the swap above is not left waiting.
            if (multi != nullptr)
                curl_multi_poll (multi, nullptr, 0, idlePollMs, nullptr);
        }

        // Shut down: whatever still runs ends as a failure.
        while (! transfers.empty())
            end (transfers.front()->easy, CURLE_ABORTED_BY_CALLBACK, true);
    }

    // add has already counted the job in load, so each path that does not keep it in transfers
    // counts it off and completes it.
    void start (Job&& job)
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->job = std::move (job);

        if (transfer->job.token != nullptr && transfer->job.token->cancelled.load())
        {
            --load;
            complete (transfer->job, calledOff());
            return;
        }

        if (multi == nullptr || ! transfer->setUp() || curl_multi_add_handle (multi, transfer->easy) != CURLM_OK)
        {
            --load;
            complete (transfer->job, {});
            return;
        }

        transfers.push_back (std::move (transfer));
    }

    // The transfer leaves the list and the multi handle first, as libcurl wants a handle removed
    // before it is cleaned up, which happens when the local transfer goes on return. load falls
    // before the completion runs, so a request submitted from there sees the new count.
    void end (CURL* easy, CURLcode result, bool cancelled)
    {
        const auto found = std::find_if (transfers.begin(), transfers.end(), [easy] (const auto& t) { return t->easy == easy; });

        if (found == transfers.end())
            return;

        auto transfer = std::move (*found);
        transfers.erase (found);
        curl_multi_remove_handle (multi, easy);
        auto response = transfer->finish (result, cancelled);
        --load;
        complete (transfer->job, std::move (response));
    }

    void endCancelled()
    {
        // i stays put after an end, since erasing moves the next transfer into its place: when the
        // first of three is cancelled, the second is then at 0.
        for (size_t i = 0; i < transfers.size();)
        {
            const auto& token = transfers[i]->job.token;

            if (token != nullptr && token->cancelled.load())
                end (transfers[i]->easy, CURLE_ABORTED_BY_CALLBACK, true);
            else
                ++i;
        }
    }

    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex lock;
    std::deque<Job> incoming;
    bool stopping = false;
    // Jobs queued or running; atomic, so that getLoad needs no lock.
    std::atomic<int> load { 0 };
    std::vector<std::unique_ptr<Transfer>> transfers; // the worker's own
};

RequestService& RequestService::getInstance()
{
    static RequestService instance;
    return instance;
}

RequestService::RequestService()
{
    // Comes before the workers, which use libcurl as soon as they are made.
    curl_global_init (CURL_GLOBAL_DEFAULT);

    for (int i = 0; i < numWorkers; ++i)
        workers.push_back (std::make_unique<Worker> (i));
}

RequestService::~RequestService()
{
    shutdown();
}

void RequestService::submit (HttpRequest request, Completion completion, std::shared_ptr<CancelToken> token)
{
    Job job { std::move (request), std::move (completion), std::move (token) };
    {
        // Added under the lock, so that shutdown cannot take the worker away meanwhile.
        const std::lock_guard<std::mutex> guard (lock);
        Worker* chosen = nullptr;

        // The strict comparison gives a tie to the earlier worker: loads of 2, 1 and 1 pick the
        // second.
        if (! stopped)
            for (auto& worker : workers)
                if (chosen == nullptr || worker->getLoad() < chosen->getLoad())
                    chosen = worker.get();

        if (chosen != nullptr)
            return chosen->add (std::move (job));
    }

    // After shutdown the completion runs here, on the caller's thread and outside the lock, so
    // that it may call the service again.
    complete (job, calledOff());
}

// Blocks the calling thread until the response is there. It must not be called from a completion:
// that runs on a worker, which would wait for itself if the request went to it.
HttpResponse RequestService::perform (const HttpRequest& request, RequestCanceller* canceller)
{
    auto token = std::make_shared<CancelToken>();

    if (canceller != nullptr && ! canceller->attach (token))
        return calledOff();

    struct Outcome
    {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        HttpResponse response;
    };

    // Shared with the completion, which calls notify_all after releasing the lock; by then this
    // function may already have seen finished and returned.
    auto outcome = std::make_shared<Outcome>();
    submit (
        request, [outcome] (HttpResponse&& response) {
            {
                const std::lock_guard<std::mutex> guard (outcome->lock);
                outcome->response = std::move (response);
                outcome->finished = true;
            }
            outcome->done.notify_all();
        },
        token);

    std::unique_lock<std::mutex> guard (outcome->lock);
    // The predicate also covers a completion that ran before the wait began.
    outcome->done.wait (guard, [&outcome] { return outcome->finished; });

    if (canceller != nullptr)
        canceller->detach (token);

    return std::move (outcome->response);
}

void RequestService::wakeWorkers()
{
    // The lock keeps shutdown from taking the workers away during the loop. The wake-up lets them
    // notice cancelled tokens now instead of when the poll times out.
    const std::lock_guard<std::mutex> guard (lock);

    for (auto& worker : workers)
        worker->wake();
}

void RequestService::shutdown()
{
    std::vector<std::unique_ptr<Worker>> ending;
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (stopped)
            return;

        stopped = true;
        // Taken out under the lock, so that submit and wakeWorkers can no longer reach these
        // workers, but stopped outside it: stop joins a thread whose last completions may call the
        // service and need the lock.
        ending.swap (workers);
    }

    for (auto& worker : ending)
        worker->stop();
}

int RequestService::getNumConnectionsOpened() const
{
    return connectionsOpened.load();
}

// Adds up queued and running jobs; after shutdown the list is empty and the result is 0.
int RequestService::getNumActive() const
{
    int total = 0;
    const std::lock_guard<std::mutex> guard (lock);

    for (const auto& worker : workers)
        total += worker->getLoad();

    return total;
}

} // namespace lumivard::net
