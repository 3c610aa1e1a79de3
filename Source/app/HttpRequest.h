#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::net
{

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

    HttpResponse perform() const;
};

/** The header lines of an authenticated request; with a body, the JSON content type comes first. */
juce::String bearerHeaders (const juce::String& token, bool withJsonBody);

/** Percent-encodes an id for use as one path segment: every byte outside A-Z a-z 0-9 _ ~ - is escaped.
    Ids longer than 128 characters are refused (an empty result) and logged. */
juce::String encodePathSegment (const juce::String& id);

} // namespace lumivard::net
