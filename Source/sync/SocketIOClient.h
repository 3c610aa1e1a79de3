#pragma once

#include "FrameLimits.h"
#include "WebSocketClient.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace lumivard::net
{

/** A Socket.IO v4 connection (Engine.IO 4 over a direct secure WebSocket) to one namespace.

    On the worker thread it does what must not wait for anybody: it sends the namespace join with
    the login token as soon as the WebSocket opens, answers every ping at once, closes a connection
    whose server fell silent (no ping for pingInterval + pingTimeout), notes the server's message
    size limit for what it sends, and ends the connection when the server disconnects the namespace
    or refuses it. A frame from the server larger than maxFrameBytes (with the server's relay
    allowance) ends the connection (1009) before it is read whole, whatever limit the server
    announced; so does one of more values or levels than a frame of that size may hold
    (FrameLimits::receivedFrameValues), before it is parsed.
    Every other frame goes to onText unchanged (the open packet and the join reply included), so
    that the owner classifies them by its own rules. Events are sent only after the join reply:
    a real server kills the whole connection for events that arrive before it.
*/
class SocketIOClient
{
public:
    static constexpr const char* socketIoPath = "/socket.io/?EIO=4&transport=websocket";

    struct Handlers
    {
        std::function<void()> onOpen;
        std::function<void (std::string&& text)> onText;
        std::function<void (int code, const std::string& reason)> onClose;
        std::function<void (const std::string& error)> onError;
    };

    /** namespaceName is like "/sync"; the token goes into the join packet and is never logged.
        maxFrameBytes bounds the frames it sends, and with the server's relay allowance the frames
        it takes (FrameLimits), unless maxReceivedBytes names another bound for those. */
    SocketIOClient (std::string host, int port, std::string namespaceName, std::string authToken, Handlers handlers,
                    std::size_t maxFrameBytes = FrameLimits::smallFrameBytes, std::size_t maxReceivedBytes = 0);
    ~SocketIOClient();

    bool start();
    void stop();

    /** Sends one packet text (for example "42/sync,[...]"); false when the namespace is not joined,
        the connection is not open, or the frame is larger than getSendLimit() or (on "/sync") holds
        more values than the server takes. */
    bool sendPacket (std::string frame);

    /** Sends a packet regardless of the join (pongs and the join itself use this). */
    bool sendRaw (std::string frame);

    bool isOpen() const;
    bool isJoined() const { return joined.load(); }
    bool isRunning() const;
    bool isWorkerThread() const;

    /** The size limit the server announced (0 until its open packet arrived). */
    std::size_t getServerMaxPayload() const { return serverMaxPayload.load(); }

    /** The largest frame taken from the server. */
    std::size_t getMaxFrameBytes() const { return maxReceivedBytes; }

    /** The largest frame sent: this client's own limit, or the server's when that is smaller. */
    std::size_t getSendLimit() const;

    const std::string& getEndpoint() const;

    /** Why the connection failed, as onError reported it last (see WebSocketClient). */
    WebSocketClient::Failure getLastFailure() const;

    /** The join packet: "40" + namespace + "," + {"token": ...}. */
    static std::string makeJoinPacket (const std::string& namespaceName, const std::string& token);

    /** True for the server's join reply of the namespace ("40/sync", "40/sync,{...}", "40/sync{"). */
    static bool isJoinReply (const std::string& text, const std::string& namespaceName);

    /** What a text frame from the server means to the connection. */
    struct Frame
    {
        enum class Kind
        {
            ping,
            open,   // the Engine.IO open packet
            joined, // the namespace's join reply
            ended,  // the server disconnected the namespace
            refused,
            other
        };

        Kind kind = Kind::other;
        int watchdogMs = 0;          // open: pingInterval + pingTimeout, 0 when not both given
        std::int64_t maxPayload = 0; // open: the server's message size limit, 0 when none
        std::string reason;          // ended and refused
    };

    static Frame classify (const std::string& text, const std::string& namespaceName);

private:
    void handleText (std::string&& text);

    std::string namespaceName;
    std::string authToken;
    Handlers handlers;
    std::unique_ptr<WebSocketClient> socket;
    std::atomic<bool> joined { false };
    std::atomic<std::size_t> serverMaxPayload { 0 };
    const std::size_t maxFrameBytes;
    const std::size_t maxReceivedBytes;
    bool endReported = false; // worker thread only
    int watchdogMs = 0;       // worker thread only: pingInterval + pingTimeout
};

} // namespace lumivard::net
