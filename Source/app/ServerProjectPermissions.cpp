#include "ServerProject.h"

#include "MainComponent.h"
#include "ProjectRequests.h"
#include "StatusBar.h"
#include "TopBar.h"
#include "WorkspaceCollaboration.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManager.h"
#include "core/Log.h"

// The user's role in the open project: its read from the server (tried again after a failure) and
// what follows from it.

namespace
{
juce::String roleName (UserRole role)
{
    return roleToString (role);
}
} // namespace

void ServerProject::updatePermissions()
{
    if (workspace.activeProjectId.isEmpty() || workspace.authToken.isEmpty() || workspace.permissionsManager == nullptr)
    {
        if (workspace.topBar != nullptr)
            workspace.topBar->clearRoleBadge();

        return;
    }

    auto request = ProjectRequests::makePermissionsRequest (workspace.serverUrl(), workspace.authToken, workspace.activeProjectId);

    if (request.url.isEmpty())
    {
        applyPermissions ({});
        return;
    }

    // Only the latest read counts; a reply for a project left meanwhile changes nothing.
    permissionRequests.cancelAll();
    permissionRequests.sendForJson (std::move (request), "a project reply",
                                    [this, projectId = workspace.activeProjectId] (const lumivard::net::HttpResponse& response, const juce::var& json) {
                                        if (projectId != workspace.activeProjectId)
                                            return;

                                        if (mayReadPermissionsAgain (response))
                                            permissionsReadFailed (response);
                                        else
                                            permissionsRead (ProjectRequests::readPermissions (response, json));
                                    });
}

bool ServerProject::mayReadPermissionsAgain (const lumivard::net::HttpResponse& response)
{
    // No reply, or a server that could not answer now: the same read may succeed later. A refusal
    // (not a member, signed out) is an answer.
    using lumivard::net::RequestFailure;
    return (response.failure != RequestFailure::none && response.failure != RequestFailure::cancelled) || response.statusCode >= 500;
}

void ServerProject::permissionsReadFailed (const lumivard::net::HttpResponse& response)
{
    // Until the role is known the owner's first copy waits and the badge and lock may be wrong:
    // the read is tried again by itself, less often after each failure, as a lost connection is.
    const auto delayMs = juce::jmin (maxPermissionRetryMs, firstPermissionRetryMs << juce::jmin (failedPermissionReads, 8));
    ++failedPermissionReads;
    permissionRetryNotice = "Your role in this project could not be read (" + lumivard::net::describeFailure (response) + "); trying again in "
                            + juce::String ((delayMs + 999) / 1000) + " s";
    writeLog ("PERMISSIONS: " + permissionRetryNotice);

    if (workspace.statusBar != nullptr)
        workspace.statusBar->setNotice (permissionRetryNotice);

    // Stopped when the project is left (ProjectBelongings).
    permissionRetry.onDue = [this] {
        // A read asked for meanwhile (a notice, a reopen) is the one that counts.
        if (! isReadingPermissions())
            updatePermissions();
    };
    permissionRetry.startTimer (delayMs);
}

void ServerProject::permissionsRead (const juce::var& permissions)
{
    failedPermissionReads = 0;
    permissionRetry.stopTimer(); // a read asked for meanwhile answered

    // The server's answer is the role: an invitation's role only stood for it until it came.
    if (! permissions.isVoid())
        pendingInvitationRole = UserRole::None;

    // The notice of a failed read is taken down once a read succeeds.
    if (workspace.statusBar != nullptr && permissionRetryNotice.isNotEmpty() && workspace.statusBar->getNoticeText() == permissionRetryNotice)
        workspace.statusBar->setNotice ({});

    permissionRetryNotice.clear();
    applyPermissions (permissions);
}

void ServerProject::applyPermissions (const juce::var& permissions)
{
    if (! permissions.isVoid())
    {
        const auto roleBefore = workspace.permissionsManager->getUserRole (workspace.userId, workspace.activeProjectId);
        workspace.permissionsManager->loadPermissionsFromJson (permissions);
        const auto roleNow = workspace.permissionsManager->getUserRole (workspace.userId, workspace.activeProjectId);

        // After a role notice the lock names the change; a notice that changed nothing keeps it.
        juce::String lockReason ("You don't have permission to edit this project");
        const auto roleChanged = std::exchange (readAfterRoleNotice, false) && roleNow != roleBefore;

        if (roleChanged)
            lockReason = "Permission changed to " + roleToString (roleNow);
        else if (editingLocked && editingLockReason.isNotEmpty())
            lockReason = editingLockReason;

        if (roleChanged)
            tellRoleChanged (roleNow);

        if (workspace.userId.isNotEmpty() && workspace.permissionsManager->canEdit (workspace.userId, workspace.activeProjectId))
        {
            setEditingLocked (false, {});
        }
        else
        {
            // A lock kept from one role to another names the latest change.
            if (editingLocked && roleChanged)
                editingLockReason = lockReason;

            setEditingLocked (true, lockReason);
        }

        if (workspace.topBar != nullptr)
        {
            writeLog ("updatePermissions: the server names the role " + roleName (roleNow));

            if (roleNow == UserRole::None)
            {
                workspace.topBar->clearRoleBadge();
            }
            else
            {
                workspace.topBar->setCurrentUserRole (roleNow);

                if (workspace.patternCommentManager != nullptr)
                    workspace.patternCommentManager->setCurrentUserRole (roleNow);
            }

            workspace.updateStatusBar();
        }
    }

    workspace.updateStatusBar();
    workspace.collaboration->roleKnown();
}
