#pragma once

#include <juce_core/juce_core.h>

/** A user's role on a cloud project. The numbers travel inside the process only; the wire form is
    the lower-case word of roleToString. Scoped: X11's headers define None as a macro. */
enum class UserRole : int
{
    None = -1,
    Owner = 0,
    Editor = 1,
    Viewer = 2,
    Commenter = 3
};

/** "owner", "editor", "viewer", "commenter"; empty for None and any value outside 0..3. */
juce::String roleToString (UserRole role);

/** The role named by a wire string (letter case and surrounding blanks ignored). An empty or
    unknown text gives Editor and a warning line in the log; the result is never None. */
UserRole stringToRole (const juce::String& text);

/** True for the four real roles 0..3. */
inline bool isValidRole (UserRole role)
{
    return static_cast<unsigned int> (role) < 4u;
}
