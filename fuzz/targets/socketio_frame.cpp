// The Socket.IO frame classifier and the sync socket's unwrapping of event payloads.
#include "FuzzTarget.h"
#include "sync/SocketIOClient.h"
#include "sync/SyncConnection.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto text = lumivard::fuzz::frameText (data, size);

    for (const auto* ns : { "/sync", "/" })
    {
        const auto frame = lumivard::net::SocketIOClient::classify (text, ns);
        // Zero passes; a negative time or size fails, whatever numbers the text carried.
        lumivard::fuzz::require (frame.watchdogMs >= 0 && frame.maxPayload >= 0, "negative limits from the open packet");
    }

    juce::String name;
    juce::var payload;
    // The name and payload go unchecked: the input passes when unwrapping returns, whatever it
    // made of text that is no event.
    SyncConnection::unwrapEvent (juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())), name, payload);
    return 0;
}
