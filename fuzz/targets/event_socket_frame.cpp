// A frame of the event socket.
#include "FuzzTarget.h"
#include "sync/EventSocket.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String event;
    juce::var payload;
    lumivard::net::EventSocket::readFrame (lumivard::fuzz::frameText (data, size), event, payload);
    return 0;
}
