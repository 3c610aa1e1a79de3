#pragma once

#include "UserRow.h"
#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"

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
    Message thread only. The requests run on the request service; while one runs the list says
    "Loading…" and the Search button is disabled. A newer search replaces the one that runs: only
    the latest query's reply is shown. */
class UserSearchComponent : public juce::Component,
                            public juce::TextEditor::Listener,
                            public juce::Button::Listener,
                            public juce::ListBoxModel
{
public:
    UserSearchComponent();
    ~UserSearchComponent() override;

    /** A result was chosen: a row selected (one click is enough) or double-clicked. */
    std::function<void (const UserSearchResult&)> onUserSelected;
    /** No result is chosen any more (the selection was cleared, or the results replaced). */
    std::function<void()> onSelectionCleared;
    std::function<void()> onSearchCompleted;

    /** Stores the token; a non-empty one loads the friend ids (which then mark the results). */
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
    /** A request (the friend ids or a search) runs. */
    bool isLoading() const { return friendRequests.isBusy() || searchRequests.isBusy(); }
    /** What the result list says over its rows ("Loading…" while a request runs), else empty. */
    juce::String getNoteText() const { return note.isVisible() ? note.getText() : juce::String(); }
    /** Shown over the results when the search or the friend marks could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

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
    void selectedRowsChanged (int lastRowSelected) override;

private:
    void updateNote();

    juce::TextEditor searchBox;
    juce::TextButton searchButton { "Search" };
    juce::ListBox resultsList { "results", this };
    std::vector<UserSearchResult> searchResults;
    juce::String authToken, currentUserId;
    juce::StringArray friendIds;
    juce::Label note;
    LoadFailureNote failureNote;
    juce::String lastQuery;
    // Last: their replies stop before the rest goes.
    lumivard::net::PendingRequests friendRequests, searchRequests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserSearchComponent)
};
