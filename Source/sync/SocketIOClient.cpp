#include "SocketIOClient.h"
#include "core/Json.h"

#include <juce_core/juce_core.h>

namespace lumivard::net
{

namespace
{
    bool startsWith (const std::string& text, const std::string& prefix)
    {
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    // "41/sync" alone or followed by "," (a namespace disconnect or connect error of that namespace).
    bool isNamespacePacket (const std::string& text, const std::string& type, const std::string& namespaceName)
    {
        const auto head = type + (namespaceName == "/" ? std::string() : namespaceName);

        if (! startsWith (text, head))
            return false;

        return text.size() == head.size() || text[head.size()] == ',' || text[head.size()] == '{';
    }
} // namespace

SocketIOClient::SocketIOClient (std::string host, int port, std::string ns, std::string token, Handlers handlersIn)
    : namespaceName (std::move (ns)), authToken (std::move (token)), handlers (std::move (handlersIn))
{
    WebSocketClient::Handlers wsHandlers;

    wsHandlers.onOpen = [this] {
        endReported = false;
        joined = false;
        socket->send (makeJoinPacket (namespaceName, authToken));

        if (handlers.onOpen)
            handlers.onOpen();
    };

    wsHandlers.onMessage = [this] (std::string&& text) { handleText (std::move (text)); };

    wsHandlers.onClose = [this] (int code, const std::string& reason) {
        joined = false;

        if (! endReported && handlers.onClose)
            handlers.onClose (code, reason);

        endReported = true;
    };

    wsHandlers.onError = [this] (const std::string& error) {
        joined = false;

        if (! endReported && handlers.onError)
            handlers.onError (error);

        endReported = true;
    };

    socket = std::make_unique<WebSocketClient> (std::move (host), port, socketIoPath, std::move (wsHandlers));
}

SocketIOClient::~SocketIOClient()
{
    stop();
}

bool SocketIOClient::start() { return socket->start(); }

void SocketIOClient::stop()
{
    joined = false;
    socket->stop();
}

bool SocketIOClient::isOpen() const { return socket->isOpen(); }
bool SocketIOClient::isRunning() const { return socket->isRunning(); }
bool SocketIOClient::isWorkerThread() const { return socket->isWorkerThread(); }
const std::string& SocketIOClient::getEndpoint() const { return socket->getEndpoint(); }

bool SocketIOClient::sendPacket (std::string frame)
{
    if (! joined.load())
        return false;

    const auto limit = serverMaxPayload.load();

    // The server would close the whole connection (1009) for a larger frame.
    if (limit > 0 && frame.size() > limit)
        return false;

    return socket->send (std::move (frame));
}

bool SocketIOClient::sendRaw (std::string frame)
{
    return socket->send (std::move (frame));
}

std::string SocketIOClient::makeJoinPacket (const std::string& ns, const std::string& token)
{
    auto auth = std::make_unique<juce::DynamicObject>();
    auth->setProperty ("token", juce::String (token));
    const auto json = juce::JSON::toString (juce::var (auth.release()), true);
    return "40" + (ns == "/" ? std::string() : ns + ",") + json.toStdString();
}

bool SocketIOClient::isJoinReply (const std::string& text, const std::string& ns)
{
    if (ns == "/")
        return text == "40" || startsWith (text, "40{");

    return isNamespacePacket (text, "40", ns);
}

void SocketIOClient::handleText (std::string&& text)
{
    if (text == "2")
    {
        // Answered here, on the worker, so that a busy message thread never misses the server's
        // ping time-out.
        socket->send ("3");

        if (watchdogMs > 0)
            socket->armWatchdog (watchdogMs);

        return;
    }

    if (startsWith (text, "0{"))
    {
        const auto open = lumivard::json::parse (juce::String::fromUTF8 (text.data() + 1, static_cast<int> (text.size() - 1)), "a Socket.IO frame");

        if (open.getDynamicObject() != nullptr)
        {
            const auto interval = static_cast<int> (open.getProperty ("pingInterval", 25000));
            const auto timeout = static_cast<int> (open.getProperty ("pingTimeout", 20000));
            const auto maxPayload = static_cast<juce::int64> (open.getProperty ("maxPayload", 0));

            if (interval > 0 && timeout > 0)
            {
                watchdogMs = interval + timeout;
                socket->armWatchdog (watchdogMs);
            }

            if (maxPayload > 0)
            {
                serverMaxPayload = static_cast<std::size_t> (maxPayload);
                socket->setMaxMessageSize (static_cast<std::size_t> (maxPayload));
            }
        }
    }
    else if (isJoinReply (text, namespaceName))
    {
        joined = true;
    }
    else if (isNamespacePacket (text, "41", namespaceName) || isNamespacePacket (text, "44", namespaceName))
    {
        // The server ended or refused the namespace: for us that is the end of the connection.
        joined = false;
        const auto refused = startsWith (text, "44");
        auto reason = std::string (refused ? "namespace refused by the server" : "namespace disconnected by the server");

        if (refused)
        {
            const auto start = text.find_first_of (",{");
            const auto body = lumivard::json::parse (start == std::string::npos ? juce::String() : juce::String (text.substr (start + (text[start] == ',' ? 1 : 0))), "a Socket.IO frame");

            if (body.getDynamicObject() != nullptr && body.hasProperty ("message"))
                reason += ": " + body["message"].toString().substring (0, 200).toStdString();
        }

        if (! endReported && handlers.onClose)
            handlers.onClose (refused ? 4401 : 1000, reason);

        endReported = true;
        socket->close (1000, {});
        return;
    }

    if (handlers.onText)
        handlers.onText (std::move (text));
}

} // namespace lumivard::net
