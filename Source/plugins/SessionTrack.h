#pragma once

#include "PluginSlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace lumivard
{
/** One mixer track's chain of hosted plug-ins: an ordered list of slots (slot index = position)
    whose plug-ins live as nodes of the engine's processor graph. Message thread.

    This is the part of the plug-in host that the automation binding needs; the host's own work
    (processing, connections, parameter listeners, state) belongs to the plug-in engine.
*/
class SessionTrack
{
public:
    SessionTrack (juce::uint64 trackId, juce::AudioProcessorGraph& graph);

    juce::uint64 getTrackId() const noexcept { return trackId; }

    std::vector<PluginSlot>& getSlots() noexcept { return slots; }
    const std::vector<PluginSlot>& getSlots() const noexcept { return slots; }

    /** Null outside the chain. */
    PluginSlot* getSlot (size_t slotIndex);

    /** Grows the chain with empty slots so that the index exists. */
    void ensureSlot (size_t slotIndex);

    /** Puts a ready plug-in into a slot (the graph takes ownership); false without an instance or
        when the graph refuses it. */
    bool addPluginAt (const juce::String& pluginTypeId, size_t slotIndex, std::unique_ptr<juce::AudioPluginInstance> instance);

    /** The slot's plug-in, or null when the slot is empty or its node is gone. */
    juce::AudioPluginInstance* getPluginInstance (size_t slotIndex) const;

    /** Reconnects slots whose graph node is gone (and empty slots that still name a plug-in type)
        to a graph node whose processor's name is the slot's plug-in type id; a slot that finds none
        is left empty and keeps its type id. Afterwards every slot names only a live node. Each step
        is logged. */
    void clearStaleSlots();

private:
    const juce::uint64 trackId;
    juce::AudioProcessorGraph& graph;
    std::vector<PluginSlot> slots;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionTrack)
};
} // namespace lumivard
