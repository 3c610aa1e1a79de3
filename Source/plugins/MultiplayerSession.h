#pragma once

#include "PluginEditMessages.h"
#include "SessionAudioEngine.h"

#include <array>
#include <atomic>

namespace lumivard
{
/** Applies plug-in edit messages to the engine. Structural edits (add, remove, move) run at once on
    the message thread; parameter and bypass changes go through the real-time queue, a single-producer
    single-consumer ring of 1024 entries that the audio thread drains at the start of each block.

    Producer: the message thread. Consumer: whoever holds the engine lock — the audio thread inside
    the integration manager's processBlock, or the message thread when the ring is full. */
class MultiplayerSession
{
public:
    static constexpr size_t queueSize = 1024;

    explicit MultiplayerSession (SessionAudioEngine& engine);

    void handleMessage (const net::MsgAddPlugin& message);
    void handleMessage (const net::MsgRemovePlugin& message);
    void handleMessage (const net::MsgMovePlugin& message);
    void handleMessage (const net::MsgSetParam& message);
    void handleMessage (const net::MsgBypass& message);
    void handleMessage (const net::MsgSetState& message);
    void handleMessage (const net::MsgLockPlugin&) {}
    void handleMessage (const net::MsgUnlockPlugin&) {}

    /** Drains the queue; the caller holds the engine lock. Audio thread, or the message thread when full. */
    void applyRealtimeEvents();

    /** Events waiting (message thread; a snapshot). */
    size_t getNumWaitingEvents() const noexcept;

private:
    void queue (const RealtimeEvent& event);
    void apply (const RealtimeEvent& event);

    SessionAudioEngine& engine;
    std::array<RealtimeEvent, queueSize> events;
    std::atomic<juce::uint64> readIndex { 0 }, writeIndex { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiplayerSession)
};
} // namespace lumivard
