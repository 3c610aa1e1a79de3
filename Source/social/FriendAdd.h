#pragma once

#include "UserSearchComponent.h"

/** The add-friend dialog: a user search and "Send Friend Request" for the user double-clicked in it. */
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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendAdd)
};
