/*
 * Wraps a WebSocket so that it behaves as one joined Socket.IO namespace. The constructor wires
 * four socket callbacks: opening sends the join packet, incoming text goes through handleText, and
 * close and error are passed to the owner. handleText asks classify what a frame means, then
 * applies the result to the shared state: joined, the server's size limit and the watchdog time.
 * sendPacket reads that state from the sending side, so it refuses events until the join reply has
 * been handled. The endReported flag lets the owner hear of one end per connection, whichever of
 * close, error, refusal or disconnect comes first.
 */
#include "SocketIOClient.h"
#include "core/Json.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace lumivard::net
{

namespace
{
    // Bounds for the open packet's numbers: far above what any server sends.
    constexpr double maxPingMs = 60.0 * 60.0 * 1000.0;
    // Equals 2^40, which a double holds exactly and a 64-bit integer can take, so the cast in
    // classify stays defined for huge announced values.
    constexpr double maxPayloadBytes = 1024.0 * 1024.0 * 1024.0 * 1024.0;

    bool startsWith (const std::string& text, const std::string& prefix)
    {
        return text.compare (0, prefix.size(), prefix) == 0;
    }

    // "41/sync" alone or followed by "," (a namespace disconnect or connect error of that namespace).
    bool isNamespacePacket (const std::string& text, const std::string& type, const std::string& namespaceName)
    {
        // The root namespace is not written in packets, so for "/" the head is just the type, such
        // as "41".
        const auto head = type + (namespaceName == "/" ? std::string() : namespaceName);

        if (! startsWith (text, head))
            return false;

        // The character after the head must be a delimiter, otherwise "41/sync2" would count as a
        // packet of "/sync".
        return text.size() == head.size() || text[head.size()] == ',' || text[head.size()] == '{';
    }

    // The JSON of a packet "42/sync,[...]": what follows its type, namespace and id, as the server reads it.
    std::string_view jsonOfPacket (const std::string& frame)
    {
        // The returned view points into frame and is valid only while that string is alive and
        // unchanged. For "42/sync,17[1]" the start moves from 2 to 8 past the comma, then to 10
        // past the id, leaving "[1]".
        std::string_view text (frame);
        std::size_t start = std::min<std::size_t> (2, text.size());

        if (start < text.size() && text[start] == '/')
        {
            const auto comma = text.find (',', start);
            start = comma == std::string_view::npos ? text.size() : comma + 1;
        }

        while (start < text.size() && text[start] >= '0' && text[start] <= '9')
            ++start;

        return text.substr (start);
    }
} // namespace

SocketIOClient::SocketIOClient (std::string host, int port, std::string ns, std::string token, Handlers handlersIn, std::size_t maxFrameBytesIn,
                                std::size_t maxReceivedBytesIn)
    : namespaceName (std::move (ns)), authToken (std::move (token)), handlers (std::move (handlersIn)), maxFrameBytes (maxFrameBytesIn),
      maxReceivedBytes (maxReceivedBytesIn > 0 ? maxReceivedBytesIn : FrameLimits::receivedFrameBytes (maxFrameBytesIn))
{
    WebSocketClient::Handlers wsHandlers;

    wsHandlers.onOpen = [this] {
        // Cleared on opening, so that the end of this connection is reported even if an earlier
        // one already was.
        endReported = false;
        joined = false;
        // Goes straight to the socket because sendPacket refuses while joined is false. It
        // precedes the owner's onOpen, so whatever the owner sends from there follows the join.
        socket->send (makeJoinPacket (namespaceName, authToken));

        if (handlers.onOpen)
            handlers.onOpen();
    };

    wsHandlers.onMessage = [this] (std::string&& text) { handleText (std::move (text)); };

    wsHandlers.onClose = [this] (int code, const std::string& reason) {
        joined = false;

        // After handleText has reported a refusal or disconnect and closed the socket, the
        // resulting close arrives here with endReported set and is not passed on again.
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
    // Both receive limits are set before start() can be called, so they already hold for the first
    // frame.
    socket->setMaxMessageSize (maxReceivedBytes);
    socket->setMaxMessageValues (FrameLimits::receivedFrameValues (maxReceivedBytes));
}

SocketIOClient::~SocketIOClient()
{
    // The socket's callbacks capture this, so it is stopped while the members they use still
    // exist.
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
WebSocketClient::Failure SocketIOClient::getLastFailure() const { return socket->getLastFailure(); }

std::size_t SocketIOClient::getSendLimit() const
{
    // Loaded once, so the test and the minimum use the same value even if the worker stores a new
    // limit in between. Zero means none was announced; with an own limit of 1000 and a server
    // limit of 600 the result is 600.
    const auto server = serverMaxPayload.load();
    return server > 0 ? std::min (server, maxFrameBytes) : maxFrameBytes;
}

bool SocketIOClient::sendPacket (std::string frame)
{
    if (! joined.load())
        return false;

    // The server would close the whole connection (1009) for a larger frame, and drops an event
    // of more values unparsed. Only a frame of that many bytes can hold that many values.
    if (frame.size() > getSendLimit())
        return false;

    if (namespaceName == "/sync" && frame.size() > FrameLimits::liveShareFrameValues
        && FrameLimits::countValues (jsonOfPacket (frame)) > FrameLimits::liveShareFrameValues)
        return false;

    return socket->send (std::move (frame));
}

// Skips the size and value checks of sendPacket as well as the join check, so the caller has to
// respect getSendLimit() itself.
bool SocketIOClient::sendRaw (std::string frame)
{
    return socket->send (std::move (frame));
}

std::string SocketIOClient::makeJoinPacket (const std::string& ns, const std::string& token)
{
    auto auth = std::make_unique<juce::DynamicObject>();
    auth->setProperty ("token", juce::String (token));
    // The var takes over the released object. Building the JSON through it escapes quotes or
    // backslashes in the token.
    const auto json = lumivard::json::toCompactText (juce::var (auth.release()));
    return "40" + (ns == "/" ? std::string() : ns + ",") + json.toStdString();
}

bool SocketIOClient::isJoinReply (const std::string& text, const std::string& ns)
{
    // The root reply needs its own stricter test: "40/sync" also starts with "40" but belongs to
    // another namespace.
    if (ns == "/")
        return text == "40" || startsWith (text, "40{");

    return isNamespacePacket (text, "40", ns);
}

// Keeps no state and sends nothing; handleText acts on the returned Frame. Text that matches no
// branch keeps the kind other.
SocketIOClient::Frame SocketIOClient::classify (const std::string& text, const std::string& ns)
{
    Frame frame;

    if (text == "2")
    {
        frame.kind = Frame::Kind::ping;
    }
    else if (startsWith (text, "0{"))
    {
        frame.kind = Frame::Kind::open;
        const auto open = lumivard::json::parse (juce::String::fromUTF8 (text.data() + 1, static_cast<int> (text.size() - 1)), "a Socket.IO frame");

        if (open.getDynamicObject() != nullptr)
        {
            // Read as doubles and bounded, so that no value the server sends can overflow an int.
            const auto millisecondsOf = [&open] (const char* name, double fallback) {
                // A missing field takes its fallback, so an open packet with neither interval
                // gives 25000 + 20000 = 45000 ms.
                const auto value = static_cast<double> (open.getProperty (name, fallback));
                return std::isfinite (value) ? juce::jlimit (0.0, maxPingMs, value) : 0.0;
            };

            const auto interval = static_cast<int> (millisecondsOf ("pingInterval", 25000.0));
            const auto timeout = static_cast<int> (millisecondsOf ("pingTimeout", 20000.0));
            const auto maxPayload = static_cast<double> (open.getProperty ("maxPayload", 0));

            // Both parts are at most 3600000, so the sum fits an int. If either is zero after
            // clamping, watchdogMs stays 0 and handleText arms no watchdog.
            if (interval > 0 && timeout > 0)
                frame.watchdogMs = interval + timeout;

            if (std::isfinite (maxPayload) && maxPayload >= 1.0)
                frame.maxPayload = static_cast<std::int64_t> (juce::jmin (maxPayload, maxPayloadBytes));
        }
    }
    else if (isJoinReply (text, ns))
    {
        frame.kind = Frame::Kind::joined;
    }
    else if (isNamespacePacket (text, "41", ns) || isNamespacePacket (text, "44", ns))
    {
        const auto refused = startsWith (text, "44");
        frame.kind = refused ? Frame::Kind::refused : Frame::Kind::ended;
        frame.reason = refused ? "namespace refused by the server" : "namespace disconnected by the server";

        if (refused)
        {
            const auto start = text.find_first_of (",{");
            // A comma is skipped but a brace is kept as part of the JSON: both "44/sync,{...}" and
            // "44{...}" yield a body starting with "{".
            const auto bodyText = start == std::string::npos ? std::string() : text.substr (start + (text[start] == ',' ? 1 : 0));
            const auto body = lumivard::json::parse (juce::String::fromUTF8 (bodyText.data(), static_cast<int> (bodyText.size())), "a Socket.IO frame");

            // The server's message is cut to 200 characters, which bounds the length of the reason
            // handed to the owner.
            if (body.getDynamicObject() != nullptr && body.hasProperty ("message"))
                frame.reason += ": " + body["message"].toString().substring (0, 200).toStdString();
        }
    }

    return frame;
}

// Runs in the socket's message callback on the worker, which is why watchdogMs and endReported
// need no lock. Pings and namespace ends return early; the other kinds reach onText.
void SocketIOClient::handleText (std::string&& text)
{
    const auto frame = classify (text, namespaceName);

    switch (frame.kind)
    {
        case Frame::Kind::ping:
            // Answered here, on the worker, so that a busy message thread never misses the
            // server's ping time-out.
            socket->send ("3");

            // A ping restarts the countdown with the time taken from the open packet; before that
            // packet the value is 0 and nothing is armed.
            if (watchdogMs > 0)
                socket->armWatchdog (watchdogMs);

            return;

        case Frame::Kind::open:
            if (frame.watchdogMs > 0)
            {
                watchdogMs = frame.watchdogMs;
                socket->armWatchdog (watchdogMs);
            }

            // Only what is sent follows the server's limit: what is taken stays within this
            // client's own, whatever the server announces.
            if (frame.maxPayload > 0)
                serverMaxPayload = static_cast<std::size_t> (frame.maxPayload);

            break;

        case Frame::Kind::joined:
            // Set before onText runs, so the owner can already call sendPacket while handling the
            // join reply.
            joined = true;
            break;

        case Frame::Kind::ended:
        case Frame::Kind::refused:
            // The server ended or refused the namespace: for us that is the end of the connection.
            joined = false;

            if (! endReported && handlers.onClose)
                handlers.onClose (frame.kind == Frame::Kind::refused ? 4401 : 1000, frame.reason);

            // Set before the close below, so that the close callback finds the end already
            // reported with its more specific code, 4401 or 1000.
            endReported = true;
            socket->close (1000, {});
            return;

        case Frame::Kind::other:
            break;
    }

    // The text can be moved here because classify has finished reading it and frame holds its own
    // copy of the reason.
    if (handlers.onText)
        handlers.onText (std::move (text));
}

} // namespace lumivard::net
