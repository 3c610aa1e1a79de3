#include "ProjectBelongings.h"

#include "CollaborationMenu.h"
#include "MainComponent.h"
#include "StatusBar.h"
#include "TopBar.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/Log.h"
#include "editors/PlaylistPianoRollComponent.h"
#include "social/CollaboratorListPanel.h"

const std::vector<ProjectBelongings::Belonging>& ProjectBelongings::all()
{
    using W = MainComponent;
    using S = Switch;

    static const std::vector<Belonging> list {
        // Its notes go back to the project they were written in, before anything of that ends.
        { "the piano roll", Ends::withItsContents, [] (W& w, const S&) { w.windowLaunchers->closePianoRollWindow(); } },

        // A reply still on its way (a created project's, the role's read) is for the project left,
        // and a read that failed is not tried again for it.
        { "the answers awaited for it and the retries of its role's read", Ends::atEverySwitch, [] (W& w, const S&) { w.serverProject->endAnswersAwaited(); } },

        // The edit locks go back while its room is still joined.
        { "its undo history, edit locks and members' pointers", Ends::atEverySwitch, [] (W& w, const S&) { w.collaboration->projectSwitched(); } },

        { "its room and cloud project", Ends::leavingAServerProject, [] (W& w, const S& change) {
             writeLog ("Left server project " + change.left);
             w.leaveCloudProject();

             if (w.topBar != nullptr)
                 w.topBar->leaveProjectRoom();
         } },

        // A live share carries whatever is open, a local project too.
        { "its live share", Ends::leavingTheProject, [] (W& w, const S&) {
             if (w.topBar != nullptr)
                 w.topBar->endSharingOfLeftProject();
         } },

        // The next project sets its own; releasing the lock ends the view of a friend's share too.
        // An invitation's role stands for the invited project only until its permissions are read.
        { "its role: the badge, the editing lock and an invitation's role", Ends::leavingTheProject, [] (W& w, const S&) {
             if (w.topBar != nullptr)
                 w.topBar->clearRoleBadge();

             w.serverProject->setPendingInvitationRole (UserRole::None);
             w.serverProject->setEditingLocked (false, {});
         } },

        // Every notice of the status bar speaks of the open project (its edits, locks, role, plug-ins
        // and shares); what cannot sound on this machine is told apart and stays.
        { "its notices", Ends::leavingTheProject, [] (W& w, const S&) {
             if (w.statusBar != nullptr)
                 w.statusBar->setNotice ({});
         } },

        { "its panel lists", Ends::leavingTheProject, [] (W& w, const S&) {
             if (w.patternCommentManager != nullptr)
                 w.patternCommentManager->setProjectId ({});

             if (w.collaboratorPanel != nullptr)
                 w.collaboratorPanel->setProjectId ({});

             if (w.snapshotPanel != nullptr)
                 w.snapshotPanel->projectLeft();

             if (w.activityFeedPanel != nullptr)
                 w.activityFeedPanel->projectLeft();
         } },

        // Left open, their OK would edit the project opened since (and reach its members).
        { "its windows and dialogs", Ends::withItsContents, [] (W& w, const S&) { w.windowLaunchers->closeProjectWindows(); } },

        // They act on the server project they were opened for: its members and invitations.
        { "its server windows", Ends::leavingAServerProject, [] (W& w, const S&) { w.windowLaunchers->getCollaborationMenu().closeProjectWindows(); } },

        // A copied clip names a pattern of the project it was copied in.
        { "the clip clipboards", Ends::withItsContents, [] (W&, const S&) { PlaylistPianoRollComponent::PlaylistGridComponent::clearClipboards(); } },

        // Emptied while no project is open: neither the room left nor the one joined next hears of
        // it, and what is shown until the next project's state arrives (or its owner's first copy)
        // holds nothing of the last one.
        { "its contents", Ends::withItsContents, [] (W& w, const S&) {
             w.activeProjectId.clear();
             w.collaboration->setAutomationSyncProject ({});
             w.projectDocument->clearForNextProject();
         } },
    };

    return list;
}

bool ProjectBelongings::endsAt (Ends ends, const Switch& change)
{
    switch (ends)
    {
        case Ends::atEverySwitch: return true;
        case Ends::leavingTheProject: return change.left.isEmpty() || change.left != change.next;
        case Ends::leavingAServerProject: return change.left.isNotEmpty() && change.left != change.next;
        case Ends::withItsContents: return change.contentsReplaced;
    }

    return true;
}

void ProjectBelongings::endAll (MainComponent& workspace, const Switch& change)
{
    for (const auto& belonging : all())
        if (endsAt (belonging.ends, change))
            belonging.end (workspace, change);
}
