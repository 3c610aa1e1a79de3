#include "ChatPanel.h"

#include "SocialApi.h"
#include "core/AtomicFile.h"
#include "core/BackendAddress.h"
#include "core/Json.h"
#include "core/Redact.h"
#include "core/UserDialogs.h"
#include "sync/BackendEndpoint.h"
#include "sync/SyncConnection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
constexpr const char* chatNamespace = "/chat";
constexpr const char* eventPrefix = "42/chat,";

/** Why a connection ended, in words, when the close gave none. */
juce::String closeReason (int code, const std::string& reason)
{
    if (! reason.empty())
        return juce::String::fromUTF8 (reason.data(), (int) reason.size()).substring (0, 200);

    if (code == 1000 || code == 1001)
        return "the server closed the connection";

    if (code == 1006 || code == 0)
        return "the connection was lost";

    return "the connection closed (code " + juce::String (code) + ")";
}

/** A failed connection in the user's words: the client's own text names the endpoint and the
    library's error, which belong in the log. */
juce::String plainFailure (const lumivard::net::WebSocketClient::Failure& failure)
{
    const auto reason = juce::String (failure.reason);

    if (failure.code == ECONNREFUSED || failure.code == EHOSTUNREACH || failure.code == ENETUNREACH || reason.contains ("resolve"))
        return "the chat server could not be reached";

    if (failure.code == ETIMEDOUT)
        return "the chat server stopped answering";

    if (reason.containsIgnoreCase ("certificate"))
        return "the chat server's certificate was not accepted";

    return "the chat connection was lost";
}
} // namespace

juce::String unescapeCommonEscapes (const juce::String& text)
{
    return text.replace ("\\r\\n", "\n").replace ("\\n", "\n").replace ("\\r", "\n").replace ("\\t", "\t").replace ("\\\"", "\"").replace ("\\\\", "\\");
}

juce::String ChatPanel::generateRoomId (const juce::String& a, const juce::String& b)
{
    if (a == b)
        return a + "_" + b;

    // Code-point order, as the server computes rooms ("9" and "10" give "10_9").
    // UTF-8 byte order is code-point order; char_traits compares bytes as unsigned.
    const auto aFirst = a.toStdString() < b.toStdString();
    return aFirst ? a + "_" + b : b + "_" + a;
}

juce::String ChatPanel::extractJsonValue (const juce::String& json, const juce::String& key)
{
    try
    {
        const auto quotedPattern = "\"" + key + "\":\"";
        const auto quoted = json.indexOf (quotedPattern);

        if (quoted >= 0)
        {
            const auto start = quoted + quotedPattern.length();
            const auto end = json.indexOfChar (start, '"');

            if (end > start)
                return json.substring (start, end);
        }

        const auto barePattern = "\"" + key + "\":";
        const auto bare = json.indexOf (barePattern);

        if (bare < 0)
            return {};

        auto i = bare + barePattern.length();

        while (i < json.length() && (json[i] == ' ' || json[i] == '\t'))
            ++i;

        if (i >= json.length())
            return {};

        auto j = i;

        while (j < json.length() && json[j] != ',' && json[j] != ']' && json[j] != '}')
            ++j;

        if (j <= i)
            return {};

        return json.substring (i, j).trim().removeCharacters ("\"");
    }
    catch (...)
    {
        return {};
    }
}

juce::String ChatPanel::buildWebSocketTarget() const
{
    if (authToken.isEmpty() || userId.isEmpty())
        return {};

    const auto endpoint = lumivard::net::BackendEndpoint::current();

    if (! endpoint.isValid())
        return {};

    return endpoint.host + (endpoint.port != lumivard::net::BackendEndpoint::defaultTlsPort ? ":" + juce::String (endpoint.port) : juce::String())
           + lumivard::net::SocketIOClient::socketIoPath;
}

void ChatPanel::postToPanel (std::function<void (ChatPanel&)> step)
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    juce::Component::SafePointer<ChatPanel> safe (this);
    const auto generation = socketGeneration.load();
    juce::MessageManager::callAsync ([safe, generation, step = std::move (step)] {
        if (safe != nullptr && safe->socketGeneration == generation)
            step (*safe);
    });
}

void ChatPanel::connectIfNeeded()
{
    if (socketStarted)
        return;

    if (buildWebSocketTarget().isEmpty())
        return;

    disconnectSocket();
    const auto endpoint = lumivard::net::BackendEndpoint::current();
    ++socketGeneration;

    // The handlers run on the socket's worker: they only touch the atomic flags and post.
    lumivard::net::SocketIOClient::Handlers handlers;
    handlers.onOpen = [this] {
        socketConnected = true;
        postToPanel ([] (ChatPanel& self) { self.statusLabel.setText ("Connected", juce::dontSendNotification); });
    };
    handlers.onText = [this] (std::string&& text) {
        // Events are parsed here on the worker; the panel gets the parsed value.
        if (text.rfind (eventPrefix, 0) == 0)
        {
            const auto prefix = std::strlen (eventPrefix);
            const auto parsed = lumivard::json::parse (text.data() + prefix, text.size() - prefix, "chat event");
            const auto payload = parsed.isVoid() ? juce::String::fromUTF8 (text.data() + prefix, (int) (text.size() - prefix)) : juce::String();
            postToPanel ([parsed, payload] (ChatPanel& self) { self.readIncomingMessage (parsed, payload); });
            return;
        }

        postToPanel ([frame = juce::String::fromUTF8 (text.data(), (int) text.size())] (ChatPanel& self) { self.handleSocketFrame (frame); });
    };
    handlers.onClose = [this] (int code, const std::string& reason) {
        postToPanel ([why = closeReason (code, reason)] (ChatPanel& self) { self.connectionEnded (why, false); });
        socketStarted = false;
        socketConnected = false;
        namespaceJoined = false;
    };
    handlers.onError = [this] (const std::string& error) {
        auto failure = socketClient != nullptr ? socketClient->getLastFailure() : lumivard::net::WebSocketClient::Failure {};
        juce::Logger::writeToLog ("Chat socket error: " + lumivard::redact (juce::String (error)) + " (code: " + juce::String (failure.code) + ")");
        postToPanel ([why = plainFailure (failure)] (ChatPanel& self) { self.connectionEnded (why, true); });
        socketStarted = false;
        socketConnected = false;
        namespaceJoined = false;
    };

    try
    {
        // The login token travels in the namespace's CONNECT packet: the server binds the socket
        // to that user and takes every sender id from it.
        socketClient = std::make_unique<lumivard::net::SocketIOClient> (endpoint.host.toStdString(), endpoint.port, chatNamespace, authToken.toStdString(),
                                                                        std::move (handlers), lumivard::net::FrameLimits::smallFrameBytes);
        socketStarted = true;

        if (! socketClient->start())
            throw std::runtime_error ("start failed");
    }
    catch (...)
    {
        statusLabel.setText ("Socket init failed", juce::dontSendNotification);
        socketStarted = false;
    }
}

void ChatPanel::disconnectSocket()
{
    // What the stopped client still posts, and a retry scheduled for it, are dropped.
    ++socketGeneration;
    awaitedAnswers.clear();
    joinedRoom.clear();
    ++reconnectGeneration;
    reconnectPending = false;

    if (socketClient != nullptr)
    {
        socketClient->stop();
        socketClient.reset();
    }

    socketStarted = false;
    socketConnected = false;
    namespaceJoined = false;
}

bool ChatPanel::sendSocketIoEvent (const juce::String& eventName, const juce::var& data)
{
    if (socketClient == nullptr || ! socketConnected)
        return false;

    juce::Array<juce::var> packet { eventName, data };

    if (! socketClient->sendPacket ((eventPrefix + lumivard::social::toJsonText (packet)).toStdString()))
        return false;

    // The events the server answers, each with a reply or an "error".
    if (eventName == "sendMessage")
        awaitedAnswers.push_back ("sendMessage:" + data.getProperty ("clientId", {}).toString());
    else if (eventName == "joinRoomBetweenUsers" || eventName == "registerChatUser")
        awaitedAnswers.push_back (eventName);

    return true;
}

void ChatPanel::answerArrived (const juce::String& awaited)
{
    // Answers come in order; one that is not the oldest awaited is taken where it stands.
    const auto found = std::find (awaitedAnswers.begin(), awaitedAnswers.end(), awaited);

    if (found != awaitedAnswers.end())
        awaitedAnswers.erase (found);
}

void ChatPanel::handleSocketFrame (const juce::String& text)
{
    if (text == "0" || text.startsWith ("0{") || text == "3")
        return;

    if (text == "40/chat" || text.startsWith ("40/chat,"))
    {
        namespaceJoined = true;
        failedReconnects = 0;
        reconnectPending = false;
        statusLabel.setText ("Chat Ready", juce::dontSendNotification);
        repaint();

        if (userId.isNotEmpty())
            sendSocketIoEvent ("registerChatUser", lumivard::social::makeObject ({ { "userId", userId } }));

        // Messages that came while this user was away are counted on the rows.
        loadUnreadCounts();

        if (std::exchange (everJoined, true))
            namespaceJoinedAgain();
        else
            resendUnconfirmed(); // those kept from the last close

        if (onConnectionChanged)
            onConnectionChanged();

        return;
    }

    if (text.startsWith (eventPrefix))
    {
        const auto payload = text.substring ((int) strlen (eventPrefix));
        readIncomingMessage (lumivard::json::parse (payload, "chat event"), payload);
    }
}

void ChatPanel::readIncomingMessage (const juce::var& parsed, const juce::String& payload)
{
    juce::String name, id, senderId, message, createdAt, senderName { "Unknown" };

    if (auto* array = parsed.getArray(); array != nullptr && array->size() >= 2)
    {
        // The payload as JSON: quotes, escapes and nested objects read as they are meant.
        name = array->getReference (0).toString();
        const auto& data = array->getReference (1);

        if (name == "error")
            return refusalReceived (data);

        if (name == "roomJoined")
        {
            joinedRoom = data.getProperty ("room", {}).toString();
            return answerArrived ("joinRoomBetweenUsers");
        }

        if (name == "registerChatUserAck")
            return answerArrived ("registerChatUser");

        if (name != "newMessage" && name != "newMessageNotification")
            return;

        if (data.getDynamicObject() == nullptr)
            return;

        id = data.getProperty ("id", {}).toString();
        senderId = data.getProperty ("sender_id", {}).toString();
        message = data.getProperty ("message", {}).toString();
        createdAt = data.getProperty ("created_at", {}).toString();

        if (const auto sender = data.getProperty ("sender", {}); sender.getDynamicObject() != nullptr)
            if (const auto n = sender.getProperty ("username", {}).toString(); n.isNotEmpty())
                senderName = n;

        if (senderId.isEmpty() || message.isEmpty())
            return;

        if (senderId == userId)
            confirmSent (data.getProperty ("clientId", {}).toString(), message);

        // Already unescaped by the parser: a backslash the sender typed stays as typed.
        addMessageEntry (id, senderId, senderName, message, senderId == userId, createdAt, false);
        return;
    }

    if (! parsed.isVoid())
        return;

    // The text scan stays only for payloads the parser refuses.
    if (! payload.contains ("\"newMessage\"") && ! payload.contains ("\"newMessageNotification\""))
        return;

    id = extractJsonValue (payload, "id");
    senderId = extractJsonValue (payload, "sender_id");
    message = extractJsonValue (payload, "message");
    createdAt = extractJsonValue (payload, "created_at");

    if (payload.contains ("\"sender\""))
        if (const auto n = extractJsonValue (payload, "username"); n.isNotEmpty())
            senderName = n;

    if (senderId.isEmpty() || message.isEmpty())
        return;

    addMessage (id, senderId, senderName, unescapeCommonEscapes (message), senderId == userId, createdAt);
}

void ChatPanel::confirmSent (const juce::String& clientId, const juce::String& text)
{
    // By the id it was sent under; by its text from a server that does not echo the id.
    auto found = std::find_if (unconfirmed.begin(), unconfirmed.end(), [&] (const Unconfirmed& u) { return clientId.isNotEmpty() && u.clientId == clientId; });

    if (found == unconfirmed.end() && clientId.isEmpty())
        found = std::find_if (unconfirmed.begin(), unconfirmed.end(), [&] (const Unconfirmed& u) { return u.text == text; });

    if (found == unconfirmed.end())
        return;

    answerArrived ("sendMessage:" + found->clientId);
    unconfirmed.erase (found);
    unconfirmedTaken();

    if (unconfirmed.empty() && namespaceJoined && statusLabel.getText().startsWith ("Chat Ready"))
        statusLabel.setText ("Chat Ready", juce::dontSendNotification);
}

void ChatPanel::refusalReceived (const juce::var& data)
{
    // The server's words, bounded and on one line: they go into the status line.
    static constexpr int maxReasonLength = 200;
    auto reason = data.getProperty ("message", {}).toString().replaceCharacters ("\r\n\t", "   ").substring (0, maxReasonLength).trim();

    if (reason.isEmpty())
        reason = "refused by the server";

    // The refusal answers the oldest event awaiting an answer: a room join or a sign-in refused
    // takes no message with it.
    auto refused = unconfirmed.end();

    if (! awaitedAnswers.empty())
    {
        const auto answered = awaitedAnswers.front();
        awaitedAnswers.pop_front();

        if (answered.startsWith ("sendMessage:"))
            refused = std::find_if (unconfirmed.begin(), unconfirmed.end(), [id = answered.fromFirstOccurrenceOf (":", false, false)] (const Unconfirmed& u) { return u.clientId == id; });
    }
    else if (! unconfirmed.empty())
    {
        refused = unconfirmed.begin();
    }

    if (refused == unconfirmed.end())
    {
        statusLabel.setText ("Chat error: " + reason, juce::dontSendNotification);
        return;
    }

    // The refused text goes back into the input, ahead of anything typed since.
    const auto unsent = refused->text;
    unconfirmed.erase (refused);
    unconfirmedTaken();
    const auto typed = messageInput.getText();
    messageInput.setText (typed.isEmpty() ? unsent : unsent + "\n" + typed, false);
    statusLabel.setText ("Not sent: " + reason, juce::dontSendNotification);
}

//==============================================================================================
// A lost connection: told, tried again, and what was missed read again once joined

void ChatPanel::connectionEnded (const juce::String& why, bool failed)
{
    // Nothing more is answered on the connection that ended; what is sent again is awaited anew.
    awaitedAnswers.clear();
    joinedRoom.clear();

    // The first failure of an outage is shown in a box; the retries that follow only in the status.
    const auto firstFailure = failed && failedReconnects == 0 && ! reconnectPending;
    scheduleReconnect();

    auto text = (failed ? "Socket error: " : "Disconnected: ") + why;

    if (reconnectPending)
        text << juce::String::fromUTF8 (" \xe2\x80\x94 reconnecting\xe2\x80\xa6");

    if (firstFailure)
        UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Chat", text, "OK");

    // Sent but not confirmed: kept, and sent again under the same ids once the chat is back.
    if (const auto waiting = (int) unconfirmed.size(); waiting > 0)
        text << " - " << waiting << (waiting == 1 ? " message waits" : " messages wait") << " to be sent again";

    statusLabel.setText (text, juce::dontSendNotification);
    repaint();

    if (onConnectionChanged)
        onConnectionChanged();
}

void ChatPanel::scheduleReconnect()
{
    if (authToken.isEmpty() || userId.isEmpty() || reconnectPending)
        return;

    reconnectPending = true;
    const auto delay = SyncConnection::reconnectDelayAfter (failedReconnects++);
    juce::Component::SafePointer<ChatPanel> safe (this);
    juce::Timer::callAfterDelay (delay, [safe, scheduledIn = reconnectGeneration] {
        if (safe == nullptr || safe->reconnectGeneration != scheduledIn)
            return;

        safe->reconnectPending = false;
        safe->connectIfNeeded();

        if (safe != nullptr && safe->onConnectionChanged)
            safe->onConnectionChanged();
    });
}

void ChatPanel::namespaceJoinedAgain()
{
    // The open conversation's room is joined again at once, and its history read again: what was
    // sent to it meanwhile came on no socket.
    if (viewMode == 1 && juce::isPositiveAndBelow (selectedFriendIndex, friends.size()))
    {
        sendSocketIoEvent ("joinRoomBetweenUsers", lumivard::social::makeObject ({ { "userId1", userId }, { "userId2", friends.getReference (selectedFriendIndex).userId } }));
        loadChatHistory();
    }

    loadFriends();
    resendUnconfirmed();
}

bool ChatPanel::sendChatMessage (const juce::String& clientId, const juce::String& room, const juce::String& text)
{
    return sendSocketIoEvent ("sendMessage", lumivard::social::makeObject ({ { "room", room }, { "senderId", userId }, { "message", text }, { "clientId", clientId } }));
}

void ChatPanel::resendUnconfirmed()
{
    if (unconfirmed.empty())
        return;

    auto sent = 0;

    for (const auto& message : unconfirmed)
        if (sendChatMessage (message.clientId, message.room, message.text))
            ++sent;

    statusLabel.setText ("Chat Ready - sending again: " + juce::String (sent) + (sent == 1 ? " message" : " messages"), juce::dontSendNotification);
}

void ChatPanel::takeKeptMessages()
{
    signedInServer = BackendAddress::get();

    if (authToken.isEmpty() || userId.isEmpty())
        return;

    const auto file = KeptChatMessages::fileFor (signedInServer, userId);
    auto kept = KeptChatMessages::read (file, signedInServer, userId);

    if (kept.empty())
    {
        // Nothing that could be sent: a file that cannot be read is kept aside, not read again.
        if (file.existsAsFile())
            juce::Logger::writeToLog ("CHAT: ERROR: the kept messages could not be read; the file is kept as " + AtomicFile::keepAside (file).getFullPathName());

        return;
    }

    keptFile = file;

    for (auto& message : kept)
        if (unconfirmed.size() < maxUnconfirmed)
            unconfirmed.push_back (std::move (message));

    const auto waiting = (int) unconfirmed.size();
    statusLabel.setText (juce::String (waiting) + (waiting == 1 ? " message" : " messages") + " from your last session "
                             + (waiting == 1 ? "waits" : "wait") + " to be sent",
                         juce::dontSendNotification);
    juce::Logger::writeToLog ("CHAT: " + juce::String (waiting) + " unconfirmed message(s) kept from the last session will be sent again");
}

void ChatPanel::keepUnconfirmedMessages()
{
    if (authToken.isEmpty() || userId.isEmpty())
        return;

    const auto file = KeptChatMessages::fileFor (signedInServer, userId);

    if (unconfirmed.empty())
    {
        if (keptFile != juce::File())
            keptFile.deleteFile();

        return;
    }

    const std::vector<Unconfirmed> waiting (unconfirmed.begin(), unconfirmed.end());

    // Told in the log only: the workspace is closing, and the next sign-in sends them.
    if (KeptChatMessages::write (file, signedInServer, userId, waiting))
        juce::Logger::writeToLog ("CHAT: " + juce::String ((int) waiting.size()) + " unconfirmed message(s) kept for the next sign-in");
    else
        juce::Logger::writeToLog ("CHAT: ERROR: " + juce::String ((int) waiting.size()) + " unconfirmed message(s) could not be kept in " + file.getFullPathName());
}

void ChatPanel::unconfirmedTaken()
{
    if (unconfirmed.empty() && keptFile != juce::File())
    {
        keptFile.deleteFile();
        keptFile = juce::File();
    }
}

void ChatPanel::loadUnreadCounts()
{
    if (authToken.isEmpty())
        return;

    readSinceUnreadAsked.clear();
    unreadRequests.cancelAll();
    lumivard::social::callBackend (unreadRequests, "GET", "/chat/unread", authToken, {}, [this] (const lumivard::social::ApiReply& reply) { unreadCountsArrived (reply); });
}

void ChatPanel::unreadCountsArrived (const lumivard::social::ApiReply& reply)
{
    const auto* list = reply.hasStream && reply.status == 200 && reply.isObject() ? reply.json.getProperty ("unread", {}).getArray() : nullptr;

    if (list == nullptr)
        return;

    static constexpr int maxCount = 1000000;
    const auto openFriendId = viewMode == 1 && juce::isPositiveAndBelow (selectedFriendIndex, friends.size()) ? friends.getReference (selectedFriendIndex).userId : juce::String();
    auto changed = false;

    for (const auto& entry : *list)
    {
        const auto sender = entry.getProperty ("userId", {}).toString();
        const auto& countValue = entry.getProperty ("count", {});
        const auto count = countValue.isInt() || countValue.isInt64() ? (int) juce::jlimit ((juce::int64) 0, (juce::int64) maxCount, (juce::int64) countValue) : 0;

        // The open conversation, and one read while the counts were on their way, have none.
        if (sender.isEmpty() || count <= 0 || sender == openFriendId || readSinceUnreadAsked.contains (sender))
            continue;

        auto found = false;

        for (auto& row : friends)
        {
            if (row.userId == sender)
            {
                found = true;

                // Live messages counted meanwhile are among the server's: the larger count holds.
                if (count > row.unreadCount)
                {
                    row.unreadCount = count;
                    changed = true;
                }
            }
        }

        if (! found)
            serverUnread.set (sender, count);
    }

    if (changed)
    {
        friendsList.updateContent();
        friendsList.repaint();

        if (onMessageReceived)
            onMessageReceived();
    }
}
