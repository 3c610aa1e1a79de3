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
*/
class DelayProxy
{
public:
    /** Forwards to the host and port of the server's address (https://host:port). */
    DelayProxy (const juce::String& serverUrl, int delayEachWayMs);
    ~DelayProxy();

    /** The server's address with the proxy's port: "https://localhost:<port>". */
    juce::String getUrl() const;

    /** Connections accepted so far. */
    int getNumConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (DelayProxy)
};

} // namespace lumivard::test
