#pragma once

#include "ProjectRequests.h"
#include "core/PendingRequests.h"
#include "model/UserRole.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

class MainComponent;

/** The workspace's project on the server: signing in, creating and loading it, the user's role
    and the editing lock that follows from it, the activity log and the snapshots. Message thread only. */
class ServerProject
{
public:
    explicit ServerProject (MainComponent& workspace);

    void setToken (const juce::String& token, const juce::String& userId);
    /** Creates the cloud project on the server and opens it when the reply arrives. */
    void createProject (const juce::String& name);

    /** True while a creation waits for the server. */
    bool isCreatingProject() const { return createRequests.isBusy(); }
    void loadProject (const juce::String& projectId, const juce::String& title);

    /** What a project switch does with the workspace's content. */
    enum class Contents
    {
        kept,   // a created project's answer, a removal: what is open goes on as that project
        cleared // another project opens: it starts with nothing of the one left
    };

    /** Makes projectId (empty: a local project) the open project. Every path that opens another
        project calls it first (New Project, a file, a server project, a share, an invitation, a
        removal, a created project's answer): it walks the list of what belongs to the open project
        (ProjectBelongings) and ends what this switch ends there (its room, live share, role,
        answers awaited and retries, notices, panel lists, windows and dialogs, clipboards, undo
        history), so that nothing of it acts on the next one. Reopening the open server project ends
        none of its channels. Cleared, the workspace is then emptied as New Project empties it (the
        piano roll hands its notes to the project left first), while no project is open, so that
        neither room hears of it; the name stays for the caller to set. Kept, what the workspace
        holds stays. */
    void switchOpenProject (const juce::String& projectId, Contents contents = Contents::kept);

    /** Before a gesture opens projectId (an invitation's Accept): another project than the open one
        asks "Unsaved Changes" first, as New Project and Load Project do; followUp runs unless the
        user cancels (or a save it asked for is not written). */
    void runBeforeSwitchingTo (const juce::String& projectId, std::function<void()> followUp);

    /** The project is left: a reply still awaited for it is not taken over, and a failed read of
        its role is not tried again. */
    void endAnswersAwaited();

    void onLoadProject();

    /** Reads the open project's permissions from the server; the role, the badge and the editing
        lock follow when the reply arrives (the message thread does not wait for it). A read that
        brings no answer (no reply, a server error) is told in the status bar and tried again by
        itself, 1 s later, then twice as long each time, at most 30 s apart, while the project is open. */
    void updatePermissions();

    static constexpr int firstPermissionRetryMs = 1000;
    static constexpr int maxPermissionRetryMs = 30000;

    /** True while the permissions read runs. */
    bool isReadingPermissions() const { return permissionRequests.isBusy(); }
    /** True while a failed read waits to be tried again. */
    bool isPermissionReadRetryScheduled() const { return permissionRetry.isTimerRunning(); }
    UserRole getCurrentUserRole() const;
    void applyPermissionChange (const juce::String& projectId, const juce::String& changedUserId, UserRole role);

    /** The server's "permissionChanged" or "permissionRemoved" (project room or notification
        socket): for this user in the open project, the permissions are read again and applied as
        on a project open, the lock naming the change ("Permission changed to viewer"); a removed
        member is told, leaves the project and keeps it as a local copy. Another member's removal
        ends this member's live share with them; other notices change nothing. */
    void permissionNotice (const juce::String& event, const juce::var& data);

    /** The server's "joinProjectError": it did not take this user into the open project's room
        (projectId empty: the join it could not read), so the project's state and its members'
        edits will not come. The user is told once per opened project, with the server's reason;
        a refusal of a room left since changes nothing. */
    void roomRefused (const juce::String& projectId, const juce::String& reason);

    /** Reads the open server project's members (with who has it open) into the collaborator
        panel, shown or not: the status bar counts them. Nothing without a project or a sign-in. */
    void readMembers();
    bool canEdit() const;
    bool canView() const;

    void setEditingLocked (bool locked, const juce::String& reason);

    /** A gesture that would edit: while editing is locked the status bar says why nothing
        happens, and true is returned (the gesture does nothing). */
    bool refuseLockedGesture();

    /** Why editing is locked, in the words a locked gesture is told in. */
    juce::String getLockedNotice() const;
    bool isEditingLocked() const { return editingLocked; }
    const juce::String& getEditingLockReason() const { return editingLockReason; }

    void setPendingInvitationRole (UserRole role) { pendingInvitationRole = role; }
    UserRole getPendingInvitationRole() const { return pendingInvitationRole; }

    void logActivity (const juce::String& actionType, const juce::String& description, const juce::var& metadata);
    void syncPendingActivities();
    void createAutoSnapshot (const juce::String& description);

    /** Entries logged while no server project was open; they are posted once one is. */
    const juce::Array<juce::var>& getPendingActivities() const { return pendingActivities; }
    void clearPendingActivities() { pendingActivities.clear(); }

private:
    void applyPermissions (const juce::var& permissions);
    void permissionsRead (const juce::var& permissions);
    void permissionsReadFailed (const lumivard::net::HttpResponse& response);
    static bool mayReadPermissionsAgain (const lumivard::net::HttpResponse& response);
    void removedFromProject();
    void tellRoleChanged (UserRole role);
    void finishCreateProject (const ProjectRequests::CreateResult& result, juce::uint64 generationAsked);

    struct UnansweredCreate
    {
        juce::String name, requestId;
    };

    /** Reads the permissions again once, after the delay it is started with. */
    struct PermissionRetry : juce::Timer
    {
        std::function<void()> onDue;

        void timerCallback() override
        {
            stopTimer();

            if (onDue)
                onDue();
        }
    };

    MainComponent& workspace;
    UnansweredCreate unansweredCreate; // the last creation, kept while its answer may have been lost
    lumivard::net::PendingRequests permissionRequests, createRequests;
    juce::Array<juce::var> pendingActivities;
    bool editingLocked = false;
    juce::String editingLockReason;
    UserRole pendingInvitationRole = UserRole::None;
    bool readAfterRoleNotice = false;       // the permissions read that a role notice asked for
    bool roomRefusalTold = false;           // the open project's refused room was named to the user
    int failedPermissionReads = 0;          // in a row, for the open project
    juce::String permissionRetryNotice;     // what the status bar says of the last failed read
    juce::uint64 openProjectGeneration = 0; // counts the projects opened: an answer asked under another is for a project left
    PermissionRetry permissionRetry;        // the open project's failed read, tried again

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServerProject)
};
