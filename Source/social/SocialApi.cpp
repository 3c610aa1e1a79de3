/*
 * Sends a request to the backend and hands the outcome to the caller as an ApiReply, which can
 * give the server's own message or be turned back into a plain HttpResponse.
 */
#include "SocialApi.h"

#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Json.h"
#include "core/Redact.h"

namespace lumivard::social
{
juce::String ApiReply::messageOr (const juce::String& fallback) const
{
    // The fallback is used when no reply arrived, the JSON is not an object or its message is
    // empty.
    if (hasStream && isObject())
        if (const auto message = json.getProperty ("message", {}).toString(); message.isNotEmpty())
            return message;

    return fallback;
}

net::HttpResponse ApiReply::toResponse() const
{
    net::HttpResponse response;
    response.hasStream = hasStream;
    response.statusCode = status;
    response.body = body;
    response.failure = failure;
    return response;
}

void callBackend (net::PendingRequests& owner, const juce::String& method, const juce::String& path, const juce::String& token,
                  const juce::var& body, OnApiReply onReply, int timeoutMs, bool sendJsonHeader)
{
    net::HttpRequest request;
    request.method = method;
    request.url = BackendAddress::get() + path;
    // Only a void value means no body; an empty object is still sent, with the JSON header.
    const auto hasBody = ! body.isVoid();

    if (hasBody)
        request.body = toJsonText (body);

    request.extraHeaders = net::bearerHeaders (token, hasBody || sendJsonHeader);
    request.connectionTimeoutMs = timeoutMs;
    const auto what = method + " " + path;

    owner.sendForJson (std::move (request), what, [what, onReply = std::move (onReply)] (const net::HttpResponse& response, const juce::var& json) {
        ApiReply reply;
        reply.hasStream = response.hasStream;
        reply.status = response.statusCode;
        reply.body = response.body;
        reply.json = json;
        reply.failure = response.failure;

        // A failed request is logged and still reaches onReply below, so the caller has to check
        // the status itself.
        if (! response.isSuccess())
            juce::Logger::writeToLog ("SOCIAL: " + what + " -> " + juce::String (reply.status) + " " + redact (reply.body.substring (0, 300)));

        if (onReply)
            onReply (reply);
    });
}
} // namespace lumivard::social
