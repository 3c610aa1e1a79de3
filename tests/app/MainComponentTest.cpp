/*
 * Drives a workspace without a backend and checks its windows, menus, shortcuts, audio output and
 * clipboards. Dialogs are recorded instead of shown, so a test reads what was asked and supplies
 * the answer itself. Menus are turned into text lines for comparison, and their items are run by
 * calling the stored action. The layout and shortcut tables reuse one workspace for all their
 * rows, so each row first brings the shared state to its own starting point. Effects that are
 * posted to the message loop need it to run before they can be checked.
 */
#include "app/CustomFileBrowserComponent.h"
#include "app/MainComponent.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/MultiCursorComponent.h"
#include "editors/EditorTestSupport.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"
#include "support/RecordingDialogs.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
using Workspace = TestWorkspace;

/** "text[/disabled][/ticked]" per item, "---" for separators, "text >" for sub-menus. */
juce::StringArray describeMenu (const juce::PopupMenu& menu)
{
    juce::StringArray lines;

    // Without a second argument the iterator stays on the top level. A sub-menu gives a single
    // line here, and its own items are read by another call on the sub-menu.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators are handled first because they carry no text of their own and take none of
        // the suffixes below.
        if (item.isSeparator)
        {
            lines.add ("---");
            continue;
        }

        // The suffixes are added in a fixed order, which the expected lists rely on: a disabled
        // "Undo" becomes "Undo/disabled", and the export sub-menu becomes "Export >".
        auto line = item.text;

        if (item.subMenu != nullptr)
            line << " >";
        if (! item.isEnabled)
            line << "/disabled";
        if (item.isTicked)
            line << "/ticked";

        lines.add (line);
    }

    return lines;
}

// Runs the first item with exactly this text, sub-menus included, by calling its action directly.
// The enabled state is not checked, so a caller who cares about it has to read describeMenu first.
// The text is the bare item text, without the suffixes describeMenu adds. A failed assertion
// leaves only this helper, and the calling test goes on.
void triggerMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        if (it.getItem().text == text)
        {
            ASSERT_TRUE (it.getItem().action != nullptr) << text;
            it.getItem().action();
            // Without this return the loop would run on and end in the failure below, even though
            // the item was found.
            return;
        }
    }

    FAIL() << "no menu item " << text;
}
} // namespace

TEST (MainComponentConstruction, ChildrenTitleAndCursorLog)
{
    Workspace w;

    EXPECT_TRUE (w->getMenuBar()->isVisible());
    EXPECT_TRUE (w->getTopBar()->isVisible());
    EXPECT_EQ (w->getTopBar()->getName(), "Toolbar");
    EXPECT_TRUE (w->getFileBrowser()->isVisible());
    EXPECT_TRUE (w->getStatusBar()->isVisible());
    EXPECT_TRUE (w->getMultiCursorComponent()->isVisible());
    // Both start as true, so the two false values checked next must have been written by the
    // component.
    bool clicksSelf = true, clicksChildren = true;
    w->getMultiCursorComponent()->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    // The cursor overlay covers the same area as the playlist, so if it took clicks, the playlist
    // below would get none.
    EXPECT_FALSE (clicksSelf || clicksChildren);
    EXPECT_FALSE (w->getChatPanel()->isVisible());
    EXPECT_FALSE (w->getCollaboratorPanel()->isVisible());
    EXPECT_FALSE (w->getSnapshotPanel()->isVisible());
    EXPECT_FALSE (w->getActivityFeedPanel()->isVisible());
    EXPECT_FALSE (w->getNotificationStatusLabel().isVisible());
    EXPECT_FALSE (w->getFileBrowserToggleButton().isVisible());
    EXPECT_EQ (w->getNotificationStatusLabel().getText(), "Notifications: Not Connected");

    // The title arrives only once the constructor has returned.
    EXPECT_TRUE (w.titles.isEmpty());
    // The title is delivered through the message loop, so the loop has to run before the first one
    // is there.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w.titles.isEmpty(); }));
    EXPECT_EQ (w.titles[0], "Lumivard - Untitled Project");

    // A change reported after construction marks the project modified.
    EXPECT_FALSE (w->hasUnsavedChanges());
    w->markProjectAsModified();
    EXPECT_TRUE (w->hasUnsavedChanges());
    // A trailing " *" in the title marks unsaved changes.
    EXPECT_EQ (w.titles.strings.getLast(), "Lumivard - Untitled Project *");

    // The log is read back from disk while the workspace still lives, so its lines must have been
    // written out by now.
    const auto logText = w->getCursorLogFile().loadFileAsString();
    EXPECT_TRUE (logText.contains ("=== CURSOR DEBUG LOG ==="));
    EXPECT_TRUE (logText.contains ("=== CURSOR DEBUG LOG STARTED ==="));
    EXPECT_TRUE (logText.contains ("Log file location: " + w->getCursorLogFile().getFullPathName()));
    EXPECT_TRUE (logText.contains ("DEBUG: MainComponent constructor - initialization complete"));
}

TEST (MainComponentConstruction, TheWorkspaceDialogsAreTheProcessSeamWhileItLives)
{
    {
        // The inner scope ends the workspace's life before the last check, which looks at what is
        // left in place afterwards.
        Workspace workspace;
        // Comparing addresses shows that it is the very same object, not merely another recorder
        // of the same type.
        EXPECT_EQ (&UserDialogs::current(), workspace.dialogs);

        // A component with the default alert sink reaches the workspace's dialogs.
        makeDefaultAlertSink() (juce::MessageBoxIconType::WarningIcon, "Export Failed", "text");
        EXPECT_TRUE (workspace.dialogs->messageTitles().contains ("Export Failed"));
    }

    // The cast gives null for an object of another type, so this proves that the recorder no
    // longer stands in for the user's dialogs.
    EXPECT_EQ (dynamic_cast<RecordingDialogs*> (&UserDialogs::current()), nullptr);
}

// Fault: side panels squeezed the playlist away (a clip grid of 165 px beside the chat in the
// smallest window, 15 px beside three panels at 1920 × 1080). The grid keeps its minimum width,
// each panel the height of one readable row: panels share a column, and those opened longest ago
// (the browser too) give way and close.
TEST (MainComponentLayout, PanelsFollowTheWindowSize)
{
    // One workspace serves all cases. Window size and open panels carry over from one to the next,
    // so each pass resets them first.
    Workspace w;
    using P = PanelToggles::Panel;

    struct Case
    {
        juce::String name;
        int width, height;
        bool browserOpen;                                                                        // before the panels are opened
        std::vector<P> opened;                                                                   // in this order
        juce::Rectangle<int> browser, status, overlay, snapshots, activity, collaborators, chat; // empty: closed
    };

    // Rectangles are x, y, width, height. Content starts at 85 and ends above the 24 px status
    // bar, so a height of 800 leaves 800 - 85 - 24 = 691, and stacked panels add up to it: 295 +
    // 185 + 211 = 691. With chat alone the playlist gets 1280 - 360 = 920, because the browser,
    // open longest, has given way. At 1920 browser and two columns fit: 1920 - 300 - 400 - 360 =
    // 860. With four panels at 1280 the collaborators, opened first, close.
    const Case cases[] = {
        { "default", 1000, 600, true, {}, { 0, 85, 300, 491 }, { 0, 576, 1000, 24 }, { 300, 85, 700, 491 }, {}, {}, {}, {} },
        { "chat alone, smallest window", 1280, 800, true, { P::chat }, {}, { 0, 776, 1280, 24 }, { 0, 85, 920, 691 }, {}, {}, {}, { 920, 85, 360, 691 } },
        { "three panels, smallest window", 1280, 800, true, { P::collaborators, P::activityFeed, P::snapshots }, {}, { 0, 776, 1280, 24 }, { 0, 85, 880, 691 }, { 880, 85, 400, 295 }, { 880, 380, 400, 185 }, { 880, 565, 400, 211 }, {} },
        { "four panels, smallest window", 1280, 800, true, { P::collaborators, P::activityFeed, P::snapshots, P::chat }, {}, { 0, 776, 1280, 24 }, { 0, 85, 880, 691 }, { 880, 85, 400, 250 }, { 880, 335, 400, 140 }, {}, { 880, 475, 400, 301 } },
        { "browser opened after the chat, smallest window", 1280, 800, false, { P::chat, P::fileBrowser }, { 0, 85, 300, 691 }, { 0, 776, 1280, 24 }, { 300, 85, 980, 691 }, {}, {}, {}, {} },
        { "three panels, wide", 1920, 1080, true, { P::chat, P::activityFeed, P::snapshots }, { 0, 85, 300, 971 }, { 0, 1056, 1920, 24 }, { 300, 85, 860, 971 }, { 1520, 85, 400, 540 }, { 1520, 625, 400, 431 }, {}, { 1160, 85, 360, 971 } },
        { "four panels, wide", 1920, 1080, true, { P::chat, P::activityFeed, P::snapshots, P::collaborators }, { 0, 85, 300, 971 }, { 0, 1056, 1920, 24 }, { 300, 85, 860, 971 }, { 1520, 85, 400, 540 }, { 1520, 625, 400, 431 }, { 1160, 85, 360, 418 }, { 1160, 503, 360, 553 } },
        { "wide, browser hidden", 1920, 1080, false, { P::snapshots, P::collaborators }, {}, { 0, 1056, 1920, 24 }, { 0, 85, 1160, 971 }, { 1520, 85, 400, 971 }, {}, { 1160, 85, 360, 971 }, {} },
        { "too small", 200, 50, true, {}, { 0, 50, 200, 0 }, { 0, 50, 200, 0 }, { 200, 50, 0, 0 }, {}, {}, {}, {} },
    };

    // Calls a toggle, so it opens a closed panel but closes an open one. The reset at the start of
    // each case uses it for closing.
    const auto open = [&w] (P panel) {
        switch (panel)
        {
            case P::fileBrowser: return w->toggleFileBrowser();
            case P::snapshots: return w->toggleSnapshotPanel();
            case P::activityFeed: return w->toggleActivityFeedPanel();
            case P::collaborators: return w->toggleCollaboratorPanel();
            case P::chat: return w->toggleChatPanel();
            case P::tempoAutomation: break;
        }
    };

    // Asks the workspace for its own record of the panel, which is later compared separately from
    // the component's visibility.
    const auto isOpen = [&w] (P panel) {
        switch (panel)
        {
            case P::fileBrowser: return w->isFileBrowserVisible();
            case P::snapshots: return w->isSnapshotPanelVisible();
            case P::activityFeed: return w->isActivityFeedVisible();
            case P::collaborators: return w->isCollaboratorPanelVisible();
            case P::chat: return w->isChatPanelVisible();
            case P::tempoAutomation: break;
        }

        // Reached only for the tempo lane, which takes no part in the side panel layout.
        return false;
    };

    for (const auto& c : cases)
    {
        // From a workspace with no side panel open.
        for (auto panel : { P::snapshots, P::activityFeed, P::collaborators, P::chat })
            if (isOpen (panel))
                open (panel);

        // Only a toggle is available, so the current state is compared first; an unconditional
        // call would flip a browser that is already right.
        if (w->isFileBrowserVisible() != c.browserOpen)
            w->toggleFileBrowser();

        // The size is set before the panels open, so that each opening is laid out in this case's
        // window and can push out an earlier panel.
        w->setSize (c.width, c.height);

        // The order matters, because the panels opened longest ago are the first to close: chat
        // then browser leaves the browser, whereas browser then chat leaves the chat.
        for (auto panel : c.opened)
            open (panel);

        EXPECT_EQ (w->getStatusBar()->getBounds(), c.status) << c.name;
        // Overlay and playlist are held to one expected rectangle, so neither can move without the
        // other.
        EXPECT_EQ (w->getMultiCursorComponent()->getBounds(), c.overlay) << c.name;
        EXPECT_EQ (w->getPlaylistComponent()->getBounds(), c.overlay) << c.name;

        // Ties each component to its enum value and expected bounds, so that one loop can check
        // visibility, the workspace's record and the position.
        const std::tuple<juce::Component*, P, juce::Rectangle<int>> panels[] = {
            { w->getFileBrowser(), P::fileBrowser, c.browser },
            { w->getSnapshotPanel(), P::snapshots, c.snapshots },
            { w->getActivityFeedPanel(), P::activityFeed, c.activity },
            { w->getCollaboratorPanel(), P::collaborators, c.collaborators },
            { w->getChatPanel(), P::chat, c.chat },
        };

        for (const auto& [panel, which, bounds] : panels)
        {
            // An empty rectangle normally means closed. The exception is the 200 x 50 window,
            // where the browser stays open with a height of 0, so its rectangle is empty although
            // it counts as shown.
            const auto shown = ! bounds.isEmpty() || (which == P::fileBrowser && c.name == "too small");
            EXPECT_EQ (panel->isVisible(), shown) << c.name << " " << panel->getName();
            EXPECT_EQ (isOpen (which), shown) << c.name << " " << panel->getName() << ": a panel that gave way is closed";

            if (shown)
            {
                // Bounds are compared for shown panels only, as a hidden component may keep the
                // ones it had last.
                EXPECT_EQ (panel->getBounds(), bounds) << c.name << " " << panel->getName();
            }
        }

        // Where the playlist has the room, its clip grid keeps its minimum width.
        if (c.width >= 1280)
        {
            // The view width is the part of the grid that can be seen, without a scroll bar. The
            // 1000 px and 200 px windows are left out by the condition above.
            EXPECT_GE (w->getPlaylistComponent()->playlistPianoRoll.getGridViewport().getViewWidth(), MainComponent::minimumGridWidth) << c.name;
        }
    }

    // The fixed strips of the default size.
    w->setSize (1000, 600);
    EXPECT_EQ (w->getMenuBar()->getBounds(), juce::Rectangle<int> (0, 0, 1000, 25));
    EXPECT_EQ (w->getTopBar()->getBounds(), juce::Rectangle<int> (0, 25, 1000, 40));
    // The label ends 5 px from the right edge (755 + 240 = 995). It sits in the strip between the
    // toolbar, which ends at 25 + 40 = 65, and the content, which starts at 85.
    EXPECT_EQ (w->getNotificationStatusLabel().getBounds(), juce::Rectangle<int> (755, 67, 240, 16));

    // Hiding the browser shows the ">" button 5 px in and 5 px below the top bar.
    if (w->isFileBrowserVisible())
        w->toggleFileBrowser();
    EXPECT_TRUE (w->getFileBrowserToggleButton().isVisible());
    EXPECT_EQ (w->getFileBrowserToggleButton().getBounds(), juce::Rectangle<int> (5, 70, 24, 24));
    w->getFileBrowser()->onCollapseRequested(); // the browser's own "<" does the same toggle
    EXPECT_TRUE (w->isFileBrowserVisible());
    EXPECT_FALSE (w->getFileBrowserToggleButton().isVisible());

    // The picture is written for people to look at; no expectation reads it.
    juce::Image image (juce::Image::RGB, 1000, 600, true);
    {
        // The inner scope ends the drawing context before the pixels are encoded.
        juce::Graphics g (image);
        w->paintEntireComponent (g, true);
    }
    juce::FileOutputStream out (artefactsFolder().getChildFile ("workspace-layout.png"));
    // A file output stream opens an existing file at its end. Going back to the start and
    // truncating replaces the picture of an earlier run instead of adding to it.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (image, out);
}

TEST (MainComponentMenus, ItemsStatesAndShortcuts)
{
    // The same workspace is used throughout, and later steps depend on earlier ones: the modified
    // flag set for the Save item is also what brings up the question about unsaved changes near
    // the end.
    Workspace w;

    EXPECT_EQ (w->getMenuBarNames(), juce::StringArray ("File", "Edit", "View", "Collaboration"));
    EXPECT_EQ (describeMenu (w->getMenuForIndex (0, "File")),
               juce::StringArray ({ "New Project", "Save Project/disabled", "Load Project", "---", "Open from computer", "Export >" }));
    EXPECT_EQ (describeMenu (w->getMenuForIndex (1, "Edit")),
               juce::StringArray ({ "Undo/disabled", "Redo/disabled", "---", "Add Marker at Current Position", "Manage Markers...", "---",
                                    "Manage Track Groups...", "Manage Legacy Plugins...", "---", "Preferences" }));
    EXPECT_EQ (describeMenu (w->getMenuForIndex (2, "View")),
               juce::StringArray ({ "Toggle File Browser", "Pop Out Timeline", "Toggle Chat Panel", "Toggle Collaborator Panel",
                                    "Project Snapshots/disabled", "Activity Feed/disabled", "---", "Show Tempo Automation" }));
    EXPECT_EQ (describeMenu (w->getMenuForIndex (3, "Collaboration")),
               juce::StringArray ({ "Sync Settings", "---", "Friend Requests", "Project Invitations", "Invite Collaborators",
                                    "Manage Permissions", "---", "Add Friend", "Friends List" }));
    // Index 4 lies past the last of the four menus and must give an empty menu.
    EXPECT_TRUE (describeMenu (w->getMenuForIndex (4, {})).isEmpty());

    // Kept in a variable because the iterator and the sub-menu pointer refer into the menu; a
    // temporary would be gone before the loop body ran.
    const auto file = w->getMenuForIndex (0, "File");
    for (juce::PopupMenu::MenuItemIterator it (file); it.next();)
        if (it.getItem().subMenu != nullptr)
        {
            EXPECT_EQ (describeMenu (*it.getItem().subMenu),
                       juce::StringArray ({ "Export as MIDI", "---", "Export as WAV", "Export as AIFF", "Export as FLAC", "Export as OGG" }));
        }

    // Save follows the modified flag; the tempo item is ticked while the lane shows.
    w->markProjectAsModified();
    // The name is left empty from here on, since the index alone selects the menu. Each state is
    // checked on a menu fetched again, because one fetched earlier would not follow the change.
    EXPECT_TRUE (describeMenu (w->getMenuForIndex (0, {})).contains ("Save Project"));
    triggerMenuItem (w->getMenuForIndex (2, {}), "Show Tempo Automation");
    EXPECT_TRUE (describeMenu (w->getMenuForIndex (2, {})).contains ("Show Tempo Automation/ticked"));

    // Undo and redo follow the signed-in user's history.
    w->setToken ("", "u1");
    // The action goes under the id that was just signed in, as the menu looks at that user's
    // history. The id is enough for this, even with an empty token.
    w->getUndoRedoManager()->pushAction ("u1", UndoRedoManager::Action ("ADD_PATTERN", "u1", {}, juce::var()));
    EXPECT_TRUE (describeMenu (w->getMenuForIndex (1, {})).contains ("Undo"));
    // One undo moves the only action to the redo side, so Undo becomes disabled and Redo enabled
    // in the same step.
    triggerMenuItem (w->getMenuForIndex (1, {}), "Undo");
    EXPECT_TRUE (describeMenu (w->getMenuForIndex (1, {})).contains ("Undo/disabled"));
    EXPECT_TRUE (describeMenu (w->getMenuForIndex (1, {})).contains ("Redo"));

    // Without a server project the permission dialog explains why it does not open.
    triggerMenuItem (w->getMenuForIndex (3, {}), "Manage Permissions");
    // Checked before back() is used, which is undefined on an empty list.
    ASSERT_FALSE (w.dialogs->messages.empty());
    EXPECT_EQ (w.dialogs->messages.back().title, "No Project");
    EXPECT_EQ (w.dialogs->messages.back().message, "Please create or load a project first.");

    // "Manage Legacy Plugins..." asks for a track; text that is no track number is refused (the
    // tracks it takes are in ProjectDocumentTest).
    triggerMenuItem (w->getMenuForIndex (1, {}), "Manage Legacy Plugins...");
    // Exactly one prompt is expected, so front() below is certain to be the one from this menu
    // item.
    ASSERT_EQ (w.dialogs->prompts.size(), 1u);
    EXPECT_EQ (w.dialogs->prompts.front().prompt.editorName, "track");
    EXPECT_EQ (w.dialogs->prompts.front().prompt.initialText, "0");
    w.dialogs->answerPrompt (1, "abc");
    // Track 0 must have no chain. A plain conversion of "abc" to a number gives 0, so this shows
    // that the text was refused and not taken for the first track.
    EXPECT_EQ (w->getTrackPluginChain (0), nullptr);
    EXPECT_EQ (w.dialogs->messages.back().title, "Invalid Track");
    EXPECT_EQ (w.dialogs->messages.back().message, "Track index must be a whole number from 0 to 499.");
    pumpMessages (20);

    // "Open from computer" asks about unsaved changes first and opens nothing.
    triggerMenuItem (w->getMenuForIndex (0, {}), "Open from computer");
    // The question appears because the project is still marked as modified from the Save check
    // above.
    ASSERT_EQ (w.dialogs->questions.size(), 1u);
    EXPECT_EQ (w.dialogs->questions.front().title, "Unsaved Changes");
    // Answer 2 goes on to the file chooser.
    w.dialogs->answerQuestion (2);
    ASSERT_EQ (w.dialogs->choosers.size(), 1u);
    EXPECT_EQ (w.dialogs->choosers.front().request.title, "Select a location to open the file...");
    EXPECT_EQ (w.dialogs->choosers.front().request.filePatterns, "*.mid");
    w.dialogs->answerChooser (juce::File ("/tmp/any.mid"));
    EXPECT_TRUE (w->getCurrentProjectFile() == juce::File());

    // Close the chain window the legacy item opened.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->getName() == "Plugin Chain Manager")
            window->exitModalState (0);
    // Lets the closing of windows be carried out by the message loop while the workspace still
    // exists.
    pumpMessages (50);
}

TEST (MainComponentKeys, SpaceUndoAndRedo)
{
    Workspace w;
    w->setToken ("", "u1");
    // A reference into the workspace, valid only while it lives. The test sets up each case
    // through it and then presses the keys on the workspace.
    auto& history = *w->getUndoRedoManager();
    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;

    // Gives the sizes of both stacks before and after one key press. A key that is not consumed
    // must leave them unchanged.
    struct Case
    {
        juce::String name;
        juce::KeyPress key;
        int undoBefore, redoBefore;
        bool consumed;
        int undoAfter, redoAfter;
    };

    // The history holds two actions, so undo and redo sizes add up to 2 in each row: cmd-z takes 2
    // and 0 to 1 and 1, and cmd-shift-y takes 1 and 1 to 2 and 0. Holding alt as well still
    // undoes. With nothing to undo or redo the key is not consumed.
    const Case cases[] = {
        { "cmd-z with nothing to undo", juce::KeyPress ('z', cmd, 0), 0, 2, false, 0, 2 },
        { "cmd-z", juce::KeyPress ('z', cmd, 0), 2, 0, true, 1, 1 },
        { "cmd-alt-z", juce::KeyPress ('z', cmd | juce::ModifierKeys::altModifier, 0), 1, 1, true, 0, 2 },
        { "cmd-y", juce::KeyPress ('y', cmd, 0), 0, 2, true, 1, 1 },
        { "cmd-shift-y", juce::KeyPress ('y', cmd | shift, 0), 1, 1, true, 2, 0 },
        { "cmd-shift-z with nothing to redo", juce::KeyPress ('z', cmd | shift, 0), 2, 0, false, 2, 0 },
        { "plain z", juce::KeyPress ('z', 0, 0), 2, 0, false, 2, 0 },
    };

    // These two actions are the whole history of the table. Afterwards only undo and redo are
    // used, which keeps the total at two.
    history.pushAction ("u1", UndoRedoManager::Action ("ADD_PATTERN", "u1", {}, 1));
    history.pushAction ("u1", UndoRedoManager::Action ("ADD_PATTERN", "u1", {}, 2));
    // Undoing both leaves 0 to undo and 2 to redo, which is where the first row starts.
    history.undo ("u1");
    history.undo ("u1");

    for (const auto& c : cases)
    {
        // Moves the shared history to the row's starting point from either side. A row must ask
        // for 0 to 2, as the first loop would never reach a larger number.
        while (history.getUndoStackSize ("u1") < c.undoBefore)
            history.redo ("u1");
        while (history.getUndoStackSize ("u1") > c.undoBefore)
            history.undo ("u1");

        // Confirms the starting point before the key is pressed, so that a wrong row is not
        // mistaken for a wrong shortcut.
        ASSERT_EQ (history.getRedoStackSize ("u1"), c.redoBefore) << c.name;
        EXPECT_EQ (w->keyPressed (c.key), c.consumed) << c.name;
        EXPECT_EQ (history.getUndoStackSize ("u1"), c.undoAfter) << c.name;
        EXPECT_EQ (history.getRedoStackSize ("u1"), c.redoAfter) << c.name;
    }

    // Space toggles playback; with a modifier it does not.
    EXPECT_FALSE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, shift, 0)));
    EXPECT_FALSE (w->getTopBar()->isTransportPlaying());
    EXPECT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (w->getTopBar()->isTransportPlaying());
    EXPECT_TRUE (w->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (w->getTopBar()->isTransportPlaying());

    // Without a user id the shortcuts undo nothing.
    w->setToken ("", "");
    // The table's last row left two actions to undo for "u1", so the key is refused for the
    // missing user id and not for an empty history.
    EXPECT_FALSE (w->keyPressed (juce::KeyPress ('z', cmd, 0)));
}

TEST (MainComponentAudio, ABlockWithoutPlaybackIsSilent)
{
    Workspace w;
    juce::AudioBuffer<float> buffer (2, 256);

    // The buffer starts at 0.5, so silence can only come from the workspace writing zeros; a block
    // left untouched would fail.
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, 256);

    // The block size comes first and the sample rate second. Both are read back before any audio
    // is asked for.
    w->prepareToPlay (256, 48000.0);
    EXPECT_EQ (w->getCurrentSampleRate(), 48000.0);
    EXPECT_EQ (w->getCurrentBlockSize(), 256);
    // The channel info points at the buffer without copying it, so the result is read from the
    // same buffer afterwards.
    w->getNextAudioBlock (juce::AudioSourceChannelInfo (&buffer, 0, 256));
    // The magnitude is the largest absolute sample over both channels, so 0 means that each sample
    // is silent.
    EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
}

// Fault: the clip clipboards are one per process and nothing emptied them, so a user who signed in
// after another pasted (and stamped) the previous user's clips into their own project.
TEST (MainComponentSignIn, ANewSignInPastesNoneOfThePreviousUsersClips)
{
    using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;
    const auto command = juce::ModifierKeys::commandModifier;

    struct Case
    {
        const char* name;
        bool newWorkspace; // the application builds a new workspace for each sign-in
        const char* nextToken;
        const char* nextUser;
    };

    // An empty token and user stand for a sign-out, which has to empty the clipboards just as a
    // change of user does.
    const Case cases[] = {
        { "another user signs in on the same workspace", false, "token-b", "user-b" },
        { "another user signs in on a new workspace", true, "token-b", "user-b" },
        { "the user signs out", false, "", "" },
    };

    for (const auto& c : cases)
    {
        // Held by pointer so that a case can destroy this workspace before it builds the next one.
        auto first = std::make_unique<Workspace>();
        (*first)->setToken ("token-a", "user-a");
        auto& grid = first->playlist().playlistPianoRoll.grid;

        auto* copied = grid.createClip (true);
        // The pattern name marks the clip, so that riffs() can later tell it from any clip made by
        // the second user.
        copied->setValues (2, 1.0f, 2.0f, 60, 90, "Secret Riff");
        grid.addClip (copied);
        // Selected by setting the state directly, without a mouse selection, so that the copy key
        // has one clip to take.
        copied->state = PlaylistNoteComponent::eSelected;
        ASSERT_TRUE (grid.keyPressed (juce::KeyPress ('C', command, 0))) << c.name;
        // A press and release on the clip sets the stamp, which is held apart from the copied
        // clips and has to be emptied as well.
        MouseGesture press (*copied, copied->getBounds().getCentre());
        press.release();
        // Both must be filled at this point, otherwise the checks for empty clipboards below would
        // pass without proving anything.
        ASSERT_EQ (Grid::getClipboard().size(), 1u) << c.name;
        ASSERT_TRUE (Grid::hasClipboardStamp()) << c.name;

        std::unique_ptr<Workspace> second;

        if (c.newWorkspace)
        {
            // The clipboard is reached through static functions of the grid, so it can outlive the
            // workspace that filled it. Destroying that workspace first shows that the next
            // sign-in does not inherit it.
            first.reset();
            second = std::make_unique<Workspace>();
        }

        // Only the chosen pointer is dereferenced; the second one is null in the cases that stay
        // on the same workspace.
        auto& next = c.newWorkspace ? *second : *first;
        // This call has to empty both the clipboard and the stamp, so the checks follow directly,
        // before any key or mouse input.
        next->setToken (c.nextToken, c.nextUser);
        EXPECT_TRUE (Grid::getClipboard().empty()) << c.name;
        EXPECT_FALSE (Grid::hasClipboardStamp()) << c.name;

        // A paste adds nothing, and a press on an empty cell makes a clip of its own pattern.
        auto& nextGrid = next.playlist().playlistPianoRoll.grid;
        // Counts the marked clips at the time of each call. The grid is captured by reference, so
        // later calls see clips added in between.
        const auto riffs = [&nextGrid] {
            return std::count_if (nextGrid.clips.begin(), nextGrid.clips.end(), [] (auto* clip) { return clip->patternName == "Secret Riff"; });
        };
        const auto clipsBefore = nextGrid.clips.size();
        // On the same workspace the copied clip may still be in the grid, so the later check
        // compares with this count and not with zero.
        const auto riffsBefore = riffs();
        // The paste key counts as handled even with an empty clipboard; only the number of clips
        // shows that nothing was added.
        EXPECT_TRUE (nextGrid.keyPressed (juce::KeyPress ('V', command, 0))) << c.name;
        EXPECT_EQ (nextGrid.clips.size(), clipsBefore) << c.name;
        // Presses 10 px past five bar widths and 5 px from the top. With a stamp left over, the
        // new clip would carry the previous user's pattern.
        click (nextGrid, { nextGrid.getPixelsPerBar() * 5 + 10, 5 });
        EXPECT_EQ (nextGrid.clips.size(), clipsBefore + 1) << c.name;
        // Together with the count above this shows that a clip was added and that it is not
        // another "Secret Riff".
        EXPECT_EQ (riffs(), riffsBefore) << c.name;
    }
}
