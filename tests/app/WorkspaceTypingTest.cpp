/*
 * Opens the workspace's dialogs through its menus, buttons and clips, types "Melody" straight away
 * and checks that the text lands in the dialog's text box. Keyboard focus needs a real window, so
 * the fixture puts the workspace on the desktop and waits until it has the focus. Two tests run
 * tables of TypingCase: open shows the window, box then finds the editor inside it, the keys are
 * typed, and the window has to be gone before the next case. The first two tests wait for the
 * focus and send keys with typeKeys; the last uses typeOnKeyboard without that wait and also
 * watches for keys that miss the box.
 */
#include "app/CollaborationMenu.h"
#include "app/MainComponent.h"
#include "app/TopBar.h"
#include "cloud/CommentDialog.h"
#include "core/Json.h"
#include "core/NetworkWait.h"
#include "editors/MarkerEditDialog.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/ui/TrackGroupManagerDialog.h"
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/InviteCollaboratorsModal.h"
#include "social/UserSearchComponent.h"
#include "support/BackendFixtures.h"
#include "support/BackendWorkspaceTest.h"
#include "support/KeyboardFocus.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int replyWaitMs = 60000;

// True when the window itself or anything inside it has the focus. It does not tell whether the
// text box has it, so a window that keeps the keyboard to itself passes here and fails on the
// typed text.
bool focusIsIn (juce::Component& window)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &window || window.isParentOf (focused));
}

// KeyPress::returnKey is a plain key code; typeKeys takes KeyPress objects.
const juce::KeyPress returnKey (juce::KeyPress::returnKey);

/** The first component of that class inside the parent, depth first; nullptr without one. */
template <typename ComponentClass>
ComponentClass* descendantOf (juce::Component* parent)
{
    // Accepting null lets searches be chained: if no file browser is found, looking for a text
    // editor inside it gives nullptr too instead of crashing.
    if (parent == nullptr)
        return nullptr;

    for (auto* child : parent->getChildren())
    {
        // A child is tested before its own children, so an outer match wins over one nested within
        // it.
        if (auto* found = dynamic_cast<ComponentClass*> (child))
            return found;

        if (auto* found = descendantOf<ComponentClass> (child))
            return found;
    }

    return nullptr;
}

// Searches depth first below the parent, which is not tested itself. The text must match exactly;
// nullptr means there is no such button.
juce::TextButton* buttonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

        if (auto* found = buttonWithText (*child, text))
            return found;
    }

    return nullptr;
}

/** The signed-in owner of a server project, with a friend and a user to find, in a workspace on
    the screen at the smallest size the app supports, using the real dialogs. */
class WorkspaceTypingTest : public BackendWorkspaceTest
{
protected:
    void SetUp() override
    {
        BackendWorkspaceTest::SetUp();
        projectId = backendCall ("POST", "/project", owner.token, lumivard::json::makeObject ({ { "name", "Typing" } }))["id"].toString();

        // The dialogs set next replace the test workspace's own before anything can open one, so
        // the tests meet real windows that take real focus.
        w = std::make_unique<TestWorkspace>();
        (*w)->setUserDialogs (std::make_unique<UserDialogs>());
        (*w)->setSize (1280, 800);
        (*w)->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        (*w)->setVisible (true);
        (*w)->toFront (true);
        {
            const lumivard::net::ScopedNetworkWaitAllowed setUp;
            (*w)->setToken (owner.token, owner.userId);
        }
        (*w)->grabKeyboardFocus();
        // The window system grants the focus later than it is asked for. Passing true also accepts
        // a child of the workspace as its holder.
        ASSERT_TRUE (runMessageLoopUntil ([this] { return (*w)->hasKeyboardFocus (true); }, replyWaitMs));
    }

    void TearDown() override
    {
        // A failed assertion can leave dialogs open, so they are dismissed from the topmost down.
        // exitModalState takes effect through the message loop; without the wait the loop would
        // meet the same dialog again.
        while (auto* modal = juce::Component::getCurrentlyModalComponent())
        {
            // Leaving the modal state may delete the dialog, and this pointer then turns null
            // instead of dangling.
            juce::Component::SafePointer<juce::Component> closing (modal);
            modal->exitModalState (0);
            runMessageLoopUntil ([&] { return closing == nullptr || ! closing->isCurrentlyModal(); }, replyWaitMs);
        }

        if (w != nullptr)
        {
            for (auto* title : { "Add Friend", "Friends List", "Invite Collaborator" })
                if (auto* window = (*w)->getCollaborationMenu().getOpenWindow (title))
                    delete window;

            (*w)->removeFromDesktop();
        }

        // The workspace goes before the base class tears down, not later with the other members.
        w.reset();
        BackendWorkspaceTest::TearDown();
    }

    MainComponent& main() { return *w->main; }

    // Returns once the project is active and its permissions are read, so a test can act in the
    // role it has there. The network wait is allowed for the load call alone. A failed wait ends
    // this helper, not the test.
    void loadProject (const juce::String& id, const juce::String& name)
    {
        {
            const lumivard::net::ScopedNetworkWaitAllowed load;
            main().loadProject (id, name);
        }
        ASSERT_TRUE (runMessageLoopUntil ([&] { return main().getActiveProjectId() == id && ! main().isReadingPermissions(); }, replyWaitMs));
    }

    // Runs the item's action directly, without showing the menu. Item and window title are
    // separate parameters because they can differ: "Invite Collaborators" opens "Invite
    // Collaborator". Submenus are not searched.
    juce::DialogWindow* runCollaborationMenuItem (const juce::String& item, const juce::String& title)
    {
        juce::PopupMenu menu;
        main().getCollaborationMenu().addItems (menu);

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == item)
                it.getItem().action();

        return main().getCollaborationMenu().getOpenWindow (title);
    }

    // Registered while the fixture is constructed, so SetUp can already use the token.
    BackendUser owner = registerAndSignIn ("typing_owner");
    juce::String projectId;
    std::unique_ptr<TestWorkspace> w;
};

/** A dialog as the workspace opens it: its window, the box that must take the typing, and what
    the keys typed there must have done. */
struct TypingCase
{
    const char* name;
    std::function<juce::Component*()> open; // the dialog's window, open
    // Called only after open has succeeded, because it looks inside the window that open created.
    std::function<juce::TextEditor*()> box;
    std::function<void()> afterReturn = {}; // checks once Return was typed too; empty: not typed
};
} // namespace

// Fault: the Add New Pattern, Add Friend and Add Comment dialogs left the keyboard to their window
// or their first button, so "Melody" typed right after opening went nowhere and Return made
// "Pattern2". Every dialog of the workspace with a text box gives it the keyboard when it opens.
TEST_F (WorkspaceTypingTest, TypingRightAfterADialogOpensLandsInItsTextBox)
{
    loadProject (projectId, "Typing");
    auto& patterns = w->playlist().patternPanel;
    // Filled by a case's open function and read by its other two through reference captures. Each
    // is valid only while its dialog exists.
    juce::AlertWindow* patternDialog = nullptr;
    TrackGroupManagerDialog* groups = nullptr;
    MarkerEditDialog* marker = nullptr;

    // Gives nullptr unless the topmost modal component is a dialog window with exactly this title,
    // so a wrong or missing dialog is noticed before anything is typed.
    const auto contentOf = [] (const juce::String& title) -> juce::Component* {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        auto* window = dynamic_cast<juce::DialogWindow*> (modal);
        return window != nullptr && window->getName() == title ? window->getContentComponent() : nullptr;
    };

    const TypingCase cases[] = {
        { "Add New Pattern", [&]() -> juce::Component* {
             auto* add = buttonWithText (patterns, "Add Pattern");
             EXPECT_NE (add, nullptr);
             // The click is delivered by the message loop, so the dialog is not there yet when
             // this returns.
             add->triggerClick();
             EXPECT_TRUE (runMessageLoopUntil ([&] { return patterns.getActiveDialog() != nullptr; }, replyWaitMs));
             return patternDialog = patterns.getActiveDialog(); },
          [&] { return patternDialog->getTextEditor ("name"); }, [&] {
              EXPECT_TRUE (runMessageLoopUntil ([&] { return patterns.getPatternByName ("Melody") != nullptr; }, replyWaitMs));
              EXPECT_EQ (patterns.getPatternByName ("Pattern2"), nullptr) << "the proposed name was taken instead of the typed one"; } },
        { "Edit Pattern", [&]() -> juce::Component* {
             // The case before has already added a pattern called "Melody", so the check goes by
             // index 0 and not by name. It also needs the whole name to be equal: typed text added
             // to the old name would fail.
             patterns.showEditPatternDialog (0);
             return patternDialog = patterns.getActiveDialog(); },
          [&] { return patternDialog->getTextEditor ("name"); }, [&] { EXPECT_TRUE (runMessageLoopUntil ([&] { return patterns.getPattern (0)->name == "Melody"; }, replyWaitMs)) << patterns.getPattern (0)->name; } },
        { "New Group", [&]() -> juce::Component* {
             // Two windows are open here: the manager, and over it the alert asking for the name.
             // The alert is the one returned and typed into; the manager is closed at the end of
             // the loop.
             main().showTrackGroupManager();
             groups = dynamic_cast<TrackGroupManagerDialog*> (contentOf ("Track Group Manager"));
             EXPECT_NE (groups, nullptr);
             groups->createNewGroup();
             return groups->getActiveAlert(); },
          [&] { return groups->getActiveAlert()->getTextEditor ("groupName"); }, [&] {
              // Looks through every group, since the id given to the new one is not known here.
              const auto named = [this] (const juce::String& name) {
                  auto& manager = *main().getTrackGroupManager();

                  for (auto id : manager.getAllGroupIds())
                      if (manager.getGroup (id)->name == name)
                          return true;

                  return false;
              };
              EXPECT_TRUE (runMessageLoopUntil ([&] { return named ("Melody"); }, replyWaitMs)); } },
        { "New Marker", [&]() -> juce::Component* {
             // An index of -1 asks for a new marker, which the expected window title confirms.
             // There is no check after Return, so the loop dismisses this dialog itself.
             main().showMarkerEditDialog (-1);
             marker = dynamic_cast<MarkerEditDialog*> (contentOf ("New Marker"));
             return marker != nullptr ? marker->getTopLevelComponent() : nullptr; },
          [&] { return &marker->nameEditor; } },
        { "Add Friend", [&]() -> juce::Component* { return runCollaborationMenuItem ("Add Friend", "Add Friend"); },
          [&] { return &dynamic_cast<FriendAdd&> (*main().getCollaborationMenu().getOpenWindow ("Add Friend")->getContentComponent()).getUserSearch().getSearchBox(); } },
        { "Friends List", [&]() -> juce::Component* { return runCollaborationMenuItem ("Friends List", "Friends"); },
          [&] { return &dynamic_cast<FriendManagement&> (*main().getCollaborationMenu().getOpenWindow ("Friends")->getContentComponent()).getSearchBox(); } },
        { "Invite Collaborators", [&]() -> juce::Component* { return runCollaborationMenuItem ("Invite Collaborators", "Invite Collaborator"); },
          [&] { return &dynamic_cast<InviteCollaboratorsModal&> (*main().getCollaborationMenu().getOpenWindow ("Invite Collaborator")->getContentComponent()).getUserSearch().getSearchBox(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Turns null when the window is deleted, which is how the loop later sees that the dialog
        // has closed.
        juce::Component::SafePointer<juce::Component> window (c.open());
        ASSERT_NE (window, nullptr);
        auto* box = c.box();
        ASSERT_NE (box, nullptr);

        // The keys come once the window system has given the dialog the focus, as a user's would.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window != nullptr && focusIsIn (*window); }, replyWaitMs));
        ASSERT_TRUE (typeKeys (keysOf ("Melody"), replyWaitMs));
        // Asks only that the text is contained, because some boxes open with a proposed name. It
        // is read before Return is typed, since Return may close the dialog and delete the box.
        EXPECT_TRUE (box->getText().contains ("Melody")) << box->getText();

        if (c.afterReturn)
        {
            ASSERT_TRUE (typeKeys ({ returnKey }, replyWaitMs));
            c.afterReturn();
        }
        else
        {
            // Nothing was confirmed, so the dialog is dismissed with result 0.
            window->exitModalState (0);
        }

        EXPECT_TRUE (runMessageLoopUntil ([&] { return window == nullptr; }, replyWaitMs)) << "the dialog stayed open";

        // Return closed just the alert. Its manager window is still modal and would stay open
        // under the following cases, so it is closed here, and groups is cleared because the
        // dialog goes with its window.
        if (groups != nullptr && juce::String (c.name) == "New Group")
        {
            juce::Component::SafePointer<juce::DialogWindow> managerWindow (groups->findParentComponentOfClass<juce::DialogWindow>());
            managerWindow->exitModalState (0);
            groups = nullptr;
            EXPECT_TRUE (runMessageLoopUntil ([&] { return managerWindow == nullptr; }, replyWaitMs));
        }
    }
}

// Fault: pressing a clip as a commenter opened "Add Comment" with the keyboard on its window, so
// the comment typed went nowhere. The comment box has it.
TEST_F (WorkspaceTypingTest, ACommentTypedRightAfterPressingAClipLandsInTheCommentBox)
{
    // The project belongs to another user, so that the signed-in owner of the fixture is merely a
    // commenter in it.
    const auto other = registerAndSignIn ("typing_other");
    const auto shared = backendCall ("POST", "/project", other.token, lumivard::json::makeObject ({ { "name", "Comments" } }))["id"].toString();
    ASSERT_TRUE (addProjectMember (shared, owner.userId, "commenter", other.userId));
    loadProject (shared, "Comments");
    // The press below has to count as a commenter's, so the role must have reached the top bar
    // first.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return main().getTopBar()->getCurrentUserRole() == UserRole::Commenter; }, replyWaitMs));

    auto& grid = w->playlist().playlistPianoRoll.grid;
    auto* clip = grid.createClip (true);
    clip->setValues (0, 1.0f, 1.0f, 60, 100, "Pattern1");
    grid.addClip (clip);

    // The centre keeps the press on the clip's body, away from its edges. It is in the clip's own
    // coordinates because the event names the clip as its component.
    const auto middle = clip->getLocalBounds().getCentre().toFloat();
    // A single left press that has not been dragged, with the same point as current and starting
    // position. It goes straight to the clip, so the real pointer's place does not matter.
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), middle, juce::ModifierKeys::leftButtonModifier,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                  juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                  juce::MouseInputSource::defaultTiltY, clip, clip, juce::Time::getCurrentTime(), middle,
                                  juce::Time::getCurrentTime(), 1, false);
    clip->mouseDown (press);

    // No message loop runs after mouseDown, so the dialog must already be modal when it returns.
    juce::Component::SafePointer<juce::DialogWindow> window (dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent()));
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getName(), "Add Comment");
    // A cast to a reference throws if the content is of another class, which fails the test here.
    // The reference is good until the window closes.
    auto& comment = dynamic_cast<CommentDialog&> (*window->getContentComponent());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return window != nullptr && focusIsIn (*window); }, replyWaitMs));
    ASSERT_TRUE (typeKeys (keysOf ("Melody"), replyWaitMs));
    // The box starts empty, so the whole text has to match, unlike in the dialogs that propose a
    // name.
    EXPECT_EQ (comment.getCommentText(), "Melody");

    window->exitModalState (0);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return window == nullptr; }, replyWaitMs));
}

// Fault: keys typed on the keyboard right after Invite Collaborators, Add Friend, Load Project or
// Save Project opened its window (and 1.5 s later) went nowhere: the window took the keyboard from
// its box when the window system's focus came to it, and the file chooser's file-name box was
// never given it. The keys land in the box.
TEST_F (WorkspaceTypingTest, KeysTypedOnTheKeyboardAfterAWindowOpensLandInItsTextBox)
{
    loadProject (projectId, "Typing");

    // The menu is built anew for each call, so its items show the project's present state. A
    // disabled item is not run, and no chooser then comes up. The cast expects JUCE's own chooser;
    // any other modal component gives nullptr.
    const auto openChooser = [this] (const juce::String& fileMenuItem) -> juce::Component* {
        auto menu = main().getMenuForIndex (0, {});

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().text == fileMenuItem && it.getItem().isEnabled && it.getItem().action)
                it.getItem().action();

        return dynamic_cast<juce::FileChooserDialogBox*> (juce::Component::getCurrentlyModalComponent());
    };
    // Searches inside the file browser only, so a text editor elsewhere in the chooser is not
    // mistaken for the file name.
    const auto fileNameBox = [] {
        auto* browser = descendantOf<juce::FileBrowserComponent> (juce::Component::getCurrentlyModalComponent());
        return descendantOf<juce::TextEditor> (browser);
    };
    // Goes by way of the UserSearchComponent, so one lookup serves both windows that search for
    // users; it gives nullptr if either the window or the search is missing.
    const auto searchBoxOf = [this] (const juce::String& title) -> juce::TextEditor* {
        auto* window = main().getCollaborationMenu().getOpenWindow (title);
        auto* search = descendantOf<UserSearchComponent> (window);
        return search != nullptr ? &search->getSearchBox() : nullptr;
    };

    const TypingCase cases[] = {
        { "Invite Collaborators", [&]() -> juce::Component* { return runCollaborationMenuItem ("Invite Collaborators", "Invite Collaborator"); },
          [&] { return searchBoxOf ("Invite Collaborator"); } },
        { "Add Friend", [&]() -> juce::Component* { return runCollaborationMenuItem ("Add Friend", "Add Friend"); }, [&] { return searchBoxOf ("Add Friend"); } },
        { "Load Project", [&] { return openChooser ("Load Project"); }, fileNameBox },
        { "Save Project", [&] {
             main().markProjectAsModified(); // a server project without a file of its own: Save asks where
             return openChooser ("Save Project"); },
          fileNameBox },
    };

    for (const auto& c : cases)
    {
        // Every window is opened twice, eight runs for the four cases. Typing at once catches a
        // box that gets the keyboard late; typing after 1.5 s catches a window that takes it back
        // when the system's focus arrives.
        for (const auto pauseMs : { 0, 1500 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", typed " + (pauseMs == 0 ? "at once" : "after 1.5 s"));
            juce::Component::SafePointer<juce::Component> window (c.open());
            ASSERT_NE (window, nullptr);
            auto* box = c.box();
            ASSERT_NE (box, nullptr);
            // Watches the dialog and the main window for keys that reach them. It has to exist
            // before the typing starts.
            const StrayKeys stray ({ window.getComponent(), w->main.get() });

            if (pauseMs > 0)
                pumpMessages (pauseMs); // a user reading the window first

            ASSERT_TRUE (typeOnKeyboard ("Melody"));
            // Either outcome ends the wait, so keys that go astray fail the test quickly instead
            // of using up the full minute. The two checks below tell which one it was.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return box->getText().contains ("Melody") || stray.count > 0; }, replyWaitMs));
            EXPECT_TRUE (box->getText().contains ("Melody")) << box->getText();
            EXPECT_EQ (stray.count, 0) << "keys went to the window instead of its box";

            window->exitModalState (0);
            // A window counts as closed when it is deleted or just no longer showing, as it may be
            // kept after it is dismissed.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return window == nullptr || ! window->isShowing(); }, replyWaitMs)) << "the window stayed open";
        }
    }
}
