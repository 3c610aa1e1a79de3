#include "FriendAdd.h"
#include "FriendManagement.h"
#include "SocialApi.h"
#include "core/UserDialogs.h"

using lumivard::social::callBackend;
using lumivard::social::makeObject;

namespace
{
void warn (const juce::String& title, const juce::String& text)
{
    UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, title, text);
}
} // namespace

//==================================================================================================
FriendAdd::FriendAdd()
{
    userSearch.onUserSelected = [this] (const UserSearchResult& result) {
        selectedUser = result;
        sendButton.setEnabled (true);
    };
    addAndMakeVisible (userSearch);
    addButton (sendButton, "Send Friend Request", [this] { addFriend(); });
    sendButton.setEnabled (false);
}

FriendAdd::~FriendAdd() = default;

void FriendAdd::setAuthToken (const juce::String& token)
{
    authToken = token;
    userSearch.setAuthToken (token);
}

void FriendAdd::setCurrentUserId (const juce::String& id)
{
    currentUserId = id;
    userSearch.setCurrentUserId (id);
}

void FriendAdd::addButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick)
{
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.onClick = std::move (onClick);
}

void FriendAdd::addFriend()
{
    if (selectedUser.id.isEmpty())
        return warn ("No User Selected", "Please search and select a user first.");

    if (authToken.isEmpty())
        return warn ("Authentication Error", "No authentication token available.");

    const auto reply = callBackend ("POST", "/friend/request", authToken, makeObject ({ { "receiverId", selectedUser.id } }));

    if (reply.hasStream && (reply.status == 200 || reply.status == 201))
    {
        if (! reply.isObject())
            return;

        UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Friend Request Sent",
                                            "Friend request sent successfully!\n\nTo: " + selectedUser.username + "\nStatus: Pending\n\n"
                                                + "The user will receive a notification and can accept or reject your request.");
        selectedUser = {};
        sendButton.setEnabled (false);
        return;
    }

    warn ("Error", reply.messageOr ("Failed to send friend request."));
}

void FriendAdd::resized()
{
    auto area = getLocalBounds().reduced (10);
    userSearch.setBounds (area.removeFromTop (250));
    area.removeFromTop (10);
    sendButton.setBounds (area.removeFromLeft (150).reduced (5));
}

//==================================================================================================
lumivard::social::UserRowText FriendListModel::rowText (const FriendInfo& f)
{
    return lumivard::social::UserRowText::of (f.username, f.first_name + " " + f.last_name, f.email, f.user_id);
}

void FriendListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= (int) friends.size())
        return;

    lumivard::social::paintUserRow (g, rowText (friends[(size_t) row]), row, width, height, selected);
}

juce::String FriendListModel::getTooltipForRow (int row)
{
    return row >= 0 && row < (int) friends.size() ? rowText (friends[(size_t) row]).tooltip() : juce::String();
}

FriendManagement::FriendManagement()
{
    searchBox.setTextToShowWhenEmpty ("Search friends...", juce::Colours::grey);
    searchBox.onTextChange = [this] { friendsList.updateContent(); };
    addAndMakeVisible (searchBox);
    friendsList.setRowHeight (friendRowHeight);
    lumivard::social::styleUserList (friendsList);
    addAndMakeVisible (friendsList);
    addButton (removeButton, "Remove Friend", [this] { removeFriend(); });
    loadFriends();
}

FriendManagement::~FriendManagement() = default;

void FriendManagement::addButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick)
{
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.onClick = std::move (onClick);
}

void FriendManagement::setAuthToken (const juce::String& token)
{
    authToken = token;
    loadFriends();
}

void FriendManagement::loadFriends()
{
    if (authToken.isEmpty())
    {
        friends.clear();
        friendsList.updateContent();
        return;
    }

    const auto reply = callBackend ("GET", "/friend/list", authToken);

    if (! reply.hasStream || reply.status != 200)
        return warn ("Load Friends Failed", reply.messageOr ("Failed to load friends list."));

    if (auto* list = reply.json.getArray())
    {
        friends.clear();

        for (const auto& entry : *list)
            if (entry.getDynamicObject() != nullptr)
                friends.push_back (FriendInfo::fromJson (entry));
    }

    friendsList.updateContent();
    friendsList.repaint();
}

void FriendManagement::showFriends (const std::vector<FriendInfo>& newFriends)
{
    const auto row = friendsList.getSelectedRow();
    const auto selectedId = row >= 0 && row < (int) friends.size() ? friends[(size_t) row].user_id : juce::String();
    friends = newFriends;
    friendsList.updateContent();
    friendsList.deselectAllRows();

    for (size_t i = 0; i < friends.size() && selectedId.isNotEmpty(); ++i)
        if (friends[i].user_id == selectedId)
            friendsList.selectRow ((int) i);

    friendsList.repaint();
}

void FriendManagement::removeFriend()
{
    const auto row = friendsList.getSelectedRow();

    if (row < 0 || row >= (int) friends.size())
        return warn ("No Selection", "Please select a friend to remove.");

    if (authToken.isEmpty())
        return warn ("Authentication Error", "No authentication token available.");

    const auto reply = callBackend ("POST", "/friend/remove", authToken, makeObject ({ { "friendId", friends[(size_t) row].user_id } }));

    if (reply.hasStream && reply.status == 201)
    {
        friends.erase (friends.begin() + row);
        friendsList.updateContent();
        friendsList.repaint();

        if (onFriendRemoved)
            onFriendRemoved();

        UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Success", "Friend removed successfully.");
        return;
    }

    warn ("Remove Friend Failed", reply.messageOr ("Failed to remove friend."));
}

void FriendManagement::resized()
{
    auto area = getLocalBounds().reduced (10);
    searchBox.setBounds (area.removeFromTop (30));
    friendsList.setBounds (area.removeFromTop (200));
    removeButton.setBounds (area.removeFromLeft (100).reduced (5));
}
