/*
 * Places the workspace's bars, panels and playlist, moves the playlist to a window of its own and
 * back, and fills the status bar. A toggle changes the state kept in the panel toggles, runs that
 * panel's own step and, unless its entry opts out, leads to a new layout of the workspace. The
 * layout asks for an arrangement, which may close panels that do not fit, and then applies it to
 * the components. While the timeline is popped out, its container sizes the playlist and cursor
 * overlay instead, so the popped-out flag must agree with their actual parent.
 */
#include "WorkspaceLayout.h"

#include "CustomFileBrowserComponent.h"
#include "MainComponent.h"
#include "ScreenPlacement.h"
#include "StatusBar.h"
#include "TimelineWindow.h"
#include "TopBar.h"
#include "WorkspaceCollaboration.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/MultiCursorComponent.h"
#include "core/Log.h"
#include "editors/PlayListComponent.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"
#include "sync/CloudSyncManager.h"

namespace
{
using Panel = PanelToggles::Panel;

// Gives the name used in the log. The tempo lane leaves the switch, so the last return also covers
// a value outside the enum.
juce::String nameOf (Panel panel)
{
    switch (panel)
    {
        case Panel::fileBrowser: return "sample browser";
        case Panel::chat: return "chat";
        case Panel::collaborators: return "collaborators";
        case Panel::snapshots: return "snapshots";
        case Panel::activityFeed: return "activity feed";
        case Panel::tempoAutomation: break;
    }

    return "tempo lane";
}

/** Holds the playlist view and the cursor overlay while they live in the timeline window. */
class TimelineContainer : public juce::Component
{
public:
    // Keeps plain pointers and owns neither component; it does not add them as children either,
    // which popOutTimeline does.
    TimelineContainer (juce::Component* playlistView, juce::Component* overlay)
        : playlist (playlistView), cursors (overlay)
    {
    }

    // The playlist's resized is called by hand because JUCE's setBounds does not call it when the
    // size is unchanged.
    void resized() override
    {
        if (playlist != nullptr)
        {
            playlist->setBounds (getLocalBounds());
            playlist->resized();
            playlist->repaint();
        }

        if (cursors != nullptr)
        {
            cursors->setBounds (getLocalBounds());
            // The overlay must lie above the playlist for the cursors to be seen; false leaves the
            // keyboard focus where it is.
            cursors->toFront (false);
        }
    }

    juce::Component* playlist;
    juce::Component* cursors;
};
} // namespace

// Registers what happens when each panel is toggled. The callbacks look up the components when
// they run, so a panel may be created or removed after this constructor, and a missing one is
// skipped.
WorkspaceLayout::WorkspaceLayout (MainComponent& owner)
    : workspace (owner)
{
    panels.onRelayout = [this] { workspace.resized(); };

    PanelToggles::Entry fileBrowser;
    fileBrowser.visible = true;
    // The button that brings the browser back is shown exactly while the browser is hidden.
    fileBrowser.apply = [this] (bool visible) {
        if (workspace.fileBrowser != nullptr)
            workspace.fileBrowser->setVisible (visible);

        workspace.fileBrowserToggleButton.setVisible (! visible);
    };
    panels.add (Panel::fileBrowser, std::move (fileBrowser));

    PanelToggles::Entry chat;
    // When the friends are not loaded yet this answers false, and WorkspaceFriends asks for the
    // toggle itself once they are.
    chat.mayToggle = [this] { return workspace.friends->mayOpenChat(); };
    chat.apply = [this] (bool) { setChatBadgeFromPanel(); };
    panels.add (Panel::chat, std::move (chat));

    PanelToggles::Entry collaborators;
    // Token, user and project are handed over before the refresh, so that it works with the
    // current ones. The panel's visibility is not set here; layOut does that from the plan.
    collaborators.apply = [this] (bool visible) {
        auto* panel = workspace.collaboratorPanel.get();

        if (visible && panel != nullptr && workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty())
        {
            panel->setAuth (workspace.authToken, workspace.userId);

            if (workspace.activeProjectId.isNotEmpty())
            {
                panel->setProjectId (workspace.activeProjectId);
                panel->refreshCollaborators();
                panel->updateActiveStatus (workspace.userId, true);
            }
        }

        // Runs on closing too, and when there is no panel or user, so the bar follows every toggle
        // of this panel.
        updateStatusBar();
    };
    panels.add (Panel::collaborators, std::move (collaborators));

    PanelToggles::Entry snapshots;
    // Snapshots are loaded on opening, with a signed-in user and an active project. The panel's
    // fields are filled first because loadSnapshots takes no arguments.
    snapshots.apply = [this] (bool visible) {
        auto* panel = workspace.snapshotPanel.get();

        if (visible && panel != nullptr && workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty())
        {
            panel->authToken = workspace.authToken;
            panel->userId = workspace.userId;

            if (workspace.activeProjectId.isNotEmpty())
            {
                panel->projectId = workspace.activeProjectId;
                panel->projectName = workspace.currentProjectName;
                panel->loadSnapshots();
            }
        }

        if (panel != nullptr)
            panel->setVisible (visible);
    };
    panels.add (Panel::snapshots, std::move (snapshots));

    PanelToggles::Entry activityFeed;
    // Works as for the snapshots: credentials and project first, then the load, and nothing is
    // fetched when the panel closes.
    activityFeed.apply = [this] (bool visible) {
        auto* panel = workspace.activityFeedPanel.get();

        if (visible && panel != nullptr && workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty())
        {
            panel->authToken = workspace.authToken;
            panel->userId = workspace.userId;

            if (workspace.activeProjectId.isNotEmpty())
            {
                panel->projectId = workspace.activeProjectId;
                panel->loadActivities();
            }
        }

        if (panel != nullptr)
            panel->setVisible (visible);
    };
    panels.add (Panel::activityFeed, std::move (activityFeed));

    // The tempo lane lives inside the arrangement, which lays itself out.
    PanelToggles::Entry tempoAutomation;
    tempoAutomation.relayout = false;
    tempoAutomation.apply = [this] (bool visible) {
        if (workspace.playlistComponent != nullptr)
            workspace.playlistComponent->playlistPianoRoll.setTempoAutomationVisible (visible);
    };
    panels.add (Panel::tempoAutomation, std::move (tempoAutomation));
}

// Defined here, where the full TimelineWindow class is included, as deleting the owned window
// needs it.
WorkspaceLayout::~WorkspaceLayout() = default;

void WorkspaceLayout::toggle (Panel panel)
{
    panels.toggle (panel);
}

bool WorkspaceLayout::isVisible (Panel panel) const
{
    return panels.isVisible (panel);
}

// Detaches and deletes, no more: the playlist is left without a parent and timelinePoppedOut keeps
// its value. To show the playlist in the workspace again, use reattachTimeline.
void WorkspaceLayout::closeTimelineWindow()
{
    // A popped-out playlist goes back before its window is deleted, so that it is deleted once.
    if (timelineWindow != nullptr)
        if (auto* container = dynamic_cast<TimelineContainer*> (timelineWindow->getContentComponent()))
            container->removeAllChildren();

    timelineWindow.reset();
}

// Cuts strips off one shrinking rectangle, so the order of the cuts is the order on screen: menu
// bar, top bar and notification strip from the top, then the status bar from the bottom, and the
// panels in what remains.
void WorkspaceLayout::layOut()
{
    auto area = workspace.getLocalBounds();

    // The height is taken even without a menu bar, so that everything below keeps its place; the
    // top bar is treated the same way.
    if (workspace.menuBar != nullptr)
        workspace.menuBar->setBounds (area.removeFromTop (MainComponent::menuBarHeight));
    else
        area.removeFromTop (MainComponent::menuBarHeight);

    juce::Rectangle<int> topBarBounds;

    if (workspace.topBar != nullptr)
    {
        topBarBounds = area.removeFromTop (MainComponent::topBarHeight);
        workspace.topBar->setBounds (topBarBounds);
    }
    else
    {
        area.removeFromTop (MainComponent::topBarHeight);
    }

    auto strip = area.removeFromTop (MainComponent::notificationStripHeight);
    auto labelArea = strip.removeFromRight (MainComponent::notificationLabelWidth);
    // Insets the label by 5 pixels at the sides and 2 above and below, limited to what is left. A
    // label area 8 wide loses 5, then 3, and ends at 0 rather than below it.
    labelArea.removeFromLeft (juce::jmin (5, labelArea.getWidth()));
    labelArea.removeFromRight (juce::jmin (5, labelArea.getWidth()));
    labelArea.removeFromTop (juce::jmin (2, labelArea.getHeight()));
    labelArea.removeFromBottom (juce::jmin (2, labelArea.getHeight()));
    workspace.notificationStatusLabel.setBounds (labelArea);

    // The status bar spans the window, whatever panels are open beside the playlist.
    if (workspace.statusBar != nullptr)
        workspace.statusBar->setBounds (area.removeFromBottom (MainComponent::statusBarHeight));

    // Must come before the visibility tests below, because it closes panels that found no room. A
    // browser closed this way then gets its toggle button in this same pass.
    const auto plan = arrangePanels (area);

    if (workspace.fileBrowser != nullptr)
    {
        workspace.fileBrowser->setVisible (plan.isShown ((int) Panel::fileBrowser));
        workspace.fileBrowser->setBounds (plan.boundsOf ((int) Panel::fileBrowser));
    }

    if (! panels.isVisible (Panel::fileBrowser))
    {
        // Without a top bar its bounds are empty, so a fixed height is used instead.
        const auto y = workspace.topBar != nullptr ? topBarBounds.getBottom() + 5 : 30;
        workspace.fileBrowserToggleButton.setBounds (area.getX() + 5, y, MainComponent::browserToggleSize, MainComponent::browserToggleSize);
        workspace.fileBrowserToggleButton.toFront (false);
    }

    workspace.fileBrowserToggleButton.setVisible (! panels.isVisible (Panel::fileBrowser));

    // Visibility follows the plan, not the toggles directly. A panel that is not shown keeps its
    // old bounds, as the plan has no place for it.
    for (const auto& [panel, which] : sidePanels())
    {
        if (panel == nullptr)
            continue;

        panel->setVisible (plan.isShown ((int) which));

        if (plan.isShown ((int) which))
            panel->setBounds (plan.boundsOf ((int) which));
    }

    area = plan.playlist;

    // The playlist and overlay now belong to the timeline window; bounds in workspace coordinates
    // would misplace them there.
    if (timelinePoppedOut)
        return;

    if (workspace.playlistComponent != nullptr)
    {
        workspace.playlistComponent->setBounds (area);
        // Forces a layout even when the bounds did not change, for instance when just the
        // playlist's content did.
        workspace.playlistComponent->resized();
        workspace.playlistComponent->repaint();
    }

    // The overlay gets the playlist's exact rectangle, so that both share one origin, and is
    // raised above it.
    if (workspace.multiCursorComponent != nullptr)
    {
        workspace.multiCursorComponent->setBounds (area);
        workspace.multiCursorComponent->setVisible (true);
        workspace.multiCursorComponent->setEnabled (true);
        workspace.multiCursorComponent->repaint();
        workspace.multiCursorComponent->toFront (false);
        workspace.multiCursorComponent->repaint();
    }
}

// Pairs each component with the id layOut uses to find it in the plan. A pointer is null while its
// panel does not exist, and callers must test for that.
std::vector<std::pair<juce::Component*, Panel>> WorkspaceLayout::sidePanels() const
{
    // From the right: with all four open, the snapshots are rightmost and the chat leftmost.
    return { { workspace.snapshotPanel.get(), Panel::snapshots },
             { workspace.activityFeedPanel.get(), Panel::activityFeed },
             { workspace.collaboratorPanel.get(), Panel::collaborators },
             { workspace.chatPanel.get(), Panel::chat } };
}

// Computes the places of the open panels, but also changes state: panels that had to give way are
// closed before the plan is returned, so the toggles and the plan agree.
PanelArrangement::Result WorkspaceLayout::arrangePanels (juce::Rectangle<int> area)
{
    std::vector<PanelArrangement::Panel> open;

    // A panel takes room when it both exists and is switched on. The order in which it was opened
    // goes along, for choosing which panel gives way.
    const auto add = [&] (const juce::Component* component, Panel which, bool atLeft, int width, int minimumHeight) {
        if (component != nullptr && panels.isVisible (which))
            open.push_back ({ (int) which, atLeft, width, minimumHeight, panels.getOpenedOrder (which) });
    };

    add (workspace.fileBrowser.get(), Panel::fileBrowser, true, MainComponent::fileBrowserWidth, 0);
    add (workspace.snapshotPanel.get(), Panel::snapshots, false, MainComponent::wideSidePanelWidth, ProjectSnapshotComponent::minimumHeight);
    add (workspace.activityFeedPanel.get(), Panel::activityFeed, false, MainComponent::wideSidePanelWidth, ActivityFeedComponent::minimumHeight);
    add (workspace.collaboratorPanel.get(), Panel::collaborators, false, MainComponent::narrowSidePanelWidth, CollaboratorListPanel::minimumHeight);
    add (workspace.chatPanel.get(), Panel::chat, false, MainComponent::narrowSidePanelWidth, ChatPanel::minimumHeight);

    // The clip grid keeps a usable width; while the playlist is in a window of its own, the
    // panels may have the whole middle.
    const auto minimumPlaylistWidth = timelinePoppedOut ? 0 : PlayListComponent::widthBesideGrid + MainComponent::minimumGridWidth;
    // The list is moved into the call and must not be used afterwards.
    auto plan = PanelArrangement::arrange (area, std::move (open), minimumPlaylistWidth);

    // A panel that gave way is closed, so that its toggle opens it again.
    for (auto id : plan.gaveWay)
    {
        writeLog ("LAYOUT: the " + nameOf ((Panel) id) + " panel closed to leave the playlist and the panels opened after it their room");
        panels.close ((Panel) id);
    }

    return plan;
}

// A count of 0 or less clears the badge; 3 unread messages show 3.
void WorkspaceLayout::setChatBadgeFromPanel()
{
    if (workspace.topBar == nullptr || workspace.chatPanel == nullptr)
        return;

    const auto unread = workspace.chatPanel->getTotalUnreadCount();

    if (unread < 1)
        workspace.topBar->clearChatNotification();
    else
        workspace.topBar->setChatNotificationCount (unread);
}

// Reads every value afresh from its source and keeps none, so it can be called after any change
// without preparation. Without a status bar it does nothing.
void WorkspaceLayout::updateStatusBar()
{
    if (workspace.statusBar == nullptr)
        return;

    // Connected only while the sync socket is, and the cloud sync connection too while it is in the
    // open project; edits made meanwhile are counted beside "Disconnected".
    const auto* stream = workspace.topBar != nullptr ? &workspace.topBar->getSyncSocket().getEditStream() : nullptr;
    auto& cloud = workspace.sharing->getCloudSyncClient();
    // The cloud connection counts against the user just when it is in the open project: a client
    // in project A that is down does not make project B look disconnected. The empty test is
    // needed because two empty ids would be equal.
    const auto cloudDown = cloud.getProjectId().isNotEmpty() && cloud.getProjectId() == workspace.activeProjectId && ! cloud.isConnected();
    const auto connected = workspace.topBar != nullptr && workspace.topBar->isShareSocketConnected() && ! cloudDown;
    workspace.statusBar->setConnectionStatus (connected, stream != nullptr ? stream->getUnacknowledgedCount() : 0, stream != nullptr ? stream->getLostCount() : 0);
    // Syncing is shown during a connection, while the stream catches up or edits await their
    // answer. With 3 such edits and no connection it is false, and the 3 appears through the
    // connection status above.
    workspace.statusBar->setSyncStatus (stream != nullptr && connected && (stream->isCatchingUp() || stream->getUnacknowledgedCount() > 0));
    workspace.statusBar->setProjectName (workspace.currentProjectName);
    // The open project's members as the server lists them, read whether or not the panel is shown.
    const auto* members = workspace.collaboratorPanel.get();
    // The panel may still hold the members of the project opened before; the count is then 0
    // rather than that project's.
    const auto membersOfThisProject = members != nullptr && workspace.activeProjectId.isNotEmpty() && members->getProjectId() == workspace.activeProjectId;
    workspace.statusBar->setActiveCollaboratorsCount (membersOfThisProject ? members->getCollaborators().size() : 0);
    workspace.statusBar->setCurrentUserRole (workspace.topBar != nullptr ? workspace.topBar->getCurrentUserRole() : workspace.getCurrentUserRole());
    workspace.statusBar->setUserId (workspace.userId);

    // Each of the user's other connections as it is: none is shown ready while it is down.
    using Link = StatusBar::Link;
    // Off means the cloud client is not in the open project; inside it, a lost connection shows as
    // retrying.
    const auto cloudProject = cloud.getProjectId().isNotEmpty() && cloud.getProjectId() == workspace.activeProjectId;
    workspace.statusBar->setCloudStatus (! cloudProject ? Link::off : cloud.isConnected() ? Link::on
                                                                                          : Link::retrying);

    auto& notices = workspace.collaboration->getNotificationSocket();
    // The first match wins. A joined socket is on once at least one of its two subscriptions
    // stands, and is still connecting before that; reconnecting is considered when it is neither
    // joined nor running.
    const auto noticesLink = notices.isJoined() && (notices.isInvitationsSubscribed() || notices.isFriendRequestsSubscribed()) ? Link::on
                             : notices.isJoined() || notices.isRunning()                                                       ? Link::connecting
                             : notices.isReconnecting()                                                                        ? Link::retrying
                                                                                                                               : Link::off;
    workspace.statusBar->setNotificationsStatus (noticesLink, workspace.notificationStatusLabel.getText());

    if (const auto* chat = workspace.chatPanel.get())
    {
        // Reconnecting is tested before connecting, so a chat that reports both shows as retrying.
        // Without a chat panel the bar keeps its last chat status.
        const auto chatLink = chat->isNamespaceJoined() ? Link::on : chat->isReconnecting() ? Link::retrying
                                                                 : chat->isConnecting()     ? Link::connecting
                                                                                            : Link::off;
        workspace.statusBar->setChatStatus (chatLink, chat->getStatusText());
    }
}

// Moves the playlist and the overlay, if there is one, from the workspace into a new window. A
// second call while popped out does nothing, so there is one such window at most.
void WorkspaceLayout::popOutTimeline()
{
    if (timelinePoppedOut || workspace.playlistComponent == nullptr)
        return;

    workspace.removeChildComponent (workspace.playlistComponent.get());

    if (workspace.multiCursorComponent != nullptr)
        workspace.removeChildComponent (workspace.multiCursorComponent.get());

    // Created with plain new and handed to the window as its content; nothing here deletes it.
    auto* container = new TimelineContainer (workspace.playlistComponent.get(), workspace.multiCursorComponent.get());
    container->addAndMakeVisible (*workspace.playlistComponent);

    if (workspace.multiCursorComponent != nullptr)
    {
        container->addAndMakeVisible (*workspace.multiCursorComponent);
        workspace.multiCursorComponent->toFront (false);
    }

    timelineWindow = std::make_unique<TimelineWindow> (&workspace, container);
    ScreenPlacement::centreWithSize (*timelineWindow, 1200, 700);
    timelineWindow->setVisible (true);

    // From here on layOut leaves the playlist alone, and the container's resized is what sizes it.
    timelinePoppedOut = true;
    container->resized();
    workspace.playlistComponent->resized();
    workspace.playlistComponent->repaint();
}

// Undoes popOutTimeline: the components leave the container before the window is deleted, then
// return to the workspace. It does nothing unless the timeline is popped out.
void WorkspaceLayout::reattachTimeline()
{
    if (! timelinePoppedOut || workspace.playlistComponent == nullptr)
        return;

    // The window may already be gone, after closeTimelineWindow; the playlist then has no parent
    // and can be added straight away.
    if (timelineWindow != nullptr)
    {
        if (auto* container = timelineWindow->getContentComponent())
        {
            container->removeChildComponent (workspace.playlistComponent.get());

            if (workspace.multiCursorComponent != nullptr)
                container->removeChildComponent (workspace.multiCursorComponent.get());
        }
    }

    workspace.addAndMakeVisible (*workspace.playlistComponent);

    if (workspace.multiCursorComponent != nullptr)
    {
        workspace.addAndMakeVisible (*workspace.multiCursorComponent);
        // The overlay is added after the playlist and raised, so the cursors stay on top in the
        // workspace as well.
        workspace.multiCursorComponent->toFront (false);
    }

    timelineWindow.reset();
    // Must be cleared before the workspace's resized, since layOut stops short of the playlist
    // while the flag is set.
    timelinePoppedOut = false;
    workspace.resized();
    workspace.playlistComponent->resized();
    workspace.playlistComponent->repaint();

    // Lays the playlist out once more after the messages already waiting have been handled. The
    // playlist may be deleted before then, hence the SafePointer.
    juce::MessageManager::callAsync ([view = juce::Component::SafePointer<PlayListComponent> (workspace.playlistComponent.get())] {
        if (view != nullptr)
        {
            view->resized();
            view->repaint();
        }
    });
}
