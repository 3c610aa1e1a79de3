/*
 * Keeps a table from controller numbers to lane ids and passes incoming controller values to the
 * automation manager as recorded changes. A message is looked up in the table, scaled to 0..1 and
 * placed at a tick by secondsToTicks before recordParameterChange gets it.
 */
#include "MIDIAutomationMapper.h"

#include <cmath>

namespace lumivard::automation
{
namespace
{
    // 120 quarter notes a minute are 2 a second, at 960 ticks each.
    constexpr double ticksPerSecondAt120 = 1920.0;
} // namespace

void MIDIAutomationMapper::mapCCToLane (int controllerNumber, const juce::String& laneId)
{
    if (controllerNumber < 0 || controllerNumber > 127)
        return;

    // Mapping a controller again replaces its lane, while several controllers may share one lane.
    ccToLaneMap[controllerNumber] = laneId;
    juce::Logger::writeToLog ("MIDI Automation: Mapped CC " + juce::String (controllerNumber) + " to lane " + laneId);
}

void MIDIAutomationMapper::unmapCC (int controllerNumber)
{
    if (ccToLaneMap.erase (controllerNumber) > 0)
        juce::Logger::writeToLog ("MIDI Automation: Unmapped CC " + juce::String (controllerNumber));
}

bool MIDIAutomationMapper::isCCMapped (int controllerNumber) const
{
    return ccToLaneMap.count (controllerNumber) != 0;
}

juce::String MIDIAutomationMapper::getLaneForCC (int controllerNumber) const
{
    const auto found = ccToLaneMap.find (controllerNumber);
    return found != ccToLaneMap.end() ? found->second : juce::String();
}

void MIDIAutomationMapper::processMIDICC (const juce::MidiMessage& message, double timeSeconds)
{
    // Without a manager, with global write off or for a message that is not a controller, nothing
    // is recorded or logged.
    if (automationManager == nullptr || ! automationManager->isGlobalWriteEnabled() || ! message.isController() || ccToLaneMap.empty())
        return;

    const auto controller = message.getControllerNumber();
    const auto found = ccToLaneMap.find (controller);

    if (found == ccToLaneMap.end())
        return;

    // 127 gives exactly 1.0, and 64 gives about 0.504.
    const auto value = (float) message.getControllerValue() / 127.0f;
    automationManager->recordParameterChange (found->second, secondsToTicks (timeSeconds), value);
    juce::Logger::writeToLog ("MIDI Automation: CC " + juce::String (controller) + " -> lane " + found->second + " = "
                              + juce::String (value, 3) + " at " + juce::String (timeSeconds, 3) + "s");
}

juce::int64 MIDIAutomationMapper::secondsToTicks (double seconds) const
{
    if (tempoMap != nullptr)
        return tempoMap->secondsToTicks (seconds);

    const auto ticks = seconds * ticksPerSecondAt120;
    // Converting a double beyond the int64 range is undefined, so the product is limited just
    // inside it first; NaN and infinities give 0. As an example, 1.5 seconds become 2880 ticks.
    return std::isfinite (ticks) ? (juce::int64) juce::jlimit (-9.2e18, 9.2e18, ticks) : 0;
}

void MIDIAutomationMapper::clearMappings()
{
    ccToLaneMap.clear();
    juce::Logger::writeToLog ("MIDI Automation: Cleared all CC mappings");
}
} // namespace lumivard::automation
