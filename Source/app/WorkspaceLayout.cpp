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
#include "editors/PlayListComponent.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"
#include "sync/CloudSyncManager.h"

namespace
{
using Panel = PanelToggles::Panel;

/** Holds the playlist view and the cursor overlay while they live in the timeline window. */
class TimelineContainer : public juce::Component
{
public:
    TimelineContainer (juce::Component* playlistView, juce::Component* overlay)
        : playlist (playlistView), cursors (overlay)
    {
    }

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
            cursors->toFront (false);
        }
    }

    juce::Component* playlist;
    juce::Component* cursors;
};
} // namespace

WorkspaceLayout::WorkspaceLayout (MainComponent& owner)
    : workspace (owner)
{
    panels.onRelayout = [this] { workspace.resized(); };

    PanelToggles::Entry fileBrowser;
    fileBrowser.visible = true;
    fileBrowser.apply = [this] (bool visible) {
        if (workspace.fileBrowser != nullptr)
            workspace.fileBrowser->setVisible (visible);

        workspace.fileBrowserToggleButton.setVisible (! visible);
    };
    panels.add (Panel::fileBrowser, std::move (fileBrowser));

    PanelToggles::Entry chat;
    chat.mayToggle = [this] { return workspace.friends->mayOpenChat(); };
    chat.apply = [this] (bool) { setChatBadgeFromPanel(); };
    panels.add (Panel::chat, std::move (chat));

    PanelToggles::Entry collaborators;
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

        updateStatusBar();
    };
    panels.add (Panel::collaborators, std::move (collaborators));

    PanelToggles::Entry snapshots;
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

WorkspaceLayout::~WorkspaceLayout() = default;

void WorkspaceLayout::toggle (Panel panel)
{
    panels.toggle (panel);
}

bool WorkspaceLayout::isVisible (Panel panel) const
{
    return panels.isVisible (panel);
}

void WorkspaceLayout::closeTimelineWindow()
{
    // A popped-out playlist goes back before its window is deleted, so that it is deleted once.
    if (timelineWindow != nullptr)
        if (auto* container = dynamic_cast<TimelineContainer*> (timelineWindow->getContentComponent()))
            container->removeAllChildren();

    timelineWindow.reset();
}

void WorkspaceLayout::layOut()
{
    auto area = workspace.getLocalBounds();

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
    labelArea.removeFromLeft (juce::jmin (5, labelArea.getWidth()));
    labelArea.removeFromRight (juce::jmin (5, labelArea.getWidth()));
    labelArea.removeFromTop (juce::jmin (2, labelArea.getHeight()));
    labelArea.removeFromBottom (juce::jmin (2, labelArea.getHeight()));
    workspace.notificationStatusLabel.setBounds (labelArea);

    // The status bar spans the window, whatever panels are open beside the playlist.
    if (workspace.statusBar != nullptr)
        workspace.statusBar->setBounds (area.removeFromBottom (MainComponent::statusBarHeight));

    if (workspace.fileBrowser != nullptr)
    {
        if (panels.isVisible (Panel::fileBrowser))
        {
            workspace.fileBrowser->setBounds (area.removeFromLeft (MainComponent::fileBrowserWidth));
            workspace.fileBrowser->setVisible (true);
        }
        else
        {
            workspace.fileBrowser->setVisible (false);
        }
    }

    if (! panels.isVisible (Panel::fileBrowser))
    {
        const auto y = workspace.topBar != nullptr ? topBarBounds.getBottom() + 5 : 30;
        workspace.fileBrowserToggleButton.setBounds (area.getX() + 5, y, MainComponent::browserToggleSize, MainComponent::browserToggleSize);
        workspace.fileBrowserToggleButton.toFront (false);
    }

    workspace.fileBrowserToggleButton.setVisible (! panels.isVisible (Panel::fileBrowser));
    placeSidePanels (area);

    if (timelinePoppedOut)
        return;

    if (workspace.playlistComponent != nullptr)
    {
        workspace.playlistComponent->setBounds (area);
        workspace.playlistComponent->resized();
        workspace.playlistComponent->repaint();
    }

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

void WorkspaceLayout::placeSidePanels (juce::Rectangle<int>& area)
{
    struct Shown
    {
        juce::Component* panel;
        int width;
    };

    std::vector<std::vector<Shown>> columns;
    int taken = 0;

    const std::tuple<juce::Component*, Panel, int> order[] = {
        { workspace.snapshotPanel.get(), Panel::snapshots, MainComponent::wideSidePanelWidth },
        { workspace.activityFeedPanel.get(), Panel::activityFeed, MainComponent::wideSidePanelWidth },
        { workspace.collaboratorPanel.get(), Panel::collaborators, MainComponent::narrowSidePanelWidth },
        { workspace.chatPanel.get(), Panel::chat, MainComponent::narrowSidePanelWidth },
    };

    for (const auto& [panel, which, width] : order)
    {
        if (panel == nullptr)
            continue;

        panel->setVisible (panels.isVisible (which));

        if (! panels.isVisible (which))
            continue;

        // A panel that would leave the playlist too narrow to work in shares the column before it.
        if (columns.empty() || area.getWidth() - taken - width >= MainComponent::minimumPlaylistWidth)
        {
            columns.push_back ({ { panel, width } });
            taken += width;
        }
        else
        {
            columns.back().push_back ({ panel, width });
        }
    }

    for (const auto& column : columns)
    {
        auto width = 0;

        for (const auto& shown : column)
            width = juce::jmax (width, shown.width);

        auto columnArea = area.removeFromRight (width);
        const auto height = columnArea.getHeight() / (int) column.size();

        for (size_t i = 0; i < column.size(); ++i)
            column[i].panel->setBounds (i + 1 < column.size() ? columnArea.removeFromTop (height) : columnArea);
    }
}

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

void WorkspaceLayout::updateStatusBar()
{
    if (workspace.statusBar == nullptr)
        return;

    // Connected only while the sync socket is, and the cloud sync connection too while it is in the
    // open project; edits made meanwhile are counted beside "Disconnected".
    const auto* stream = workspace.topBar != nullptr ? &workspace.topBar->getSyncSocket().getEditStream() : nullptr;
    auto& cloud = workspace.sharing->getCloudSyncClient();
    const auto cloudDown = cloud.getProjectId().isNotEmpty() && cloud.getProjectId() == workspace.activeProjectId && ! cloud.isConnected();
    const auto connected = workspace.topBar != nullptr && workspace.topBar->isShareSocketConnected() && ! cloudDown;
    workspace.statusBar->setConnectionStatus (connected, stream != nullptr ? stream->getUnacknowledgedCount() : 0, stream != nullptr ? stream->getLostCount() : 0);
    workspace.statusBar->setSyncStatus (stream != nullptr && connected && (stream->isCatchingUp() || stream->getUnacknowledgedCount() > 0));
    workspace.statusBar->setProjectName (workspace.currentProjectName);
    // The open project's members as the server lists them, read whether or not the panel is shown.
    const auto* members = workspace.collaboratorPanel.get();
    const auto membersOfThisProject = members != nullptr && workspace.activeProjectId.isNotEmpty() && members->getProjectId() == workspace.activeProjectId;
    workspace.statusBar->setActiveCollaboratorsCount (membersOfThisProject ? members->getCollaborators().size() : 0);
    workspace.statusBar->setCurrentUserRole (workspace.topBar != nullptr ? workspace.topBar->getCurrentUserRole() : workspace.getCurrentUserRole());
    workspace.statusBar->setUserId (workspace.userId);

    // Each of the user's other connections as it is: none is shown ready while it is down.
    using Link = StatusBar::Link;
    const auto cloudProject = cloud.getProjectId().isNotEmpty() && cloud.getProjectId() == workspace.activeProjectId;
    workspace.statusBar->setCloudStatus (! cloudProject ? Link::off : cloud.isConnected() ? Link::on
                                                                                          : Link::retrying);

    auto& notices = workspace.collaboration->getNotificationSocket();
    const auto noticesLink = notices.isJoined() && (notices.isInvitationsSubscribed() || notices.isFriendRequestsSubscribed()) ? Link::on
                             : notices.isJoined() || notices.isRunning()                                                       ? Link::connecting
                             : notices.isReconnecting()                                                                        ? Link::retrying
                                                                                                                               : Link::off;
    workspace.statusBar->setNotificationsStatus (noticesLink, workspace.notificationStatusLabel.getText());

    if (const auto* chat = workspace.chatPanel.get())
    {
        const auto chatLink = chat->isNamespaceJoined() ? Link::on : chat->isReconnecting() ? Link::retrying
                                                                 : chat->isConnecting()     ? Link::connecting
                                                                                            : Link::off;
        workspace.statusBar->setChatStatus (chatLink, chat->getStatusText());
    }
}

void WorkspaceLayout::popOutTimeline()
{
    if (timelinePoppedOut || workspace.playlistComponent == nullptr)
        return;

    workspace.removeChildComponent (workspace.playlistComponent.get());

    if (workspace.multiCursorComponent != nullptr)
        workspace.removeChildComponent (workspace.multiCursorComponent.get());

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

    timelinePoppedOut = true;
    container->resized();
    workspace.playlistComponent->resized();
    workspace.playlistComponent->repaint();
}

void WorkspaceLayout::reattachTimeline()
{
    if (! timelinePoppedOut || workspace.playlistComponent == nullptr)
        return;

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
        workspace.multiCursorComponent->toFront (false);
    }

    timelineWindow.reset();
    timelinePoppedOut = false;
    workspace.resized();
    workspace.playlistComponent->resized();
    workspace.playlistComponent->repaint();

    juce::MessageManager::callAsync ([view = juce::Component::SafePointer<PlayListComponent> (workspace.playlistComponent.get())] {
        if (view != nullptr)
        {
            view->resized();
            view->repaint();
        }
    });
}
