#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <optional>

namespace lumivard
{
/** What the audio thread found wrong with the plug-in of a slot. Once it has failed, the slot passes
    the mix through for the rest of the session (until its plug-in is replaced or removed). */
struct SlotHealth
{
    enum Failure
    {
        none = 0,
        threwException = 1,
        producedNonFiniteSamples = 2
    };

    std::atomic<int> failure { none }; // written by the audio thread, read anywhere
    int nonFiniteBlocks = 0;           // consecutive blocks with non-finite output; audio thread only
    bool reported = false;             // message thread only

    bool hasFailed() const noexcept { return failure.load (std::memory_order_acquire) != none; }
};

/** One place in a track's plug-in chain. */
struct PluginSlot
{
    juce::String pluginTypeId; // identifier of the plug-in in the slot; may stay set while empty
    juce::uint32 nodeId = 0;   // graph node of the slot's plug-in; 0 = empty slot
    juce::MemoryBlock state;   // the plug-in's state as last saved or read from a project
    bool bypassed = false;

    // A plug-in a project names that this machine cannot load: the slot stays empty but keeps the
    // identifier, state, parameter values and bypass flag, so that saving the project does not lose it.
    bool unavailable = false;
    juce::var parameters {}; // an unavailable plug-in's parameter values as the project gave them

    // Made when a plug-in enters the slot; moves with it.
    std::shared_ptr<SlotHealth> health {};

    // Digests of the state texts this slot last read from and wrote to a project document: a live
    // update of the same project applies its state only when its text is neither (a state this
    // machine sent coming back, or one it already has, would undo the moves made since).
    std::optional<size_t> stateDigestRead {}, stateDigestWritten {};
};
} // namespace lumivard
