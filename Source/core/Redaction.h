#pragma once

#include <juce_core/juce_core.h>

namespace lumivard
{
/** A text for the log with the values of secrets masked: the JSON members (or key=value pairs)
    "token", "authToken", "password" and "Authorization" (any case), and "Bearer" credentials.
    Received frames and reply bodies go through this before they are logged. */
juce::String redact (const juce::String& text);
} // namespace lumivard
