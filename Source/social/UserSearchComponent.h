#pragma once

#include "UserRow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** One user of a search reply. */
struct UserSearchResult
{
    juce::String id, username, email, firstName, lastName;
    bool isFriend = false;

    /** "first last", the first name, the user name, else the e-mail. */
    juce::String getDisplayName() const;
};

/** A search box and a "Search" button over the list of users the backend finds, each row led by
    the user name (users may share a real name). Friends are marked, the signed-in user is never
    listed, a double-click hands a result to the owner.
    Message thread only; the requests block it. */
class UserSearchComponent : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener,
                            public juce::ListBoxModel
{
public:
    UserSearchComponent();
    ~UserSearchComponent() override;

    std::function<void (const UserSearchResult&)> onUserSelected;
    std::function<void()> onSearchCompleted;

    /** Stores the token; a non-empty one loads the friend ids. */
    void setAuthToken (const juce::String& token);
    void setCurrentUserId (const juce::String& id) { currentUserId = id; }
    void loadFriendsList();
    void performSearch (const juce::String& query);
    void searchUsers (const juce::String& query);
    void clearResults();

    const std::vector<UserSearchResult>& getResults() const { return searchResults; }
    const juce::StringArray& getFriendIds() const { return friendIds; }
    juce::TextEditor& getSearchBox() { return searchBox; }
    juce::TextButton& getSearchButton() { return searchButton; }
    juce::ListBox& getResultsList() { return resultsList; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorTextChanged (juce::TextEditor&) override {}
    void buttonClicked (juce::Button*) override;
    int getNumRows() override { return (int) searchResults.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    juce::String getTooltipForRow (int row) override;

    /** A result as its row shows it: the user name first, then the real name and e-mail. */
    static lumivard::social::UserRowText rowText (const UserSearchResult&);
    void selectedRowsChanged (int) override {}

private:
    juce::TextEditor searchBox;
    juce::TextButton searchButton { "Search" };
    juce::ListBox resultsList { "results", this };
    std::vector<UserSearchResult> searchResults;
    juce::String authToken, currentUserId;
    juce::StringArray friendIds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserSearchComponent)
};
