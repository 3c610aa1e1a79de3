#pragma once

#include "UserRow.h"
#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"
#include "model/FriendInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Shows a vector of friends (kept by the owner), each by user name with the real name and
    e-mail beside it. */
class FriendListModel : public juce::ListBoxModel
{
public:
    explicit FriendListModel (std::vector<FriendInfo>& friendsToShow) : friends (friendsToShow) {}

    static lumivard::social::UserRowText rowText (const FriendInfo&);

    int getNumRows() override { return (int) friends.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::String getTooltipForRow (int row) override;

private:
    std::vector<FriendInfo>& friends;
};

/** The friends dialog: the signed-in user's friends with "Remove Friend". Message thread only; the
    list says "Loading…" while it loads, and "Remove Friend" is disabled while a removal runs. */
class FriendManagement : public juce::Component
{
public:
    FriendManagement();
    ~FriendManagement() override;

    /** After the server removed a friend; the owner's friend list loads again. */
    std::function<void()> onFriendRemoved;

    void setAuthToken (const juce::String& token);
    void loadFriends();
    /** Shows this list in place of the one loaded (the workspace's, after it changed); the
        selected friend stays selected while listed. */
    void showFriends (const std::vector<FriendInfo>&);
    void removeFriend();
    void searchFriends() { friendsList.updateContent(); }
    void addButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick);

    void resized() override;

    const std::vector<FriendInfo>& getFriends() const { return friends; }
    juce::ListBox& getFriendsList() { return friendsList; }
    juce::TextEditor& getSearchBox() { return searchBox; }
    juce::TextButton& getRemoveButton() { return removeButton; }
    /** The list is being loaded. */
    bool isLoading() const { return loadRequests.isBusy(); }
    /** What the list says over its rows ("Loading…" while it loads), else empty. */
    juce::String getNoteText() const { return note.isVisible() ? note.getText() : juce::String(); }
    /** Shown over the rows when the list could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

private:
    void updateNote();

    static constexpr int friendRowHeight = 40; // two lines: user name, then real name and e-mail

    juce::TextEditor searchBox;
    std::vector<FriendInfo> friends;
    FriendListModel model { friends };
    juce::ListBox friendsList { "friendsList", &model };
    juce::TextButton removeButton;
    juce::String authToken;
    juce::Label note;
    LoadFailureNote failureNote;
    // Last: their replies stop before the rest goes.
    lumivard::net::PendingRequests loadRequests, removeRequests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendManagement)
};
