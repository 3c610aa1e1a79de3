#include "SocialTestSupport.h"
#include "app/CollaborationMenu.h"
#include "app/MainComponent.h"
#include "app/TopBar.h"
#include "cloud/PermissionsManager.h"
#include "core/NetworkWait.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "social/InviteCollaboratorsModal.h"
#include "support/TestWorkspace.h"
#include "sync/CloudSyncManager.h"

#include <optional>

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

    createProjectAsSetUp (w, "Menu Song");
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
        // The invitations and permissions panels are the cloud's, whose requests may still wait.
        std::optional<lumivard::net::ScopedNetworkWaitAllowed> cloudPanel;

        if (juce::String (e.item) == "Project Invitations" || juce::String (e.item) == "Manage Permissions")
            cloudPanel.emplace();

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
    {
        const lumivard::net::ScopedNetworkWaitAllowed cloudPanel;
        runCollaborationMenuItem (*w.main, "Project Invitations");
    }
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
    createProjectAsSetUp (owner, "Shared Song");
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
    EXPECT_EQ (invitee->getPendingInvitationRole(), UserRole::Commenter);
    EXPECT_EQ (invitee->getPermissionsManager()->getUserRole (bob.userId, projectId), UserRole::Commenter);
    EXPECT_EQ (invitee->getTopBar()->getCurrentUserRole(), UserRole::Commenter);
    EXPECT_TRUE (invitee->isEditingLockedNow());
    EXPECT_EQ (invitee->getEditingLockReason(), "You don't have permission to edit this project");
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
