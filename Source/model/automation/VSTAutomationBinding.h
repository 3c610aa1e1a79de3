#pragma once

#include "AutomationManager.h"
#include "PluginParameterAccess.h"
#include "VSTParameterInfo.h"

#include <unordered_map>
#include <vector>

namespace lumivard::automation
{
/** Joins automation to hosted plug-ins: lists the automatable parameters of the plug-ins on an
    engine track (the automation lane dialog offers them for new lanes) and, as a listener of the
    automation manager, keeps a table from plug-in parameter ids to the lanes that automate them.
    It also holds the operations that would apply plug-in lanes during playback and record
    parameter changes into lanes. Message thread.
*/
class VSTAutomationBinding : public AutomationManagerListener
{
public:
    struct ParameterMapping
    {
        juce::uint64 trackId = 0;
        juce::uint64 slotIndex = 0;
        int parameterIndex = 0;
        juce::String laneId;
    };

    VSTAutomationBinding() = default;
    ~VSTAutomationBinding() override;

    void setAutomationManager (AutomationManager* manager);
    /** The plug-in engine (the plug-in layer's session engine implements the access); not owned. */
    void setSessionAudioEngine (PluginParameterAccess* engine) { audioEngine = engine; }

    /** The parameters of every plug-in on the engine track, in slot then parameter order;
        empty, stale and processor-less slots are skipped with a log line. */
    std::vector<VSTParameterInfo> getAutomatableParameters (juce::uint64 trackId);

    /** Engine tracks 0 to 31 joined; empty without an engine. */
    std::vector<VSTParameterInfo> getAllAutomatableParameters();

    void automationLaneCreated (const AutomationLane& lane) override;
    void automationLaneDeleted (const juce::String& laneId) override;
    void automationPointAdded (const juce::String&, const AutomationPoint&) override {}

    /** Splits "plugin:<track>:track_<id>_slot_<slot>:param:<index>"; false (outputs untouched)
        unless there are at least five parts and the first is "plugin". */
    static bool parseParameterId (const juce::String& parameterId, juce::uint64& trackId, juce::uint64& slotIndex, int& parameterIndex);

    static juce::String generatePluginInstanceId (juce::uint64 trackId, juce::uint64 slotIndex);

    juce::String createLaneForParameter (const VSTParameterInfo& info);
    bool hasAutomationLane (const juce::String& parameterId) const;
    void applyAutomationAtTime (juce::int64 ticks);
    void recordParameterChange (juce::uint64 trackId, juce::uint64 slotIndex, int parameterIndex, float value, juce::int64 ticks);
    juce::StringArray getAutomatedParameterIds() const;

private:
    AutomationManager* automationManager = nullptr;
    PluginParameterAccess* audioEngine = nullptr;
    std::unordered_map<std::string, ParameterMapping> parameterMappings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VSTAutomationBinding)
};
} // namespace lumivard::automation
