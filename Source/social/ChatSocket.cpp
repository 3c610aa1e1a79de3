#include "ChatPanel.h"

#include "SocialApi.h"
#include "core/Json.h"
#include "core/UserDialogs.h"
#include "sync/BackendEndpoint.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* chatNamespace = "/chat";
constexpr const char* eventPrefix = "42/chat,";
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
    handlers.onClose = [this] (int, const std::string& reason) {
        postToPanel ([why = juce::String (reason)] (ChatPanel& self) {
            self.statusLabel.setText ("Disconnected: " + why, juce::dontSendNotification);
            self.repaint();
        });
        socketStarted = false;
        socketConnected = false;
        namespaceJoined = false;
    };
    handlers.onError = [this] (const std::string& error) {
        postToPanel ([why = juce::String (error)] (ChatPanel& self) {
            self.statusLabel.setText ("Socket error: " + why, juce::dontSendNotification);
            self.repaint();
            UserDialogs::current().showMessage (juce::MessageBoxIconType::WarningIcon, "Chat", "Socket error: " + why, "OK");
        });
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
    return socketClient->sendPacket ((eventPrefix + lumivard::social::toJsonText (packet)).toStdString());
}

void ChatPanel::handleSocketFrame (const juce::String& text)
{
    if (text == "0" || text.startsWith ("0{") || text == "3")
        return;

    if (text == "40/chat" || text.startsWith ("40/chat,"))
    {
        namespaceJoined = true;
        statusLabel.setText ("Chat Ready", juce::dontSendNotification);
        repaint();

        if (userId.isNotEmpty())
            sendSocketIoEvent ("registerChatUser", lumivard::social::makeObject ({ { "userId", userId } }));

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
            confirmSent (message);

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

void ChatPanel::confirmSent (const juce::String& text)
{
    const auto found = std::find (unconfirmedTexts.begin(), unconfirmedTexts.end(), text);

    if (found != unconfirmedTexts.end())
        unconfirmedTexts.erase (found);
}

void ChatPanel::refusalReceived (const juce::var& data)
{
    // The server's words, bounded and on one line: they go into the status line.
    static constexpr int maxReasonLength = 200;
    auto reason = data.getProperty ("message", {}).toString().replaceCharacters ("\r\n\t", "   ").substring (0, maxReasonLength).trim();

    if (reason.isEmpty())
        reason = "refused by the server";

    if (unconfirmedTexts.empty())
    {
        statusLabel.setText ("Chat error: " + reason, juce::dontSendNotification);
        return;
    }

    // The refused text goes back into the input, ahead of anything typed since.
    const auto unsent = unconfirmedTexts.front();
    unconfirmedTexts.pop_front();
    const auto typed = messageInput.getText();
    messageInput.setText (typed.isEmpty() ? unsent : unsent + "\n" + typed, false);
    statusLabel.setText ("Not sent: " + reason, juce::dontSendNotification);
}
