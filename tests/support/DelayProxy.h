#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace lumivard::test
{

/** A TCP proxy on 127.0.0.1 in front of a server, which holds every byte for a fixed time in each
    direction: a distant server on a machine's loopback. It works below TLS and WebSockets, which
    pass through it unchanged, so an https:// or wss:// address with the proxy's port instead of
    the server's reaches the same server (the certificate names the host, not the port).

    Its own thread runs every connection; nothing of it runs on the message thread.

    Two modes stand for servers that misbehave; a mode holds for the connections accepted after it
    was set. A black hole accepts every connection and never answers nor closes it (the TLS
    handshake never ends). Slow replies let the TLS handshake through at once and then hold every
    byte from the server for the given time: a server that takes that long to answer each request.
    Lost replies let the handshake and the request through and close the connection when the
    server answers: a request that the server carried out, whose answer never arrived.
*/
class DelayProxy
{
public:
    enum class Mode
    {
        forward,
        blackHole,
        slowReplies,
        lostReplies
    };

    /** Forwards to the host and port of the server's address (https://host:port). */
    DelayProxy (const juce::String& serverUrl, int delayEachWayMs);
    ~DelayProxy();

    /** The server's address with the proxy's port: "https://localhost:<port>". */
    juce::String getUrl() const;

    /** Connections accepted so far. */
    int getNumConnections() const;

    /** From now on the connections open so far carry nothing more either way and stay open: they
        died without a word, as a client learns only from its own time-outs. Later ones are served
        in the mode. */
    void holdOpenConnections();

    /** Closes every connection open so far (a client then opens new ones) and serves those
        accepted from now on in the mode; slowReplyMs counts in the slow mode only. */
    void setMode (Mode mode, int slowReplyMs = 0);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (DelayProxy)
};

} // namespace lumivard::test
