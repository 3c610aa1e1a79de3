#pragma once

#include "AutomationLane.h"
#include "AutomationManagerListener.h"
#include "AutomationSnapshot.h"
#include "core/RealtimeSnapshot.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumivard::automation
{
/** Owns every automation lane of the open project (in creation order), creates lanes with the
    default names and colours of their target, carries out point edits, tells its listeners about
    every change, and evaluates the readable lanes for playback. They reach the other members only
    through the automation events; a local project's file keeps them (AutomationNetworkSync's
    lanes section).

    Edits, lookups and notifications run on the message thread under one recursive lock (listeners
    may call back in). Lanes are handed out read-only: every change goes through the manager, which
    then publishes a new `AutomationSnapshot` for the audio thread. Playback reads only that
    snapshot (`evaluateAllAt` with `AutomationValues`, or `getSnapshot`), never the lanes, and never
    takes the lock.
*/
class AutomationManager
{
public:
    AutomationManager();
    ~AutomationManager();

    void addListener (AutomationManagerListener* listener);
    void removeListener (AutomationManagerListener* listener);

    /** A new lane for a track (or the master, or the tempo) with the default name and colour of
        its type; the lane id is given only for a collaborator's lane, else a fresh one is made.
        An empty id (nothing created, nobody told) when the project holds
        ProjectBounds::maxAutomationLanes lanes already. */
    juce::String createLaneForTrack (const juce::String& trackId, AutomationTargetType type, const juce::String& displayName, const juce::String& laneId = {});

    /** A new lane for a plug-in parameter ("Param <index>" when no name is given, orange); an
        empty id when the project holds as many lanes as it may. */
    juce::String createLaneForPluginParam (const juce::String& trackId, const juce::String& pluginInstanceId, int parameterIndex, const juce::String& displayName, const juce::String& laneId = {});

    bool deleteLane (const juce::String& laneId);

    /** The project holds ProjectBounds::maxAutomationLanes lanes: no other may be created. */
    bool isFull() const;

    /** Message thread. The lane, valid until it is deleted; null when there is none. */
    const AutomationLane* getLane (const juce::String& laneId) const;
    std::vector<const AutomationLane*> getLanesForTrack (const juce::String& trackId) const;
    std::vector<const AutomationLane*> getLanesForPlugin (const juce::String& pluginInstanceId) const;
    const AutomationLane* getLaneByParameterId (const juce::String& parameterId) const;
    juce::StringArray getAllLaneIds() const;

    void setLaneWriteEnabled (const juce::String& laneId, bool enabled);

    /** Copies the name, read, write and bypass flags, colour and default curve; when any of them
        changed, every listener is told (automationLaneUpdated), for a change made here and for a
        collaborator's alike (the network sync sends only the former). */
    void copyLaneSettings (const juce::String& laneId, const AutomationLane& source);

    /** Adds the point as AutomationLane::addPoint does. A new point is not added (and nobody
        told) to a lane that holds ProjectBounds::maxAutomationPoints; one of an id the lane holds
        replaces that point. */
    void addPointToLane (const juce::String& laneId, const AutomationPoint& point);
    void addPointToLane (const juce::String& laneId, juce::int64 ticks, float value, CurveShape shape);
    void removePointFromLane (const juce::String& laneId, const juce::String& pointId);
    void movePointInLane (const juce::String& laneId, const juce::String& pointId, juce::int64 newTicks, float newValue);

    // Changes made for a collaborator's events, which tell no listener (they are not sent back).
    /** Adds points as they are (ids kept, no clamping), sorted into the lane once; none when the
        lane would hold more than ProjectBounds::maxAutomationPoints. */
    void addPointsWithoutNotification (const juce::String& laneId, const std::vector<AutomationPoint>& points);
    void setLaneEditingUser (const juce::String& laneId, const juce::String& userId, const juce::String& userName);

    /** Message thread: every readable lane's value at the tick, keyed by parameter id (allocates;
        playback uses the overload below). */
    std::unordered_map<std::string, float> evaluateAllAt (juce::int64 ticks) const;

    /** Audio thread (or any): fills the preallocated values from the published snapshot, without
        locks or allocation; false when they overflowed. */
    bool evaluateAllAt (juce::int64 ticks, AutomationValues& values) const noexcept;

    /** Audio thread (or any): the published snapshot, wait-free; hold it for one block only. */
    RealtimeSnapshot<AutomationSnapshot>::Reader getSnapshot() const noexcept { return published.read(); }

    float evaluateLane (const juce::String& laneId, juce::int64 ticks) const;
    void recordParameterChange (const juce::String& laneId, juce::int64 ticks, float value);

    /** Any thread (read from the published snapshot). */
    bool isGlobalReadEnabled() const noexcept { return published.read()->isGlobalReadEnabled(); }
    bool isGlobalWriteEnabled() const;
    juce::String getProjectId() const;

    juce::var toJson() const;

    /** Replaces every lane (nobody told); lanes under an id no lane may have
        (AutomationLane::idProblemIn), with points out of a lane's range
        (AutomationLane::pointsProblemIn) and past ProjectBounds::maxAutomationLanes are left out. */
    void fromJson (const juce::var& json);
    void clear();

private:
    struct Entry
    {
        std::unique_ptr<AutomationLane> lane;
        std::shared_ptr<const AutomationSnapshot::Lane> played; // null until published, reset on change
    };

    class LogFlushTimer : public juce::Timer
    {
    public:
        void timerCallback() override { AutomationEvaluationLog::getInstance().flush(); }
    };

    Entry* findEntry (const juce::String& laneId);
    const Entry* findEntry (const juce::String& laneId) const;
    juce::String insertLane (std::unique_ptr<AutomationLane> lane);
    bool refusesLane() const;
    bool refusesPoint (const Entry& entry) const;
    void laneChanged (Entry& entry);
    void publishSnapshot();

    template <typename Call>
    void notifyListeners (Call&& call);

    std::vector<Entry> entries; // creation order
    std::unordered_map<juce::String, size_t> indexById;
    std::vector<AutomationManagerListener*> listeners;
    bool globalReadEnabled = true;
    bool globalWriteEnabled = false;
    juce::String projectId;
    juce::CriticalSection lock;

    RealtimeSnapshot<AutomationSnapshot> published;
    LogFlushTimer logFlushTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationManager)
};
} // namespace lumivard::automation
