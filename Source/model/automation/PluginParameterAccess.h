#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace lumivard::automation
{
/** What the automation binding needs of the plug-in engine: the parameters on an engine track's
    slots and a way to set one. The plug-in layer's engine implements it, so that the model does not
    include the plug-in layer. Message thread, except setPluginParameter. */
class PluginParameterAccess
{
public:
    struct Parameter
    {
        juce::String name, label;
        float defaultValue = 0.0f; // normalised
        int numSteps = 0;
    };

    /** One slot of an engine track, in chain order. */
    struct Slot
    {
        enum class State
        {
            empty,            // no plug-in
            stale,            // a node id the graph no longer has
            withoutProcessor, // a node without a processor
            ready
        };

        State state = State::empty;
        juce::uint32 nodeId = 0;
        std::vector<juce::uint32> graphNodeIds; // stale slots: the node ids the graph does have (for the log)
        std::vector<Parameter> parameters;      // ready slots
    };

    virtual ~PluginParameterAccess() = default;

    /** Fills the slots of the engine track; false when the engine has no track with that id. */
    virtual bool describeTrackSlots (juce::uint64 trackId, std::vector<Slot>& slots) = 0;

    /** Sets a slot plug-in's parameter, clamped to 0..1; nothing when the track, slot or parameter is
        missing. Audio thread or message thread. */
    virtual void setPluginParameter (juce::uint64 trackId, size_t slotIndex, int parameterIndex, float value) = 0;
};
} // namespace lumivard::automation
