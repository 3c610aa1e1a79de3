#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

namespace lumivard::net
{

/** Lets another thread abort the requests that use it: cancel() breaks off those in flight
    (within about a second) and makes every later one fail at once without connecting. */
class RequestCanceller
{
public:
    RequestCanceller() = default;

    void cancel();
    bool isCancelled() const;

private:
    friend struct HttpRequest;
    bool attach (juce::WebInputStream&);
    void detach (juce::WebInputStream&);

    mutable std::mutex lock;
    std::vector<juce::WebInputStream*> active;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE (RequestCanceller)
};

/** The outcome of one blocking HTTP request. */
struct HttpResponse
{
    bool hasStream = false; // false when no connection could be made
    int statusCode = 0;     // 0 when no reply arrived
    juce::String body;

    bool isSuccess() const { return hasStream && statusCode >= 200 && statusCode < 300; }
};

/** One blocking request through juce::URL (libcurl on Linux, certificates verified). */
struct HttpRequest
{
    juce::String method { "GET" };
    juce::String url;
    juce::String body;         // sent as POST data when not empty
    juce::String extraHeaders; // lines separated by "\n"
    int connectionTimeoutMs = 10000;
    int numRedirects = 5;
    bool readBody = true;

    /** Runs the request; with a canceller, another thread can break it off (it then fails as an
        unreachable server does). */
    HttpResponse perform (RequestCanceller* canceller = nullptr) const;
};

/** The header lines of an authenticated request; with a body, the JSON content type comes first. */
juce::String bearerHeaders (const juce::String& token, bool withJsonBody);

/** Percent-encodes an id for use as one path segment: every byte outside A-Z a-z 0-9 _ ~ - is escaped.
    Ids longer than 128 characters are refused (an empty result) and logged. */
juce::String encodePathSegment (const juce::String& id);

} // namespace lumivard::net
