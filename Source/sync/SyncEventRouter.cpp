/*
 * Turns a received event name and its raw data into one handler call. Both dispatch and replay end
 * in run, which finds the handler, takes D with the stamped sender, fills an Event, runs the
 * member checks and only then calls the handler. A refusal at either gate goes into the shared
 * refusal log and the handler is not called.
 */
#include "SyncEventRouter.h"

#include "SyncEventChecks.h"
#include "SyncSupport.h"

using namespace lumivard::syncsupport;

SyncEventRouter::Payload SyncEventRouter::unwrap (const juce::var& data)
{
    // A copy of the frame's members made whole (setting them one by one looks through all the
    // others for each: a frame of n members would cost n² steps).
    auto* object = data.getDynamicObject();
    auto top = object != nullptr ? std::make_unique<juce::DynamicObject> (*object) : std::make_unique<juce::DynamicObject>();
    juce::var inner = data;

    // A frame {userId: "u1", data: {x: 1}} gives {x: 1} as the inner payload. A void "data" counts
    // as absent, and the whole value then serves as its own payload.
    if (object != nullptr && object->hasProperty ("data") && ! object->getProperty ("data").isVoid())
        inner = object->getProperty ("data");

    top->setProperty ("data", inner);
    return { juce::var (top.release()), inner };
}

const juce::StringArray& SyncEventRouter::senderMembers()
{
    static const juce::StringArray members { "userId", "senderId" };
    return members;
}

juce::String SyncEventRouter::stampedPayload (const juce::var& data, juce::var& d)
{
    d = unwrap (data).data;
    auto* outer = data.getDynamicObject();
    auto* inner = d.getDynamicObject();

    // An unwrapped payload is its own outer object, so its sender members already are the stamped
    // ones. A payload that is not an object has no members to compare; d stays as unwrap gave it.
    if (outer == nullptr || inner == nullptr || inner == outer)
        return {};

    for (const auto& member : senderMembers())
    {
        const juce::Identifier name (member);

        // Only a member present on both sides can conflict, and the values are compared as text: 7
        // and "7" agree, "u1" and "u2" do not. The quoted id is cut to bound the refusal text.
        if (inner->hasProperty (name) && outer->hasProperty (name) && inner->getProperty (name).toString() != outer->getProperty (name).toString())
            return "its inner " + member + " \"" + inner->getProperty (name).toString().substring (0, idLikeLength)
                   + "\" is not the sender the server stamped";
    }

    // A shallow copy: the received value itself stays as it arrived.
    auto stamped = std::make_unique<juce::DynamicObject> (*inner);

    // With {userId: "u1", data: {senderId: "u1"}} the copy gains userId "u1" and loses senderId,
    // since the outer object has none.
    for (const auto& member : senderMembers())
    {
        const juce::Identifier name (member);

        if (outer->hasProperty (name))
            stamped->setProperty (name, outer->getProperty (name));
        else
            stamped->removeProperty (name);
    }

    d = juce::var (stamped.release());
    return {};
}

// On refusal d already holds the unstamped inner payload, so a caller must not use it after a
// false return.
bool SyncEventRouter::takeStampedPayload (const juce::String& eventName, const juce::var& data, juce::var& d)
{
    const auto refusal = stampedPayload (data, d);

    if (refusal.isEmpty())
        return true;

    // Named by the sender the server vouched for.
    refusals.refuse (textOf (data, "senderId").isNotEmpty() ? textOf (data, "senderId") : textOf (data, "userId"), eventName, refusal);
    return false;
}

void SyncEventRouter::add (const juce::String& name, Handler handler)
{
    handlers[name] = std::move (handler);
}

void SyncEventRouter::add (std::initializer_list<const char*> names, const Handler& handler)
{
    for (const auto* name : names)
        add (name, handler);
}

juce::StringArray SyncEventRouter::getEventNames() const
{
    juce::StringArray names;

    for (const auto& entry : handlers)
        names.add (entry.first);

    return names;
}

void SyncEventRouter::dispatch (const juce::String& name, const juce::var& data, const juce::String& ownUserId, juce::int64 seq)
{
    run (name, data, ownUserId, seq, false);
}

void SyncEventRouter::replay (const juce::String& name, const juce::var& data)
{
    run (name, data, {}, 0, true);
}

void SyncEventRouter::run (const juce::String& name, const juce::var& data, const juce::String& ownUserId, juce::int64 seq, bool replay)
{
    const auto found = handlers.find (name);

    // An empty function can be registered under a name; calling it would throw, so it counts as no
    // handler.
    if (found == handlers.end() || ! found->second)
    {
        log ("SHARE RECV: Unhandled event type: " + name);
        return;
    }

    // Handlers read D; the registration and share replies read their members at the top level.
    Event event;
    event.name = name;
    event.data = data;

    if (! takeStampedPayload (name, data, event.d))
        return;

    event.dIsObject = isObject (event.d);
    event.sender = textOf (event.d, "userId");
    // A replay passes an empty ownUserId, which would equal the sender of an event that names
    // none; testing replay first keeps ownId false.
    event.ownId = ! replay && event.sender == ownUserId;
    event.seq = seq;
    event.replay = replay;

    if (const auto& base = event.d.getProperty ("baseSeq", {}); base.isInt() || base.isInt64())
        event.baseSeq = (juce::int64) base;

    // A peer's members are checked before anything is applied.
    if (const auto problem = SyncEventChecks::check (name, event.d); problem.isNotEmpty())
    {
        refusals.refuse (event.sender, name, problem);
        return;
    }

    found->second (event);
}
