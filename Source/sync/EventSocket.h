#pragma once

#include "WebSocketClient.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace lumivard::net
{

/** An event socket: a secure WebSocket to the backend's root path "/" without the Socket.IO layer.
    Each text frame is one JSON object {"event": name, "data": value} in the multi-line form, both
    ways; no ping and no prefix. The login token goes with the opening handshake as a bearer header.

    The owner's handlers run on the message thread (onOpen, onEvent, onEnded), reached only while
    this object exists; nothing reconnects by itself.
*/
class EventSocket
{
public:
    struct Handlers
    {
        std::function<void()> onOpen;
        std::function<void (const juce::String& event, const juce::var& data)> onEvent;
        std::function<void (bool wasError, const juce::String& reason)> onEnded;
    };

    EventSocket (const juce::String& authToken, Handlers handlers);
    ~EventSocket();

    /** Connects to the backend address's host and port; false when already open or not startable. */
    bool open();
    void close();
    bool isOpen() const;

    /** Sends one {"event", "data"} frame; false when the connection is not open. */
    bool send (const juce::String& event, const juce::var& data);

    /** The frame text of one event. */
    static juce::String makeFrame (const juce::String& event, const juce::var& data);

    /** Reads a frame from the server ({"event": name, "data": value}); false unless it is an object
        with a non-empty event name. */
    static bool readFrame (const std::string& text, juce::String& event, juce::var& data);

private:
    void post (std::function<void (EventSocket&)> call);

    juce::String token;
    Handlers handlers;
    std::unique_ptr<WebSocketClient> socket;
    int generation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EventSocket)
    JUCE_DECLARE_NON_COPYABLE (EventSocket)
};

} // namespace lumivard::net
