/*
 * Builds the collaboration menu and links its panels to the workspace. Each show function creates
 * a panel, gives it the sign-in and its callbacks, and passes it to open(), which takes ownership
 * and remembers the window under its title; invitations and permissions go through the workspace's
 * window launchers instead. The callbacks lead back to the workspace, where invitationAccepted()
 * enters the invited project and invitationSent() shares the open one. Windows and delayed calls
 * can outlive what they refer to, so they are held or reached through SafePointers that are
 * checked before use.
 */
#include "CollaborationMenu.h"

#include "MainComponent.h"
#include "ScreenPlacement.h"
#include "TopBar.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/PermissionsManager.h"
#include "cloud/ProjectInvitationComponent.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"
#include "social/CollaboratorListPanel.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "social/InviteCollaboratorsModal.h"

#include <utility>

namespace
{
void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr int acceptedRefreshDelayMs = 500;
constexpr int firstInvitationsRefreshMs = 500;
constexpr int secondInvitationsRefreshMs = 1500;
} // namespace

CollaborationMenu::CollaborationMenu (MainComponent& owner) : workspace (owner) {}

CollaborationMenu::~CollaborationMenu() = default;

void CollaborationMenu::addItems (juce::PopupMenu& menu)
{
    // The item callbacks capture this object, so it has to exist until the popup menu is
    // dismissed.
    menu.addItem ("Sync Settings", [this] { workspace.showSyncSettings(); });
    menu.addSeparator();
    menu.addItem ("Friend Requests", [this] { showFriendRequests(); });
    menu.addItem ("Project Invitations", [this] { showProjectInvitations(); });
    menu.addItem ("Invite Collaborators", [this] { showInviteCollaborators(); });
    menu.addItem ("Manage Permissions", [this] { showManagePermissions(); });
    menu.addSeparator();
    menu.addItem ("Add Friend", [this] { showAddFriend(); });
    menu.addItem ("Friends List", [this] { showFriendsList(); });
}

// Takes ownership of content in every case. Callers finish setting up the panel first and must not
// touch it afterwards, because without a display it has already been deleted when this returns.
void CollaborationMenu::open (const juce::String& title, juce::Component* content, int width, int height, bool resizable)
{
    content->setSize (width, height);

    if (! ScreenPlacement::hasDisplay())
    {
        delete content;
        writeLog ("No display: the dialog \"" + title + "\" is not shown");
        return;
    }

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = Palette::dialogWindow;
    options.content.setOwned (content);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = resizable;
    auto* window = options.launchAsync();
    // The window deletes itself when it is closed, which turns this SafePointer null. The entry
    // stays in the map and from then on reads as not open.
    openWindows[title] = window;

    if (window != nullptr)
        DialogFocus::giveToTextBox (*window);
}

// The map is emptied before the loop starts, so a callback from a closing window finds no entries
// and cannot disturb the iteration.
void CollaborationMenu::closeWindows()
{
    // Each window leaves its modal state when hidden and is then deleted by JUCE.
    for (auto& entry : std::exchange (openWindows, {}))
        if (auto* shown = entry.second.getComponent())
            shown->closeButtonPressed();
}

void CollaborationMenu::closeProjectWindows()
{
    // Deleted at once: nothing they hold is sent for the project left once another opens.
    for (const auto* title : { "Project Permissions", "Invite Collaborator" })
    {
        if (const auto found = openWindows.find (title); found != openWindows.end())
        {
            // The window owns its panel, so both go here. If the user has already closed the
            // window the pointer is null, the delete does nothing and only the entry is removed.
            delete found->second.getComponent();
            openWindows.erase (found);
        }
    }
}

juce::DialogWindow* CollaborationMenu::getOpenWindow (const juce::String& title) const
{
    const auto found = openWindows.find (title);
    // Gives null both for a title that was never opened and for a window that has since been
    // closed.
    return found != openWindows.end() ? found->second.getComponent() : nullptr;
}

void CollaborationMenu::showFriendRequests()
{
    auto* panel = new FriendRequestComponent();

    if (workspace.authToken.isNotEmpty())
    {
        // The user id first: the event socket's subscription carries it.
        panel->setCurrentUserId (workspace.userId);
        panel->setAuthToken (workspace.authToken);
    }

    // The callback can fire long after this function has returned, so it holds the workspace by
    // SafePointer and does nothing once that is gone.
    panel->onFriendRequestsChanged = [safe = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safe != nullptr)
            safe->friends->reload();
    };
    open ("Friend Requests", panel, 600, 500, true);
}

void CollaborationMenu::showProjectInvitations()
{
    // Without an open server project there is no role to show, so a badge left from an earlier one
    // is removed.
    if (workspace.topBar != nullptr && workspace.activeProjectId.isEmpty())
        workspace.topBar->clearRoleBadge();

    workspace.windowLaunchers->showProjectInvitations();

    // Accepting in the panel enters the project as accepting from the notice does.
    if (auto* panel = workspace.windowLaunchers->getInvitationsPanel())
    {
        // The panel hands over the acceptance as a function and does not run it itself.
        // runBeforeSwitchingTo() receives it together with the project id, so the step before the
        // switch comes ahead of the acceptance.
        panel->beforeAccepting = [safe = juce::Component::SafePointer<MainComponent> (&workspace)] (const juce::String& projectId, std::function<void()> accept) {
            if (safe != nullptr)
                safe->serverProject->runBeforeSwitchingTo (projectId, std::move (accept));
        };
        // The menu is looked up again through the workspace: the SafePointer guards only the
        // component, and a captured this would have no such protection.
        panel->onInvitationAccepted = [safe = juce::Component::SafePointer<MainComponent> (&workspace)] (const juce::String& projectId, const juce::String& projectName, UserRole role) {
            if (safe != nullptr)
                safe->windowLaunchers->getCollaborationMenu().invitationAccepted (projectId, projectName, role);
        };
    }
}

void CollaborationMenu::reloadShownInvitationsPanel()
{
    // A panel that exists but is hidden is left alone, so no request is made for a list that
    // nobody sees.
    if (auto* panel = workspace.windowLaunchers->getInvitationsPanel(); panel != nullptr && panel->isShowing())
        panel->loadInvitations();
}

void CollaborationMenu::reloadShownLists()
{
    reloadShownInvitationsPanel();

    // The content is reached through the window registered under its title; the cast yields null
    // if that window holds another kind of component, and the reload is then skipped.
    if (auto* window = getOpenWindow ("Friend Requests"))
        if (auto* panel = dynamic_cast<FriendRequestComponent*> (window->getContentComponent()))
            panel->loadFriendRequests();
}

void CollaborationMenu::showInviteCollaborators()
{
    writeLog ("Invite Collaborators clicked - activeProjectId: '" + workspace.activeProjectId + "', currentProjectName: '" + workspace.currentProjectName + "'");

    if (workspace.activeProjectId.isEmpty())
    {
        writeLog ("ERROR: Cannot invite collaborators - no active project ID");
        // Chooses the wording only. A project name or an existing project file means that
        // something is open locally, so the text explains why it cannot be shared; otherwise it
        // asks for a project to be created or loaded.
        const auto local = workspace.currentProjectName.isNotEmpty() || workspace.getCurrentProjectFile().existsAsFile();
        workspace.getUserDialogs().showMessage (
            juce::MessageBoxIconType::WarningIcon, "No Server Project",
            local ? "This project was loaded from a local file and is not connected to the server.\n\nTo use collaboration features:\n1. Use 'File > Load Project' to load a project from the server, OR\n2. Create a new project using 'File > New Project' (this will create it on the server)."
                  : "Please create or load a project from the server first.\n\nUse 'File > Load Project' to load a project from the server, or\n'File > New Project' to create a new project on the server.");
        return;
    }

    // Created only after the project check, so the early return above has nothing to delete.
    auto* dialog = new InviteCollaboratorsModal();

    if (workspace.authToken.isNotEmpty())
    {
        dialog->setAuthToken (workspace.authToken);
        dialog->setCurrentUserId (workspace.userId);
        dialog->setProjectId (workspace.activeProjectId);
        dialog->setProjectName (workspace.currentProjectName);
    }

    // Connected before open(), which may delete the dialog. The invitation's user id, name and
    // role go on to invitationSent(), found through the workspace so that a closed workspace is
    // simply ignored.
    dialog->onInvitationSent = [safe = juce::Component::SafePointer<MainComponent> (&workspace)] (const juce::String& id, const juce::String& name, UserRole role) {
        if (safe != nullptr)
            safe->windowLaunchers->getCollaborationMenu().invitationSent (id, name, role);
    };
    open ("Invite Collaborator", dialog, 500, 600, true);
}

void CollaborationMenu::showManagePermissions()
{
    // Permissions belong to a server project, so an empty id ends here with a message and no
    // window opens.
    if (workspace.activeProjectId.isEmpty())
    {
        workspace.getUserDialogs().showMessage (juce::MessageBoxIconType::WarningIcon, "No Project", "Please create or load a project first.");
        return;
    }

    workspace.windowLaunchers->showProjectPermissions();
}

void CollaborationMenu::showAddFriend()
{
    auto* dialog = new FriendAdd();

    if (workspace.authToken.isNotEmpty())
        dialog->setAuthToken (workspace.authToken);

    if (workspace.userId.isNotEmpty())
        dialog->setCurrentUserId (workspace.userId);

    open ("Add Friend", dialog, 400, 350, true);
}

void CollaborationMenu::showFriendsList()
{
    auto* dialog = new FriendManagement();

    if (workspace.authToken.isNotEmpty())
        dialog->setAuthToken (workspace.authToken);

    // Removing a friend in this window reloads the workspace's own friends list, which would
    // otherwise keep showing the removed entry.
    dialog->onFriendRemoved = [safe = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safe != nullptr)
            safe->friends->reload();
    };

    open ("Friends", dialog, 400, 300, false);
}

// Enters the invited project in a fixed order: leave the open project, join the new one, then pass
// the role to the permissions, the top bar, the comments and the collaborator panel, and last lock
// or unlock editing. Each of these parts may be absent and is then skipped, so a missing one does
// not stop the rest.
void CollaborationMenu::invitationAccepted (const juce::String& projectId, const juce::String& projectName, UserRole roleIn)
{
    auto role = roleIn;
    writeLog ("=== CALLBACK RECEIVED - VERIFYING ROLE ===");
    writeLog ("Role: " + roleToString (role) + " (" + juce::String (static_cast<int> (role)) + ")");

    if (static_cast<int> (role) < -1 || static_cast<int> (role) > 3)
    {
        writeLog ("ERROR: Invalid role received in callback: " + juce::String (static_cast<int> (role)) + " - defaulting to Editor");
        role = UserRole::Editor;
    }

    // The invited project is opened: nothing of the one open until now goes on, nor stays shown
    // until the invited project's state arrives.
    if (projectId.isNotEmpty() && projectId != workspace.activeProjectId)
        workspace.serverProject->switchOpenProject (projectId, ServerProject::Contents::cleared);

    // Kept in the workspace as well as applied below, so the role is still at hand if the project
    // is not the active one by the end of this function.
    workspace.setPendingInvitationRole (role);
    writeLog ("Stored pendingInvitationRole: " + roleToString (role));

    if (projectId.isNotEmpty())
    {
        workspace.initializeCloudSync();
        workspace.joinCloudProject (projectId, false);
        workspace.projectDocument->setProjectName (projectName);
        writeLog ("Set activeProjectId to: " + projectId + " and projectName to: " + projectName);

        if (workspace.topBar != nullptr)
        {
            workspace.topBar->joinProjectRoom (projectId);
            writeLog ("Joined project room for real-time sync: " + projectId);
        }

        workspace.syncPendingActivities();
    }

    // The permission is stored per project and user, so both ids are needed. Without them only a
    // warning is logged and the remaining steps still run.
    if (workspace.permissionsManager != nullptr && projectId.isNotEmpty() && workspace.userId.isNotEmpty())
    {
        workspace.permissionsManager->setPermission (projectId, workspace.userId, role);
        writeLog ("Updated PermissionsManager with role: " + roleToString (role));
    }
    else
    {
        writeLog ("WARNING: Could not update PermissionsManager (null or missing IDs)");
    }

    if (workspace.topBar != nullptr)
    {
        workspace.topBar->setCurrentUserRole (role);
        workspace.topBar->repaint();
        workspace.updateStatusBar();
        // Runs once more after the messages already queued. The workspace or its top bar can be
        // gone by then, so both are checked again; the role is captured by value and stays the one
        // accepted here.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (&workspace), role] {
            if (safe == nullptr || safe->topBar == nullptr)
                return;

            safe->topBar->updatePermissionStatus();
            writeLog ("SUCCESS: Updated TopBar role badge to: " + roleToString (role) + " (verified after async update)");
            safe->updateStatusBar();
        });
    }
    else
    {
        writeLog ("ERROR: topBar is null! Role badge CANNOT be updated!");
    }

    if (workspace.patternCommentManager != nullptr)
    {
        workspace.patternCommentManager->setProjectId (projectId);
        workspace.patternCommentManager->setCurrentUserRole (role);
    }

    if (workspace.collaboratorPanel != nullptr && workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty() && projectId.isNotEmpty())
    {
        // The sign-in is given before the project id, so the panel already has its credentials
        // when it learns which project to show.
        workspace.collaboratorPanel->setAuth (workspace.authToken, workspace.userId);
        workspace.collaboratorPanel->setProjectId (projectId);
        // The panel is refreshed half a second after the join and not at once. This user is then
        // marked active, with the user id read at that moment and not the one from the time of
        // acceptance.
        juce::Timer::callAfterDelay (acceptedRefreshDelayMs, [safe = juce::Component::SafePointer<MainComponent> (&workspace), projectId] {
            if (safe == nullptr || safe->collaboratorPanel == nullptr || projectId.isEmpty())
                return;

            safe->collaboratorPanel->refreshCollaborators();

            if (safe->userId.isNotEmpty())
                safe->collaboratorPanel->updateActiveStatus (safe->userId, true);
        });
    }

    workspace.updateStatusBar();

    // Editing is locked or unlocked only if the invited project is the one now open; otherwise
    // another project would get this role's lock.
    if (workspace.activeProjectId == projectId)
    {
        // Owner and Editor may edit, and each other role locks the project. A lock carries the
        // reason shown to the user, while unlocking passes an empty text.
        const auto locked = role != UserRole::Owner && role != UserRole::Editor;
        workspace.setEditingLocked (locked, locked ? "You don't have permission to edit this project" : juce::String());

        // The invitation's role stands until the server's answer, which is the role from then on.
        workspace.updatePermissions();
    }
    else
    {
        writeLog ("Project not currently loaded - role will be set when project loads");
    }

    writeLog ("=== ROLE BADGE UPDATE COMPLETE ===");
    writeLog ("Role badge MUST now show: " + roleToString (role));
}

void CollaborationMenu::invitationSent (const juce::String& inviteeUserId, const juce::String& inviteeName, UserRole role)
{
    // The fallback when the collaborator panel is absent or does not know this user: the message
    // then reads "You sent invitation to Ana successfully."
    auto sender = juce::String ("You");

    if (workspace.collaboratorPanel != nullptr && workspace.userId.isNotEmpty())
        if (const auto name = workspace.collaboratorPanel->getUsernameForUserId (workspace.userId); name.isNotEmpty())
            sender = name;

    workspace.getUserDialogs().showMessage (juce::MessageBoxIconType::InfoIcon, "Invitation Sent", sender + " sent invitation to " + inviteeName + " successfully.");

    // Recorded locally before updatePermissions() and the status bar update, so the invitee's role
    // is already in place when they run.
    if (workspace.permissionsManager != nullptr)
        workspace.permissionsManager->setPermission (workspace.activeProjectId, inviteeUserId, role);

    workspace.updatePermissions();

    if (workspace.collaboratorPanel != nullptr && workspace.activeProjectId.isNotEmpty())
        workspace.collaboratorPanel->refreshCollaborators();

    workspace.updateStatusBar();

    if (workspace.topBar != nullptr)
    {
        writeLog ("AUTO-SHARE: Sharing project to invited user " + inviteeName + " (Role: " + roleToString (role) + ")");
        // The invitation alone does not share the project; this starts the sharing with the
        // invitee, and needs the top bar to exist.
        workspace.topBar->startSharingToUser (inviteeUserId, inviteeName, role);
    }

    // The invitee's row appears in a shown invitations panel once the server has it.
    for (const auto delayMs : { firstInvitationsRefreshMs, secondInvitationsRefreshMs })
    {
        // Both delays count from now, so the reloads come 500 ms and 1500 ms after sending. The
        // second catches a row that the server did not have at the first.
        juce::Timer::callAfterDelay (delayMs, [safe = juce::Component::SafePointer<MainComponent> (&workspace)] {
            if (safe != nullptr)
                safe->windowLaunchers->getCollaborationMenu().reloadShownInvitationsPanel();
        });
    }
}
