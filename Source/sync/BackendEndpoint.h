#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::net
{

/** Where the sockets connect: the host and port of the one backend address. */
struct BackendEndpoint
{
    static constexpr int defaultTlsPort = 443;

    juce::String host;
    int port = defaultTlsPort;

    /** The host of the address and its port, or 443 when it names none (0 when the port is not a
        number from 1 to 65535). */
    static BackendEndpoint fromUrl (const juce::String& url);

    /** The endpoint of the backend address (BackendAddress::get). */
    static BackendEndpoint current();

    /** "https://" + host (with its port when not 443): the base of the REST calls. */
    juce::String httpsBase() const;

    bool isValid() const { return host.isNotEmpty() && port > 0; }
};

} // namespace lumivard::net
