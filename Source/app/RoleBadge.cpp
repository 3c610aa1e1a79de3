/*
 * Keeps the user's role and writes its name, colours and tooltip into a label that ends up hidden
 * on every path. setRole checks and stores a role, then calls update, which fills the label from
 * the stored value and afterwards compares it with the workspace's role. A workspace role other
 * than None wins over the stored one; None never erases it. Without a workspace the label is still
 * refreshed, but nothing is compared.
 */
#include "RoleBadge.h"

#include "MainComponent.h"
#include "core/Palette.h"

namespace
{
// The switch has no default, so None and any value outside the enum reach the dark surface colour
// after it.
juce::Colour badgeColourFor (UserRole role)
{
    switch (role)
    {
        case UserRole::Owner: return Palette::roleOwner;
        case UserRole::Editor: return Palette::roleEditor;
        case UserRole::Viewer: return Palette::neutralGrey;
        case UserRole::Commenter: return Palette::roleCommenter;
        case UserRole::None: break;
    }

    return Palette::darkSurface;
}

juce::String badgeTooltipFor (UserRole role)
{
    switch (role)
    {
        case UserRole::Owner: return "Your permission role: Owner (Full control - can edit, delete, and manage permissions)";
        case UserRole::Editor: return "Your permission role: Editor (Can edit project content)";
        case UserRole::Viewer: return "Your permission role: Viewer (Read-only access)";
        case UserRole::Commenter: return "Your permission role: Commenter (Can view and add comments)";
        case UserRole::None: break;
    }

    return "Your permission role: Unknown";
}
} // namespace

void RoleBadge::setRole (UserRole role, const MainComponent* workspace)
{
    // The check works on the number, because a cast can put any integer into the enum: 7 becomes
    // None, while 3 passes.
    if (static_cast<int> (role) < -1 || static_cast<int> (role) > 3)
    {
        juce::Logger::writeToLog ("ERROR: Attempted to set invalid UserRole: " + juce::String (static_cast<int> (role)) + " - defaulting to None");
        role = UserRole::None;
    }

    // Stored before update runs, since update reads the member and takes no role of its own.
    userRole = role;
    juce::Logger::writeToLog ("TopBar::setCurrentUserRole: Setting role to: " + juce::String (static_cast<int> (role)) + " (" + roleToString (role) + ")");
    update (workspace);
}

// Works without asking the workspace, so a later update can bring the workspace's role back.
void RoleBadge::clear()
{
    roleBadge.setText ({}, juce::dontSendNotification);
    roleBadge.setVisible (false);
    userRole = UserRole::None;
}

void RoleBadge::update (const MainComponent* mainComponent)
{
    const auto number = juce::String (static_cast<int> (userRole));

    if (userRole == UserRole::None)
    {
        roleBadge.setText ({}, juce::dontSendNotification);
        roleBadge.setVisible (false);
        juce::Logger::writeToLog ("TopBar::updatePermissionStatus: Role is None - hiding badge");
    }
    else
    {
        const auto roleText = roleToString (userRole);
        juce::Logger::writeToLog ("TopBar::updatePermissionStatus: Current role: " + number + ", roleText: '" + roleText + "'");
        // Stays as it is when roleToString gives an empty text.
        juce::String badgeText = "Unknown";

        if (roleText.isNotEmpty())
        {
            // Only the first letter changes: "editor" becomes "Editor".
            badgeText = roleText.substring (0, 1).toUpperCase() + roleText.substring (1);
        }
        else
        {
            juce::Logger::writeToLog ("WARNING: roleToString returned empty for role: " + number);
            juce::Logger::writeToLog ("ERROR: Invalid UserRole enum value: " + number + " - showing Unknown");
        }

        juce::Logger::writeToLog ("TopBar::updatePermissionStatus: Setting badge text to: '" + badgeText + "'");
        roleBadge.setText (badgeText, juce::dontSendNotification);
        roleBadge.setColour (juce::Label::backgroundColourId, badgeColourFor (userRole));
        roleBadge.setColour (juce::Label::textColourId, Palette::text);
        roleBadge.setTooltip (badgeTooltipFor (userRole));

        // The status bar shows the role; the badge stays hidden.
        const auto* w = mainComponent;
        // Goes into the log line only; the visibility below does not depend on it.
        const auto hasActiveProject = w != nullptr && w->getActiveProjectId().isNotEmpty();
        juce::Logger::writeToLog (juce::String ("TopBar::updatePermissionStatus: Badge visibility - hasActiveProject: ")
                                  + (hasActiveProject ? "YES" : "NO") + ", currentUserRole: " + number + ", shouldShowBadge: NO");
        roleBadge.setVisible (false);
    }

    if (mainComponent == nullptr)
        return;

    const auto workspaceRole = mainComponent->getCurrentUserRole();

    // With Editor held here and None in the workspace, Editor stays.
    if (workspaceRole == UserRole::None && userRole != UserRole::None)
    {
        juce::Logger::writeToLog ("TopBar::updatePermissionStatus: Keeping current role " + roleToString (userRole)
                                  + " (MainComponent has None - likely project not loaded yet)");
    }
    else if (workspaceRole != userRole)
    {
        juce::Logger::writeToLog ("TopBar::updatePermissionStatus: Syncing role from MainComponent - " + roleToString (workspaceRole)
                                  + " (was: " + roleToString (userRole) + ")");
        // Stored before the repeat call: with Viewer here and Editor in the workspace, the second
        // pass fills the label for Editor, finds both roles equal and ends.
        userRole = workspaceRole;
        update (mainComponent);
    }
}
