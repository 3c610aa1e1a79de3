#include "SocialTestSupport.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendFixtures.h"
#include "support/PaintedImage.h"
#include "support/TestWorkspace.h"

#include "core/NetworkWait.h"
#include "support/StallMonitor.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
int countCollaboratorGets (const juce::String& projectId)
{
    int n = 0;

    for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
        if (line.contains ("GET /project/" + projectId + "/collaborators"))
            ++n;

    return n;
}

} // namespace

// Regression: every member was painted "Online" whatever the server answered.
TEST (CollaboratorListPanel, LoadsTheMembersWithRolesAndTheServersPresence)
{
    UsingTestBackend backend;
    const auto owner = registerAndSignIn ("owner");
    const auto editor = registerAndSignIn ("editor");
    const auto projectId = createServerProject (owner, "Members");
    ASSERT_TRUE (addProjectMember (projectId, editor.userId, "editor", owner.userId));

    CollaboratorListPanel panel;
    panel.setSize (360, 400);
    int updates = 0;
    panel.onCollaboratorsUpdated = [&updates] { ++updates; };
    panel.setProjectId (projectId); // no token yet: nothing is sent
    EXPECT_EQ (updates, 0);
    panel.setAuth (owner.token, owner.userId);
    ASSERT_TRUE (panel.isShowingLoading()) << "Loading\u2026 until the list arrives";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.isLoading(); }, 30000));
    EXPECT_FALSE (panel.isShowingLoading());
    ASSERT_EQ (updates, 1);
    ASSERT_EQ (panel.getNumRows(), 2);
    EXPECT_EQ (panel.getUsernameForUserId (editor.userId), editor.username);
    EXPECT_EQ (panel.getUsernameForUserId ("nobody"), "");

    // Nobody else has the project open, as the server says; the signed-in user is here.
    for (const auto& c : panel.getCollaborators())
    {
        EXPECT_EQ (c.isOnline, c.userId == owner.userId) << c.username;
        EXPECT_EQ (c.role, c.userId == owner.userId ? UserRole::Owner : UserRole::Editor);
    }

    panel.updateActiveStatus (editor.userId, true);
    EXPECT_TRUE (panel.findCollaboratorByUserId (editor.userId)->isOnline);

    panel.updateActiveStatus (editor.userId, false);
    EXPECT_FALSE (panel.findCollaboratorByUserId (editor.userId)->isOnline);
    EXPECT_EQ (panel.getStatusColour (true), juce::Colour (0xff51cf66));
    EXPECT_EQ (panel.getRoleColour (UserRole::Commenter), juce::Colour (0xfffce38a));
    EXPECT_EQ (panel.getRoleColour (UserRole::None), juce::Colours::grey);

    juce::Image image (juce::Image::ARGB, 360, 400, true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }
    auto file = artefactsFolder().getChildFile ("social-collaborators.png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Regression: at the workspace's 360 px the name column was so narrow that names were cut after
// about ten characters. A name of some twenty characters now reads whole; a longer one is shortened
// with an ellipsis and whole in the row's tooltip.
TEST (CollaboratorListPanel, NamesReadWholeInTheWorkspacesPanel)
{
    UsingTestBackend backend;
    const auto owner = registerAndSignIn ("owner");
    const auto member = registerAndSignIn ("collaborator");
    const auto longest = registerAndSignIn (juce::String::repeatedString ("longname", 6));

    TestWorkspace w;
    w->setSize (1400, 900);
    w->setToken (owner.token, owner.userId);
    w.createProject ("Names");
    const auto projectId = w->getActiveProjectId();
    ASSERT_TRUE (addProjectMember (projectId, member.userId, "editor", owner.userId));
    ASSERT_TRUE (addProjectMember (projectId, longest.userId, "commenter", owner.userId));

    w->toggleCollaboratorPanel();
    auto& panel = *w->getCollaboratorPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel.getNumRows() == 3; }, 20000));
    ASSERT_EQ (panel.getWidth(), MainComponent::narrowSidePanelWidth);

    const auto image = paintComponent (panel);
    saveArtefact (image, "social-collaborators-names.png");
    auto& list = panel.getListBox();
    const auto layout = CollaboratorListPanel::RowLayout::forRow (list.getVisibleRowWidth(), list.getRowHeight());
    const auto inPanel = [&] (int row, juce::Rectangle<int> part) { return panel.getLocalArea (&list, part + list.getRowPosition (row, true).getPosition()); };

    for (int row = 0; row < panel.getNumRows(); ++row)
    {
        const auto& c = panel.getCollaborators()[row];

        for (const auto& part : { layout.name, layout.role, layout.presence })
            EXPECT_GE (textContrastIn (image, inPanel (row, part)), 4.5) << c.username;

        const auto nameArea = inPanel (row, layout.name);
        const auto ink = inkColumnsIn (image, nameArea);
        const auto fullWidth = (c.userId == owner.userId ? juce::Font (16.0f, juce::Font::bold) : juce::Font (15.0f)).getStringWidthFloat (c.username);

        if (c.userId == longest.userId)
        {
            EXPECT_LT (ink.getLength(), fullWidth) << "shortened";
            EXPECT_LT (ink.getEnd(), nameArea.getRight()) << "with an ellipsis, not cut mid-letter";
        }
        else
        {
            EXPECT_GE (ink.getLength(), fullWidth - 3.0f) << c.username << " reads whole";
        }

        // What the workspace's tooltip window shows over the row.
        auto* rowTip = dynamic_cast<juce::TooltipClient*> (list.getComponentAt (list.getRowPosition (row, true).getCentre()));
        ASSERT_NE (rowTip, nullptr);
        EXPECT_TRUE (rowTip->getTooltip().startsWith (c.username + " ")) << rowTip->getTooltip();
    }
}

// A member who opens the project shows online in the owner's panel, and offline once they open
// another; a reload agrees with the room's notices. Signed in with the project closed (the
// notification and chat sockets up) is not online in it: one rule for the list and its notices.
TEST (CollaboratorListPanel, PresenceFollowsWhoHasTheProjectOpen)
{
    UsingTestBackend backend;
    const auto owner = registerAndSignIn ("owner");
    const auto member = registerAndSignIn ("member");

    TestWorkspace ownerSpace;
    ownerSpace->setToken (owner.token, owner.userId);
    ownerSpace.createProject ("Presence");
    const auto projectId = ownerSpace->getActiveProjectId();
    ASSERT_TRUE (addProjectMember (projectId, member.userId, "editor", owner.userId));
    auto& panel = *ownerSpace->getCollaboratorPanel();
    const auto refreshed = [&panel] {
        panel.refreshCollaborators();
        return runMessageLoopUntil ([&] { return ! panel.isLoading(); }, 30000);
    };
    ASSERT_TRUE (refreshed());
    ASSERT_EQ (panel.getNumRows(), 2);

    const auto memberOnline = [&] { return panel.findCollaboratorByUserId (member.userId)->isOnline; };
    EXPECT_FALSE (memberOnline());
    EXPECT_TRUE (panel.findCollaboratorByUserId (owner.userId)->isOnline);

    {
        TestWorkspace memberSpace;
        memberSpace->setToken (member.token, member.userId);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return memberSpace->getNotificationSocket().isInvitationsSubscribed() && memberSpace->getChatPanel()->isNamespaceJoined(); },
                                          30000));
        ASSERT_TRUE (refreshed());
        EXPECT_FALSE (memberOnline()) << "signed in, but without the project open";

        memberSpace->loadProject (projectId, "Presence");
        ASSERT_TRUE (runMessageLoopUntil (memberOnline, 30000));

        ASSERT_TRUE (refreshed());
        EXPECT_TRUE (memberOnline()) << "the server's list says the same";

        memberSpace.createProject ("Elsewhere");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! memberOnline(); }, 30000));
        // The member's other connection may still be on its way out of the room when the first
        // notice comes: the server's list is asked again until it agrees.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return refreshed() && ! memberOnline(); }, 30000)) << "the server's list says the same";
    }

    EXPECT_TRUE (panel.findCollaboratorByUserId (owner.userId)->isOnline);
}

// The list makes up to three attempts, 1 s and 2 s apart; three failures leave it as it was.
// Fault: the waits between attempts slept on the message thread, and each attempt blocked it: the
// retries are scheduled and the requests run on the request service, so the window answers.
TEST (CollaboratorListPanel, ThreeAttemptsBeforeItGivesUp)
{
    UsingTestBackend backend;
    const auto owner = registerAndSignIn ("owner");
    const auto projectId = createServerProject (owner, "Retries");
    const auto path = "/project/" + projectId + "/collaborators";

    CollaboratorListPanel panel;
    int updates = 0;
    panel.onCollaboratorsUpdated = [&updates] { ++updates; };
    panel.setAuth (owner.token, owner.userId);
    panel.setProjectId (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.isLoading(); }, 30000));
    ASSERT_EQ (panel.getNumRows(), 1);
    ASSERT_EQ (updates, 1);

    scriptReplies (owner, "GET", path, { 500, 500, 500 });
    const auto before = countCollaboratorGets (projectId);
    lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest());
    StallMonitor monitor;
    monitor.reset();
    panel.refreshCollaborators();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.isLoading(); }, 60000));
    const auto stallMs = monitor.getLongestStallMs();
    lumivard::net::setNetworkWaitHandler ({});
    // The backend writes its log line once the reply is out, so the count may lag a moment.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countCollaboratorGets (projectId) - before == 3; }, 30000));
    EXPECT_EQ (updates, 1);
    EXPECT_EQ (panel.getNumRows(), 1);
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));

    scriptReplies (owner, "GET", path, { 503 });
    const auto second = countCollaboratorGets (projectId);
    panel.refreshCollaborators();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countCollaboratorGets (projectId) - second == 2 && updates == 2; }, 30000));
    EXPECT_EQ (updates, 2);
}
