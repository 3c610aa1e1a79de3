#pragma once

#include "AutomationLane.h"

namespace lumivard::automation
{
/** Told about every lane and point change of an `AutomationManager`, on the thread that made the
    change (the message thread) while the manager's lock is held. Lane creation and deletion are
    told before the change, the others after it. */
class AutomationManagerListener
{
public:
    virtual ~AutomationManagerListener() = default;

    virtual void automationLaneCreated (const AutomationLane&) {}
    virtual void automationLaneDeleted (const juce::String& /*laneId*/) {}
    virtual void automationLaneUpdated (const AutomationLane&) {}
    virtual void automationPointAdded (const juce::String& /*laneId*/, const AutomationPoint&) {}
    virtual void automationPointRemoved (const juce::String& /*laneId*/, const juce::String& /*pointId*/) {}
    virtual void automationPointMoved (const juce::String& /*laneId*/, const juce::String& /*pointId*/, juce::int64 /*newTicks*/, float /*newValue*/) {}
};
} // namespace lumivard::automation
