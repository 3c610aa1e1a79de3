#pragma once

#include "core/HttpRequest.h"
#include "core/Json.h"

#include <juce_core/juce_core.h>

/** What the sync socket's parts share: their log lines, the readers of received values and the
    REST call with the user's token. */
namespace lumivard::syncsupport
{
constexpr int idLikeLength = 36;

inline void log (const juce::String& text) { juce::Logger::writeToLog (text); }
inline void collab (const juce::String& text) { juce::Logger::writeToLog ("[COLLAB] " + text); }

inline bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr; }

inline juce::String textOf (const juce::var& object, const juce::Identifier& name)
{
    return object.getProperty (name, {}).toString();
}

/** A name that is only an id: a UUID, or the id itself. */
inline bool isIdLike (const juce::String& name, const juce::String& id)
{
    return (name.length() == idLikeLength && name.containsChar ('-')) || name == id;
}

inline int intOr (const juce::var& value, int fallback)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<int> (value);

    return fallback;
}

using lumivard::json::makeObject;

/** Multi-line JSON with at most 15 decimals, as every event is written. */
inline juce::String toJsonText (const juce::var& value) { return lumivard::json::toText (value); }

/** A REST request to the backend with the user's token, for the request service. */
lumivard::net::HttpRequest makeRequest (const juce::String& method, const juce::String& path, const juce::String& token,
                                        int timeoutMs, const juce::String& body = {});

/** A blocking REST call to the backend with the user's token; a canceller ends it early. */
lumivard::net::HttpResponse request (const juce::String& method, const juce::String& path, const juce::String& token,
                                     int timeoutMs, const juce::String& body = {}, lumivard::net::RequestCanceller* canceller = nullptr);
} // namespace lumivard::syncsupport
