#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace lumivard::net
{

/** What a request in flight checks to know that it was called off. */
struct CancelToken
{
    std::atomic<bool> cancelled { false };
};

/** Lets another thread abort the requests that use it: cancel() breaks off those in flight at
    once and makes every later one fail at once without connecting. */
class RequestCanceller
{
public:
    RequestCanceller() = default;

    void cancel();
    bool isCancelled() const;

    /** Ties a request's token to this canceller; false (the request must not start) once cancelled. */
    bool attach (const std::shared_ptr<CancelToken>&);
    void detach (const std::shared_ptr<CancelToken>&);

private:
    mutable std::mutex lock;
    std::vector<std::shared_ptr<CancelToken>> active;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (RequestCanceller)
};

/** Why a request brought back no reply: the user is told which. */
enum class RequestFailure
{
    none,           // the server answered (whatever its status)
    noConnection,   // no connection within the connect time-out (refused, unreachable, TLS failed)
    noReply,        // connected, but the reply did not come within the reply time-out
    connectionLost, // the connection ended before the whole reply arrived
    replyTooLarge,  // the reply was longer than the request takes
    cancelled       // called off by its owner or at shut-down
};

/** The outcome of one HTTP request. */
struct HttpResponse
{
    bool hasStream = false; // false when no whole reply arrived
    int statusCode = 0;     // 0 when no reply arrived
    juce::String body;
    juce::MemoryBlock bytes; // the reply's bytes instead of body, for a request that asked for them
    RequestFailure failure = RequestFailure::noConnection;

    bool isSuccess() const { return hasStream && statusCode >= 200 && statusCode < 300; }
};

/** What the user is told about a request that did not succeed: that no connection was made, that
    no reply came in time, that the connection was lost, or the server's own error (the "message"
    of its JSON reply, else its status). Empty for a success. */
juce::String describeFailure (const HttpResponse& response);

/** One HTTP request (libcurl, certificates verified), run by the request service's workers over
    their pooled connections: asynchronously through PendingRequests, or blocking a worker thread
    of the caller's own through perform(). */
struct HttpRequest
{
    juce::String method { "GET" };
    juce::String url;
    juce::String body;                          // sent as POST data when not empty
    juce::MemoryBlock binaryBody;               // sent as it is instead of body when not empty
    juce::String extraHeaders;                  // lines separated by "\n"
    int connectionTimeoutMs = 10000;            // connecting, TLS included
    int replyTimeoutMs = defaultReplyTimeoutMs; // the longest wait without a byte once connected
    int numRedirects = 5;
    bool readBody = true;
    bool binaryReply = false; // the reply goes into HttpResponse::bytes, not body
    bool httpsOnly = false;   // no other scheme, not even through a redirect
    size_t replyLimitBytes = maxReplyBytes;

    /** Runs the request and waits for its outcome; with a canceller, another thread can break it
        off (it then fails as an unreachable server does). Never on the message thread: there the
        wait is reported as a fault (NetworkWait.h) before it starts. */
    HttpResponse perform (RequestCanceller* canceller = nullptr) const;

    /** The address without its query, for log lines and fault reports. */
    juce::String describe() const;

    /** The largest reply body taken by default; a longer one fails the request. */
    static constexpr size_t maxReplyBytes = (size_t) 256 * 1024 * 1024;

    /** A server that answers slowly is still waited for: a reply that starts after 10 s is a reply. */
    static constexpr int defaultReplyTimeoutMs = 30000;
};

/** The header lines of an authenticated request; with a body, the JSON content type comes first. */
juce::String bearerHeaders (const juce::String& token, bool withJsonBody);

/** Percent-encodes an id for use as one path segment: every byte outside A-Z a-z 0-9 _ ~ - is escaped.
    Ids longer than 128 characters are refused (an empty result) and logged. */
juce::String encodePathSegment (const juce::String& id);

} // namespace lumivard::net
