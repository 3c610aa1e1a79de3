#pragma once

#include "SenderRefusalLog.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

/** The sync socket's table from received event name to handler. Each event's data is unwrapped
    once before its handler runs; a name without a handler is logged and dropped.

    The sender is the one the backend stamped on the outer payload: an inner "data" object that
    names another sender is refused, and the handler's D carries the outer sender. Each event's
    members are then checked (SyncEventChecks) before its handler sees them; refusals are logged
    at most once per sender per second.

    Registering a handler is one line: router.add ("chatMessage", [this] (const auto& e) { ... });
    Runs on the message thread.
*/
class SyncEventRouter
{
public:
    /** A received event as its handler reads it. */
    struct Event
    {
        juce::String name;
        juce::var data; // as received: replies read their members at the top level
        juce::var d;    // the inner "data" when the server wrapped the payload, else the data itself
        bool dIsObject = false;
        juce::String sender; // d's "userId", as the server stamped it
        bool ownId = false;  // the sender is this user: an echo of our own event
    };

    using Handler = std::function<void (const Event&)>;

    /** The received data as one object: its members at the top level beside "data", which holds
        the inner payload when the server wrapped it, else the data itself. */
    struct Payload
    {
        juce::var top;
        juce::var data;
    };
    static Payload unwrap (const juce::var& data);

    /** The members that name who sent an event; the backend stamps them with the signed-in user
        where the outer payload carries them. */
    static const juce::StringArray& senderMembers();

    /** D of a received payload, with the sender the server stamped: for a wrapped payload a copy
        of the inner object whose sender members are the outer ones (an inner sender without an
        outer one is dropped: nobody vouched for it). Returns why the payload is refused (an inner
        sender that differs from the outer one), or an empty text. */
    static juce::String stampedPayload (const juce::var& data, juce::var& d);

    /** stampedPayload for an event that reaches its handler by another road (the notification
        socket's share relay): false, with a refusal logged, when it is refused. */
    bool takeStampedPayload (const juce::String& eventName, const juce::var& data, juce::var& d);

    /** A later handler for the same name replaces the earlier one. */
    void add (const juce::String& name, Handler handler);
    void add (std::initializer_list<const char*> names, const Handler& handler);

    bool handles (const juce::String& name) const { return handlers.count (name) > 0; }
    juce::StringArray getEventNames() const;

    /** Hands the event to its handler; ownUserId tells our own echoes apart. */
    void dispatch (const juce::String& name, const juce::var& data, const juce::String& ownUserId);

private:
    std::map<juce::String, Handler> handlers;
    SenderRefusalLog refusals;
};
