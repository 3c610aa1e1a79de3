#pragma once

#include <juce_core/juce_core.h>

namespace lumivard
{
/** One place in a track's plug-in chain. */
struct PluginSlot
{
    juce::String pluginTypeId; // identifier of the plug-in in the slot; may stay set while empty
    juce::uint32 nodeId = 0;   // graph node of the slot's plug-in; 0 = empty slot
    juce::MemoryBlock state;   // the plug-in's state as last saved or read from a project
    bool bypassed = false;
};
} // namespace lumivard
