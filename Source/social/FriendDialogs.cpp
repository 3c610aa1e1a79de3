/*
 * Runs two dialogs over the friend endpoints: one sends a friend request to the user picked in a
 * search, the other lists the signed-in user's friends and removes one. Both need a token through
 * setAuthToken before they send anything, and their reply handlers write straight into the
 * dialog's fields and controls. The friends dialog and its list model share one vector by
 * reference, so updateContent has to follow a change to it. Loads and removals wait in separate
 * request groups, so a new load cancels an older one but leaves a removal running.
 */
#include "FriendAdd.h"
#include "FriendManagement.h"
#include "SocialApi.h"
#include "core/ButtonText.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

#include <algorithm>

using lumivard::social::callBackend;
using lumivard::social::makeObject;

namespace
{
constexpr int sendButtonHeight = 30;

// Returns void, so a guard can show its message and leave the method in one statement, as in
// "return warn (...)".
void warn (const juce::String& title, const juce::String& text)
{
    UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, title, text);
}
} // namespace

//==================================================================================================
FriendAdd::FriendAdd()
{
    // While a request runs, a new pick is stored but the button stays disabled; the reply handler
    // in addFriend enables it then.
    userSearch.onUserSelected = [this] (const UserSearchResult& result) {
        selectedUser = result;
        sendButton.setEnabled (! requests.isBusy());
    };
    userSearch.onSelectionCleared = [this] {
        selectedUser = {};
        sendButton.setEnabled (false);
    };
    addAndMakeVisible (userSearch);
    addButton (sendButton, "Send Friend Request", [this] { addFriend(); });
    // Nothing is picked yet. Only onUserSelected and the reply handler enable the button, both
    // after a user is known.
    sendButton.setEnabled (false);
}

FriendAdd::~FriendAdd() = default;

// The token is kept twice: here for the friend request, and in the search component for its own
// use. Both have to change together.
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

// The button stays owned by the caller and must outlive its place in this dialog; only the click
// handler is moved in.
void FriendAdd::addButton (juce::TextButton& button, const juce::String& text, std::function<void()> onClick)
{
    addAndMakeVisible (button);
    button.setButtonText (text);
    button.onClick = std::move (onClick);
}

// Sends one request at a time. The method is public, so it checks the busy state, the pick and the
// token itself and doesn't rely on the button being disabled.
void FriendAdd::addFriend()
{
    if (requests.isBusy())
        return;

    if (selectedUser.id.isEmpty())
        return warn ("No User Selected", "Please search and select a user first.");

    if (authToken.isEmpty())
        return warn ("Authentication Error", "No authentication token available.");

    sendButton.setEnabled (false);
    // A copy, because selectedUser may change before the reply: the reply must compare with, and
    // name, the user the request was sent for.
    const auto receiver = selectedUser;
    callBackend (requests, "POST", "/friend/request", authToken, makeObject ({ { "receiverId", receiver.id } }), [this, receiver] (const lumivard::social::ApiReply& reply) {
        // A user picked while the request ran stays picked for the next one.
        const auto pickedAnother = selectedUser.id != receiver.id;
        // Done before the outcome is looked at, so that after a failure the same user can be tried
        // again at once.
        sendButton.setEnabled (selectedUser.id.isNotEmpty());

        if (reply.hasStream && (reply.status == 200 || reply.status == 201))
        {
            if (! reply.isObject())
                return;

            UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Friend Request Sent",
                                                "Friend request sent successfully!\n\nTo: " + receiver.username + "\nStatus: Pending\n\n"
                                                    + "The user will receive a notification and can accept or reject your request.");

            // With a request sent for "u1": if "u1" is still picked, the pick is cleared and the
            // button disabled, so the request isn't sent twice. If "u2" was picked meanwhile, it
            // stays and the button is enabled. If the pick was cleared meanwhile, the id is empty
            // and the button is already disabled.
            if (! pickedAnother)
            {
                selectedUser = {};
                sendButton.setEnabled (false);
                userSearch.getResultsList().deselectAllRows();
            }

            return;
        }

        warn ("Error", reply.messageOr ("Failed to send friend request."));
    });
}

void FriendAdd::resized()
{
    auto area = getLocalBounds().reduced (10);
    userSearch.setBounds (area.removeFromTop (250));
    area.removeFromTop (10);
    // The outer box is 10 larger than the button both ways and reduced (5) takes that off again:
    // the height is 40 - 10 = 30, and the width is what the text needs, but at least 150 - 10 =
    // 140 where the dialog has the room.
    sendButton.setBounds (area.removeFromLeft (juce::jmax (150, ButtonText::widthToFit (sendButton, sendButtonHeight) + 10)).withHeight (sendButtonHeight + 10).reduced (5));
}

//==================================================================================================
lumivard::social::UserRowText FriendListModel::rowText (const FriendInfo& f)
{
    // The one source of a friend's texts, so the painted row and its tooltip can't disagree.
    return lumivard::social::UserRowText::of (f.username, f.first_name + " " + f.last_name, f.email, f.user_id);
}

void FriendListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list may ask for a row that a shrunken vector no longer has; such a row is left blank.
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
    searchBox.setTextToShowWhenEmpty ("Search friends...", Palette::readableOn (searchBox.findColour (juce::TextEditor::backgroundColourId), juce::Colours::grey));
    searchBox.onTextChange = [this] { friendsList.updateContent(); };
    addAndMakeVisible (searchBox);
    friendsList.setRowHeight (friendRowHeight);
    lumivard::social::styleUserList (friendsList);
    addAndMakeVisible (friendsList);
    addButton (removeButton, "Remove Friend", [this] { removeFriend(); });
    note.setJustificationType (juce::Justification::centredTop);
    // The note lies over the top rows, so it lets clicks through to them. It is added after the
    // list to be drawn above it.
    note.setInterceptsMouseClicks (false, false);
    addChildComponent (note);
    addChildComponent (failureNote);
    failureNote.onRetry = [this] { loadFriends(); };
    // No token is set at this point, so this sends nothing: it empties the list and sets the note
    // and the button to their resting state.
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

// Replaces the friends only when a reply with status 200 holds an array. Until then, and after a
// failure, the rows shown before stay.
void FriendManagement::loadFriends()
{
    // The latest load wins.
    loadRequests.cancelAll();

    // Signed out: the friends of the last user must not stay on show, and there is nothing to ask
    // the server.
    if (authToken.isEmpty())
    {
        friends.clear();
        friendsList.updateContent();
        return updateNote();
    }

    failureNote.clear();
    callBackend (loadRequests, "GET", "/friend/list", authToken, {}, [this] (const lumivard::social::ApiReply& reply) {
        updateNote();

        if (! reply.hasStream || reply.status != 200)
            return failureNote.showFailure ("Your friends", reply.toResponse());

        if (auto* list = reply.json.getArray())
        {
            friends.clear();

            // Entries that aren't JSON objects are skipped, so one odd entry doesn't cost the rest
            // of the list.
            for (const auto& entry : *list)
                if (entry.getDynamicObject() != nullptr)
                    friends.push_back (FriendInfo::fromJson (entry));
        }

        friendsList.updateContent();
        friendsList.repaint();
    });
    // Has to come after callBackend: the note is shown by loadRequests being busy, which it is
    // only once the request is under way.
    updateNote();
}

// Derives the note and the button from the two request groups and keeps no flags of its own, so it
// must be called again whenever a request starts or ends.
void FriendManagement::updateNote()
{
    const auto loading = loadRequests.isBusy();
    note.setText (loading ? lumivard::net::loadingText() : juce::String(), juce::dontSendNotification);
    note.setVisible (loading);
    removeButton.setEnabled (! removeRequests.isBusy());
}

void FriendManagement::showFriends (const std::vector<FriendInfo>& newFriends)
{
    // The list box remembers a row number, not a friend, so the id is read before the vector
    // changes. If "u7" was selected in row 2 and now stands in row 0, row 0 gets selected; if it
    // is gone, nothing is.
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
    if (removeRequests.isBusy())
        return;

    const auto row = friendsList.getSelectedRow();

    if (row < 0 || row >= (int) friends.size())
        return warn ("No Selection", "Please select a friend to remove.");

    if (authToken.isEmpty())
        return warn ("Authentication Error", "No authentication token available.");

    // The id is copied out of the row, since the reference into the vector wouldn't survive a
    // reload.
    const auto friendId = friends[(size_t) row].user_id;
    callBackend (removeRequests, "POST", "/friend/remove", authToken, makeObject ({ { "friendId", friendId } }), [this, friendId] (const lumivard::social::ApiReply& reply) {
        updateNote();

        if (reply.hasStream && reply.status == 201)
        {
            // Found by id: the rows may have changed while the request ran.
            friends.erase (std::remove_if (friends.begin(), friends.end(), [&friendId] (const FriendInfo& f) { return f.user_id == friendId; }), friends.end());
            friendsList.updateContent();
            friendsList.repaint();

            // Called after the local list is up to date, so an owner that reads getFriends here no
            // longer finds the removed friend.
            if (onFriendRemoved)
                onFriendRemoved();

            UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Success", "Friend removed successfully.");
            return;
        }

        warn ("Remove Friend Failed", reply.messageOr ("Failed to remove friend."));
    });
    updateNote();
}

void FriendManagement::resized()
{
    auto area = getLocalBounds().reduced (10);
    searchBox.setBounds (area.removeFromTop (30));
    friendsList.setBounds (area.removeFromTop (200));
    // Takes the whole height left below the list: in a dialog 300 high that is 280 - 30 - 200 =
    // 50, and the button gets 90 by 40.
    removeButton.setBounds (area.removeFromLeft (100).reduced (5));
    note.setBounds (friendsList.getBounds().reduced (8).withHeight (juce::jmin (30, friendsList.getHeight())));
    failureNote.placeAtTopOf (friendsList.getBounds().reduced (8));
}
