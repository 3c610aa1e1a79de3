/*
 * Maps project roles to their wire texts and back. The two are not exact inverses: None is written
 * as the empty text, and the empty text reads back as Editor, so None does not survive a round
 * trip.
 */
#include "UserRole.h"

juce::String roleToString (UserRole role)
{
    switch (role)
    {
        case UserRole::Owner: return "owner";
        case UserRole::Editor: return "editor";
        case UserRole::Viewer: return "viewer";
        case UserRole::Commenter: return "commenter";
        case UserRole::None:
        default: return {};
    }
}

UserRole stringToRole (const juce::String& text)
{
    const auto role = text.trim().toLowerCase();

    if (role == "owner") return UserRole::Owner;
    if (role == "editor") return UserRole::Editor;
    if (role == "viewer") return UserRole::Viewer;
    if (role == "commenter") return UserRole::Commenter;

    juce::Logger::writeToLog ("WARNING: Unknown role '" + text + "' - treating it as editor");
    return UserRole::Editor;
}
