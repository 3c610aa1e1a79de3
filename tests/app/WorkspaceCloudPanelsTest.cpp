#include "app/CollaborationMenu.h"
#include "app/MainComponent.h"
#include "app/ServerConfig.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/ProjectInvitationComponent.h"
#include "cloud/ProjectSelectionDlg.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/HttpRequest.h"
#include "core/NetworkWait.h"
#include "core/PendingRequests.h"
#include "core/RequestService.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendFixtures.h"
#include "support/DelayProxy.h"
#include "support/StallMonitor.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumivard::test;

namespace
{
constexpr int proxyDelayEachWayMs = 75;
constexpr int replyWaitMs = 60000;

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& m : members)
        o->setProperty (m.first, m.second);

    return juce::var (o);
}

/** The backend's log lines naming that request ("METHOD /path "), each written once its reply is out. */
int countLines (const juce::String& request)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (backendRequestLog()))
        if (line.contains (request))
            ++count;

    return count;
}

void runCollaborationMenuItem (MainComponent& main, const juce::String& text)
{
    juce::PopupMenu menu;
    main.getCollaborationMenu().addItems (menu);

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action();

    FAIL() << "no item " << text;
}

template <typename Content>
Content* openWindowContent (MainComponent& main, const juce::String& title)
{
    auto* window = main.getCollaborationMenu().getOpenWindow (title);
    return window != nullptr ? dynamic_cast<Content*> (window->getContentComponent()) : nullptr;
}

juce::String roleOf (const juce::var& permissions, const juce::String& userId)
{
    if (auto* entries = permissions.getArray())
        for (const auto& entry : *entries)
            if (entry["userId"].toString() == userId)
                return entry["role"].toString();

    return {};
}

/** The owner's server project, open in a workspace whose server sits behind a proxy that holds every
    byte 75 ms each way: a member, an activity entry and a snapshot on it, and an invitation to
    another project waiting for the owner. */
class WorkspaceCloudPanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Far Panels" } }))["id"].toString();
        ASSERT_TRUE (projectId.isNotEmpty());
        ASSERT_TRUE (addProjectMember (projectId, member.userId, "editor", owner.userId));
        backendCall ("POST", "/project/" + projectId + "/activity", owner.token, object ({ { "actionType", "note_added" }, { "description", "seed" } }));
        backendCall ("POST", "/project/" + projectId + "/snapshot", owner.token, object ({ { "description", "Seed" } }));
        otherProjectId = backendCall ("POST", "/project", inviter.token, object ({ { "name", "Elsewhere" } }))["id"].toString();
        invitationId = backendCall ("POST", "/project/invite", inviter.token,
                                    object ({ { "projectId", otherProjectId }, { "inviteeId", owner.userId }, { "role", "viewer" } }))["id"]
                           .toString();
        ASSERT_TRUE (invitationId.isNotEmpty());

        proxy = std::make_unique<DelayProxy> (backendUrl(), proxyDelayEachWayMs);
        ::setenv (ServerConfig::environmentOverride, proxy->getUrl().toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();

        w = std::make_unique<TestWorkspace>();
        {
            const lumivard::net::ScopedNetworkWaitAllowed setUp;
            (*w)->setToken (owner.token, owner.userId);
            (*w)->loadProject (projectId, "Far Panels");
        }
        ASSERT_TRUE (runMessageLoopUntil ([this] { return (*w)->getActiveProjectId() == projectId && ! (*w)->isReadingPermissions(); }, replyWaitMs));
        ASSERT_TRUE ((*w)->getBackgroundTasks().waitUntilIdle (replyWaitMs));
    }

    void TearDown() override
    {
        lumivard::net::setNetworkWaitHandler ({});

        if (w != nullptr)
            for (auto* title : { "Project Invitations", "Project Permissions" })
                if (auto* window = (*w)->getCollaborationMenu().getOpenWindow (title))
                    delete window;

        w.reset();
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }

    /** From here on a network wait of the message thread fails the test. */
    void watchTheMessageThread()
    {
        lumivard::net::setNetworkWaitHandler (networkWaitFailsTheTest());
        monitor.reset();
    }

    MainComponent& main() { return *w->main; }
    RecordingDialogs& dialogs() { return *w->dialogs; }

    ProjectInvitationComponent* openInvitations()
    {
        runCollaborationMenuItem (main(), "Project Invitations");
        return openWindowContent<ProjectInvitationComponent> (main(), "Project Invitations");
    }

    PermissionsManagementComponent* openPermissions()
    {
        runCollaborationMenuItem (main(), "Manage Permissions");
        return openWindowContent<PermissionsManagementComponent> (main(), "Project Permissions");
    }

    BackendUser owner = registerAndSignIn ("panel_owner");
    BackendUser member = registerAndSignIn ("panel_member");
    BackendUser inviter = registerAndSignIn ("panel_inviter");
    juce::String projectId, otherProjectId, invitationId;
    std::unique_ptr<DelayProxy> proxy;
    std::unique_ptr<TestWorkspace> w;
    StallMonitor monitor;
};

/** One panel as the workspace opens and closes it, seen from the outside. */
struct PanelCase
{
    const char* name;
    std::function<juce::Component*()> open;
    std::function<void()> close;
    std::function<bool()> showsLoading;
    std::function<bool()> isLoading;
    std::function<bool()> showsTheList;
};
} // namespace

// Fault: each panel read its list with a blocking request, so opening one froze the window for a
// round trip or more. Now the panel answers at once, says it loads, then shows the server's list.
TEST_F (WorkspaceCloudPanelsTest, OpeningEachPanelShowsLoadingThenTheListWhileTheWindowAnswers)
{
    ProjectInvitationComponent* invitations = nullptr;
    PermissionsManagementComponent* permissions = nullptr;
    auto* snapshots = main().getSnapshotPanel();
    auto* activity = main().getActivityFeedPanel();

    const auto activityShowsTheSeed = [activity] {
        for (int i = 0; i < activity->getNumActivities(); ++i)
            if (activity->getRowText (i) == "Added note: seed")
                return true;

        return false;
    };

    const PanelCase cases[] = {
        { "invitations",
          [&]() -> juce::Component* { return invitations = openInvitations(); },
          {},
          [&] { return invitations->getSummaryText() == lumivard::net::loadingText(); },
          [&] { return invitations->isLoading(); },
          [&] { return invitations->getSummaryText() == "1 invitation(s) (1 pending)" && invitations->getCurrentList().at (0).projectName == "Elsewhere"; } },
        { "permissions",
          [&]() -> juce::Component* { return permissions = openPermissions(); },
          {},
          [&] { return permissions->isShowingLoading(); },
          [&] { return permissions->isBusy(); },
          [&] { return permissions->getStatusText() == "2 user(s) have access"; } },
        { "snapshots",
          [&]() -> juce::Component* {
              main().toggleSnapshotPanel();
              return snapshots;
          },
          {},
          [&] { return snapshots->isShowingLoading(); },
          [&] { return snapshots->isBusy(); },
          [&] { return snapshots->getNumSnapshots() == 1 && snapshots->getSnapshot (0).description == "Seed"; } },
        { "activity",
          [&]() -> juce::Component* {
              main().toggleActivityFeedPanel();
              return activity;
          },
          {},
          [&] { return activity->isShowingLoading(); },
          [&] { return activity->isBusy(); },
          activityShowsTheSeed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        watchTheMessageThread();
        ASSERT_NE (c.open(), nullptr);
        EXPECT_TRUE (c.isLoading());
        EXPECT_TRUE (c.showsLoading());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! c.isLoading(); }, replyWaitMs));
        const auto stallMs = monitor.getLongestStallMs();
        lumivard::net::setNetworkWaitHandler ({});

        EXPECT_FALSE (c.showsLoading());
        EXPECT_TRUE (c.showsTheList());
        RecordProperty (std::string ("longest_stall_ms_") + c.name, juce::roundToInt (stallMs));
    }
}

// Fault: a role change and a removal blocked the window; now they run while it answers, the rows
// offer no second change meanwhile, and the server and the panel end as before.
TEST_F (WorkspaceCloudPanelsTest, ARoleChangeAndARemovalReachTheServerWhileThePanelAnswers)
{
    auto* panel = openPermissions();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy(); }, replyWaitMs));
    const auto entryOf = [panel] (const juce::String& userId) {
        for (const auto& entry : panel->getPermissions())
            if (entry.userId == userId)
                return entry;

        return ProjectPermission();
    };
    const auto puts = countLines ("PUT /project/" + projectId + "/permissions/");

    watchTheMessageThread();
    panel->applyRoleChoice (entryOf (member.userId), 3); // Viewer
    EXPECT_TRUE (panel->isChanging());
    panel->applyRoleChoice (entryOf (member.userId), 4); // no second change while one runs
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy() && entryOf (member.userId).role == UserRole::Viewer; }, replyWaitMs));
    EXPECT_EQ (roleOf (backendCall ("GET", "/project/" + projectId + "/permissions", owner.token), member.userId), "viewer");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countLines ("PUT /project/" + projectId + "/permissions/") == puts + 1; }, replyWaitMs));
    pumpMessages (500); // a second change, had one gone out, would be in the log by now
    EXPECT_EQ (countLines ("PUT /project/" + projectId + "/permissions/"), puts + 1);

    panel->removeUserAccess (entryOf (member.userId));
    ASSERT_EQ (dialogs().questions.size(), 1u);
    EXPECT_EQ (dialogs().questions.front().message, "Remove access for " + member.username + "?");
    dialogs().answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy() && panel->getPermissions().size() == 1; }, replyWaitMs));
    const auto stallMs = monitor.getLongestStallMs();
    lumivard::net::setNetworkWaitHandler ({});

    EXPECT_EQ (panel->getStatusText(), "1 user(s) have access");
    EXPECT_EQ (roleOf (backendCall ("GET", "/project/" + projectId + "/permissions", owner.token), member.userId), "");
    EXPECT_TRUE (dialogs().messages.empty());
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// Fault: creating and restoring a snapshot blocked the window; now the button of the request that
// runs is disabled, a second press sends nothing, and the boxes and the reload come as before.
TEST_F (WorkspaceCloudPanelsTest, ASnapshotCreateAndARestoreReachTheServerWhileThePanelAnswers)
{
    auto* panel = main().getSnapshotPanel();
    main().toggleSnapshotPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy() && panel->getNumSnapshots() == 1; }, replyWaitMs));
    const auto creates = countLines ("POST /project/" + projectId + "/snapshot ");

    watchTheMessageThread();
    panel->createSnapshot ("Far take");
    EXPECT_FALSE (panel->getCreateButton().isEnabled());
    panel->createSnapshot ("Again"); // no second create while one runs
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy() && panel->getNumSnapshots() == 2; }, replyWaitMs));
    EXPECT_TRUE (panel->getCreateButton().isEnabled());
    ASSERT_EQ (dialogs().messages.size(), 1u);
    EXPECT_EQ (dialogs().messages.back().message, "Snapshot created successfully!");
    EXPECT_TRUE (panel->selectSnapshot ("Far take"));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countLines ("POST /project/" + projectId + "/snapshot ") == creates + 1; }, replyWaitMs));

    ASSERT_TRUE (panel->selectSnapshot ("Seed"));
    panel->restoreSelectedSnapshot();
    ASSERT_EQ (dialogs().questions.size(), 1u);
    dialogs().answerQuestion (1);
    EXPECT_TRUE (panel->isRestoring());
    EXPECT_FALSE (panel->getRestoreButton().isEnabled());
    panel->restoreSelectedSnapshot(); // no second question while the restore runs
    EXPECT_TRUE (dialogs().questions.empty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isRestoring(); }, replyWaitMs));
    const auto stallMs = monitor.getLongestStallMs();
    lumivard::net::setNetworkWaitHandler ({});

    ASSERT_EQ (dialogs().messages.size(), 2u);
    EXPECT_EQ (dialogs().messages.back().message, "Project restored successfully! Please reload the project to see changes.");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return countLines ("POST /project/" + projectId + "/restore/") == 1; }, replyWaitMs));
    const auto listed = backendCall ("GET", "/project/" + projectId + "/snapshots", owner.token);
    juce::StringArray onServer;

    for (int i = 0; i < listed.size(); ++i)
        onServer.add (listed[i]["description"].toString());

    EXPECT_TRUE (onServer.contains ("Backup before restoring \"Seed\"")) << onServer.joinIntoString (",");
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// Fault: accepting an invitation blocked the window for its round trip. Now the rows take no
// click while it runs, and the status, the callback and the server's membership follow as before.
TEST_F (WorkspaceCloudPanelsTest, AnAcceptReachesTheServerWhileThePanelAnswers)
{
    auto* panel = openInvitations();
    ASSERT_NE (panel, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isLoading() && panel->getCurrentList().size() == 1; }, replyWaitMs));
    const auto buttonRowY = ProjectInvitationComponent::rowHeight - 15;
    const auto acceptX = panel->getListBox().getWidth() - 140;

    watchTheMessageThread();
    panel->handleRowClick (0, acceptX, buttonRowY);
    ASSERT_EQ (dialogs().questions.size(), 1u);
    dialogs().answerQuestion (1);
    EXPECT_TRUE (panel->isLoading());
    EXPECT_EQ (panel->getSummaryText(), lumivard::net::loadingText());
    panel->handleRowClick (0, acceptX, buttonRowY); // no second accept while it runs
    EXPECT_TRUE (dialogs().questions.empty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->getStatusText().isNotEmpty(); }, replyWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isLoading(); }, replyWaitMs));
    const auto stallMs = monitor.getLongestStallMs();
    lumivard::net::setNetworkWaitHandler ({});

    EXPECT_EQ (panel->getStatusText(), "Accepted: Elsewhere as viewer");
    EXPECT_TRUE (dialogs().messages.empty());
    EXPECT_EQ (roleOf (backendCall ("GET", "/project/" + otherProjectId + "/permissions", inviter.token), owner.userId), "viewer");
    RecordProperty ("longest_stall_ms", juce::roundToInt (stallMs));
}

// A panel closed while its list is on its way gets nothing: the dialogs are gone, and a hidden side
// panel keeps the rows it had (none) and stops saying it loads.
TEST_F (WorkspaceCloudPanelsTest, ClosingAPanelWhileItsListLoadsDropsTheReply)
{
    auto* snapshots = main().getSnapshotPanel();
    auto* activity = main().getActivityFeedPanel();
    const auto closeWindow = [this] (const char* title) {
        delete main().getCollaborationMenu().getOpenWindow (title);
        return main().getCollaborationMenu().getOpenWindow (title) == nullptr;
    };

    const PanelCase cases[] = {
        { "invitations", [&]() -> juce::Component* { return openInvitations(); }, [&] { EXPECT_TRUE (closeWindow ("Project Invitations")); }, {}, {}, [] { return true; } },
        { "permissions", [&]() -> juce::Component* { return openPermissions(); }, [&] { EXPECT_TRUE (closeWindow ("Project Permissions")); }, {}, {}, [] { return true; } },
        { "snapshots", [&]() -> juce::Component* { main().toggleSnapshotPanel(); return snapshots; }, [&] { main().toggleSnapshotPanel(); }, {}, [&] { return snapshots->isBusy(); }, [&] { return snapshots->getNumSnapshots() == 0 && ! snapshots->isShowingLoading(); } },
        { "activity", [&]() -> juce::Component* { main().toggleActivityFeedPanel(); return activity; }, [&] { main().toggleActivityFeedPanel(); }, {}, [&] { return activity->isBusy(); }, [&] { return activity->getNumActivities() == 0 && ! activity->isShowingLoading(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        watchTheMessageThread();
        ASSERT_NE (c.open(), nullptr);
        c.close();

        if (c.isLoading)
        {
            EXPECT_FALSE (c.isLoading());
        }

        // The request ended (called off, or answered); a reply posted to the panel would arrive
        // well within the pause after it.
        ASSERT_TRUE (runMessageLoopUntil ([] { return lumivard::net::RequestService::getInstance().getNumActive() == 0; }, replyWaitMs));
        pumpMessages (1000);
        lumivard::net::setNetworkWaitHandler ({});
        EXPECT_TRUE (c.showsTheList());
    }
}

// Fault: a list whose request failed was shown as an empty one ("No permissions", "No
// invitations"), as if the server had said so. Behind a server that never answers, each panel that
// loads a list says that it could not be loaded and why, with Retry; once the server answers again,
// Retry brings the list.
TEST_F (WorkspaceCloudPanelsTest, AFailedListShowsItsReasonInsteadOfAnEmptyListAndRetryLoadsIt)
{
    main().setSize (1920, 1080); // room for the three side panels at once
    ProjectInvitationComponent* invitations = nullptr;
    PermissionsManagementComponent* permissions = nullptr;
    ProjectSelectionDlg* picker = nullptr;
    auto* snapshots = main().getSnapshotPanel();
    auto* activity = main().getActivityFeedPanel();
    auto* collaborators = main().getCollaboratorPanel();
    const auto findPicker = [&picker] {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows() && picker == nullptr; ++i)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); window != nullptr && window->getName() == "Projects")
                picker = dynamic_cast<ProjectSelectionDlg*> (window->getContentComponent());

        return picker != nullptr;
    };

    struct Case
    {
        const char* what;
        std::function<void()> open;
        std::function<LoadFailureNote&()> note;
        std::function<bool()> showsNoEmptyList; // while failed: no text that reads as an empty result
        std::function<bool()> showsTheList;
    };

    const Case cases[] = {
        { "The invitations", [&] { invitations = openInvitations(); }, [&]() -> LoadFailureNote& { return invitations->getFailureNote(); },
          [&] { return invitations->getSummaryText() != "No invitations"; },
          [&] { return invitations->getSummaryText() == "1 invitation(s) (1 pending)"; } },
        { "The permissions", [&] { permissions = openPermissions(); }, [&]() -> LoadFailureNote& { return permissions->getFailureNote(); },
          [&] { return ! permissions->getStatusText().startsWith ("No permissions"); },
          [&] { return permissions->getStatusText() == "2 user(s) have access"; } },
        { "The snapshots", [&] { main().toggleSnapshotPanel(); }, [&]() -> LoadFailureNote& { return snapshots->getFailureNote(); },
          [] { return true; }, [&] { return snapshots->getNumSnapshots() == 1; } },
        { "The activity", [&] { main().toggleActivityFeedPanel(); }, [&]() -> LoadFailureNote& { return activity->getFailureNote(); },
          [] { return true; }, [&] { return activity->getNumActivities() > 0; } },
        { "The collaborators", [&] { main().toggleCollaboratorPanel(); }, [&]() -> LoadFailureNote& { return collaborators->getFailureNote(); },
          [] { return true; }, [&] { return collaborators->getCollaborators().size() == 2; } },
        { "The projects", [&] { main().onLoadProject(); ASSERT_TRUE (runMessageLoopUntil (findPicker, replyWaitMs)); },
          [&]() -> LoadFailureNote& { return picker->getFailureNote(); }, [] { return true; },
          [&] { return picker->getNumProjects() == 1; } },
    };

    proxy->setMode (DelayProxy::Mode::blackHole);

    for (const auto& c : cases)
        c.open();

    // Each read fails after its connect time-out (a few attempts for some): all at once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::all_of (std::begin (cases), std::end (cases), [] (const Case& c) { return c.note().isShowingFailure(); }); }, 180000));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (c.note().getText().startsWith (juce::String (c.what) + " could not be loaded.")) << c.note().getText();
        EXPECT_TRUE (c.note().getText().contains ("onnect")) << c.note().getText();
        EXPECT_TRUE (c.showsNoEmptyList());
    }

    proxy->setMode (DelayProxy::Mode::forward);

    for (const auto& c : cases)
        c.note().getRetryButton().triggerClick();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return c.showsTheList() && ! c.note().isShowingFailure(); }, replyWaitMs));
    }

    if (picker != nullptr)
        delete picker->findParentComponentOfClass<juce::DialogWindow>();
}
