/*
 * Opens the workspace's panels, menus' windows and dialogs against a test backend, paints them and
 * checks that their texts are whole and legible; a second test checks that one click in the friend
 * search is enough to send a request. The fixture first seeds the server with three users,
 * projects and invitations, then creates the workspace, so that the panels have rows to show. A
 * table pairs functions that open a window with functions that close it, and a loop runs them in
 * order on one shared workspace, so a state left by one case carries into the next. Steps that
 * depend on a server reply run the message loop until a condition holds.
 */
#include "app/CollaborationMenu.h"
#include "app/LoginComponent.h"
#include "app/MainComponent.h"
#include "app/OutputNotice.h"
#include "app/ServerSettingsDialog.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/ProjectInvitationComponent.h"
#include "cloud/ProjectSelectionDlg.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/NetworkWait.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "social/CollaboratorListPanel.h"
#include "social/FriendAdd.h"
#include "support/BackendFixtures.h"
#include "support/BackendWorkspaceTest.h"
#include "support/PaintedImage.h"
#include "support/TestWorkspace.h"
#include "support/TextCheck.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// An upper bound of one minute, not a delay: a wait ends as soon as its condition holds, so the
// full time passes only when something fails.
constexpr int replyWaitMs = 60000;

// Builds a JSON object from name and value pairs. An empty list gives an object without members,
// which is what the accept call posts as its body.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();

    for (const auto& m : members)
        o->setProperty (m.first, m.second);

    // The var takes a counted reference to the new object, so nothing here has to delete it.
    return juce::var (o);
}

// Fills a fresh menu, finds the item by its exact text and calls its action directly, so no menu
// appears on screen. When the item is missing, FAIL() leaves only this function: callers go on and
// must cope with a window that never opened.
void runCollaborationMenuItem (MainComponent& main, const juce::String& text)
{
    juce::PopupMenu menu;
    main.getCollaborationMenu().addItems (menu);

    // The iterator stays on the top level by default, so an item inside a submenu would not be
    // found.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return it.getItem().action();

    FAIL() << "no item " << text;
}

/** The owner of a server project with a member, an activity entry and a snapshot, invited to two
    projects of another user (one invitation accepted, one waiting), with a user to befriend; the
    workspace has the size of the smallest window the app supports. */
class WorkspaceLegibilityTest : public BackendWorkspaceTest
{
protected:
    // The server data must exist before the workspace loads the project. A fatal failure in here
    // keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        BackendWorkspaceTest::SetUp();
        projectId = backendCall ("POST", "/project", owner.token, object ({ { "name", "Readable" } }))["id"].toString();
        ASSERT_TRUE (addProjectMember (projectId, member.userId, "editor", owner.userId));
        backendCall ("POST", "/project/" + projectId + "/activity", owner.token, object ({ { "actionType", "note_added" }, { "description", "seed" } }));
        backendCall ("POST", "/project/" + projectId + "/snapshot", owner.token, object ({ { "description", "Before the chorus" } }));

        // The inviter makes both projects and invites the owner to each as a viewer. Only the
        // first invitation is accepted, so the list shows both states, and the other project's id
        // is kept for the invitation question.
        for (const auto* name : { "Accepted Song", "Waiting Song" })
        {
            const auto other = backendCall ("POST", "/project", inviter.token, object ({ { "name", name } }))["id"].toString();
            const auto invitation = backendCall ("POST", "/project/invite", inviter.token, object ({ { "projectId", other }, { "inviteeId", owner.userId }, { "role", "viewer" } }))["id"].toString();

            if (juce::String (name) == "Waiting Song")
                waitingProjectId = other;

            if (juce::String (name) == "Accepted Song")
                backendCall ("POST", "/project/invitation/" + invitation + "/accept", owner.token, object ({}));
        }

        w = std::make_unique<TestWorkspace>();
        (*w)->setSize (1280, 800); // the smallest window the app supports
        {
            // Network waits on the message thread are permitted only until the end of this block.
            const lumivard::net::ScopedNetworkWaitAllowed setUp;
            (*w)->setToken (owner.token, owner.userId);
            (*w)->loadProject (projectId, "Readable");
        }
        // The project id alone is not enough: the permissions are read separately, and the tests
        // should start with the user's role settled.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return (*w)->getActiveProjectId() == projectId && ! (*w)->isReadingPermissions(); }, replyWaitMs));
        ASSERT_TRUE ((*w)->getBackgroundTasks().waitUntilIdle (replyWaitMs));
    }

    void TearDown() override
    {
        // The workspace is missing if SetUp failed before creating it. The friend request test
        // leaves its window open, so windows still found under these titles are deleted here,
        // while the menu that finds them exists.
        if (w != nullptr)
            for (auto* title : { "Project Invitations", "Project Permissions", "Add Friend" })
                if (auto* window = (*w)->getCollaborationMenu().getOpenWindow (title))
                    delete window;

        question = {};
        w.reset();
        BackendWorkspaceTest::TearDown();
    }

    MainComponent& main() { return *w->main; }

    template <typename Content>
    Content* openWindow (const juce::String& item, const juce::String& title)
    {
        runCollaborationMenuItem (main(), item);
        auto* window = main().getCollaborationMenu().getOpenWindow (title);
        return window != nullptr ? dynamic_cast<Content*> (window->getContentComponent()) : nullptr;
    }

    // The users are registered while the fixture is constructed, so their tokens are ready when
    // SetUp runs. Their names share the prefix that the "Add Friend" case searches for.
    BackendUser owner = registerAndSignIn ("legible_owner");
    BackendUser member = registerAndSignIn ("legible_member");
    BackendUser inviter = registerAndSignIn ("legible_inviter");
    juce::String projectId, waitingProjectId;
    std::unique_ptr<TestWorkspace> w;
    // Keeps the invitation question's box alive while it is painted, since its case hands out only
    // a plain pointer to the window.
    UserDialogs::QuestionBox question;
};

/** A window as the workspace opens it, and how it closes. */
struct WindowCase
{
    // Names the case in failure messages and in its image file: "sync settings" is saved as
    // "legible-sync-settings.png".
    const char* name;
    // The caller does not own the returned component; null means that the window did not open and
    // ends the test.
    std::function<juce::Component*()> open; // the window, ready to paint
    // Left empty where there is nothing to close; the loop checks this before calling it.
    std::function<void()> close = {};
};

/** The dialog window on the desktop with that title. */
juce::DialogWindow* windowNamed (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    // Runs from the highest index down, so of two windows with the same title the one with the
    // higher index is returned.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); window != nullptr && window->getName() == title)
            return window;

    return nullptr;
}

/** Ends the window's modal state (its owner then deletes it) and waits until it is gone. */
void closeWindowNamed (const juce::String& title)
{
    // The pointer turns null when the window is deleted, so the wait below can watch for that
    // without touching a deleted object. A title with no open window is simply ignored.
    juce::Component::SafePointer<juce::DialogWindow> window (windowNamed (title));

    if (window == nullptr)
        return;

    window->exitModalState (0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window == nullptr; }, replyWaitMs)) << title;
}
} // namespace

// Fault: in every workspace the pattern panel showed "Add P…", the snapshot panel "Creat e S…";
// chosen rows were white on light blue; "Status: Accepted" and "Connected" were dark green on
// near black; the invitation's age was faint; with three side panels open the playlist shrank to
// 10 px and the status bar to "…"; the invitation question's first line sat on its icon; in the
// smallest window a notice beside the output notice got no room. Every window the workspace opens
// is painted headless and each of its texts must be whole and legible.
TEST_F (WorkspaceLegibilityTest, EveryWindowShowsEachTextWholeAndLegible)
{
    auto& menu = main().getCollaborationMenu();
    // Owns the sign-in and sign-up forms, which are painted without a window of the workspace. The
    // second form replaces the first, after the first has been checked.
    std::unique_ptr<juce::Component> standalone;

    // Makes a case for a window opened from the collaboration menu. The item's text and the
    // window's title are separate because they can differ: "Friends List" opens "Friends". The
    // last argument is called repeatedly until it returns true, so it must tolerate being called
    // while the content is still loading.
    const auto collaborationWindow = [&] (const char* item, const char* title, std::function<bool (juce::Component&)> loaded) {
        return WindowCase { item, [&menu, this, item, title, loaded]() -> juce::Component* {
                               runCollaborationMenuItem (main(), item);
                               auto* window = menu.getOpenWindow (title);

                               if (window != nullptr)
                               {
                                   // A timeout is recorded without stopping, so the window is
                                   // still painted and its image saved as it stands.
                                   EXPECT_TRUE (runMessageLoopUntil ([&] { return loaded (*window->getContentComponent()); }, replyWaitMs)) << title;
                               }

                               return window; },
                            [title] { closeWindowNamed (title); } };
    };

    // For windows that are painted as they open, with no content to wait for.
    const auto always = [] (juce::Component&) { return true; };

    const WindowCase cases[] = {
        { "workspace", [&]() -> juce::Component* { return &main(); } },
        { "workspace with three side panels", [&]() -> juce::Component* {
             // These are toggles: the closing step calls the same three again, so it restores the
             // workspace only if the panels were hidden before.
             main().toggleCollaboratorPanel();
             main().toggleActivityFeedPanel();
             main().toggleSnapshotPanel();
             auto* snapshots = main().getSnapshotPanel();
             EXPECT_TRUE (runMessageLoopUntil ([&] { return snapshots->getNumSnapshots() == 1 && ! main().getActivityFeedPanel()->isBusy(); }, replyWaitMs));
             // Selects the seeded snapshot so that a chosen row is painted too; the wait above
             // makes sure that row exists.
             snapshots->getListBox().selectRow (0);

             // The clip grid keeps room to work in, and the status bar the window's width.
             EXPECT_GE (main().getPlaylistComponent()->playlistPianoRoll.getGridViewport().getViewWidth(), MainComponent::minimumGridWidth);
             EXPECT_TRUE (snapshots->isVisible() && main().getActivityFeedPanel()->isVisible() && main().getCollaboratorPanel()->isVisible());
             EXPECT_EQ (main().getStatusBar()->getWidth(), main().getWidth());
             return &main(); },
          [&] {
              main().toggleCollaboratorPanel();
              main().toggleActivityFeedPanel();
              main().toggleSnapshotPanel();
          } },
        { "workspace with a notice beside the output notice", [&]() -> juce::Component* {
             auto& bar = *main().getStatusBar();

             if (bar.getOutputNoticeText().isEmpty())
                 OutputNotice::show (bar, true, false); // this machine has both outputs: the longest notice
             bar.setNotice ("Offline queue full: 10000 edits will not reach the collaborators (this copy keeps them: save it)");
             EXPECT_GT (bar.getNoticeLabel().getWidth(), 0);
             EXPECT_GT (bar.getOutputLabel().getWidth(), 0);
             return &main(); },
          [&] { main().getStatusBar()->setNotice ({}); } },
        { "status bar connected", [&]() -> juce::Component* {
             // There is no closing step, so the bar keeps this status in the cases that follow.
             main().getStatusBar()->setConnectionStatus (true);
             main().getStatusBar()->setSyncStatus (true);
             return main().getStatusBar(); } },
        collaborationWindow ("Manage Permissions", "Project Permissions", [] (juce::Component& c) {
            // Casting to a reference throws if the content has another type, so a wrong window
            // cannot pass unnoticed.
            auto& panel = dynamic_cast<PermissionsManagementComponent&> (c);

            if (panel.isBusy() || panel.getNumRows() < 2)
                return false;

            // Reached only once the rows are there, and just before the wait ends, so the
            // selection is in place when the window is painted.
            panel.getListBox().selectRow (0);
            return true;
        }),
        collaborationWindow ("Project Invitations", "Project Invitations", [] (juce::Component& c) {
            auto& panel = dynamic_cast<ProjectInvitationComponent&> (c);

            // The fixture made two invitations, one accepted and one waiting, so a shorter list is
            // not complete yet.
            if (panel.isLoading() || panel.getCurrentList().size() < 2)
                return false;

            panel.getListBox().selectRow (0);
            return true;
        }),
        collaborationWindow ("Add Friend", "Add Friend", [started = std::make_shared<bool> (false)] (juce::Component& c) {
            auto& search = dynamic_cast<FriendAdd&> (c).getUserSearch();

            // This function is polled, so the flag lets only the first call start the search. It
            // sits behind a shared pointer because the function is copied on its way into the
            // case, and the copies must see the same flag.
            if (! *started)
                search.performSearch ("legible_");

            *started = true;

            if (search.isLoading() || search.getResults().empty())
                return false;

            search.getResultsList().selectRow (0);
            return true;
        }),
        collaborationWindow ("Friend Requests", "Friend Requests", always),
        collaborationWindow ("Invite Collaborators", "Invite Collaborator", always),
        collaborationWindow ("Friends List", "Friends", always),
        { "sync settings", [&]() -> juce::Component* {
             runCollaborationMenuItem (main(), "Sync Settings");
             return windowNamed ("Sync Settings"); }, [] { closeWindowNamed ("Sync Settings"); } },
        { "invitation question", [&]() -> juce::Component* {
             const auto share = object ({ { "senderId", inviter.userId }, { "recipientId", owner.userId }, { "projectId", waitingProjectId }, { "projectName", "Waiting Song" } });
             // Hands the event straight to the socket's handler, so the question appears without
             // another client having to share the project.
             main().getTopBar()->getSyncSocket().handleShareSocketEvent ("shareProject", share);
             EXPECT_TRUE (runMessageLoopUntil ([&] { return ! w->dialogs->questions.empty(); }, replyWaitMs));

             // Reading the front of an empty list would be undefined, so a question that never
             // came is reported as a window that did not open.
             if (w->dialogs->questions.empty())
                 return nullptr;

             // The test dialogs only record what was asked, so the box to paint is built here from
             // the recorded question.
             question = UserDialogs::makeQuestionBox (w->dialogs->questions.front().asked);
             return question.window.get(); }, [&] { question = {}; } },
        { "piano roll", [&]() -> juce::Component* {
             main().showPianoRollWindow ("Pattern1");
             return main().getPianoRollWindow(); }, [&] { main().getPianoRollWindow()->closeButtonPressed(); } },
        { "track groups", [&]() -> juce::Component* {
             main().showTrackGroupManager();
             return windowNamed ("Track Group Manager"); }, [] { closeWindowNamed ("Track Group Manager"); } },
        { "new marker", [&]() -> juce::Component* {
             main().showMarkerEditDialog (-1);
             return windowNamed ("New Marker"); }, [] { closeWindowNamed ("New Marker"); } },
        { "automation lanes", [&]() -> juce::Component* {
             // The index counts from 0 while the title counts from 1, so index 0 is looked up as
             // "Track 1".
             main().showAutomationLaneManager (0);
             return windowNamed ("Automation Lanes - Track 1"); }, [] { closeWindowNamed ("Automation Lanes - Track 1"); } },
        { "effect chain", [&]() -> juce::Component* {
             main().showPluginChainManager (0);
             return windowNamed ("Plugin Chain Manager"); }, [] { closeWindowNamed ("Plugin Chain Manager"); } },
        { "VST3 chain", [&]() -> juce::Component* {
             main().showVSTPluginChainManager (0);
             return windowNamed ("VST3 Plugin Chain"); }, [] { closeWindowNamed ("VST3 Plugin Chain"); } },
        { "project picker", [&]() -> juce::Component* {
             main().onLoadProject();
             auto* window = windowNamed ("Projects");
             // The null test comes first because the condition reads the window's content. Waiting
             // for the load to end means the picker is painted with its list.
             EXPECT_TRUE (runMessageLoopUntil ([&] { return window != nullptr && ! dynamic_cast<ProjectSelectionDlg*> (window->getContentComponent())->isLoading(); }, replyWaitMs));
             return window; }, [] { closeWindowNamed ("Projects"); } },
        { "sign-in form", [&]() -> juce::Component* {
             standalone = std::make_unique<LoginComponent> ([] (const juce::String&, const juce::String&) {});
             return standalone.get(); } },
        { "sign-up form", [&]() -> juce::Component* {
             auto login = std::make_unique<LoginComponent> ([] (const juce::String&, const juce::String&) {});
             // The click is delivered through the message loop, so the form changes only while the
             // wait below runs it.
             login->getCreateAccountButton().triggerClick();
             EXPECT_TRUE (runMessageLoopUntil ([&] { return login->isShowingSignUp(); }));
             // Moving the form out of this function keeps the returned pointer valid while the
             // form is painted.
             standalone = std::move (login);
             return standalone.get(); } },
        { "server settings", [&]() -> juce::Component* {
             ServerSettingsDialog::show (nullptr, {});
             return windowNamed ("Server Settings"); }, [] { closeWindowNamed ("Server Settings"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* window = c.open();
        // A window that did not open ends the whole test, whereas unreadable text below is only
        // recorded and the remaining cases still run.
        ASSERT_NE (window, nullptr);
        const auto check = checkTexts (*window);
        // Saved before the result is judged, so a failing window leaves its image as well.
        saveArtefact (check.image, "legible-" + juce::String (c.name).toLowerCase().replaceCharacter (' ', '-') + ".png");
        EXPECT_TRUE (check.passed()) << check.describe();

        if (c.close)
            c.close();
    }
}

// Fault: "Send Friend Request" stayed disabled until a row was double-clicked. One click on a
// row picks the user; a new search or a cleared selection picks nobody.
TEST_F (WorkspaceLegibilityTest, AddFriendSendsToTheUserChosenWithOneClick)
{
    runCollaborationMenuItem (main(), "Add Friend");
    auto* window = main().getCollaborationMenu().getOpenWindow ("Add Friend");
    ASSERT_NE (window, nullptr);
    auto& add = dynamic_cast<FriendAdd&> (*window->getContentComponent());
    auto& search = add.getUserSearch();

    search.performSearch (inviter.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! search.isLoading() && search.getResults().size() == 1; }, replyWaitMs));
    // Results alone choose nobody: the button waits for a selected row.
    EXPECT_FALSE (add.getSendButton().isEnabled());

    search.getResultsList().selectRow (0);
    EXPECT_TRUE (add.getSendButton().isEnabled());
    EXPECT_EQ (add.getSelectedUser().id, inviter.userId);

    search.getResultsList().deselectAllRows();
    EXPECT_FALSE (add.getSendButton().isEnabled());

    search.getResultsList().selectRow (0);
    // The new search runs while row 0 is still selected. That row named the inviter and will now
    // name the member, so a selection that survived would point to the wrong user.
    search.performSearch (member.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! search.isLoading() && search.getResults().size() == 1; }, replyWaitMs));
    EXPECT_FALSE (add.getSendButton().isEnabled()) << "the row chosen before named another user";

    search.getResultsList().selectRow (0);
    add.getSendButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->dialogs->messageTitles().contains ("Friend Request Sent"); }, replyWaitMs));
    {
        // The call below waits for its reply on this thread, which is permitted only inside this
        // block. It asks with the member's token, so it reads the request from the receiver's
        // side.
        const lumivard::net::ScopedNetworkWaitAllowed check;
        EXPECT_EQ (backendCall ("GET", "/friend/requests", member.token)["received"][0]["sender"]["id"].toString(), owner.userId);
    }
    // After sending, the selection is gone and the button is disabled, so another click cannot
    // repeat the request.
    EXPECT_FALSE (add.getSendButton().isEnabled());
    EXPECT_EQ (search.getResultsList().getNumSelectedRows(), 0);
}
