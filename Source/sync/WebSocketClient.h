#pragma once

#include <functional>
#include <memory>
#include <string>

namespace lumivard::net
{

/** One secure WebSocket connection (TLS 1.2 or later, the server's certificate verified against
    the system trust store and the host name), run by a worker thread of its own.

    Every handler runs on the worker thread. A connection ends with exactly one call of onClose
    (the server or we closed it) or onError (it could not be made, or it failed), unless stop()
    came first: after stop() no handler runs any more. Only text frames are sent.

    The WebSocket library stays behind this class, so that it can be replaced without touching
    its users.
*/
class WebSocketClient
{
public:
    struct Handlers
    {
        std::function<void()> onOpen;
        std::function<void (std::string&& text)> onMessage;
        std::function<void (int code, const std::string& reason)> onClose;
        std::function<void (const std::string& error)> onError;
    };

    /** A client for wss://host:port + path (path "/" when empty). Nothing connects before start(). */
    WebSocketClient (std::string host, int port, std::string path, Handlers handlers);

    /** Stops the connection; a worker still closing is joined on a thread of its own. */
    ~WebSocketClient();

    /** Adds a header to the opening handshake (call before start). */
    void setRequestHeader (const std::string& name, const std::string& value);

    /** Starts the worker, which connects. False when it was started before or cannot start. */
    bool start();

    /** Queues one text frame; false when the connection is not open. Any thread; takes no lock
        that a handler or stop() holds. */
    bool send (std::string text);

    /** Starts the closing handshake (any thread). */
    void close (int code = 1000, const std::string& reason = {});

    /** Ends the connection from any thread: a close is posted; a connection that is not open is
        dropped at once, an open one is given at most 2.5 s for its closing handshake. No handler
        runs after this (one under way has ended). Joins the worker, except on the worker itself
        and on the message thread, which never waits for the handshake. */
    void stop();

    bool isOpen() const;

    /** True while the worker runs its connection and no stop was asked for. */
    bool isRunning() const;

    bool isWorkerThread() const;

    /** The largest message accepted from the server, in bytes (0 keeps the library's default). */
    void setMaxMessageSize (std::size_t bytes);

    /** The most JSON values (and FrameLimits::receivedFrameDepth levels) a message from the server
        may hold, counted as FrameLimits::scan counts them before any handler sees it; a message
        over them ends the connection (1009) unread, as one over the size does. 0: not counted. */
    void setMaxMessageValues (std::size_t values);

    /** (Re)arms a timer on the worker: if it is not re-armed within the given time, the connection
        is dropped and reported through onError. A value of 0 or less disarms it. */
    void armWatchdog (int milliseconds);

    /** "wss://host:port/path", for log lines. */
    const std::string& getEndpoint() const;

    /** Why the connection failed, as onError reported it last. */
    struct Failure
    {
        int code = 0;       // the operating system's error number (ECONNREFUSED, ETIMEDOUT, ...), 0 when none
        std::string reason; // the failure in its own words, without the endpoint
    };

    /** The failure behind the last onError (empty before one); any thread, also inside onError. */
    Failure getLastFailure() const;

private:
    class Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace lumivard::net
