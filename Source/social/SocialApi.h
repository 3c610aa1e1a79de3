#pragma once

#include "core/Json.h"
#include "core/PendingRequests.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace lumivard::social
{
/** The reply of one backend request, its body parsed through the bounded parser. */
struct ApiReply
{
    bool hasStream = false;
    int status = 0;
    juce::String body;
    juce::var json; // void when the body is not JSON
    net::RequestFailure failure = net::RequestFailure::noConnection;

    bool isObject() const { return json.getDynamicObject() != nullptr; }
    bool isSuccess() const { return hasStream && status >= 200 && status < 300; }

    /** The request's outcome as the request service gave it (for texts built from it). */
    net::HttpResponse toResponse() const;

    /** The reply's non-empty "message" member when the body is an object, else the fallback. */
    juce::String messageOr (const juce::String& fallback) const;
};

using OnApiReply = std::function<void (const ApiReply&)>;

/** One request to the backend address + path with the bearer token, run by the request service's
    workers on behalf of the owner's pending requests: onReply runs on the message thread once it
    ended, and never once the owner has gone. A body (not void) is written in the multi-line JSON
    form with the JSON content type first; sendJsonHeader adds that header without a body. The
    reply's body is logged only through the redaction, and only when the request failed. */
void callBackend (net::PendingRequests& owner, const juce::String& method, const juce::String& path, const juce::String& token,
                  const juce::var& body, OnApiReply onReply, int timeoutMs = 10000, bool sendJsonHeader = false);

/** The multi-line JSON text of a value (15 decimal places). */
inline juce::String toJsonText (const juce::var& value) { return json::toText (value); }

using json::makeObject;
} // namespace lumivard::social
