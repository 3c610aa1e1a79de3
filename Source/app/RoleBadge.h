#pragma once

#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

/** The user's role as the top bar holds it, with its badge: the role's name, colour and tooltip.
    The badge stays hidden (the status bar shows the role); the role follows the workspace's once
    the workspace knows one. The top bar styles, places and shows the label. Message thread only.
*/
class RoleBadge
{
public:
    juce::Label& getLabel() { return roleBadge; }
    UserRole getRole() const { return userRole; }

    /** A role outside -1..3 becomes None; then the badge is brought up to date. */
    void setRole (UserRole role, const MainComponent* workspace);
    void clear();
    void update (const MainComponent* workspace);

private:
    juce::Label roleBadge;
    UserRole userRole = UserRole::None;
};
