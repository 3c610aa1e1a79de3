/*
 * Runs two independent requests, one for the friend ids and one for the users matching a query,
 * and joins their replies in the rows of one list. Either reply may come first: a search reply
 * marks its results from the ids held so far, and a friend reply marks the listed results again.
 * The return key and the button both go through performSearch, and updateNote runs after a request
 * starts, is cancelled or replies. Both requests share one failure note, so its retry action is
 * set anew at each failure.
 */
#include "UserSearchComponent.h"

#include "SocialApi.h"
#include "UserRow.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

juce::String UserSearchResult::getDisplayName() const
{
    if (firstName.isNotEmpty() && lastName.isNotEmpty())
        return firstName + " " + lastName;

    // A last name without a first name is not used; the user name or e-mail stands in.
    if (firstName.isNotEmpty())
        return firstName;

    return username.isNotEmpty() ? username : email;
}

UserSearchComponent::UserSearchComponent()
{
    searchBox.setTextToShowWhenEmpty ("Search users by username or email...", Palette::readableOn (searchBox.findColour (juce::TextEditor::backgroundColourId), juce::Colours::grey));
    searchBox.addListener (this);
    searchButton.addListener (this);
    resultsList.setRowHeight (40);
    lumivard::social::styleUserList (resultsList);
    addAndMakeVisible (searchBox);
    addAndMakeVisible (searchButton);
    addAndMakeVisible (resultsList);
    note.setJustificationType (juce::Justification::centredTop);
    note.setInterceptsMouseClicks (false, false);
    addChildComponent (note);
    addChildComponent (failureNote);
}

UserSearchComponent::~UserSearchComponent() = default;

void UserSearchComponent::setAuthToken (const juce::String& token)
{
    authToken = token;

    if (authToken.isNotEmpty())
        loadFriendsList();
}

void UserSearchComponent::loadFriendsList()
{
    if (authToken.isEmpty())
        return;

    // The latest list wins: one asked for earlier may predate a friendship.
    friendRequests.cancelAll();
    lumivard::social::callBackend (friendRequests, "GET", "/friend/list", authToken, {}, [this] (const lumivard::social::ApiReply& reply) {
        // Done before the status check, so that the failure path refreshes the note as well.
        updateNote();

        if (! reply.hasStream || reply.status != 200)
        {
            // Without the list no result can say "(Friend)": that is told, not left out.
            failureNote.onRetry = [this] { loadFriendsList(); };
            failureNote.showFailure ("Your friends", reply.toResponse());
            return;
        }

        // Cleared only after a good reply, so a failed load keeps the ids of the last list. A good
        // reply that is not an array leaves no friends.
        friendIds.clear();

        if (auto* list = reply.json.getArray())
            for (const auto& entry : *list)
                if (entry.getDynamicObject() != nullptr)
                    if (const auto id = entry.getProperty ("user_id", {}).toString(); id.isNotEmpty())
                        friendIds.add (id);

        // Results that came first are marked now.
        for (auto& result : searchResults)
            result.isFriend = friendIds.contains (result.id);

        // The number of rows has not changed, only their text, so a repaint is enough.
        resultsList.repaint();
    });
    updateNote();
}

void UserSearchComponent::performSearch (const juce::String& query)
{
    if (query.isEmpty())
        clearResults();
    else
        searchUsers (query);
}

void UserSearchComponent::searchUsers (const juce::String& query)
{
    if (authToken.isEmpty())
    {
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Authentication Error", "No authentication token available.");
        return;
    }

    // Only the latest query's reply is shown.
    searchRequests.cancelAll();
    failureNote.clear();
    lastQuery = query;
    // The query is escaped: a space becomes %20, and an "&" typed by the user cannot start a
    // second parameter.
    const auto path = "/user/search?q=" + juce::URL::addEscapeChars (query, false, true);
    lumivard::social::callBackend (searchRequests, "GET", path, authToken, {}, [this] (const lumivard::social::ApiReply& reply) {
        updateNote();

        if (! reply.hasStream || reply.status != 200)
        {
            // The results of an earlier query are not this one's: they go, and the failure shows.
            searchResults.clear();
            resultsList.updateContent();
            failureNote.onRetry = [this] { performSearch (lastQuery); };
            failureNote.showText ("The search could not be done. " + lumivard::net::describeFailure (reply.toResponse()));
            return;
        }

        resultsList.deselectAllRows(); // the chosen row would name another user in the new list
        searchResults.clear();

        // reply.json still holds the array, so the pointer stays valid after the temporary value
        // returned by getProperty is gone.
        if (auto* users = reply.json.getProperty ("users", {}).getArray(); users != nullptr && reply.isObject())
        {
            for (const auto& entry : *users)
            {
                if (entry.getDynamicObject() == nullptr)
                    continue;

                UserSearchResult result;
                result.id = entry.getProperty ("id", {}).toString();
                result.username = entry.getProperty ("username", {}).toString();
                result.email = entry.getProperty ("email", {}).toString();
                result.firstName = entry.getProperty ("first_name", {}).toString();
                result.lastName = entry.getProperty ("last_name", {}).toString();

                // The id is compared as the reply arrives, so setCurrentUserId has to come first;
                // results already listed are not filtered again.
                if (result.id == currentUserId)
                    continue;

                result.isFriend = friendIds.contains (result.id);
                searchResults.push_back (result);
            }
        }

        resultsList.updateContent();
        resultsList.repaint();

        // Reached only after a good reply: a failed search returns earlier, and clearResults does
        // not call it.
        if (onSearchCompleted)
            onSearchCompleted();
    });
    updateNote();
}

void UserSearchComponent::clearResults()
{
    // An empty query replaces the search that runs.
    searchRequests.cancelAll();
    updateNote();
    resultsList.deselectAllRows();
    searchResults.clear();
    resultsList.updateContent();
    resultsList.repaint();
}

void UserSearchComponent::updateNote()
{
    // Loading the friend ids shows the note but leaves the button usable. The return key stays
    // active during a search too, and then replaces the one that runs.
    searchButton.setEnabled (! searchRequests.isBusy());
    note.setText (isLoading() ? lumivard::net::loadingText() : juce::String(), juce::dontSendNotification);
    note.setVisible (isLoading());
}

void UserSearchComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void UserSearchComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    auto row = area.removeFromTop (35);
    searchButton.setBounds (row.removeFromRight (80).reduced (5));
    searchBox.setBounds (row.reduced (0, 5));
    area.removeFromTop (5);
    resultsList.setBounds (area);
    note.setBounds (area.reduced (8).withHeight (juce::jmin (30, area.getHeight())));
    failureNote.placeAtTopOf (area.reduced (8));
}

void UserSearchComponent::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &searchBox)
        performSearch (searchBox.getText().trim());
}

void UserSearchComponent::buttonClicked (juce::Button* button)
{
    if (button == &searchButton)
        performSearch (searchBox.getText().trim());
}

lumivard::social::UserRowText UserSearchComponent::rowText (const UserSearchResult& result)
{
    // With both names missing only the joining space is left; trim makes that an empty text, which
    // UserRowText::of leaves out.
    const auto realName = (result.firstName + " " + result.lastName).trim();
    return lumivard::social::UserRowText::of (result.username, realName, result.email, result.id, result.isFriend ? "(Friend)" : "");
}

void UserSearchComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // A list box may ask for rows past the end to fill its height, so the row is checked before it
    // is used as an index.
    if (row < 0 || row >= (int) searchResults.size())
        return;

    lumivard::social::paintUserRow (g, rowText (searchResults[(size_t) row]), row, width, height, selected);
}

juce::String UserSearchComponent::getTooltipForRow (int row)
{
    if (row < 0 || row >= (int) searchResults.size())
        return {};

    return rowText (searchResults[(size_t) row]).tooltip();
}

void UserSearchComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    // The first click has often selected the row and called onUserSelected already, so the owner
    // can get the same user twice. The reference points into searchResults, so a user kept beyond
    // the next search has to be copied.
    if (row >= 0 && row < (int) searchResults.size() && onUserSelected)
        onUserSelected (searchResults[(size_t) row]);
}

void UserSearchComponent::selectedRowsChanged (int lastRowSelected)
{
    // Deselecting passes -1, which fails this range test and leads to onSelectionCleared.
    if (lastRowSelected >= 0 && lastRowSelected < (int) searchResults.size())
    {
        if (onUserSelected)
            onUserSelected (searchResults[(size_t) lastRowSelected]);
    }
    else if (onSelectionCleared)
    {
        onSelectionCleared();
    }
}
