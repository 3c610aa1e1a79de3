#include "SocialTestSupport.h"
#include "app/CollaborationMenu.h"
#include "app/MainComponent.h"
#include "app/TopBar.h"
#include "cloud/PermissionsManager.h"
#include "collab/SharedProjectView.h"
#include "core/NetworkWait.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "social/InviteCollaboratorsModal.h"
#include "support/LogCapture.h"
#include "support/TestWorkspace.h"
#include "sync/CloudSyncManager.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int eventWaitMs = 30000;

bool hasQuestion (const RecordingDialogs& d, const juce::String& title)
{
    for (const auto& q : d.questions)
        if (q.title == title)
            return true;

    return false;
}

/** The questions about a project invitation in these dialog seams: its notice and the live share's question. */
int invitationQuestions (std::initializer_list<const RecordingDialogs*> seams)
{
    int n = 0;

    for (const auto* seam : seams)
        for (const auto& q : seam->questions)
            n += q.title == "Project Invitation Received" || q.title == "Project Invitation Confirmation" ? 1 : 0;

    return n;
}

/** The owner invites the user through the Invite Collaborators window with a role (its menu index). */
void inviteThroughTheWindow (TestWorkspace& owner, const BackendUser& invitee, int roleId)
{
    runCollaborationMenuItem (*owner.main, "Invite Collaborators");
    auto* window = owner->getCollaborationMenu().getOpenWindow ("Invite Collaborator");
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<InviteCollaboratorsModal*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->getUserSearch().performSearch (invitee.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! dialog->getUserSearch().isLoading(); }, eventWaitMs));
    ASSERT_EQ (dialog->getUserSearch().getResults().size(), 1u);
    dialog->getUserSearch().onUserSelected (dialog->getUserSearch().getResults()[0]);
    dialog->getRoleComboBox().setSelectedId (roleId, juce::sendNotificationSync);
    dialog->getSendButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner.dialogs->messageTitles().contains ("Invitation Sent"); }, eventWaitMs));
}

} // namespace

TEST (CollaborationMenu, ItsEntriesOpenTheirWindows)
{
    UsingTestBackend backend;
    InstalledDialogs processDialogs;
    const auto ann = registerAndSignIn ("ann");
    TestWorkspace w;
    w->setToken (ann.token, ann.userId);

    juce::PopupMenu menu;
    w->getCollaborationMenu().addItems (menu);
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (it.getItem().isSeparator ? "-" : it.getItem().text);

    EXPECT_EQ (items, juce::StringArray ({ "Sync Settings", "-", "Friend Requests", "Project Invitations", "Invite Collaborators", "Manage Permissions", "-", "Add Friend", "Friends List" }));

    // Without a server project two entries explain instead of opening.
    runCollaborationMenuItem (*w.main, "Invite Collaborators");
    runCollaborationMenuItem (*w.main, "Manage Permissions");
    EXPECT_TRUE (w.dialogs->messageTitles().contains ("No Server Project"));
    EXPECT_TRUE (w.dialogs->messageTitles().contains ("No Project"));

    w.createProject ("Menu Song");
    ASSERT_FALSE (w->getActiveProjectId().isEmpty());

    struct Entry
    {
        const char *item, *title;
        int width, height;
        bool resizable;
        std::function<bool (juce::Component*)> isContent;
    };

    const Entry entries[] = {
        { "Friend Requests", "Friend Requests", 600, 500, true, [] (juce::Component* c) { return dynamic_cast<FriendRequestComponent*> (c) != nullptr; } },
        { "Project Invitations", "Project Invitations", 700, 500, true, [] (juce::Component* c) { return c != nullptr; } },
        { "Invite Collaborators", "Invite Collaborator", 500, 600, true, [] (juce::Component* c) { return dynamic_cast<InviteCollaboratorsModal*> (c) != nullptr; } },
        { "Manage Permissions", "Project Permissions", 700, 500, true, [] (juce::Component* c) { return c != nullptr; } },
        { "Add Friend", "Add Friend", 400, 350, true, [] (juce::Component* c) { return dynamic_cast<FriendAdd*> (c) != nullptr; } },
        { "Friends List", "Friends", 400, 300, false, [] (juce::Component* c) { return dynamic_cast<FriendManagement*> (c) != nullptr; } },
    };

    for (const auto& e : entries)
    {
        runCollaborationMenuItem (*w.main, e.item);
        auto* window = w->getCollaborationMenu().getOpenWindow (e.title);
        ASSERT_NE (window, nullptr) << e.item;
        auto* content = window->getContentComponent();
        EXPECT_TRUE (e.isContent (content)) << e.item;
        // The frame of a window without a window manager may add a few pixels around the content.
        EXPECT_NEAR (content->getWidth(), e.width, 40) << e.item;
        EXPECT_NEAR (content->getHeight(), e.height, 40) << e.item;
        EXPECT_EQ (window->isResizable(), e.resizable) << e.item;
        EXPECT_EQ (window->getName(), e.title);
    }

    // "Project Invitations" again while its window is open opens no second one.
    auto* invitations = w->getCollaborationMenu().getOpenWindow ("Project Invitations");
    runCollaborationMenuItem (*w.main, "Project Invitations");
    EXPECT_EQ (w->getCollaborationMenu().getOpenWindow ("Project Invitations"), invitations);

    auto* invite = dynamic_cast<InviteCollaboratorsModal*> (w->getCollaborationMenu().getOpenWindow ("Invite Collaborator")->getContentComponent());
    ASSERT_NE (invite, nullptr);
    EXPECT_EQ (invite->getTitleLabel().getText(), "Invite Collaborator to: Menu Song");

    closeCollaborationWindows (*w.main);
}

// The owner invites with a role; the invitee accepts from the notice and enters the project with
// that role; the owner's live sharing with the invitee starts.
TEST (CollaborationMenu, AnInvitedCollaboratorJoinsWithTheRole)
{
    UsingTestBackend backend;
    InstalledDialogs processDialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");

    TestWorkspace owner, invitee;
    owner->setToken (ann.token, ann.userId);
    invitee->setToken (bob.token, bob.userId);
    owner.createProject ("Shared Song");
    const auto projectId = owner->getActiveProjectId();
    ASSERT_FALSE (projectId.isEmpty());

    for (auto* w : { &owner, &invitee })
        ASSERT_TRUE (runMessageLoopUntil ([w] { return (*w)->getNotificationStatusLabel().getText() == "Notifications: Ready (All)"; }, eventWaitMs));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner->getTopBar()->getSyncSocket().isShareUserRegistered(); }, eventWaitMs));

    // The invite dialog: search bob, pick him, choose "Commenter", send.
    runCollaborationMenuItem (*owner.main, "Invite Collaborators");
    auto* window = owner->getCollaborationMenu().getOpenWindow ("Invite Collaborator");
    ASSERT_NE (window, nullptr);
    auto* dialog = dynamic_cast<InviteCollaboratorsModal*> (window->getContentComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_FALSE (dialog->getSendButton().isEnabled());
    dialog->getUserSearch().performSearch (bob.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! dialog->getUserSearch().isLoading(); }, eventWaitMs));
    ASSERT_EQ (dialog->getUserSearch().getResults().size(), 1u);
    dialog->getUserSearch().onUserSelected (dialog->getUserSearch().getResults()[0]);
    EXPECT_TRUE (dialog->getSendButton().isEnabled());
    dialog->getRoleComboBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (dialog->getSelectedRole(), UserRole::Commenter);
    const auto personalMessage = juce::String::fromUTF8 ("Bring your bass line â we start at 8");
    dialog->getMessageEditor().setText ("  " + personalMessage + "\n");
    dialog->getSendButton().triggerClick();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner.dialogs->messageTitles().contains ("Invitation Sent"); }, eventWaitMs)) << processDialogs.messageTitles().joinIntoString (",") << " " << processDialogs.textOf ("Invitation Failed");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return owner->getCollaborationMenu().getOpenWindow ("Invite Collaborator") == nullptr; }, eventWaitMs)); // closed after success
    const auto sent = callApi ("GET", "/project/invitations", ann.token)["sent"];
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["role"].toString(), "commenter");
    EXPECT_EQ (sent[0]["message"].toString(), personalMessage);

    // Bob accepts from the notice.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasQuestion (*invitee.dialogs, "Project Invitation Received"); }, eventWaitMs));

    while (! invitee.dialogs->questions.empty() && invitee.dialogs->questions.front().title != "Project Invitation Received")
        invitee.dialogs->answerQuestion (0);

    // The personal message reaches the invitee's notice.
    EXPECT_TRUE (invitee.dialogs->questions.front().message.endsWith ("\n\nMessage: " + personalMessage)) << invitee.dialogs->questions.front().message;

    invitee.dialogs->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return invitee->getActiveProjectId() == projectId; }, eventWaitMs));
    EXPECT_EQ (invitee->getCurrentProjectName(), "Shared Song");
    // The role the invitation named, kept as pending until the server's permissions name it too:
    // those may be read already, after the owner's live share, which then ends the pending role.
    EXPECT_EQ (invitee->getCurrentUserRole(), UserRole::Commenter);
    EXPECT_TRUE (invitee->getPendingInvitationRole() == UserRole::Commenter || invitee->getPendingInvitationRole() == UserRole::None);
    EXPECT_EQ (invitee->getPermissionsManager()->getUserRole (bob.userId, projectId), UserRole::Commenter);
    EXPECT_EQ (invitee->getTopBar()->getCurrentUserRole(), UserRole::Commenter);
    EXPECT_TRUE (invitee->isEditingLockedNow());
    // The owner's live share of the project (sent once it hears of the acceptance) may have come
    // already: its lock names the sharer and the same role.
    const auto reason = invitee->getEditingLockReason();
    EXPECT_TRUE (reason == "You don't have permission to edit this project" || reason == SharedProjectView::lockReasonFor (ann.username, UserRole::Commenter)) << reason;
    EXPECT_EQ (invitee->getTopBar()->getSyncSocket().getProjectRoomId(), projectId);
    EXPECT_EQ (CloudSyncManager::getInstance().getProjectId(), projectId); // the cloud sync client follows it

    const auto members = callApi ("GET", "/project/" + projectId + "/permissions", ann.token);
    bool bobIsCommenter = false;

    for (int i = 0; i < members.size(); ++i)
        bobIsCommenter = bobIsCommenter || (members[i]["userId"].toString() == bob.userId && members[i]["role"].toString() == "commenter");

    EXPECT_TRUE (bobIsCommenter);

    // The owner hears the server's acceptance and shares the project live with bob.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner->getNotificationCenter().getRecentlyAcceptedInviteeId() == bob.userId; }, eventWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner->getTopBar()->getSyncSocket().getLiveShareCollaboratorIds().contains (bob.userId); }, eventWaitMs));
    EXPECT_TRUE (owner->getTopBar()->getSyncSocket().isLiveShareActive());
    EXPECT_TRUE (owner->shouldAutoAcceptShareFrom (bob.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner.dialogs->messageTitles().contains ("Project Invitation Accepted"); }, eventWaitMs));

    // The inviter's notice names who answered, not the inviter.
    for (const auto& m : owner.dialogs->messages)
        if (m.title == "Project Invitation Accepted")
        {
            EXPECT_TRUE (m.message.contains ("User: " + bob.username + "\n")) << m.message;
        }

    closeCollaborationWindows (*owner.main);
    closeCollaborationWindows (*invitee.main);
}

// Fault: one invitation asked twice: its notice (Accept / Later) and, over it, the live share's
// modal "Project Invitation Confirmation"; answering one left the other stale ("The invitation
// was already accepted"). The question that comes first is the only one.
TEST (CollaborationMenu, AnInvitationAsksOnce)
{
    UsingTestBackend backend;
    InstalledDialogs processDialogs;
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto carl = registerAndSignIn ("carl");
    // Friends: a live share goes only to friends and members, and the owner shares with a friend it invites.
    makeFriends (ann, bob);
    makeFriends (ann, carl);

    TestWorkspace owner, invitee;
    LogCapture log; // after the workspaces, which open their own log
    owner->setToken (ann.token, ann.userId);
    invitee->setToken (bob.token, bob.userId);
    owner.createProject ("Asked Once");
    const auto projectId = owner->getActiveProjectId();
    ASSERT_FALSE (projectId.isEmpty());

    for (auto* w : { &owner, &invitee })
        ASSERT_TRUE (runMessageLoopUntil ([w] { return (*w)->getNotificationStatusLabel().getText() == "Notifications: Ready (All)"; }, eventWaitMs));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return owner->getTopBar()->isShareSocketConnected() && invitee->getTopBar()->isShareSocketConnected() && owner->getTopBar()->getSyncSocket().isShareUserRegistered() && invitee->getTopBar()->getSyncSocket().isShareUserRegistered(); },
                                      eventWaitMs));
    inviteThroughTheWindow (owner, bob, 1);

    // Both the notice and the owner's live share reach the invitee; the share decides after it looked the invitation up.
    const auto shareDecided = [&] {
        const auto lines = log.lines();
        return lines.contains ("SHARE EVENT: The invitation's notice asks about this project already - no second question")
               || lines.contains ("SHARE EVENT: Showing confirmation dialog for project invitation");
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasQuestion (*invitee.dialogs, "Project Invitation Received") && shareDecided(); }, eventWaitMs));
    EXPECT_EQ (invitationQuestions ({ owner.dialogs, invitee.dialogs, &processDialogs }), 1);

    // Accepted from its one question, the invitation leaves nothing to answer.
    while (! invitee.dialogs->questions.empty() && invitee.dialogs->questions.front().title != "Project Invitation Received")
        invitee.dialogs->answerQuestion (0);

    invitee.dialogs->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return invitee->getActiveProjectId() == projectId; }, eventWaitMs));
    EXPECT_EQ (invitationQuestions ({ owner.dialogs, invitee.dialogs, &processDialogs }), 0);
    EXPECT_FALSE (invitee.dialogs->messageTitles().contains ("Error")) << invitee.dialogs->messageTitles().joinIntoString (", ");

    // A notice that comes after the share asked (a notification socket that was slow) asks nothing more.
    TestWorkspace third;
    third->setToken (carl.token, carl.userId);
    // Its notification socket is up before it is closed: one that started later would bring the
    // notice first, and the share would rightly ask nothing.
    // Its sync socket is up too: registered through the notification socket alone, it would get
    // no share once that closes (a busy machine may open the sync socket later).
    ASSERT_TRUE (runMessageLoopUntil ([&] { return third->getTopBar()->getSyncSocket().isShareUserRegistered() && third->getTopBar()->isShareSocketConnected() && third->getNotificationStatusLabel().getText() == "Notifications: Ready (All)"; },
                                      eventWaitMs));
    third->closeInvitationWebSocket(); // its notice is handed over below, after the share asked
    int status = 0;
    const auto invitation = callApi ("POST", "/project/invite", ann.token, object ({ { "projectId", projectId }, { "inviteeId", carl.userId }, { "role", "editor" } }), &status);
    ASSERT_EQ (status, 201);
    owner->getTopBar()->startSharingToUser (carl.userId, carl.username, UserRole::Editor);
    // The share's question goes through the process's seam, which the workspace made last set.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hasQuestion (*third.dialogs, "Project Invitation Confirmation") || hasQuestion (processDialogs, "Project Invitation Confirmation"); },
                                      eventWaitMs));
    third->getNotificationCenter().handleEvent ("projectInvitationReceived", invitation);
    EXPECT_EQ (invitationQuestions ({ third.dialogs, &processDialogs }), 1);

    closeCollaborationWindows (*owner.main);
    closeCollaborationWindows (*invitee.main);
}
