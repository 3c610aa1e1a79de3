#pragma once

#include <juce_core/juce_core.h>

/** A member's role on a project; the wire texts are "owner", "editor", "viewer", "commenter". */
// Scoped: X11's headers define None as a macro.
enum class UserRole : int
{
    None = -1,
    Owner = 0,
    Editor = 1,
    Viewer = 2,
    Commenter = 3
};

/** "owner", "editor", "viewer" or "commenter"; the empty text for any other value. */
juce::String roleToString (UserRole role);

/** The role of a trimmed, lower-cased wire text; an empty or unknown text gives Editor (logged). */
UserRole stringToRole (const juce::String& text);
