#pragma once

#include "core/HttpRequest.h"

/** The backend requests of the cloud panels: the one backend address + a path whose ids the caller
    escaped, the bearer token, a 10 s connection time-out and at most 5 redirects. The panels send
    them through their PendingRequests, so that the message thread never waits on them. */
namespace lumivard::cloud
{
static constexpr int connectionTimeoutMs = 10000;

/** With a body (any JSON value, written in the multi-line form), the JSON content type goes first;
    a non-empty rawBody is sent as it is with that content type, and so is an empty one when
    jsonContentType is set. */
net::HttpRequest makeRequest (const juce::String& method, const juce::String& path, const juce::String& token,
                              const juce::var& jsonBody = {}, const juce::String& rawBody = {}, bool jsonContentType = false);

/** "/project/" + the escaped project id (empty when the id cannot be escaped). */
juce::String projectPath (const juce::String& projectId);
} // namespace lumivard::cloud
