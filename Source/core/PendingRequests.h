#pragma once

#include "HttpRequest.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace lumivard::net
{

/** What a panel shows while the request behind it runs. */
inline juce::String loadingText()
{
    return juce::String::fromUTF8 ("Loading\xe2\x80\xa6");
}

/** The requests of one owner (a panel, a manager, a form), run by the request service's workers.
    Each reply comes back on the message thread through a weak reference to this object: once the
    owner (and with it this member) is gone, the requests still in flight are called off and their
    replies are dropped, so a panel closed meanwhile gets nothing.

    Message thread only. Replies arrive in the order their requests end, which need not be the
    order they were sent in: an owner that needs an order sends the next request from the reply.
*/
class PendingRequests
{
public:
    using OnReply = std::function<void (const HttpResponse&)>;
    using OnJsonReply = std::function<void (const HttpResponse&, const juce::var& json)>;

    PendingRequests() = default;
    ~PendingRequests();

    /** Sends the request; onReply runs on the message thread with its outcome. */
    void send (HttpRequest request, OnReply onReply);

    /** As send, with the reply body parsed on the worker through the bounded parser (a void value
        when the body is empty or no JSON), so that a large reply costs the message thread nothing. */
    void sendForJson (HttpRequest request, const juce::String& sourceName, OnJsonReply onReply);

    /** Calls off every request in flight; their replies are dropped. */
    void cancelAll();

    /** Requests sent whose replies have not been handed over yet. */
    int getNumPending() const { return (int) inFlight.size(); }
    bool isBusy() const { return ! inFlight.empty(); }

private:
    void start (HttpRequest request, juce::String sourceName, OnJsonReply onReply);
    void finished (const std::shared_ptr<CancelToken>& token);

    std::vector<std::shared_ptr<CancelToken>> inFlight;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PendingRequests)
    JUCE_DECLARE_NON_COPYABLE (PendingRequests)
};

} // namespace lumivard::net
