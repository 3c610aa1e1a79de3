#include "SyncEventRouter.h"

#include "SyncSupport.h"

using namespace lumivard::syncsupport;

SyncEventRouter::Payload SyncEventRouter::unwrap (const juce::var& data)
{
    auto top = std::make_unique<juce::DynamicObject>();
    juce::var inner = data;

    if (auto* object = data.getDynamicObject())
    {
        for (const auto& member : object->getProperties())
            top->setProperty (member.name, member.value);

        if (object->hasProperty ("data") && ! object->getProperty ("data").isVoid())
            inner = object->getProperty ("data");
    }

    top->setProperty ("data", inner);
    return { juce::var (top.release()), inner };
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

void SyncEventRouter::dispatch (const juce::String& name, const juce::var& data, const juce::String& ownUserId, juce::int64 seq) const
{
    run (name, data, ownUserId, seq, false);
}

void SyncEventRouter::replay (const juce::String& name, const juce::var& data) const
{
    run (name, data, {}, 0, true);
}

void SyncEventRouter::run (const juce::String& name, const juce::var& data, const juce::String& ownUserId, juce::int64 seq, bool replay) const
{
    const auto found = handlers.find (name);

    if (found == handlers.end() || ! found->second)
    {
        log ("SHARE RECV: Unhandled event type: " + name);
        return;
    }

    // Handlers read D; the registration and share replies read their members at the top level.
    Event event;
    event.name = name;
    event.data = data;
    event.d = unwrap (data).data;
    event.dIsObject = isObject (event.d);
    event.sender = textOf (event.d, "userId");
    event.ownId = ! replay && event.sender == ownUserId;
    event.seq = seq;
    event.replay = replay;

    if (const auto& base = event.d.getProperty ("baseSeq", {}); base.isInt() || base.isInt64())
        event.baseSeq = (juce::int64) base;

    found->second (event);
}
