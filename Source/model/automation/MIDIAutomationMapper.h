#pragma once

#include "AutomationManager.h"
#include "TempoMap.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <map>

namespace lumivard::automation
{
/** Maps MIDI controller numbers (0 to 127) to automation lanes and records incoming controller
    values into them while recording is on. Message thread. */
class MIDIAutomationMapper
{
public:
    MIDIAutomationMapper() = default;

    AutomationManager* automationManager = nullptr;
    TempoMap* tempoMap = nullptr;

    void mapCCToLane (int controllerNumber, const juce::String& laneId);
    void unmapCC (int controllerNumber);
    bool isCCMapped (int controllerNumber) const;
    juce::String getLaneForCC (int controllerNumber) const;

    /** Records a mapped controller's value (0..127 as 0..1) at the time given in seconds. */
    void processMIDICC (const juce::MidiMessage& message, double timeSeconds);

    /** Through the tempo map, or at 120 BPM without one. */
    juce::int64 secondsToTicks (double seconds) const;

    void clearMappings();

private:
    std::map<int, juce::String> ccToLaneMap;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MIDIAutomationMapper)
};
} // namespace lumivard::automation
