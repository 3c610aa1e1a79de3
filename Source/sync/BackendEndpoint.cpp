/*
 * Splits the backend address into a host and a port, and builds the https base address back from
 * them. The port is parsed here, while the host comes from BackendAddress.
 */
#include "BackendEndpoint.h"

#include "core/BackendAddress.h"

namespace lumivard::net
{

BackendEndpoint BackendEndpoint::fromUrl (const juce::String& url)
{
    BackendEndpoint endpoint;
    endpoint.host = BackendAddress::hostOf (url);

    auto authority = url.contains ("://") ? url.fromFirstOccurrenceOf ("://", false, false) : url;

    // The path is cut off before the "@" test, so that an "@" in a path is not taken for the end
    // of the user part.
    if (const auto end = authority.indexOfAnyOf ("/?#"); end >= 0)
        authority = authority.substring (0, end);

    if (authority.containsChar ('@'))
        authority = authority.fromLastOccurrenceOf ("@", false, false);

    // "[::1]:8443" keeps its port after the bracket; an unbracketed IPv6 address names no port.
    juce::String portText;

    if (authority.startsWithChar ('['))
        portText = authority.fromFirstOccurrenceOf ("]", false, false).fromFirstOccurrenceOf (":", false, false);
    else if (authority.indexOfChar (':') == authority.lastIndexOfChar (':'))
        portText = authority.fromFirstOccurrenceOf (":", false, false);

    if (portText.isNotEmpty())
    {
        const auto value = portText.getLargeIntValue();
        // "8443" gives 8443; "0", "70000" and "80x" give 0, which isValid rejects. A bare colon
        // leaves the text empty and the port at 443.
        endpoint.port = portText.containsOnly ("0123456789") && value >= 1 && value <= 65535 ? static_cast<int> (value) : 0;
    }

    return endpoint;
}

BackendEndpoint BackendEndpoint::current()
{
    return fromUrl (BackendAddress::get());
}

juce::String BackendEndpoint::httpsBase() const
{
    const auto hostPart = host.containsChar (':') ? "[" + host + "]" : host;
    return "https://" + hostPart + (port == defaultTlsPort ? juce::String() : ":" + juce::String (port));
}

} // namespace lumivard::net
