// The chat panel's conversation: opening one (the room join, the history, the read marks) and the
// row gestures that open it. The history and the read marks go through the request service.
#include "ChatPanel.h"

#include "SocialApi.h"
#include "core/HttpRequest.h"

using lumivard::social::callBackend;
using lumivard::social::makeObject;

namespace
{
constexpr int readMarkTimeoutMs = 5000;
}

void ChatPanel::joinSelectedFriendRoom()
{
    if (! juce::isPositiveAndBelow (selectedFriendIndex, friends.size()))
        return;

    connectIfNeeded();
    showConversationView();
    loadChatHistory();

    const auto friendId = friends.getReference (selectedFriendIndex).userId;
    juce::Component::SafePointer<ChatPanel> safe (this);

    // The room join waits for the namespace join: one try after 500 ms, one more 500 ms later.
    juce::Timer::callAfterDelay (500, [safe, friendId] {
        if (safe == nullptr)
            return;

        auto join = [safe, friendId] {
            safe->sendSocketIoEvent ("joinRoomBetweenUsers", makeObject ({ { "userId1", safe->userId }, { "userId2", friendId } }));
        };

        if (safe->namespaceJoined)
            return join();

        juce::Timer::callAfterDelay (500, [safe, friendId] {
            if (safe != nullptr && safe->namespaceJoined)
                safe->sendSocketIoEvent ("joinRoomBetweenUsers", makeObject ({ { "userId1", safe->userId }, { "userId2", friendId } }));
        });
    });
}

void ChatPanel::showConversationView()
{
    viewMode = 1;
    juce::String title;

    if (juce::isPositiveAndBelow (selectedFriendIndex, friends.size()))
    {
        auto& row = friends.getReference (selectedFriendIndex);
        title = row.displayName();
        row.unreadCount = 0;
        friendsList.updateContent();
        juce::StringArray ids;

        for (auto& m : messages)
        {
            if (m.senderId == row.userId && ! m.isOwn && m.id.isNotEmpty())
            {
                m.isRead = true;
                ids.add (m.id);
            }
        }

        if (! ids.isEmpty())
            markMessagesAsReadInBackend (ids);

        markRoomAsReadInBackend (generateRoomId (userId, row.userId));
    }

    titleLabel.setText (title.isNotEmpty() ? title : juce::String ("Conversation"), juce::dontSendNotification);
    titleLabel.setTooltip (title);
    // The history of another conversation that is still on its way is not wanted any more.
    historyRequests.cancelAll();
    messages.clear();
    clearBubbles();
    showHistoryState();

    if (onMessageReceived)
        onMessageReceived();

    resized();
}

void ChatPanel::showListView()
{
    viewMode = 0;
    historyRequests.cancelAll();
    showHistoryState();
    titleLabel.setText ("Chat", juce::dontSendNotification);
    titleLabel.setTooltip ({});
    friendsList.deselectAllRows();
    selectedFriendIndex = -1;
    resized();
}

void ChatPanel::loadChatHistory()
{
    if (! juce::isPositiveAndBelow (selectedFriendIndex, friends.size()))
        return;

    const auto friendId = friends.getReference (selectedFriendIndex).userId;
    const auto path = "/chat/history/between/" + lumivard::net::encodePathSegment (userId) + "/" + lumivard::net::encodePathSegment (friendId) + "?page=1&limit=100";
    historyRequests.cancelAll();
    historyFailure.setVisible (false);
    callBackend (historyRequests, "GET", path, authToken, {}, [this, friendId] (const lumivard::social::ApiReply& reply) {
        showHistoryState();

        // Only the conversation it was asked for takes it.
        if (viewMode == 1 && juce::isPositiveAndBelow (selectedFriendIndex, friends.size()) && friends.getReference (selectedFriendIndex).userId == friendId)
        {
            if (reply.isSuccess() && reply.isObject() && reply.json.getProperty ("messages", {}).isArray())
                historyArrived (reply);
            else
                historyFailure.showText (reply.isSuccess() ? juce::String ("The conversation could not be loaded. The server's reply could not be read.")
                                                           : LoadFailureNote::failureText ("The conversation", reply.toResponse()));
        }
    });
    showHistoryState();
}

void ChatPanel::historyArrived (const lumivard::social::ApiReply& reply)
{
    if (! reply.hasStream || reply.status != 200 || ! reply.isObject())
        return;

    auto* list = reply.json.getProperty ("messages", {}).getArray();

    if (list == nullptr)
        return;

    // Messages that came live while the history was on its way follow it (unless it has them).
    const auto live = messages;
    messages.clear();
    juce::StringArray historyIds;

    // The server lists newest first; the last element is shown at the top.
    for (int i = list->size(); --i >= 0;)
    {
        const auto& entry = list->getReference (i);

        if (entry.getDynamicObject() == nullptr)
            continue;

        ChatMessage m;
        m.senderId = entry.getProperty ("sender_id", {}).toString();
        // The JSON parser has already decoded the escapes: a backslash the sender typed stays.
        m.message = entry.getProperty ("message", {}).toString();
        m.senderName = "Unknown";

        if (const auto sender = entry.getProperty ("sender", {}); sender.getDynamicObject() != nullptr)
            m.senderName = sender.getProperty ("username", {}).toString();

        m.createdAt = formatTimestamp (entry.getProperty ("created_at", {}).toString());
        m.id = entry.getProperty ("id", {}).toString();
        m.isOwn = m.senderId == userId;
        m.isRead = true;
        messages.add (m);

        if (m.id.isNotEmpty())
            historyIds.add (m.id);
    }

    for (const auto& m : live)
        if (m.id.isEmpty() || ! historyIds.contains (m.id))
            messages.add (m);

    clearBubbles();
    renderMessages();
    juce::StringArray ids;

    for (const auto& m : messages)
        if (! m.isOwn && m.id.isNotEmpty())
            ids.add (m.id);

    if (! ids.isEmpty())
        markMessagesAsReadInBackend (ids);

    if (juce::isPositiveAndBelow (selectedFriendIndex, friends.size()))
        markRoomAsReadInBackend (generateRoomId (userId, friends.getReference (selectedFriendIndex).userId));

    if (onMessageReceived)
        onMessageReceived();
}

void ChatPanel::showHistoryState()
{
    const auto loading = viewMode == 1 && historyRequests.isBusy();
    historyNote.setText (loading ? lumivard::net::loadingText() : juce::String(), juce::dontSendNotification);
    historyNote.setVisible (loading);
}

void ChatPanel::markMessagesAsReadInBackend (const juce::StringArray& messageIds)
{
    if (messageIds.isEmpty() || authToken.isEmpty())
        return;

    juce::Array<juce::var> ids;

    for (const auto& id : messageIds)
        if (id.isNotEmpty())
            ids.add (id);

    callBackend (readMarkRequests, "POST", "/chat/markAsRead", authToken, makeObject ({ { "messageIds", ids } }), {}, readMarkTimeoutMs);
}

void ChatPanel::markRoomAsReadInBackend (const juce::String& roomId)
{
    if (roomId.isEmpty() || authToken.isEmpty())
        return;

    callBackend (readMarkRequests, "POST", "/chat/markAsRead", authToken, makeObject ({ { "room", roomId } }), {}, readMarkTimeoutMs);
}

void ChatPanel::selectedRowsChanged (int lastRowSelected)
{
    selectedFriendIndex = lastRowSelected;
    joinSelectedFriendRoom();
}

void ChatPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, friends.size()))
        return;

    // A click that selected the row has opened its conversation already (the selection comes
    // first): the room is joined and its history asked for once.
    if (viewMode == 1 && selectedFriendIndex == row)
        return;

    selectedFriendIndex = row;
    joinSelectedFriendRoom();
}
