/*
 * Fills in an HttpRequest from a method, path, token and body without sending it, and turns a
 * project id into an escaped path that can be passed in.
 */
#include "CloudRequest.h"

#include "core/BackendAddress.h"
#include "core/Json.h"

namespace lumivard::cloud
{
net::HttpRequest makeRequest (const juce::String& method, const juce::String& path, const juce::String& token,
                              const juce::var& jsonBody, const juce::String& rawBody, bool jsonContentType)
{
    net::HttpRequest http;
    http.method = method;
    http.url = BackendAddress::get() + path;
    http.connectionTimeoutMs = connectionTimeoutMs;
    const auto withBody = jsonContentType || ! jsonBody.isVoid() || rawBody.isNotEmpty();
    http.extraHeaders = net::bearerHeaders (token, withBody);

    // A JSON value wins over rawBody: when both are given, rawBody is dropped.
    if (! jsonBody.isVoid())
        http.body = lumivard::json::toText (jsonBody);
    else
        http.body = rawBody;

    return http;
}

juce::String projectPath (const juce::String& projectId)
{
    const auto segment = net::encodePathSegment (projectId);
    return segment.isEmpty() ? juce::String() : "/project/" + segment;
}
} // namespace lumivard::cloud
