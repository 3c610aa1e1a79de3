/*
 * Holds a project's automation lanes in order, edits them under one lock and turns them into an
 * immutable snapshot that playback reads without that lock. Lanes live in entries, and indexById
 * maps a lane id to its position there, so the two must change together. An edit that affects
 * playback drops the entry's cached playable copy, publishes a new snapshot and then tells the
 * listeners. Lane creation tells them before storing, deletion and clearing before removing.
 * Loading a project and adding points in bulk publish without telling anyone. Both lanes and
 * points are refused past the bounds in ProjectBounds.
 */
#include "AutomationManager.h"

#include "core/JsonReader.h"
#include "model/ProjectBounds.h"

#include <algorithm>

namespace lumivard::automation
{
namespace
{
    namespace keys
    {
        const juce::Identifier projectId ("projectId");
        const juce::Identifier globalReadEnabled ("globalReadEnabled");
        const juce::Identifier globalWriteEnabled ("globalWriteEnabled");
        const juce::Identifier lanes ("lanes");
    } // namespace keys

    // The period of the timer started in the constructor, in milliseconds: about four ticks a
    // second.
    constexpr int logFlushIntervalMs = 250;

    // What a new lane gets from its target type when the caller gives nothing better. The texts
    // are string literals, so the pointers stay valid after the struct is copied.
    struct LaneDefaults
    {
        const char* ownerOverride; // null: the given track id
        const char* targetId;
        const char* name;
        juce::uint32 colour;
    };

    // Master lanes ignore the track they are created for: MasterPan asked for on track "5" gets
    // the owner "master" and the target id "pan". The plugin row serves only createLaneForTrack,
    // since createLaneForPluginParam builds its own target id, name and colour.
    LaneDefaults defaultsFor (AutomationTargetType type)
    {
        switch (type)
        {
            case AutomationTargetType::TrackVolume:
                return { nullptr, "", "Volume", 0xFFFFFF00 };
            case AutomationTargetType::TrackPan:
                return { nullptr, "", "Pan", 0xFF00FFFF };
            case AutomationTargetType::TrackMute:
                return { nullptr, "", "Mute", 0xFFFF0000 };
            case AutomationTargetType::TrackSolo:
                return { nullptr, "", "Solo", 0xFFFF0000 };
            case AutomationTargetType::TrackSend:
                return { nullptr, "send:0", "Send 0", 0xFF008000 };
            case AutomationTargetType::PluginParameter:
                return { nullptr, "", "Automation", 0xFF008000 };
            case AutomationTargetType::MasterVolume:
                return { "master", "volume", "Master Volume", 0xFFFFFF00 };
            case AutomationTargetType::MasterPan:
                return { "master", "pan", "Master Pan", 0xFF00FFFF };
            case AutomationTargetType::GlobalTempo:
            default:
                return { nullptr, "", "Automation", 0xFF008000 };
        }
    }

    constexpr juce::uint32 pluginLaneColour = 0xFFFFA500; // orange

    void writeLog (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }
} // namespace

// An empty snapshot is published from the start, because the audio path dereferences whatever it
// reads without a null check and may run before the first lane exists.
AutomationManager::AutomationManager()
    : published (std::make_shared<const AutomationSnapshot>())
{
    logFlushTimer.startTimer (logFlushIntervalMs);
}

AutomationManager::~AutomationManager()
{
    // The timer stops first so that it no longer fires during destruction; the explicit flush then
    // writes what was logged since its last tick.
    logFlushTimer.stopTimer();
    AutomationEvaluationLog::getInstance().flush();

    const juce::ScopedLock sl (lock);
    entries.clear();
    indexById.clear();
}

void AutomationManager::addListener (AutomationManagerListener* listener)
{
    const juce::ScopedLock sl (lock);

    // Null and a listener already registered are ignored, so one removeListener undoes however
    // many adds.
    if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back (listener);
}

void AutomationManager::removeListener (AutomationManagerListener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

// Callers hold the lock throughout. It is re-entrant, so a listener may call back into the manager
// on the same thread, while other threads wait until the whole pass is done. The copy keeps the
// loop valid when a callback changes the listener list.
template <typename Call>
void AutomationManager::notifyListeners (Call&& call)
{
    // A listener removed during the pass is not called after its removal; one added is not called.
    const auto pass = listeners;

    for (auto* listener : pass)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            call (*listener);
}

// The caller holds the lock. The entry pointer must not be kept across an insertion or erasure in
// entries, since either can move the entries; null means there is no lane of that id.
AutomationManager::Entry* AutomationManager::findEntry (const juce::String& laneId)
{
    const auto found = indexById.find (laneId);
    return found != indexById.end() ? &entries[found->second] : nullptr;
}

const AutomationManager::Entry* AutomationManager::findEntry (const juce::String& laneId) const
{
    const auto found = indexById.find (laneId);
    return found != indexById.end() ? &entries[found->second] : nullptr;
}

juce::String AutomationManager::insertLane (std::unique_ptr<AutomationLane> lane)
{
    // The id is copied before the lane is moved away, as it is still needed for the index and the
    // return value.
    const auto id = lane->id;

    if (auto* existing = findEntry (id))
    {
        existing->lane = std::move (lane); // replaces the lane stored under that id
        // Without this reset publishSnapshot would go on playing the curve of the lane just
        // replaced, since it builds a playable copy only where none is cached.
        existing->played.reset();
    }
    else
    {
        // The size before the append is the position the new lane is about to take: with three
        // lanes stored, the fourth is indexed at 3.
        indexById[id] = entries.size();
        entries.push_back ({ std::move (lane), nullptr });
    }

    publishSnapshot();
    return id;
}

// Must follow each edit of a lane's points or playback settings, with the lock held. Only this
// entry's copy is rebuilt; the unchanged lanes share their cached copies with the new snapshot, so
// editing one lane does not copy the points of the others.
void AutomationManager::laneChanged (Entry& entry)
{
    entry.played.reset();
    publishSnapshot();
}

// Builds a complete new snapshot rather than altering the published one, so a reader sees the
// state either before or after an edit, not a mixture. The caller holds the lock, which guards
// entries and the cached copies.
void AutomationManager::publishSnapshot()
{
    std::vector<std::shared_ptr<const AutomationSnapshot::Lane>> playable;
    std::unordered_map<std::string, size_t> positionOfId;

    for (auto& entry : entries)
    {
        const auto& lane = *entry.lane;

        // A lane left out here is absent from the snapshot, so playback gets no value for its
        // parameter rather than a neutral one.
        if (! lane.readEnabled || lane.bypassed)
            continue;

        if (entry.played == nullptr)
            entry.played = AutomationSnapshot::Lane::from (lane);

        // Of two readable lanes with one parameter id, the later one wins.
        const auto [position, isNew] = positionOfId.try_emplace (entry.played->parameterId, playable.size());

        if (isNew)
            playable.push_back (entry.played);
        else
            playable[position->second] = entry.played;
    }

    published.publish (std::make_shared<const AutomationSnapshot> (globalReadEnabled, std::move (playable)));
}

// Called with the lock held, before a lane is built or listeners are told, so a refused creation
// leaves no trace but the log line. The creating methods then return an empty id.
bool AutomationManager::refusesLane() const
{
    if (entries.size() < (size_t) ProjectBounds::maxAutomationLanes)
        return false;

    writeLog ("AUTOMATION: Lane not created - the project holds " + juce::String (ProjectBounds::maxAutomationLanes) + " lanes, the most it may hold");
    return true;
}

// The same limit as refusesLane but without a log line, so it can be asked without an attempt to
// create a lane.
bool AutomationManager::isFull() const
{
    const juce::ScopedLock sl (lock);
    return entries.size() >= (size_t) ProjectBounds::maxAutomationLanes;
}

// Returns the id of the stored lane, which AutomationLane generates when laneId is empty. A lane
// already stored under the given id is replaced in its place by insertLane.
juce::String AutomationManager::createLaneForTrack (const juce::String& trackId, AutomationTargetType type, const juce::String& displayName, const juce::String& laneId)
{
    const juce::ScopedLock sl (lock);

    if (refusesLane())
        return {};

    const auto defaults = defaultsFor (type);

    auto lane = std::make_unique<AutomationLane> (laneId);
    lane->targetType = type;
    lane->ownerTrackId = defaults.ownerOverride != nullptr ? juce::String (defaults.ownerOverride) : trackId;
    lane->targetId = defaults.targetId;
    lane->displayName = displayName.isNotEmpty() ? displayName : juce::String (defaults.name);
    lane->color = juce::Colour (defaults.colour);

    // Told before the lane is stored: listeners use the lane they are given.
    notifyListeners ([&] (AutomationManagerListener& l) { l.automationLaneCreated (*lane); });
    return insertLane (std::move (lane));
}

// The target id is derived from the index, so parameter 5 gives "param:5", and the name falls back
// to "Param 5" when displayName is empty.
juce::String AutomationManager::createLaneForPluginParam (const juce::String& trackId, const juce::String& pluginInstanceId, int parameterIndex, const juce::String& displayName, const juce::String& laneId)
{
    const juce::ScopedLock sl (lock);

    if (refusesLane())
        return {};

    auto lane = std::make_unique<AutomationLane> (laneId);
    lane->ownerTrackId = trackId;
    lane->targetType = AutomationTargetType::PluginParameter;
    lane->targetId = "param:" + juce::String (parameterIndex);
    lane->pluginInstanceId = pluginInstanceId;
    lane->parameterIndex = parameterIndex;
    lane->displayName = displayName.isNotEmpty() ? displayName : "Param " + juce::String (parameterIndex);
    lane->color = juce::Colour (pluginLaneColour);

    notifyListeners ([&] (AutomationManagerListener& l) { l.automationLaneCreated (*lane); });
    return insertLane (std::move (lane));
}

bool AutomationManager::deleteLane (const juce::String& laneId)
{
    const juce::ScopedLock sl (lock);

    if (findEntry (laneId) == nullptr)
        return false;

    // Told while the lane still exists.
    notifyListeners ([&] (AutomationManagerListener& l) { l.automationLaneDeleted (laneId); });

    // Looked up only after the listeners have run, because a callback may have deleted or added
    // lanes and so shifted the positions.
    const auto found = indexById.find (laneId);

    if (found == indexById.end()) // a listener deleted it meanwhile
        return true;

    entries.erase (entries.begin() + (std::ptrdiff_t) found->second);
    indexById.clear();

    // Erasing moves each later lane one place down, so the index is rebuilt: after removing
    // position 1 of three lanes, the lane that was at 2 must be found at 1.
    for (size_t i = 0; i < entries.size(); ++i)
        indexById[entries[i].lane->id] = i;

    publishSnapshot();
    return true;
}

// The lock covers only the lookup. The returned pointer is borrowed and ends with the lane, when
// it is deleted, replaced, cleared or reloaded, so it should be used at once on the message
// thread.
const AutomationLane* AutomationManager::getLane (const juce::String& laneId) const
{
    const juce::ScopedLock sl (lock);
    const auto* entry = findEntry (laneId);
    return entry != nullptr ? entry->lane.get() : nullptr;
}

std::vector<const AutomationLane*> AutomationManager::getLanesForTrack (const juce::String& trackId) const
{
    const juce::ScopedLock sl (lock);
    std::vector<const AutomationLane*> result;

    for (const auto& entry : entries)
        if (entry.lane->ownerTrackId == trackId)
            result.push_back (entry.lane.get());

    return result;
}

// An empty id matches the lanes that belong to no plugin, as their pluginInstanceId is empty too.
std::vector<const AutomationLane*> AutomationManager::getLanesForPlugin (const juce::String& pluginInstanceId) const
{
    const juce::ScopedLock sl (lock);
    std::vector<const AutomationLane*> result;

    for (const auto& entry : entries)
        if (entry.lane->pluginInstanceId == pluginInstanceId)
            result.push_back (entry.lane.get());

    return result;
}

// The parameter id is not indexed; it is composed afresh for each lane until the first match in
// lane order. Lanes that are bypassed or not read are found as well.
const AutomationLane* AutomationManager::getLaneByParameterId (const juce::String& parameterId) const
{
    const juce::ScopedLock sl (lock);

    for (const auto& entry : entries)
        if (entry.lane->getFullParameterId() == parameterId)
            return entry.lane.get();

    return nullptr;
}

juce::StringArray AutomationManager::getAllLaneIds() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray ids;

    for (const auto& entry : entries)
        ids.add (entry.lane->id);

    return ids;
}

void AutomationManager::setLaneWriteEnabled (const juce::String& laneId, bool enabled)
{
    const juce::ScopedLock sl (lock);

    if (auto* entry = findEntry (laneId))
    {
        // The write flag plays no part in choosing the lanes publishSnapshot takes, so nothing is
        // republished. Listeners are told even when the flag already had this value.
        entry->lane->writeEnabled = enabled;
        notifyListeners ([&] (AutomationManagerListener& l) { l.automationLaneUpdated (*entry->lane); });
    }
}

bool AutomationManager::refusesPoint (const Entry& entry) const
{
    if (entry.lane->points.size() < (size_t) ProjectBounds::maxAutomationPoints)
        return false;

    writeLog ("AUTOMATION: Point not added - lane " + entry.lane->id + " holds " + juce::String (ProjectBounds::maxAutomationPoints) + " points, the most a lane may hold");
    return true;
}

void AutomationManager::addPointToLane (const juce::String& laneId, const AutomationPoint& point)
{
    const juce::ScopedLock sl (lock);

    // A point the lane holds already is replaced, however full the lane is.
    if (auto* entry = findEntry (laneId); entry != nullptr && (entry->lane->getPointById (point.id) != nullptr || ! refusesPoint (*entry)))
    {
        entry->lane->addPoint (point);
        laneChanged (*entry);
        notifyListeners ([&] (AutomationManagerListener& l) { l.automationPointAdded (laneId, point); });
    }
}

void AutomationManager::addPointToLane (const juce::String& laneId, juce::int64 ticks, float value, CurveShape shape)
{
    // The point is made here rather than by the lane's own overload, so that the listeners receive
    // the very point that was stored, with the same id.
    addPointToLane (laneId, AutomationPoint (ticks, value, shape, 0.0f));
}

void AutomationManager::removePointFromLane (const juce::String& laneId, const juce::String& pointId)
{
    const juce::ScopedLock sl (lock);

    if (auto* entry = findEntry (laneId))
    {
        // An unknown point id changes nothing, so it neither republishes nor reaches the
        // listeners.
        if (entry->lane->removePoint (pointId))
        {
            laneChanged (*entry);
            notifyListeners ([&] (AutomationManagerListener& l) { l.automationPointRemoved (laneId, pointId); });
        }
    }
}

void AutomationManager::movePointInLane (const juce::String& laneId, const juce::String& pointId, juce::int64 newTicks, float newValue)
{
    const juce::ScopedLock sl (lock);

    if (auto* entry = findEntry (laneId))
    {
        entry->lane->movePoint (pointId, newTicks, newValue);
        laneChanged (*entry);

        // Told whenever the lane exists, with the value as the caller asked for it.
        notifyListeners ([&] (AutomationManagerListener& l) { l.automationPointMoved (laneId, pointId, newTicks, newValue); });
    }
}

// Takes the list whole or not at all, and publishes once for all of it instead of once per point.
// Listeners are not told, so a caller that needs them informed must do it itself.
void AutomationManager::addPointsWithoutNotification (const juce::String& laneId, const std::vector<AutomationPoint>& points)
{
    const juce::ScopedLock sl (lock);

    if (auto* entry = findEntry (laneId); entry != nullptr && ! points.empty())
    {
        // The jmin keeps the unsigned subtraction from wrapping round. With a bound of 20 000 and
        // 19 990 points in the lane the room is 10, so a list of 11 is refused entirely; points
        // that would replace existing ones count as well.
        const auto room = (size_t) ProjectBounds::maxAutomationPoints - juce::jmin ((size_t) ProjectBounds::maxAutomationPoints, entry->lane->points.size());

        if (points.size() > room)
        {
            writeLog ("AUTOMATION: Points not added - lane " + laneId + " would hold more than " + juce::String (ProjectBounds::maxAutomationPoints) + " points");
            return;
        }

        entry->lane->addPoints (points);
        laneChanged (*entry);
    }
}

// Copies only the six settings compared below. The points, target, write mode, touch state and
// editing user of the lane stay as they are.
void AutomationManager::copyLaneSettings (const juce::String& laneId, const AutomationLane& source)
{
    const juce::ScopedLock sl (lock);

    if (auto* entry = findEntry (laneId))
    {
        auto& lane = *entry->lane;

        if (lane.displayName == source.displayName && lane.writeEnabled == source.writeEnabled && lane.readEnabled == source.readEnabled
            && lane.bypassed == source.bypassed && lane.color == source.color && lane.defaultCurve == source.defaultCurve)
            return; // nothing changed: no edit to mark or send

        lane.displayName = source.displayName;
        lane.writeEnabled = source.writeEnabled;
        lane.readEnabled = source.readEnabled;
        lane.bypassed = source.bypassed;
        lane.color = source.color;
        lane.defaultCurve = source.defaultCurve;
        laneChanged (*entry);

        // A setting is an edit of the project like a point: the modified mark and the
        // collaborators follow the listeners.
        notifyListeners ([&] (AutomationManagerListener& l) { l.automationLaneUpdated (lane); });
    }
}

// Who is editing does not affect the sound and is not an edit of the project, so there is neither
// a new snapshot nor a notification.
void AutomationManager::setLaneEditingUser (const juce::String& laneId, const juce::String& userId, const juce::String& userName)
{
    const juce::ScopedLock sl (lock);

    if (auto* entry = findEntry (laneId))
        entry->lane->setEditingUser (userId, userName);
}

// Evaluates the lanes themselves under the lock and allocates a map, so it is not for the audio
// thread; the overload below serves that.
std::unordered_map<std::string, float> AutomationManager::evaluateAllAt (juce::int64 ticks) const
{
    auto& log = AutomationEvaluationLog::getInstance();
    log.flush();

    const juce::ScopedLock sl (lock);
    std::unordered_map<std::string, float> result;

    if (! globalReadEnabled)
    {
        log.logGlobalReadDisabledNow();
        return result;
    }

    for (const auto& entry : entries)
    {
        const auto& lane = *entry.lane;

        if (! lane.readEnabled || lane.bypassed)
            continue;

        const auto key = lane.getFullParameterId().toStdString();
        const auto value = lane.evaluate (ticks);
        // A later readable lane with the same parameter id overwrites the earlier value, which
        // matches the rule publishSnapshot applies.
        result[key] = value;
        log.logFirstEvaluationNow (log.subjectFor (key), (int) lane.points.size(), ticks, value);
    }

    return result;
}

// Takes no lock, so an edit in progress cannot hold up the caller; it works from the last
// published snapshot and writes into the storage the caller passes in.
bool AutomationManager::evaluateAllAt (juce::int64 ticks, AutomationValues& values) const noexcept
{
    return published.read()->evaluateAllAt (ticks, values);
}

float AutomationManager::evaluateLane (const juce::String& laneId, juce::int64 ticks) const
{
    const juce::ScopedLock sl (lock);
    const auto* entry = findEntry (laneId);

    // 0.5 is also what a lane without points evaluates to, so the caller cannot tell a missing or
    // switched-off lane from an empty one.
    if (! globalReadEnabled || entry == nullptr || ! entry->lane->readEnabled || entry->lane->bypassed)
        return 0.5f;

    return entry->lane->evaluate (ticks);
}

void AutomationManager::recordParameterChange (const juce::String& laneId, juce::int64 ticks, float value)
{
    const juce::ScopedLock sl (lock);

    if (! globalWriteEnabled)
        return;

    auto* entry = findEntry (laneId);

    if (entry == nullptr || ! entry->lane->shouldRecord (ticks))
        return;

    // Checked before touchParameter, so a full lane keeps its touch state as it was.
    if (refusesPoint (*entry))
        return;

    auto& lane = *entry->lane;
    lane.touchParameter (ticks, value);
    // Recorded points take the lane's default curve. This one object is both stored and announced,
    // so that the listeners know the point under the id it has in the lane.
    const AutomationPoint point (ticks, value, lane.defaultCurve, 0.0f);
    lane.addPoint (point);
    laneChanged (*entry);
    notifyListeners ([&] (AutomationManagerListener& l) { l.automationPointAdded (laneId, point); });
}

bool AutomationManager::isGlobalWriteEnabled() const
{
    const juce::ScopedLock sl (lock);
    return globalWriteEnabled;
}

juce::String AutomationManager::getProjectId() const
{
    const juce::ScopedLock sl (lock);
    return projectId;
}

juce::var AutomationManager::toJson() const
{
    const juce::ScopedLock sl (lock);
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty (keys::projectId, projectId);
    object->setProperty (keys::globalReadEnabled, globalReadEnabled);
    object->setProperty (keys::globalWriteEnabled, globalWriteEnabled);

    juce::Array<juce::var> laneArray;

    for (const auto& entry : entries)
        laneArray.add (entry.lane->toJson());

    object->setProperty (keys::lanes, laneArray);
    // The var takes over the reference-counted object; until then the unique_ptr owns it and frees
    // it if something above throws.
    return juce::var (object.release());
}

// Replaces the lanes without telling the listeners. If json is not an object, the lanes are still
// emptied and that state is published, while the project id and the global flags keep their
// values.
void AutomationManager::fromJson (const juce::var& json)
{
    const juce::ScopedLock sl (lock);
    entries.clear();
    indexById.clear();

    if (JsonReader::isObject (json))
    {
        projectId = JsonReader::get (json, keys::projectId).toString();
        globalReadEnabled = (bool) JsonReader::get (json, keys::globalReadEnabled);
        globalWriteEnabled = (bool) JsonReader::get (json, keys::globalWriteEnabled);

        if (const auto* array = JsonReader::get (json, keys::lanes).getArray())
        {
            for (const auto& element : *array)
            {
                // Lanes past the project's bound, under an id no lane may have and with points out
                // of range are left out.
                if (! JsonReader::isObject (element) || AutomationLane::idProblemIn (JsonReader::get (element, "id"), element).isNotEmpty()
                    || AutomationLane::pointsProblemIn (element).isNotEmpty())
                    continue;

                // A full project still accepts an element whose id is already loaded, because that
                // replaces a lane instead of adding one.
                if (entries.size() >= (size_t) ProjectBounds::maxAutomationLanes && findEntry (JsonReader::get (element, "id").toString()) == nullptr)
                    continue;

                auto lane = std::make_unique<AutomationLane> (AutomationLane::fromJson (element));

                if (auto* existing = findEntry (lane->id))
                {
                    // For the ids a, b, a the result is a, b, with a holding the third element's
                    // content. No cached copy needs a reset here, since these entries are new and
                    // none is built before publishSnapshot below.
                    existing->lane = std::move (lane);
                }
                else
                {
                    indexById[lane->id] = entries.size();
                    entries.push_back ({ std::move (lane), nullptr });
                }
            }
        }
    }

    publishSnapshot();
}

void AutomationManager::clear()
{
    const juce::ScopedLock sl (lock);

    // The loop runs over a copy of the ids, so a listener may delete lanes meanwhile. All notices
    // go out before the manager empties the list; getAllLaneIds takes the lock again, which its
    // re-entrancy allows.
    for (const auto& id : getAllLaneIds())
        notifyListeners ([&] (AutomationManagerListener& l) { l.automationLaneDeleted (id); });

    entries.clear();
    indexById.clear();
    // The project id goes with the lanes, but the global read and write flags are kept.
    projectId = {};
    publishSnapshot();
}
} // namespace lumivard::automation
