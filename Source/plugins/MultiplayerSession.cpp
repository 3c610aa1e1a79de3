/*
 * Turns plug-in edits from peers into engine calls by two routes. Adding, removing and moving a
 * plug-in call the engine directly, while parameter, bypass and state messages become
 * RealtimeEvents in a ring. queue() fills the ring from the message thread and
 * applyRealtimeEvents() empties it under the engine lock, with a release store on each index
 * handing entries, or freed places, to the other side. Events take effect in the order they were
 * queued, even when the ring fills.
 */
#include "MultiplayerSession.h"

namespace lumivard
{
MultiplayerSession::MultiplayerSession (SessionAudioEngine& engineToUse)
    : engine (engineToUse)
{
}

void MultiplayerSession::handleMessage (const net::MsgAddPlugin& message)
{
    juce::Logger::writeToLog ("PLUGIN SYNC: MultiplayerSession::handleMessage(MsgAddPlugin) - trackId=" + juce::String (message.trackId)
                              + ", slotIndex=" + juce::String (message.slotIndex) + ", pluginTypeId=" + message.pluginTypeId);
    // The index is compared at its full 64 bits before the cast; one at or beyond maxSlots stops
    // here, and the engine is not called.
    const auto added = message.slotIndex < SessionTrack::maxSlots
                       && engine.addPluginToTrack (message.trackId, (size_t) message.slotIndex, message.pluginTypeId);
    juce::Logger::writeToLog ("PLUGIN SYNC: addPluginToTrack returned " + juce::String (added ? "true" : "false"));
}

void MultiplayerSession::handleMessage (const net::MsgRemovePlugin& message)
{
    engine.removePluginFromTrack (message.trackId, (size_t) message.slotIndex);
}

void MultiplayerSession::handleMessage (const net::MsgMovePlugin& message)
{
    engine.movePluginOnTrack (message.trackId, (size_t) message.fromSlot, (size_t) message.toSlot);
}

void MultiplayerSession::handleMessage (const net::MsgSetParam& message)
{
    RealtimeEvent event;
    event.kind = RealtimeEvent::setParameterKind;
    event.trackId = message.trackId;
    event.slotIndex = message.slotIndex;
    event.paramIndex = message.paramIndex;
    event.value = message.value;
    queue (event);
}

void MultiplayerSession::handleMessage (const net::MsgBypass& message)
{
    RealtimeEvent event;
    event.kind = RealtimeEvent::bypassKind;
    event.trackId = message.trackId;
    event.slotIndex = message.slotIndex;
    event.value = message.bypassed ? 1.0f : 0.0f;
    queue (event);
}

void MultiplayerSession::handleMessage (const net::MsgSetState& message)
{
    RealtimeEvent event;
    event.kind = RealtimeEvent::setStateKind;
    event.trackId = message.trackId;
    event.slotIndex = message.slotIndex;
    event.word = message.word;
    queue (event);
}

void MultiplayerSession::queue (const RealtimeEvent& event)
{
    // Relaxed is enough because queue() is the one place that stores writeIndex.
    const auto write = writeIndex.load (std::memory_order_relaxed);
    // One place stays empty so that equal indices can only mean an empty ring. With read at 0 and
    // write at 1023, next wraps to 0 and the ring counts as full, holding 1023 events.
    const auto next = (write + 1) % queueSize;

    if (next == readIndex.load (std::memory_order_acquire))
    {
        // Full, typically while the transport is stopped: nothing may be lost (a peer's last knob
        // position, a bypass toggle), so the waiting changes and this one are applied here, as the
        // one consumer while the engine lock keeps the audio thread out.
        const juce::ScopedLock sl (engine.getEngineLock());
        // Counted before the drain, which would leave it at zero. The waiting events go first, so
        // an older value cannot overwrite this newer one.
        const auto waiting = getNumWaitingEvents();
        applyRealtimeEvents();
        apply (event);
        juce::Logger::writeToLog ("PLUGIN SYNC: real-time queue full, applied " + juce::String ((juce::uint64) waiting + 1)
                                  + " plugin changes on the message thread");
        return;
    }

    events[(size_t) write] = event;
    writeIndex.store (next, std::memory_order_release);
}

size_t MultiplayerSession::getNumWaitingEvents() const noexcept
{
    const auto write = writeIndex.load (std::memory_order_acquire);
    const auto read = readIndex.load (std::memory_order_acquire);
    // Adding queueSize keeps the unsigned subtraction from wrapping: write 2 and read 1020 give (2
    // + 1024 - 1020) % 1024 = 6.
    return (size_t) ((write + queueSize - read) % queueSize);
}

void MultiplayerSession::applyRealtimeEvents()
{
    auto read = readIndex.load (std::memory_order_relaxed);

    while (read != writeIndex.load (std::memory_order_acquire))
    {
        // Copied out before readIndex moves on, since the producer may overwrite the place as soon
        // as the new index is visible.
        const auto event = events[(size_t) read];
        read = (read + 1) % queueSize;
        readIndex.store (read, std::memory_order_release);
        apply (event);
    }
}

void MultiplayerSession::apply (const RealtimeEvent& event)
{
    // What the engine's own parameter changes report back is a peer's value: not sent again.
    const PluginParameterListener::ScopedQueuedChange fromQueue;

    if (event.kind == RealtimeEvent::bypassKind)
        engine.setPluginBypass (event.trackId, (size_t) event.slotIndex, event.value > 0.5f);
    else if (event.kind == RealtimeEvent::setParameterKind)
        engine.setPluginParameter (event.trackId, (size_t) event.slotIndex, event.paramIndex, event.value);
}
} // namespace lumivard
