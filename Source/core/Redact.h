#pragma once

#include <juce_core/juce_core.h>

namespace lumivard
{
/** The one way a received frame, a reply body or a request is made fit for the log: the values of
    "token", "authToken", "password" and "Authorization" (any letter case) are replaced by
    "<redacted>", whether they appear as JSON members ("token": "..."), header lines
    ("Authorization: Bearer ...") or query parameters (token=...). Everything else is kept, so a
    text that is not JSON, or is cut short, is still masked. */
juce::String redact (const juce::String& text);
} // namespace lumivard
