#pragma once

#include <juce_core/juce_core.h>

namespace lumivard::automation
{
/** One automatable parameter of a hosted plug-in, as the automation lane dialog lists it. */
struct VSTParameterInfo
{
    juce::String trackId;          // engine track id, decimal
    juce::String pluginInstanceId; // "track_<engine track id>_slot_<slot index>"
    int parameterIndex = 0;
    juce::String name;
    juce::String label;
    float defaultValue = 0.0f; // normalised
    float minValue = 0.0f;
    float maxValue = 1.0f;
    int numSteps = 0;

    juce::String getFullParameterId() const
    {
        return "plugin:" + trackId + ":" + pluginInstanceId + ":param:" + juce::String (parameterIndex);
    }
};
} // namespace lumivard::automation
