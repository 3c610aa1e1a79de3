#pragma once

#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

class MainComponent;

/** The "Collaboration" menu: each item opens one panel of the social and cloud-project layer in a
    window of its own and connects its callbacks to the workspace; the acceptance of an invitation
    enters its project with its role, a sent invitation shares the open project with the invitee.
    Message thread only. */
class CollaborationMenu
{
public:
    explicit CollaborationMenu (MainComponent& workspace);
    ~CollaborationMenu();

    void addItems (juce::PopupMenu& menu);

    void showFriendRequests();
    void showProjectInvitations();
    void showInviteCollaborators();
    void showManagePermissions();
    void showAddFriend();
    void showFriendsList();

    /** The user accepted an invitation and the server confirmed it. */
    void invitationAccepted (const juce::String& projectId, const juce::String& projectName, UserRole role);
    /** The server took an invitation that this user sent. */
    void invitationSent (const juce::String& inviteeUserId, const juce::String& inviteeName, UserRole role);
    /** Reloads the invitations panel opened last when it is showing. */
    void reloadShownInvitationsPanel();
    /** Reloads the shown lists that notices keep current (invitations, friend requests). */
    void reloadShownLists();

    /** Closes every open collaboration window: each holds the user's token, lists and event
        socket, which end with that user's sign-in. */
    void closeWindows();

    /** Closes the windows of the open server project ("Project Permissions", "Invite
        Collaborator"): they act on the project they were opened for. */
    void closeProjectWindows();

    /** The window opened last under that title, while it is open. */
    juce::DialogWindow* getOpenWindow (const juce::String& title) const;
    /** Opens a collaboration window owning its content, remembered under its title. */
    void open (const juce::String& title, juce::Component* content, int width, int height, bool resizable);

private:
    MainComponent& workspace;
    std::map<juce::String, juce::Component::SafePointer<juce::DialogWindow>> openWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollaborationMenu)
};
