#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

namespace lumivard
{
/** The host's calls into a slot's plug-in besides its processing, each guarded as that is: an
    exception from one is caught, never passed on. */
enum class PluginCall : juce::uint32
{
    prepare = 1 << 0,
    release = 1 << 1,
    reset = 1 << 2,
    stateWrite = 1 << 3,
    stateRead = 1 << 4,
    parameter = 1 << 5
};

/** What went wrong with the plug-in of a slot. Once it has failed, the slot passes the mix through
    for the rest of the session (until its plug-in is replaced or removed). A plug-in that throws
    while it is prepared, released or reset fails as one that throws while processing; one that
    throws in another call plays on, and that call's result is left out. */
struct SlotHealth
{
    enum Failure
    {
        none = 0,
        threwException = 1,
        producedNonFiniteSamples = 2,
        threwOutsideProcessing = 3
    };

    std::atomic<int> failure { none };       // written by any thread, read anywhere
    std::atomic<juce::uint32> threwIn { 0 }; // the PluginCall bits of the calls that threw
    int nonFiniteBlocks = 0;                 // consecutive blocks with non-finite output; audio thread only
    bool reported = false;                   // message thread only
    juce::uint32 reportedCalls = 0;          // message thread only

    bool hasFailed() const noexcept { return failure.load (std::memory_order_acquire) != none; }

    /** Any thread: the call threw. The calls that keep a plug-in from processing fail the slot. */
    void noteThrow (PluginCall call) noexcept
    {
        threwIn.fetch_or ((juce::uint32) call, std::memory_order_acq_rel);

        if (call == PluginCall::prepare || call == PluginCall::release || call == PluginCall::reset)
        {
            auto expected = (int) none;
            failure.compare_exchange_strong (expected, threwOutsideProcessing, std::memory_order_acq_rel);
        }
    }

    bool threw (PluginCall call) const noexcept { return (threwIn.load (std::memory_order_acquire) & (juce::uint32) call) != 0; }
};

/** Runs a call into a foreign plug-in: true when it returned, false when it threw (whatever it threw). */
template <typename Call>
bool callPlugin (Call&& call) noexcept
{
    try
    {
        call();
        return true;
    }
    catch (...)
    {
        return false;
    }
}

/** The same for a slot's plug-in: a throw is noted in the slot's health (null: nowhere). */
template <typename Call>
bool callPlugin (SlotHealth* health, PluginCall which, Call&& call) noexcept
{
    if (callPlugin (std::forward<Call> (call)))
        return true;

    if (health != nullptr)
        health->noteThrow (which);

    return false;
}

/** One place in a track's plug-in chain. */
struct PluginSlot
{
    juce::String pluginTypeId; // identifier of the plug-in in the slot; may stay set while empty
    juce::uint32 nodeId = 0;   // graph node of the slot's plug-in; 0 = empty slot
    juce::MemoryBlock state;   // the plug-in's state as last saved or read from a project
    bool bypassed = false;

    // A plug-in a project names that this machine cannot load: the slot stays empty but keeps the
    // identifier, state and bypass flag, so that saving the project does not lose it.
    bool unavailable = false;

    // Made when a plug-in enters the slot; moves with it.
    std::shared_ptr<SlotHealth> health {};

    // The plug-in threw while reading the state a document gave it: that state is what the slot
    // keeps writing, not the defaults the plug-in plays with, so that no save loses it.
    bool stateUnread = false;

    // Digests of the state texts this slot last read from and wrote to a project document: a live
    // update of the same project applies its state only when its text is neither (a state this
    // machine sent coming back, or one it already has, would undo the moves made since).
    std::optional<size_t> stateDigestRead {}, stateDigestWritten {};
};
} // namespace lumivard
