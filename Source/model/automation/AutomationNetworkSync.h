#pragma once

#include "AutomationManager.h"

#include <functional>

namespace lumivard::automation
{
/** Keeps the automation of a cloud project's members in step. As a listener of the automation
    manager it turns every local lane and point change into one of six events
    ("automationLaneCreate", "automationLaneDelete", "automationLaneUpdate", "automationPointAdd",
    "automationPointRemove", "automationPointMove") and hands (event name, multi-line JSON text of
    its data) to the send callback; received events are applied to the manager without being sent
    back. Events that name another project than the open one are dropped.

    The workspace writes `projectId` and `userId` when a server project becomes active; nothing is
    sent until both are set. Message thread only.
*/
class AutomationNetworkSync : public AutomationManagerListener
{
public:
    AutomationNetworkSync() = default;
    ~AutomationNetworkSync() override;

    void setAutomationManager (AutomationManager* manager);
    void setNetworkSendCallback (std::function<void (const juce::String& eventName, const juce::String& json)> callback);

    /** Applies a received event; text that is not a JSON object and unknown names do nothing. */
    void handleNetworkMessage (const juce::String& eventName, const juce::String& json);

    /** The same for an event already parsed (read only). */
    void handleNetworkEvent (const juce::String& eventName, const juce::var& data);

    void sendNetworkMessage (const juce::String& eventName, const juce::var& data);

    void handleLaneCreate (const juce::var& data);
    void handleLaneDelete (const juce::var& data);
    void handleLaneUpdate (const juce::var& data);
    void handlePointAdd (const juce::var& data);
    void handlePointRemove (const juce::var& data);
    void handlePointMove (const juce::var& data);

    void automationLaneCreated (const AutomationLane& lane) override;
    void automationLaneDeleted (const juce::String& laneId) override;
    void automationLaneUpdated (const AutomationLane& lane) override;
    void automationPointAdded (const juce::String& laneId, const AutomationPoint& point) override;
    void automationPointRemoved (const juce::String& laneId, const juce::String& pointId) override;
    void automationPointMoved (const juce::String& laneId, const juce::String& pointId, juce::int64 newTicks, float newValue) override;

    juce::String projectId;
    juce::String userId;

private:
    void setEditingUserFrom (const juce::var& data, const juce::String& laneId);

    AutomationManager* automationManager = nullptr;
    bool enabled = true;
    std::function<void (const juce::String&, const juce::String&)> networkSendCallback;
    bool isProcessingRemoteMessage = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationNetworkSync)
};
} // namespace lumivard::automation
