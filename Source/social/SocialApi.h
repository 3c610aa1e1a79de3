#pragma once

#include "core/Json.h"

#include <juce_core/juce_core.h>

namespace lumivard::social
{
/** The reply of one blocking backend request, its body parsed through the bounded parser. */
struct ApiReply
{
    bool hasStream = false;
    int status = 0;
    juce::String body;
    juce::var json; // void when the body is not JSON

    bool isObject() const { return json.getDynamicObject() != nullptr; }

    /** The reply's non-empty "message" member when the body is an object, else the fallback. */
    juce::String messageOr (const juce::String& fallback) const;
};

/** One blocking request to the backend address + path with the bearer token. A body (not void) is
    written in the multi-line JSON form with the JSON content type first; sendJsonHeader adds that
    header without a body. The body is logged only through the redaction. */
ApiReply callBackend (const juce::String& method, const juce::String& path, const juce::String& token,
                      const juce::var& body = {}, int timeoutMs = 10000, bool sendJsonHeader = false);

/** The multi-line JSON text of a value (15 decimal places). */
inline juce::String toJsonText (const juce::var& value) { return json::toText (value); }

using json::makeObject;
} // namespace lumivard::social
