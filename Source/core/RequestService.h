#pragma once

#include "HttpRequest.h"

#include <functional>
#include <memory>
#include <vector>

namespace lumivard::net
{

/** Runs every HTTP request of the process on a small pool of worker threads. Each worker drives
    its transfers through one libcurl multi handle, whose cache keeps connections (and their TLS
    sessions) open between requests, so that a request to a server talked to before costs one
    round trip instead of a TCP and a TLS handshake more.

    A request goes to the worker with the fewest transfers (the first on a tie, so that requests
    one after the other reuse its connection). Its completion runs on that worker: it must only
    hand the reply on (PendingRequests posts it to the message thread). Time-outs, redirects and
    headers are the request's own, as juce::URL set them up.
*/
class RequestService
{
public:
    using Completion = std::function<void (HttpResponse&&)>;

    static RequestService& getInstance();
    ~RequestService();

    /** Queues the request; the completion runs on a worker once it ended, or at once (on the
        calling thread) after shutdown. A set token ends it early as a failure. */
    void submit (HttpRequest request, Completion completion, std::shared_ptr<CancelToken> token = {});

    /** Runs the request and waits for it on the calling thread (which must not be the message
        thread: see HttpRequest::perform). */
    HttpResponse perform (const HttpRequest& request, RequestCanceller* canceller);

    /** Makes the workers look at their tokens now (a token was set). */
    void wakeWorkers();

    /** Ends every transfer as a failure and joins the workers; later requests fail at once. */
    void shutdown();

    /** The connections opened so far: a request over a kept connection adds none. */
    int getNumConnectionsOpened() const;

    /** The transfers queued or running. */
    int getNumActive() const;

    static constexpr int numWorkers = 3;
    static constexpr long maxKeptConnectionsPerWorker = 8;

private:
    RequestService();
    class Worker;

    std::vector<std::unique_ptr<Worker>> workers;
    mutable std::mutex lock;
    bool stopped = false;

    JUCE_DECLARE_NON_COPYABLE (RequestService)
};

} // namespace lumivard::net
