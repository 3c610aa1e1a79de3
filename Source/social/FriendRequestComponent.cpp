/*
 * Shows the received and sent friend requests in two tabs and lets the user accept, reject or
 * cancel the pending ones. setAuthToken starts both sources of data: a load of the lists and a
 * socket whose notices only trigger another load, so the rows come from the server's lists and
 * never from a notice. An answer goes out once per request id, and after success the lists are
 * loaded again instead of being edited here. Loads may overlap; generation numbers decide which
 * reply may fill the lists.
 */
#include "FriendRequestComponent.h"

#include "SocialApi.h"
#include "UserRow.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"
#include "core/Redact.h"
#include "core/UserDialogs.h"

using lumivard::social::callBackend;

namespace
{
// Reads a time under either spelling of its key, the snake-case one first: with "created_at"
// missing or empty, "createdAt" is used. A missing or unreadable text gives the zero time, which
// fromJson treats as "no time".
juce::Time timeOf (const juce::var& object, const char* snake, const char* camel)
{
    auto text = object.getProperty (snake, {}).toString();

    if (text.isEmpty())
        text = object.getProperty (camel, {}).toString();

    return text.isNotEmpty() ? juce::Time::fromISO8601 (text) : juce::Time();
}

// Works for both tabs, because fromJson puts the receiver's name and e-mail into the sender fields
// of a request that names its receiver.
juce::String nameOf (const FriendRequest& request)
{
    return request.senderUsername.isNotEmpty() ? request.senderUsername : request.senderEmail;
}

void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}
} // namespace

// Accepts three shapes: a nested "sender" (a received request), a nested "receiver" (a sent one),
// or flat "fromUserId" and "toUserId" fields. A value that isn't an object changes nothing.
void FriendRequest::fromJson (const juce::var& value)
{
    if (value.getDynamicObject() == nullptr)
        return;

    auto text = [&value] (const char* key) { return value.getProperty (key, {}).toString(); };
    // Kept so that a reply without usable times leaves the earlier ones in place.
    const auto created = createdAt, updated = updatedAt;
    id = text ("id");
    status = text ("status");

    if (const auto sender = value.getProperty ("sender", {}); sender.getDynamicObject() != nullptr)
    {
        senderId = sender.getProperty ("id", {}).toString();
        senderUsername = sender.getProperty ("username", {}).toString();
        senderEmail = sender.getProperty ("email", {}).toString();
        receiverId = text ("receiverId");
    }
    else if (const auto receiver = value.getProperty ("receiver", {}); receiver.getDynamicObject() != nullptr)
    {
        receiverId = receiver.getProperty ("id", {}).toString();
        senderId = text ("senderId");
        // The other person's name goes into the sender fields on purpose: the list shows whoever
        // is at the other end, after "To: " in the Sent tab.
        senderUsername = receiver.getProperty ("username", {}).toString();
        senderEmail = receiver.getProperty ("email", {}).toString();
    }

    // Neither nested form gave a sender id, so the flat form is read.
    if (senderId.isEmpty())
    {
        senderId = text ("fromUserId");
        senderUsername = text ("fromUsername");
        senderEmail = text ("fromEmail");
        receiverId = text ("toUserId");
    }

    const auto c = timeOf (value, "created_at", "createdAt");
    const auto u = timeOf (value, "updated_at", "updatedAt");
    createdAt = c.toMilliseconds() != 0 ? c : created;
    updatedAt = u.toMilliseconds() != 0 ? u : updated;
}

FriendRequestComponent::FriendRequestComponent()
{
    // The order matters: index 0 is Received and 1 is Sent, and painting, double-clicking and the
    // tab callback all rely on these numbers.
    tabs.addTab ("Received", juce::Colours::lightgrey, 0);
    tabs.addTab ("Sent", juce::Colours::lightgrey, 1);
    tabs.setCurrentTabIndex (0);
    tabs.addChangeListener (this);
    requestsList.setRowHeight (60);
    lumivard::social::styleUserList (requestsList);
    refreshButton.addListener (this);
    summaryLabel.setJustificationType (juce::Justification::centred);

    for (auto* child : std::initializer_list<juce::Component*> { &tabs, &requestsList, &refreshButton, &summaryLabel })
        addAndMakeVisible (child);

    addChildComponent (failureNote);
    failureNote.onRetry = [this] { fetchFriendRequests(); };
}

FriendRequestComponent::~FriendRequestComponent()
{
    // The tab bar must not call back into a half-destroyed object, and the socket closes while the
    // members its handlers use still exist.
    tabs.removeChangeListener (this);
    closeWebSocket();
}

void FriendRequestComponent::setAuthToken (const juce::String& token)
{
    authToken = token;

    if (authToken.isNotEmpty())
    {
        fetchFriendRequests();
        initializeWebSocket();
    }
}

// Counts received requests only; the user's own sent ones don't wait for an answer from this user.
int FriendRequestComponent::getPendingRequestCount() const
{
    return (int) std::count_if (receivedRequests.begin(), receivedRequests.end(), [] (const auto& r) { return r.status == "pending"; });
}

void FriendRequestComponent::fetchFriendRequests (std::function<void()> then)
{
    // Without a token there is nothing to load, but the follow-up still runs, at once and before
    // this call returns.
    if (authToken.isEmpty())
    {
        if (then)
            then();

        return;
    }

    // A reply fills the lists unless a later load's reply already did (it may predate the notice
    // that asked for that one); every load's follow-up runs once its own reply is there.
    const auto generation = ++fetchGeneration;
    callBackend (fetchRequests, "GET", "/friend/requests", authToken, {}, [this, generation, then = std::move (then)] (const lumivard::social::ApiReply& reply) {
        // Only the newest load may report a failure; an older one failing says nothing while a
        // newer one is still to come.
        if (generation == fetchGeneration && ! (reply.hasStream && reply.status == 200))
        {
            loadFailed = true;
            failureNote.showFailure ("The friend requests", reply.toResponse());
        }

        // With loads 5 and 6 out: if 6 is answered first, shownGeneration becomes 6 and the reply
        // to 5 is ignored. If 5 comes first it is shown, then replaced by 6.
        if (generation > shownGeneration && reply.hasStream && reply.status == 200)
        {
            shownGeneration = generation;
            loadFailed = false;
            failureNote.clear();
            receivedRequests.clear();
            sentRequests.clear();

            if (reply.isObject())
            {
                auto readInto = [&reply] (const char* key, std::vector<FriendRequest>& into) {
                    if (auto* list = reply.json.getProperty (key, {}).getArray())
                        for (const auto& entry : *list)
                        {
                            FriendRequest request;
                            request.fromJson (entry);

                            // A request without an id couldn't be accepted, rejected or cancelled,
                            // as the id is part of the path, so it isn't listed.
                            if (request.id.isNotEmpty())
                                into.push_back (request);
                        }
                };
                readInto ("received", receivedRequests);
                readInto ("sent", sentRequests);
            }
        }

        updateRequestList();

        // Outside both conditions, so the follow-up runs after a failed or outdated load too; a
        // user whose answer succeeded still gets the confirmation.
        if (then)
            then();
    });
    updateRequestList();
}

void FriendRequestComponent::updateRequestList()
{
    requestsList.updateContent();
    requestsList.repaint();
    refreshButton.setEnabled (! fetchRequests.isBusy());

    // The loading text shows only while both lists are empty. A refresh over known requests keeps
    // the count in view.
    if (fetchRequests.isBusy() && receivedRequests.empty() && sentRequests.empty())
        return summaryLabel.setText (lumivard::net::loadingText(), juce::dontSendNotification);

    // Comes before the count, since "No pending requests" would be a false statement about lists
    // that weren't read.
    if (loadFailed)
        return summaryLabel.setText ("Requests not loaded", juce::dontSendNotification);

    const auto pending = getPendingRequestCount();
    summaryLabel.setText (pending != 0 ? juce::String (pending) + " pending request(s)" : juce::String ("No pending requests"), juce::dontSendNotification);
}

// Locks a request id until its answer returns. Accepting "r1" blocks a second accept, a reject or
// a cancel of "r1", while "r2" can still be answered. A caller that gets true must remove the id
// in its reply handler, or that request can't be answered again.
bool FriendRequestComponent::startAnswering (const FriendRequest& request)
{
    if (answering.contains (request.id))
        return false;

    answering.add (request.id);
    return true;
}

// Checks, locks the id, posts, and on success reloads the lists before telling the owner and the
// user. The request is taken into the handlers by copy, as the reload replaces the vectors it came
// from.
void FriendRequestComponent::acceptRequest (const FriendRequest& request)
{
    if (authToken.isEmpty())
        return logLine ("ERROR: Cannot accept friend request - missing auth token");

    if (request.id.isEmpty())
    {
        logLine ("ERROR: Cannot accept friend request - missing request ID");
        return UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Invalid friend request. Please try again.");
    }

    if (! startAnswering (request))
        return;

    logLine ("Accepting friend request: " + request.id);
    callBackend (answerRequests, "POST", "/friend/request/" + lumivard::net::encodePathSegment (request.id) + "/accept", authToken, {}, [this, request] (const lumivard::social::ApiReply& reply) {
        // Released before the status is looked at, so a failed answer can be tried again.
        answering.removeString (request.id);

        if (reply.hasStream && (reply.status == 200 || reply.status == 201))
        {
            // The body passes through redact before it reaches the log; keep that for new log
            // lines that print a reply.
            logLine ("Friend request accepted - Response: " + lumivard::redact (reply.body));
            // The owner's callback and the message wait for the reloaded lists, so whoever reacts
            // to them reads the new state.
            fetchFriendRequests ([this, request] {
                if (onFriendRequestsChanged)
                    onFriendRequestsChanged();

                UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Success", "Friend request accepted! You are now friends with \"" + nameOf (request) + "\".");
            });
            return;
        }

        logLine ("ERROR: Failed to accept friend request - Status: " + juce::String (reply.status) + ", Response: " + lumivard::redact (reply.body));
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", reply.messageOr ("Failed to accept friend request."));
    });
}

// Follows the same steps as acceptRequest with "/reject" at the end of the path, but only status
// 200 counts as success here, where accepting also takes 201.
void FriendRequestComponent::rejectRequest (const FriendRequest& request)
{
    if (authToken.isEmpty())
        return logLine ("ERROR: Cannot reject friend request - missing auth token");

    if (request.id.isEmpty())
    {
        logLine ("ERROR: Cannot reject friend request - missing request ID");
        return UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Invalid friend request. Please try again.");
    }

    if (! startAnswering (request))
        return;

    logLine ("Rejecting friend request: " + request.id);
    callBackend (answerRequests, "POST", "/friend/request/" + lumivard::net::encodePathSegment (request.id) + "/reject", authToken, {}, [this, request] (const lumivard::social::ApiReply& reply) {
        answering.removeString (request.id);

        if (reply.hasStream && reply.status == 200)
        {
            logLine ("Friend request rejected - Response: " + lumivard::redact (reply.body));
            fetchFriendRequests ([this, request] {
                if (onFriendRequestsChanged)
                    onFriendRequestsChanged();

                UserDialogs::current().showMessage (juce::MessageBoxIconType::InfoIcon, "Friend Request Rejected", "You have rejected the friend request from \"" + nameOf (request) + "\".");
            });
            return;
        }

        logLine ("ERROR: Failed to reject friend request - Status: " + juce::String (reply.status) + ", Response: " + lumivard::redact (reply.body));
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", reply.messageOr ("Failed to reject friend request."));
    });
}

// Withdraws a sent request. Success shows no message: the reloaded list without the request is the
// answer.
void FriendRequestComponent::cancelRequest (const FriendRequest& request)
{
    if (authToken.isEmpty() || ! startAnswering (request))
        return;

    callBackend (answerRequests, "DELETE", "/friend/request/" + lumivard::net::encodePathSegment (request.id), authToken, {}, [this, request] (const lumivard::social::ApiReply& reply) {
        answering.removeString (request.id);

        if (reply.hasStream && reply.status == 200)
            fetchFriendRequests();
        else
            UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Failed to cancel friend request.");
    });
}

// Opens at most one socket; calling it again while one exists does nothing.
void FriendRequestComponent::initializeWebSocket()
{
    if (eventSocket != nullptr)
        return;

    // The handlers hold a weak reference, so an event that arrives after the component is gone
    // finds null and does nothing.
    juce::WeakReference<FriendRequestComponent> weak (this);
    lumivard::net::EventSocket::Handlers handlers;
    handlers.onOpen = [weak] {
        if (auto* self = weak.get(); self != nullptr && self->eventSocket != nullptr)
        {
            // The token proves the user id; the frame is never logged.
            auto data = lumivard::social::makeObject ({ { "userId", self->currentUserId }, { "token", self->authToken } });
            self->eventSocket->send ("subscribeFriendRequests", data);
        }
    };
    handlers.onEvent = [weak] (const juce::String& event, const juce::var&) {
        if (auto* self = weak.get())
            self->handleEvent (event);
    };
    // Stored in the member before open() is called, because onOpen sends through eventSocket and
    // would skip the subscription if it were still null.
    eventSocket = std::make_unique<lumivard::net::EventSocket> (authToken, std::move (handlers));

    if (! eventSocket->open())
        eventSocket.reset();
}

void FriendRequestComponent::closeWebSocket()
{
    eventSocket.reset();
}

// The event's name alone decides: its data isn't read, and the two known events both load the
// lists again. Other events are ignored.
void FriendRequestComponent::handleEvent (const juce::String& event)
{
    if (event != "friendRequestReceived" && event != "friendRequestStatusChanged")
        return;

    fetchFriendRequests ([this] {
        if (onFriendRequestsChanged)
            onFriendRequestsChanged();
    });
}

void FriendRequestComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &tabs)
        return;

    // Set before the list is updated, because the rows drawn next depend on it.
    currentTab = tabs.getCurrentTabIndex() != 0 ? 1 : 0;
    requestsList.updateContent();
    updateRequestList();
}

void FriendRequestComponent::buttonClicked (juce::Button* button)
{
    // Protects against a click that was already on its way when the button got disabled. Retry and
    // socket notices don't pass through here and may start overlapping loads.
    if (button == &refreshButton && ! fetchRequests.isBusy())
        fetchFriendRequests();
}

int FriendRequestComponent::getNumRows()
{
    return (int) currentList().size();
}

void FriendRequestComponent::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // Every text reads on its own background: the row's, or the answer shape's.
    if (selected)
        g.fillAll (Palette::chosenDarkRow);
    else if (row % 2 == 0)
        g.fillAll (Palette::overlay.withAlpha (0.05f));

    const auto& list = currentList();

    if (row < 0 || row >= (int) list.size())
        return;

    const auto& request = list[(size_t) row];
    g.setColour (Palette::text);
    g.setFont (juce::Font (14.0f));
    // The text starts at 10 and is w - 200 wide, so it ends at w - 190, exactly where the date
    // begins. For w = 400 that is x = 210.
    g.drawText ((currentTab == 1 ? "To: " : "From: ") + nameOf (request), 10, 5, w - 200, 20, juce::Justification::centredLeft, true);
    g.setColour (Palette::lightText);
    g.setFont (juce::Font (12.0f));
    g.drawText ("Status: " + request.status, 10, 25, w - 200, 20, juce::Justification::centredLeft, true);
    g.drawText (request.createdAt.toString (true, true, false, true), w - 190, 5, 180, h - 10, juce::Justification::centredRight, true);

    if (request.status != "pending")
        return;

    // Draws an answer as a box of 80 by 20 whose top is 25 above the row's lower edge: in a row 60
    // high it covers y = 35 to 55. These are only pictures; the answer is given by double-clicking
    // the row.
    auto shape = [&g, h] (int x, juce::Colour colour, juce::Colour textColour, const juce::String& text) {
        const juce::Rectangle<float> box ((float) x, (float) (h - 25), 80.0f, 20.0f);
        g.setColour (colour);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (textColour);
        g.setFont (juce::Font (11.0f));
        g.drawText (text, box, juce::Justification::centred, true);
    };

    if (currentTab == 0)
    {
        // For w = 400, Accept covers x = 220 to 300 and Reject 305 to 385, which leaves a gap of 5
        // between them and 15 at the right edge.
        shape (w - 180, juce::Colours::green, Palette::text, "Accept");
        shape (w - 95, Palette::muteOn, Palette::text, "Reject");
    }
    else
    {
        shape (w - 95, juce::Colours::orange, Palette::textOnLight, "Cancel");
    }
}

// Offers the answers for a pending request in a dialog. Where in the row the mouse was doesn't
// matter.
void FriendRequestComponent::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    const auto& list = currentList();

    if (row < 0 || row >= (int) list.size() || list[(size_t) row].status != "pending")
        return;

    // Copied, since the dialog answers later and a notice may have refilled the lists by then. The
    // row number could point at another request.
    const auto request = list[(size_t) row];
    juce::WeakReference<FriendRequestComponent> weak (this);

    if (currentTab == 0)
    {
        UserDialogs::current().askYesNoCancel (juce::MessageBoxIconType::QuestionIcon, "Friend Request", "Accept friend request from " + nameOf (request) + "?",
                                               "Accept", "Reject", "Cancel", [weak, request] (int result) {
                                                   if (auto* self = weak.get())
                                                   {
                                                       // 1 is the first button and 2 the second; Cancel
                                                       // gives another value and leaves the request
                                                       // pending.
                                                       if (result == 1)
                                                           self->acceptRequest (request);
                                                       else if (result == 2)
                                                           self->rejectRequest (request);
                                                   }
                                               });
    }
    else
    {
        UserDialogs::current().askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Cancel Request", "Cancel friend request to " + nameOf (request) + "?",
                                            "Cancel Request", "Keep", [weak, request] (int result) {
                                                if (auto* self = weak.get(); self != nullptr && result == 1)
                                                    self->cancelRequest (request);
                                            });
    }
}

void FriendRequestComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

// The controls above the list take 30 + 5 + 30 + 5 + 25 + 5 = 100. In a component 400 high the
// list gets 380 - 100 = 280, or four whole rows of 60 and part of a fifth.
void FriendRequestComponent::resized()
{
    auto area = getLocalBounds().reduced (10);
    tabs.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    refreshButton.setBounds (area.removeFromTop (30));
    area.removeFromTop (5);
    summaryLabel.setBounds (area.removeFromTop (25));
    area.removeFromTop (5);
    requestsList.setBounds (area);
    failureNote.placeAtTopOf (area);
}
