/*
 * Maps roles to their wire words and back. The mapping is not symmetric: None is written as an
 * empty string, which reads back as Editor.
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
        case UserRole::None: break;
    }

    return {};
}

UserRole stringToRole (const juce::String& text)
{
    // Both changes come before the comparisons, so " Owner" matches "owner".
    const auto normalised = text.toLowerCase().trim();

    if (normalised == "owner")
        return UserRole::Owner;
    if (normalised == "editor")
        return UserRole::Editor;
    if (normalised == "viewer")
        return UserRole::Viewer;
    if (normalised == "commenter")
        return UserRole::Commenter;

    // Tests the text as received, so one of blanks only is logged as unknown.
    if (text.isEmpty())
        juce::Logger::writeToLog ("WARNING: Empty role string - defaulting to Editor");
    else
        juce::Logger::writeToLog ("WARNING: Unknown role string: '" + text + "' (normalized: '" + normalised + "') - defaulting to Editor");

    return UserRole::Editor;
}
