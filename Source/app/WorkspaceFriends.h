#pragma once

#include "social/FriendList.h"

class MainComponent;

/** The workspace's one friend list: loaded at sign-in and whenever a notice or an answer says that
    a friendship began or ended, shown by the chat panel and handed to the top bar's live sharing.
    The chat button waits for it: pressed before it is loaded, it says so, loads it again when the
    last load failed, and opens the chat once the friends are there. Message thread only. */
class WorkspaceFriends : private FriendList::Listener
{
public:
    explicit WorkspaceFriends (MainComponent&);
    ~WorkspaceFriends() override;

    FriendList& getList() { return list; }

    /** Loads the list again (a friendship began or ended). */
    void reload() { list.reload(); }

    /** The chat button: true when the chat may open now. Otherwise it tells the user and opens the
        chat once the friends are loaded. */
    bool mayOpenChat();

private:
    void friendListChanged (FriendList&) override;

    MainComponent& workspace;
    FriendList list;
    bool openChatWhenLoaded = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceFriends)
};
