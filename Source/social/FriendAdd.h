#pragma once

#include "UserSearchComponent.h"
#include "core/PendingRequests.h"

/** The add-friend dialog: a user search and "Send Friend Request" for the user double-clicked in it.
    The button is disabled while the request runs; closing the dialog meanwhile drops the reply. */
class FriendAdd : public juce::Component
{
public:
    FriendAdd();
    ~FriendAdd() override;

    void setAuthToken (const juce::String& token);
    void setCurrentUserId (const juce::String& id);
    void addFriend();
    void addButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick);

    void resized() override;

    UserSearchComponent& getUserSearch() { return userSearch; }
    juce::TextButton& getSendButton() { return sendButton; }
    const UserSearchResult& getSelectedUser() const { return selectedUser; }

private:
    UserSearchComponent userSearch;
    juce::TextButton sendButton;
    juce::String authToken, currentUserId;
    UserSearchResult selectedUser;
    lumivard::net::PendingRequests requests; // last: replies stop before the rest goes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendAdd)
};
