#pragma once

#include "AutomationManager.h"

#include <functional>

namespace lumivard::automation
{
/** Keeps the automation of a cloud project's members in step. As a listener of the automation
    manager it turns every local lane and point change into one of six events
    ("automationLaneCreate", "automationLaneDelete", "automationLaneUpdate", "automationPointAdd",
    "automationPointRemove", "automationPointMove") and hands (event name, multi-line JSON text of
    its data) to the send callback (a lane's update carries its settings, not its points); received
    events are applied to the manager without being sent back. Events that name another project
    than the open one are dropped.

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

    /** The lanes as the project's state and file carry them: {"lanes": {<lane id>: <lane>}}, in
        the order they were created. */
    juce::var getLanesSection() const;

    /** Replaces every lane by the section's (none when it holds no "lanes" object), taken as a
        collaborator's new lanes are (handleLaneCreate): within the model's bounds, under the ids
        a lane may have, with the settings they were saved with, sent to nobody, no local change.
        The section may be one that AutomationLanesJson::read made. Returns the lanes left out,
        each as "<name>: <why>". */
    juce::StringArray replaceLanes (const juce::var& section);

    /** Called for every change made on this machine (not a collaborator's), sent or not. */
    std::function<void()> onLocalChange;

    /** A lane under the event's "laneId" (refused when AutomationLane::idProblemIn or
        pointsProblemIn name a problem), with the settings laneData gives over the defaults of its
        kind (AutomationLane::withSettingsOf) and its points. An update takes the settings it
        gives over the lane's own. */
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
    /** Creates the lane that a lane create's data describes, with its points; its id, or an empty
        one with the reason in problem. */
    juce::String createLane (const juce::var& data, juce::String& problem);

    void setEditingUserFrom (const juce::var& data, const juce::String& laneId);
    void localChange (const juce::String& eventName, const juce::var& data);

    AutomationManager* automationManager = nullptr;
    bool enabled = true;
    std::function<void (const juce::String&, const juce::String&)> networkSendCallback;
    bool isProcessingRemoteMessage = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationNetworkSync)
};
} // namespace lumivard::automation
