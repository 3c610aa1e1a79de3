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

    // A plug-in a project names that this machine cannot load: the slot stays empty but keeps the
    // identifier, state and bypass flag, so that saving the project does not lose it.
    bool unavailable = false;
};
} // namespace lumivard
