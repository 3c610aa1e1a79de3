/*
 * Carries named events as JSON text frames over one WebSocket and hands what arrives to the
 * owner's handlers on the message thread. A connection starts in open(), whose socket callbacks
 * post calls tagged with the current generation number. close() raises that number, so calls still
 * queued from an earlier connection are dropped instead of reaching the owner.
 */
#include "EventSocket.h"
#include "core/Json.h"

#include "BackendEndpoint.h"
#include "FrameLimits.h"

namespace lumivard::net
{

EventSocket::EventSocket (const juce::String& authToken, Handlers handlersIn)
    : token (authToken), handlers (std::move (handlersIn))
{
}

EventSocket::~EventSocket()
{
    close();
}

juce::String EventSocket::makeFrame (const juce::String& event, const juce::var& data)
{
    auto object = std::make_unique<juce::DynamicObject>();
    // The var built from the released pointer takes over ownership through JUCE's reference count.
    object->setProperty ("event", event);
    object->setProperty ("data", data);
    return lumivard::json::toText (juce::var (object.release()));
}

bool EventSocket::readFrame (const std::string& text, juce::String& event, juce::var& data)
{
    const auto parsed = lumivard::json::parse (text.data(), text.size(), "an event socket frame");

    // Text that does not parse to an object, such as an array or a bare number, leaves both output
    // arguments untouched.
    if (parsed.getDynamicObject() == nullptr)
        return false;

    event = parsed.getProperty ("event", {}).toString();
    data = parsed.getProperty ("data", {});
    return event.isNotEmpty();
}

bool EventSocket::open()
{
    // isRunning() rather than isOpen(), so a second call during the handshake is refused too.
    if (socket != nullptr && socket->isRunning())
        return false;

    // Clears a socket that has ended but is still held, before its replacement is made.
    close();
    const auto endpoint = BackendEndpoint::current();

    if (! endpoint.isValid())
        return false;

    // If close() left generation at 4, this connection is 5; the next close() makes it 6 and calls
    // tagged 5 no longer match.
    const auto connection = ++generation;
    juce::WeakReference<EventSocket> weak (this);

    // Runs a call on the message thread while this object and this connection are current.
    auto postFor = [weak, connection] (std::function<void (EventSocket&)> call) {
        if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
            return;

        juce::MessageManager::callAsync ([weak, connection, call = std::move (call)] {
            if (auto* self = weak.get(); self != nullptr && self->generation == connection)
                call (*self);
        });
    };

    WebSocketClient::Handlers wsHandlers;
    wsHandlers.onOpen = [postFor] { postFor ([] (EventSocket& self) { if (self.handlers.onOpen) self.handlers.onOpen(); }); };
    wsHandlers.onMessage = [postFor] (std::string&& text) {
        juce::String event;
        juce::var data;

        // Parsed before posting, so a malformed frame costs the message thread nothing.
        if (readFrame (text, event, data))
            postFor ([event, data] (EventSocket& self) { if (self.handlers.onEvent) self.handlers.onEvent (event, data); });
    };
    wsHandlers.onClose = [postFor] (int code, const std::string& reason) {
        const auto why = juce::String (code) + " " + juce::String (reason);
        postFor ([why] (EventSocket& self) { if (self.handlers.onEnded) self.handlers.onEnded (false, why); });
    };
    wsHandlers.onError = [postFor] (const std::string& error) {
        juce::Logger::writeToLog ("EVENT SOCKET ERROR: " + juce::String (error));
        postFor ([why = juce::String (error)] (EventSocket& self) { if (self.handlers.onEnded) self.handlers.onEnded (true, why); });
    };

    socket = std::make_unique<WebSocketClient> (endpoint.host.toStdString(), endpoint.port, "/", std::move (wsHandlers));
    socket->setMaxMessageSize (FrameLimits::smallFrameBytes);
    // 1 MiB divided by 16 allows 65536 values in a frame.
    socket->setMaxMessageValues (FrameLimits::receivedFrameValues (FrameLimits::smallFrameBytes));

    if (token.isNotEmpty())
        socket->setRequestHeader ("Authorization", "Bearer " + token.toStdString());

    return socket->start();
}

void EventSocket::close()
{
    // Raised before stop(), so an ending that stop() itself reports is not passed to onEnded.
    ++generation;

    if (socket != nullptr)
        socket->stop();

    socket.reset();
}

bool EventSocket::isOpen() const
{
    return socket != nullptr && socket->isOpen();
}

bool EventSocket::send (const juce::String& event, const juce::var& data)
{
    return socket != nullptr && socket->send (makeFrame (event, data).toStdString());
}

} // namespace lumivard::net
