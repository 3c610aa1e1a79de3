/*
 * Puts together backend requests from a method, path, token and body; request performs on the
 * calling thread what makeRequest builds, so both share the same headers, timeout and redirect
 * limit.
 */
#include "SyncSupport.h"

#include "core/BackendAddress.h"

namespace lumivard::syncsupport
{
namespace
{
    constexpr int maxRedirects = 5;
}

lumivard::net::HttpRequest makeRequest (const juce::String& method, const juce::String& path, const juce::String& token,
                                        int timeoutMs, const juce::String& body)
{
    lumivard::net::HttpRequest req;
    req.method = method;
    req.url = BackendAddress::get() + path;
    req.body = body;
    // The second argument is false for an empty body, so bearerHeaders knows that no content goes
    // along.
    req.extraHeaders = lumivard::net::bearerHeaders (token, body.isNotEmpty());
    req.connectionTimeoutMs = timeoutMs;
    req.numRedirects = maxRedirects;
    return req;
}

lumivard::net::HttpResponse request (const juce::String& method, const juce::String& path, const juce::String& token,
                                     int timeoutMs, const juce::String& body, lumivard::net::RequestCanceller* canceller)
{
    return makeRequest (method, path, token, timeoutMs, body).perform (canceller);
}
} // namespace lumivard::syncsupport
