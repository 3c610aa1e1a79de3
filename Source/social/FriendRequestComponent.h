#pragma once

#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"
#include "sync/EventSocket.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** One friend request as the backend lists it (sender, receiver or flat form). */
struct FriendRequest
{
    juce::String id, senderId, senderUsername, senderEmail, receiverId, status;
    juce::Time createdAt, updatedAt;

    /** Fills this record from a request object; a value that is not an object changes nothing. */
    void fromJson (const juce::var& value);
};

/** The friend requests received ("Received") and sent ("Sent"): accept, reject or cancel the
    pending ones. Follows its event socket, which refetches the lists on each notice. Message
    thread only. The requests run on the request service: the summary says "Loading…" while the
    lists load, the Refresh button is disabled meanwhile, and an answer to a request is not sent
    twice while the first runs. Closing the window drops the replies still to come. */
class FriendRequestComponent : public juce::Component,
                               public juce::Button::Listener,
                               public juce::ListBoxModel,
                               public juce::ChangeListener
{
public:
    FriendRequestComponent();
    ~FriendRequestComponent() override;

    std::function<void()> onFriendRequestsChanged;

    void setAuthToken (const juce::String& token);
    void setCurrentUserId (const juce::String& id) { currentUserId = id; }
    void loadFriendRequests() { fetchFriendRequests(); }
    void refreshRequests() { fetchFriendRequests(); }
    int getPendingRequestCount() const;

    /** Loads both lists; `then` runs once the reply arrived (loaded or not). */
    void fetchFriendRequests (std::function<void()> then = {});
    /** The lists are being loaded, or an answer runs. */
    bool isBusy() const { return fetchRequests.isBusy() || answerRequests.isBusy(); }
    void acceptRequest (const FriendRequest&);
    void rejectRequest (const FriendRequest&);
    void cancelRequest (const FriendRequest&);
    void selectTab (int index) { tabs.setCurrentTabIndex (index); }

    const std::vector<FriendRequest>& getReceivedRequests() const { return receivedRequests; }
    const std::vector<FriendRequest>& getSentRequests() const { return sentRequests; }
    int getCurrentTab() const { return currentTab; }
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    bool isEventSocketOpen() const { return eventSocket != nullptr && eventSocket->isOpen(); }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::ListBox& getRequestsList() { return requestsList; }
    /** Shown over the rows when the requests could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

private:
    void updateRequestList();
    /** False (and nothing is sent) while an answer to the same request runs. */
    bool startAnswering (const FriendRequest&);
    void initializeWebSocket();
    void closeWebSocket();
    void handleEvent (const juce::String& event);
    const std::vector<FriendRequest>& currentList() const { return currentTab == 0 ? receivedRequests : sentRequests; }

    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::ListBox requestsList { "requests", this };
    juce::TextButton refreshButton { "Refresh" };
    juce::Label summaryLabel { {}, {} }; // says nothing until a list or a failure is in
    LoadFailureNote failureNote;
    bool loadFailed = false; // the latest read failed: its empty lists are no result

    std::vector<FriendRequest> receivedRequests, sentRequests;
    int currentTab = 0;
    juce::String authToken, currentUserId;
    std::unique_ptr<lumivard::net::EventSocket> eventSocket;
    juce::StringArray answering;                           // ids of the requests whose answer runs
    juce::uint32 fetchGeneration = 0, shownGeneration = 0; // loads sent, and the latest whose reply fills the lists
    // Last: their replies stop before the rest goes.
    lumivard::net::PendingRequests fetchRequests, answerRequests;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FriendRequestComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FriendRequestComponent)
};
