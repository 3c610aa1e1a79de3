/*
 * Opens the side panels of a signed-in workspace in several orders and at two window sizes, and
 * measures what is left for the clip grid and for each list. The fixture first fills the server,
 * so that every list tested has a row to show, then loads the project and waits for its data.
 * Small helpers translate the panel enum into MainComponent calls. The test walks a table of cases
 * in one workspace, so each case begins by putting the panels back to a known state.
 */
#include "app/MainComponent.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/Json.h"
#include "core/NetworkWait.h"
#include "editors/PlayListComponent.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendFixtures.h"
#include "support/BackendWorkspaceTest.h"
#include "support/PaintedImage.h"
#include "support/TestWorkspace.h"
#include "support/TextCheck.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// An upper limit, not a delay: each wait ends as soon as its condition holds.
constexpr int replyWaitMs = 60000;

using P = PanelToggles::Panel;

/** The owner of a server project with a member, an activity entry and a snapshot, and a friend to
    chat with, in a workspace on the screen. */
class WorkspaceSidePanelsTest : public BackendWorkspaceTest
{
protected:
    void SetUp() override
    {
        BackendWorkspaceTest::SetUp();
        projectId = backendCall ("POST", "/project", owner.token, lumivard::json::makeObject ({ { "name", "Panels" } }))["id"].toString();
        // With the owner this makes the two rows that listOf expects of the collaborators panel.
        ASSERT_TRUE (addProjectMember (projectId, member.userId, "editor", owner.userId));
        backendCall ("POST", "/project/" + projectId + "/activity", owner.token, lumivard::json::makeObject ({ { "actionType", "note_added" }, { "description", "seed" } }));
        backendCall ("POST", "/project/" + projectId + "/snapshot", owner.token, lumivard::json::makeObject ({ { "description", "Before the chorus" } }));
        // The friend asks and the owner accepts, each with their own token; that gives the owner
        // the single friend awaited at the end of SetUp.
        const auto request = backendCall ("POST", "/friend/request", friendUser.token, lumivard::json::makeObject ({ { "receiverId", owner.userId } }))["id"].toString();
        backendCall ("POST", "/friend/request/" + request + "/accept", owner.token, lumivard::json::makeObject ({}));

        // Created after the server calls, so the first read of each list already finds its entry.
        w = std::make_unique<TestWorkspace>();
        main().setSize (1280, 800);
        main().addToDesktop (juce::ComponentPeer::windowIsTemporary);
        main().setVisible (true);
        {
            // The braces end this permission right after signing in and loading; the waits below
            // run the message loop without it.
            const lumivard::net::ScopedNetworkWaitAllowed setUp;
            main().setToken (owner.token, owner.userId);
            main().loadProject (projectId, "Panels");
        }
        // The project id alone is not enough, because permissions are read separately and may
        // still be on their way.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return main().getActiveProjectId() == projectId && ! main().isReadingPermissions(); }, replyWaitMs));
        ASSERT_TRUE (runMessageLoopUntil ([this] { return main().getChatPanel()->isFriendsListLoaded() && main().getChatPanel()->getFriends().size() == 1; }, replyWaitMs));
    }

    void TearDown() override
    {
        // SetUp can stop at its first assertion before w exists, and GoogleTest still calls
        // TearDown then.
        if (w != nullptr)
            main().removeFromDesktop();

        // Destroyed here rather than with the fixture's members, so that the workspace is gone
        // before the base class tears down.
        w.reset();
        BackendWorkspaceTest::TearDown();
    }

    MainComponent& main() { return *w->main; }

    bool isOpen (P panel) const
    {
        // Without a default label, a compiler that checks enum switches can point out a newly
        // added panel. tempoAutomation counts as closed.
        switch (panel)
        {
            case P::fileBrowser: return (*w)->isFileBrowserVisible();
            case P::snapshots: return (*w)->isSnapshotPanelVisible();
            case P::activityFeed: return (*w)->isActivityFeedVisible();
            case P::collaborators: return (*w)->isCollaboratorPanelVisible();
            case P::chat: return (*w)->isChatPanelVisible();
            case P::tempoAutomation: break;
        }

        return false;
    }

    // Flips the state whatever it is, so callers ask isOpen first when they need a particular one.
    void toggle (P panel)
    {
        switch (panel)
        {
            case P::fileBrowser: return main().toggleFileBrowser();
            case P::snapshots: return main().toggleSnapshotPanel();
            case P::activityFeed: return main().toggleActivityFeedPanel();
            case P::collaborators: return main().toggleCollaboratorPanel();
            case P::chat: return main().toggleChatPanel();
            case P::tempoAutomation: break;
        }
    }

    /** The panel's list, and whether it holds what the server has. */
    std::pair<juce::ListBox*, bool> listOf (P panel)
    {
        // The activity feed may hold more than the seeded entry, so it asks for at least one and
        // for no read in progress; snapshots and friends must match exactly.
        switch (panel)
        {
            case P::snapshots: return { &main().getSnapshotPanel()->getListBox(), main().getSnapshotPanel()->getNumSnapshots() == 1 };
            case P::activityFeed: return { &main().getActivityFeedPanel()->getListBox(), main().getActivityFeedPanel()->getNumActivities() >= 1 && ! main().getActivityFeedPanel()->isBusy() };
            case P::collaborators: return { &main().getCollaboratorPanel()->getListBox(), main().getCollaboratorPanel()->getNumRows() >= 2 };
            case P::chat: return { &main().getChatPanel()->getFriendsListBox(), main().getChatPanel()->getFriends().size() == 1 };
            case P::fileBrowser:
            case P::tempoAutomation: break;
        }

        // Panels without a list count as filled, but the pointer is null and must not be used; the
        // test's cases open none of them.
        return { nullptr, true };
    }

    // Registered while the fixture is constructed, so the tokens are ready when SetUp starts.
    BackendUser owner = registerAndSignIn ("panels_owner");
    BackendUser member = registerAndSignIn ("panels_member");
    BackendUser friendUser = registerAndSignIn ("panels_friend");
    juce::String projectId;
    std::unique_ptr<TestWorkspace> w;
};
} // namespace

// Fault: side panels squeezed the playlist away: at 1920 × 1080 the chat with the activity feed
// and the snapshots left a clip grid 15 px wide; at 1280 × 800 the chat alone left 165 px, three
// panels 125 px with no row of the snapshots shown. In both sizes, with one, three or four panels,
// the grid keeps its minimum width and each panel shown at least one readable row; the panels
// opened longest ago give way (close) when the others need the room, the last one opened never.
TEST_F (WorkspaceSidePanelsTest, PanelsLeaveTheGridItsWidthAndShowEachARow)
{
    struct Case
    {
        const char* name;
        int width, height;
        std::vector<P> opened; // in this order
        size_t closed;         // how many of them, the first opened, gave way
        // Whether the file browser, open at the start of each case, is still open at its end.
        bool browserStays;
    };

    const Case cases[] = {
        { "1280x800 chat", 1280, 800, { P::chat }, 0, false },
        { "1280x800 three panels", 1280, 800, { P::collaborators, P::activityFeed, P::snapshots }, 0, false },
        { "1280x800 chat and three panels", 1280, 800, { P::chat, P::activityFeed, P::snapshots }, 0, false },
        { "1280x800 four panels", 1280, 800, { P::collaborators, P::activityFeed, P::snapshots, P::chat }, 1, false },
        { "1920x1080 chat", 1920, 1080, { P::chat }, 0, true },
        { "1920x1080 chat and three panels", 1920, 1080, { P::chat, P::activityFeed, P::snapshots }, 0, true },
        { "1920x1080 four panels", 1920, 1080, { P::collaborators, P::activityFeed, P::snapshots, P::chat }, 0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Closes what the previous case left open; the file browser is then opened again, since
        // the smaller window makes it give way.
        for (auto panel : { P::snapshots, P::activityFeed, P::collaborators, P::chat })
            if (isOpen (panel))
                toggle (panel);

        if (! isOpen (P::fileBrowser))
            toggle (P::fileBrowser);

        main().setSize (c.width, c.height);

        for (auto panel : c.opened)
        {
            toggle (panel);
            // Checked after every toggle and not just at the end, so a newly opened panel that is
            // closed at once is caught at that step.
            ASSERT_TRUE (isOpen (panel)) << "the panel opened last is shown";
        }

        for (size_t i = 0; i < c.opened.size(); ++i)
        {
            const auto panel = c.opened[i];
            // With four panels at 1280x800 closed is 1: index 0, the collaborators, must have
            // given way, and indexes 1 to 3 must be open.
            EXPECT_EQ (isOpen (panel), i >= c.closed) << "panel " << (int) panel;

            if (! isOpen (panel))
                continue;

            // Rows come from the server after the panel opens, so the list is measured once it
            // holds them.
            ASSERT_TRUE (runMessageLoopUntil ([&] { return listOf (panel).second; }, replyWaitMs)) << "panel " << (int) panel;
            auto* list = listOf (panel).first;
            // A visible height below one row height would show a cut-off row at best.
            EXPECT_GE (list->getViewport()->getViewHeight(), list->getRowHeight()) << "panel " << (int) panel << " shows no whole row";
        }

        EXPECT_EQ (isOpen (P::fileBrowser), c.browserStays);
        // The view width is the visible part of the grid, without the scroll bar.
        EXPECT_GE (main().getPlaylistComponent()->playlistPianoRoll.getGridViewport().getViewWidth(), MainComponent::minimumGridWidth);

        const auto check = checkTexts (main());
        // Saved before the check so that a failure leaves its picture too; "1280x800 chat" becomes
        // side-panels-1280x800-chat.png.
        saveArtefact (check.image, "side-panels-" + juce::String (c.name).replaceCharacter (' ', '-') + ".png");
        EXPECT_TRUE (check.passed()) << check.describe();
    }
}
