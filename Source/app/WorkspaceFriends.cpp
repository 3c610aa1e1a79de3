/*
 * Connects the friend list to the parts of the workspace that show or need it, and holds back the
 * chat until the friends are there. A chat request made too early sets a flag and starts a load if
 * none runs; the list's change callback later clears the flag and opens the chat or reports the
 * failure. The same callback passes a loaded list to the sync socket and to an open Friends
 * window.
 */
#include "WorkspaceFriends.h"

#include "CollaborationMenu.h"
#include "MainComponent.h"
#include "TopBar.h"
#include "social/ChatPanel.h"
#include "social/FriendManagement.h"

WorkspaceFriends::WorkspaceFriends (MainComponent& owner)
    : workspace (owner)
{
    list.addListener (this);
}

WorkspaceFriends::~WorkspaceFriends()
{
    // The list is a member and still exists here, so the listener is removed before either object
    // is torn down.
    list.removeListener (this);
}

// A missing chat panel also gives true, as there is nothing to wait for. Pressing again during a
// load shows the message again but starts no second load.
bool WorkspaceFriends::mayOpenChat()
{
    if (workspace.chatPanel == nullptr || workspace.chatPanel->isFriendsListLoaded())
        return true;

    // Read before reload, which may change the state that the message below depends on.
    const auto failed = list.getState() == FriendList::State::failed;

    // A failed load (or none yet) is tried again now; one that runs is waited for.
    if (! list.isLoading())
        list.reload();

    openChatWhenLoaded = true;
    workspace.userDialogs->showMessage (juce::MessageBoxIconType::InfoIcon, "Loading Friends",
                                        failed ? "Your friends list could not be loaded (" + list.getFailure()
                                                     + ").\n\nIt is being loaded again; the chat panel will open once it is loaded."
                                               : juce::String ("Please wait while your friends list is being loaded. The chat panel will open automatically once loading is complete."),
                                        "OK");
    return false;
}

void WorkspaceFriends::friendListChanged (FriendList& changed)
{
    const auto state = changed.getState();

    if (state == FriendList::State::loaded && workspace.topBar != nullptr)
    {
        juce::Array<FriendInfo> friends;

        for (const auto& f : changed.getFriends())
            friends.add (f);

        workspace.topBar->getSyncSocket().setFriends (friends);
    }

    // An open Friends window lists the same friends.
    if (state == FriendList::State::loaded)
        if (auto* window = workspace.windowLaunchers->getCollaborationMenu().getOpenWindow ("Friends"))
            if (auto* shown = dynamic_cast<FriendManagement*> (window->getContentComponent()))
                shown->showFriends (changed.getFriends());

    // States other than loaded and failed leave the request standing. Without a request, a failed
    // load shows no message.
    if (! openChatWhenLoaded || (state != FriendList::State::loaded && state != FriendList::State::failed))
        return;

    // Cleared before the toggle, because the chat's toggle entry asks mayOpenChat, which may set
    // it again.
    openChatWhenLoaded = false;

    if (state == FriendList::State::failed)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Friends Not Loaded",
                                            "Your friends list could not be loaded (" + changed.getFailure() + ").\n\nPress the chat button to try again.",
                                            "OK");
        return;
    }

    // The chat may already be open by now, and a toggle would then close it.
    if (! workspace.isChatPanelVisible())
        workspace.toggleChatPanel();
}
