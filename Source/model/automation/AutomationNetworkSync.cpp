/*
 * Carries automation edits between an AutomationManager and the other members of a project, and
 * turns the manager's lanes into the lanes section and back. Going out, the listener callbacks
 * describe a change as an event name with JSON data and pass it through localChange to the send
 * callback. Coming in, handleNetworkEvent picks a handler by event name, and the handler checks
 * the data before it calls the manager. The manager answers such calls with the same notifications
 * as for a local edit, so isProcessingRemoteMessage is held true meanwhile to keep them from going
 * out again. Sending needs the project id, the user id and the callback to be set first.
 */
#include "AutomationNetworkSync.h"

#include "AutomationLanesJson.h"
#include "core/Json.h"
#include "core/JsonReader.h"
#include "model/ProjectBounds.h"

namespace lumivard::automation
{
namespace
{
    namespace keys
    {
        // These names are the wire format and, for lanes, the saved format too. The sending and
        // the receiving side share them, so changing one cuts off members and files that use the
        // old name.
        const juce::Identifier laneId ("laneId");
        const juce::Identifier laneData ("laneData");
        const juce::Identifier pointId ("pointId");
        const juce::Identifier pointData ("pointData");
        const juce::Identifier newTime ("newTime");
        const juce::Identifier newValue ("newValue");
        const juce::Identifier projectId ("projectId");
        const juce::Identifier userId ("userId");
        const juce::Identifier username ("username");
        const juce::Identifier lanes ("lanes");
        const juce::Identifier points ("points");
    } // namespace keys

    // Keys are passed as pointers to the constants above, which outlive the call. The unique_ptr
    // holds the object while it is filled; the returned var then takes it over by reference count.
    juce::var makeData (std::initializer_list<std::pair<const juce::Identifier*, juce::var>> properties)
    {
        auto object = std::make_unique<juce::DynamicObject>();

        for (const auto& [key, value] : properties)
            object->setProperty (*key, value);

        return juce::var (object.release());
    }

    // Handlers take an empty result to mean that the event does not give the value. A number comes
    // back as its text, so an id sent as 12 reads as "12".
    juce::String textOf (const juce::var& data, const juce::Identifier& key)
    {
        return JsonReader::get (data, key).toString();
    }

    void writeLog (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    // Shared by createLane and the early refusal in replaceLanes, so a full project is reported in
    // the same words on both paths.
    juce::String projectIsFull()
    {
        return "the project holds " + juce::String (ProjectBounds::maxAutomationLanes) + " lanes, the most it may hold";
    }
} // namespace

AutomationNetworkSync::~AutomationNetworkSync()
{
    // The manager keeps a plain pointer to its listeners, so this object must leave the list
    // before it goes. The manager therefore has to outlive it, or be detached earlier with
    // setAutomationManager (nullptr).
    if (automationManager != nullptr)
        automationManager->removeListener (this);

    networkSendCallback = nullptr;
}

void AutomationNetworkSync::setAutomationManager (AutomationManager* manager)
{
    // Leaving the old manager first means that setting the same one again does not register this
    // object twice. Null detaches it, and the handlers then do nothing.
    if (automationManager != nullptr)
        automationManager->removeListener (this);

    automationManager = manager;

    if (automationManager != nullptr)
        automationManager->addListener (this);
}

void AutomationNetworkSync::setNetworkSendCallback (std::function<void (const juce::String&, const juce::String&)> callback)
{
    networkSendCallback = std::move (callback);
}

void AutomationNetworkSync::sendNetworkMessage (const juce::String& eventName, const juce::var& data)
{
    // An event is dropped, not queued, when one of these fails. Both ids are required because they
    // are stamped on the message below, where the receiver reads them to sort out other projects
    // and to name the editor.
    if (! enabled || isProcessingRemoteMessage || ! networkSendCallback || projectId.isEmpty() || userId.isEmpty())
        return;

    // A var shares its object by reference, so the properties are copied into a new one; adding
    // the ids to data itself would change the caller's object.
    auto object = std::make_unique<juce::DynamicObject>();

    if (auto* source = data.getDynamicObject())
        for (const auto& property : source->getProperties())
            object->setProperty (property.name, property.value);

    // Set after the copy, so these ids win over properties of the same name in data.
    object->setProperty (keys::projectId, projectId);
    object->setProperty (keys::userId, userId);

    networkSendCallback (eventName, lumivard::json::toText (juce::var (object.release())));
}

juce::var AutomationNetworkSync::getLanesSection() const
{
    // Lanes are keyed by their id, a form that replaceLanes reads back. Without a manager the
    // section still has its lanes object, just an empty one.
    auto lanes = std::make_unique<juce::DynamicObject>();

    if (automationManager != nullptr)
        for (const auto& laneId : automationManager->getAllLaneIds())
            if (const auto* lane = automationManager->getLane (laneId))
                lanes->setProperty (laneId, lane->toJson());

    return makeData ({ { &keys::lanes, juce::var (lanes.release()) } });
}

// Returns one line of text for each lane it refused; the remaining lanes are still loaded. The old
// lanes go even when the section turns out to hold none, but without a manager nothing happens.
juce::StringArray AutomationNetworkSync::replaceLanes (const juce::var& section)
{
    juce::StringArray leftOut;

    if (automationManager == nullptr)
        return leftOut;

    // Covers the deletions as well as the creations, so loading a state neither counts as a local
    // change nor deletes the lanes of other members. The old value comes back on each return path.
    const juce::ScopedValueSetter<bool> applying (isProcessingRemoteMessage, true);

    // The ids are a copy, so lanes can be deleted while looping. This has to come first:
    // createLane refuses an id that is still in use, and old lanes would count towards the
    // maximum.
    for (const auto& laneId : automationManager->getAllLaneIds())
        handleLaneDelete (makeData ({ { &keys::laneId, laneId } }));

    // A refused lane is listed by its name, or by at most 64 characters of its id when no usable
    // name is left. An unnamed lane "L7" whose id is taken gives "lane L7: another lane has its
    // id".
    const auto refuse = [&leftOut] (const juce::var& laneId, const juce::var& laneData, const juce::String& problem) {
        const auto name = ProjectBounds::usableName (JsonReader::get (laneData, "displayName").toString()).trim();
        leftOut.add ((name.isNotEmpty() ? name : "lane " + laneId.toString().substring (0, 64)) + ": " + problem);
    };

    // Null points mean that laneData carries the lane's points itself and createLane takes them
    // from there. Otherwise the decoded points are added once the lane exists, under the id
    // createLane returned.
    const auto create = [&] (const juce::var& laneId, const juce::var& laneData, const std::vector<AutomationPoint>* points) {
        juce::String problem;
        const auto created = createLane (makeData ({ { &keys::laneId, laneId }, { &keys::laneData, laneData } }), problem);

        if (created.isEmpty())
            return refuse (laneId, laneData, problem);

        if (points != nullptr)
            automationManager->addPointsWithoutNotification (created, *points);
    };

    // A section read straight from a file: its lanes' points come decoded and checked (or are
    // decoded here, one lane at a time, when the file held more than a project may).
    if (const auto* lanes = AutomationLanesJson::lanesIn (section))
    {
        // One buffer serves the lanes in turn, which saves an allocation for each. create adds all
        // it holds, so it must contain only the current lane's points by then.
        std::vector<AutomationPoint> points;

        for (const auto& lane : *lanes)
        {
            // A lane from a list names its id within its settings; one from an object has it as
            // its key.
            const auto& laneId = lane.inList ? JsonReader::get (lane.settings, "id") : lane.key;

            // A lane past the most a project holds is refused before its points are decoded.
            if (automationManager->isFull())
                refuse (laneId, lane.settings, projectIsFull());
            else if (const auto problem = AutomationLanesJson::pointsOf (lane, points); problem.isNotEmpty())
                refuse (laneId, lane.settings, problem);
            else
                create (laneId, lane.settings, &points);
        }

        return leftOut;
    }

    // Lanes by id, or a list of lanes that name their own id.
    const auto& lanes = JsonReader::get (section, keys::lanes);

    // Here each lane is still whole JSON with its points inside. List entries that are not objects
    // are passed over, while such a value under an id reaches createLane and is reported as
    // refused.
    if (auto* byId = lanes.getDynamicObject())
        for (const auto& lane : byId->getProperties())
            create (lane.name.toString(), lane.value, nullptr);
    else if (const auto* list = lanes.getArray())
        for (const auto& lane : *list)
            if (lane.getDynamicObject() != nullptr)
                create (lane["id"], lane, nullptr);

    return leftOut;
}

void AutomationNetworkSync::handleNetworkMessage (const juce::String& eventName, const juce::String& json)
{
    if (! enabled || automationManager == nullptr)
        return;

    // Only the text form is handled here; the project check and the flag are left to
    // handleNetworkEvent, so events that arrive already parsed get the same treatment.
    handleNetworkEvent (eventName, lumivard::json::parse (json, "an automation message"));
}

void AutomationNetworkSync::handleNetworkEvent (const juce::String& eventName, const juce::var& data)
{
    if (! enabled || automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    // An event of another project must not land in the open one.
    if (const auto eventProject = textOf (data, keys::projectId); projectId.isNotEmpty() && eventProject.isNotEmpty() && eventProject != projectId)
    {
        juce::Logger::writeToLog ("AUTOMATION: Ignored " + eventName + " for project " + eventProject + " (open project " + projectId + ")");
        return;
    }

    // Set here once for all handlers, which do not set it themselves. Without it, a point added by
    // another member would come back through automationPointAdded and be sent out again. Other
    // listeners of the manager still hear of the change.
    const juce::ScopedValueSetter<bool> applying (isProcessingRemoteMessage, true);

    if (eventName == "automationLaneCreate")
        handleLaneCreate (data);
    else if (eventName == "automationLaneDelete")
        handleLaneDelete (data);
    else if (eventName == "automationLaneUpdate")
        handleLaneUpdate (data);
    else if (eventName == "automationPointAdd")
        handlePointAdd (data);
    else if (eventName == "automationPointRemove")
        handlePointRemove (data);
    else if (eventName == "automationPointMove")
        handlePointMove (data);
}

void AutomationNetworkSync::handleLaneCreate (const juce::var& data)
{
    if (automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    // A create event for an id already in use ends here too: the existing lane keeps its settings
    // and points, and the refusal is only logged.
    if (juce::String problem; createLane (data, problem).isEmpty())
        writeLog ("AUTOMATION: Refused a lane from " + textOf (data, keys::userId) + ": " + problem);
}

// Returns the new lane's id with problem empty, or an empty id with the reason in problem. The
// checks come before the manager is changed, so a refused lane leaves nothing behind. Callers must
// have made sure that there is a manager.
juce::String AutomationNetworkSync::createLane (const juce::var& data, juce::String& problem)
{
    const auto& laneData = JsonReader::get (data, keys::laneData);

    if (! JsonReader::isObject (laneData))
    {
        problem = "it is not an object";
        return {};
    }

    // Checked here too: a project state's and a file's lanes come without the event checks.
    const auto& givenId = JsonReader::get (data, keys::laneId);

    // The points are looked at only when the id passes, so problem holds the first thing found
    // wrong.
    if (problem = AutomationLane::idProblemIn (givenId, laneData); problem.isEmpty())
        problem = AutomationLane::pointsProblemIn (laneData);

    if (problem.isNotEmpty())
        return {};

    const auto laneId = givenId.toString();
    const auto lane = AutomationLane::fromJson (laneData);

    // Of two lanes with one id in a section, the first is kept and the second refused; they are
    // not merged.
    if (automationManager->getLane (laneId) != nullptr)
    {
        problem = "another lane has its id";
        return {};
    }

    // Made with the defaults of its kind, then given the settings it was made with (its name among
    // them), as the server and every member who takes it from the project's state hold it.
    const auto newId = lane.targetType == AutomationTargetType::PluginParameter
                           ? automationManager->createLaneForPluginParam (lane.ownerTrackId, lane.pluginInstanceId, lane.parameterIndex, {}, laneId)
                           : automationManager->createLaneForTrack (lane.ownerTrackId, lane.targetType, {}, laneId);

    // The id was checked above, so an empty result means that the manager holds its maximum of
    // lanes.
    if (newId.isEmpty())
    {
        problem = projectIsFull();
        return {};
    }

    // The new lane itself is the base, so a setting that laneData lacks keeps the default of its
    // kind. getLane cannot give null here, as the lane was created just above.
    automationManager->copyLaneSettings (newId, AutomationLane::withSettingsOf (laneData, *automationManager->getLane (newId)));

    // The lane's points are taken whole, sorted once.
    automationManager->addPointsWithoutNotification (newId, lane.points);
    return newId;
}

void AutomationNetworkSync::handleLaneDelete (const juce::var& data)
{
    if (automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    // Also used by replaceLanes to clear the old lanes, which is why it relies on its caller to
    // set the flag.
    if (const auto laneId = textOf (data, keys::laneId); laneId.isNotEmpty())
        automationManager->deleteLane (laneId);
}

void AutomationNetworkSync::handleLaneUpdate (const juce::var& data)
{
    if (automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    // An update for an unknown lane is dropped and does not create one. Points in laneData have no
    // effect, since copyLaneSettings copies settings only.
    const auto laneId = textOf (data, keys::laneId);
    const auto& laneData = JsonReader::get (data, keys::laneData);

    // What the update does not give readably stays as it is.
    if (const auto* lane = automationManager->getLane (laneId); lane != nullptr && JsonReader::isObject (laneData))
        automationManager->copyLaneSettings (laneId, AutomationLane::withSettingsOf (laneData, *lane));
}

void AutomationNetworkSync::setEditingUserFrom (const juce::var& data, const juce::String& laneId)
{
    // Called after a point was added or moved, so the lane is looked up again: the event may name
    // one that does not exist here.
    if (const auto editor = textOf (data, keys::userId); editor.isNotEmpty() && automationManager->getLane (laneId) != nullptr)
        automationManager->setLaneEditingUser (laneId, editor, textOf (data, keys::username));
}

void AutomationNetworkSync::handlePointAdd (const juce::var& data)
{
    if (automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    const auto laneId = textOf (data, keys::laneId);
    const auto& pointData = JsonReader::get (data, keys::pointData);

    if (laneId.isEmpty() || ! JsonReader::isObject (pointData))
        return;

    // Checked before fromJson, so a refused point reaches neither the lane nor the editing user.
    if (const auto problem = AutomationPoint::problemIn (pointData); problem.isNotEmpty())
    {
        writeLog ("AUTOMATION: Refused a point from " + textOf (data, keys::userId) + ": " + problem);
        return;
    }

    automationManager->addPointToLane (laneId, AutomationPoint::fromJson (pointData));
    setEditingUserFrom (data, laneId);
}

void AutomationNetworkSync::handlePointRemove (const juce::var& data)
{
    if (automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    const auto laneId = textOf (data, keys::laneId);
    const auto pointId = textOf (data, keys::pointId);

    if (laneId.isNotEmpty() && pointId.isNotEmpty())
        automationManager->removePointFromLane (laneId, pointId);
}

void AutomationNetworkSync::handlePointMove (const juce::var& data)
{
    if (automationManager == nullptr || ! JsonReader::isObject (data))
        return;

    const auto laneId = textOf (data, keys::laneId);
    const auto pointId = textOf (data, keys::pointId);

    if (laneId.isEmpty() || pointId.isEmpty())
        return;

    // A move names a point's new place within the arrangement; its value is clamped into the lane's range.
    auto moved = std::make_unique<juce::DynamicObject>();

    // The new time is put under the name it has in a point, so that problemIn applies the same
    // rule to a move as to an added point: newTime 960 is checked as timeTicks 960. Without
    // newTime the object stays empty and problemIn decides.
    if (JsonReader::has (data, keys::newTime))
        moved->setProperty ("timeTicks", JsonReader::get (data, keys::newTime));

    if (const auto problem = AutomationPoint::problemIn (juce::var (moved.release())); problem.isNotEmpty())
    {
        writeLog ("AUTOMATION: Refused a point move from " + textOf (data, keys::userId) + ": " + problem);
        return;
    }

    automationManager->movePointInLane (laneId,
                                        pointId,
                                        JsonReader::toInt64 (JsonReader::get (data, keys::newTime)),
                                        JsonReader::toFloat (JsonReader::get (data, keys::newValue)));
    setEditingUserFrom (data, laneId);
}

void AutomationNetworkSync::localChange (const juce::String& eventName, const juce::var& data)
{
    // onLocalChange runs before sending and does not depend on it, so a local edit is reported
    // even when sync is disabled or no project is set. This runs inside the manager's
    // notification, with its lock held, and so do both callbacks.
    if (! isProcessingRemoteMessage && onLocalChange)
        onLocalChange();

    sendNetworkMessage (eventName, data);
}

void AutomationNetworkSync::automationLaneCreated (const AutomationLane& lane)
{
    // Told before the manager holds the lane, so the event is built from the reference given here
    // and not by looking up the id.
    localChange ("automationLaneCreate", makeData ({ { &keys::laneId, lane.id }, { &keys::laneData, lane.toJson() } }));
}

void AutomationNetworkSync::automationLaneDeleted (const juce::String& laneId)
{
    localChange ("automationLaneDelete", makeData ({ { &keys::laneId, laneId } }));
}

void AutomationNetworkSync::automationLaneUpdated (const AutomationLane& lane)
{
    // Only the settings travel: an update leaves a lane's points as they are on every member and
    // on the server, so a lane of many points costs no more to update than an empty one.
    auto settings = lane.toJson();

    // toJson built this object for the event, so taking the points out leaves the lane itself
    // untouched.
    if (auto* object = settings.getDynamicObject())
        object->removeProperty (keys::points);

    localChange ("automationLaneUpdate", makeData ({ { &keys::laneId, lane.id }, { &keys::laneData, settings } }));
}

void AutomationNetworkSync::automationPointAdded (const juce::String& laneId, const AutomationPoint& point)
{
    // handlePointAdd reads the point, its id included, from pointData; pointId repeats the id
    // beside it.
    localChange ("automationPointAdd", makeData ({ { &keys::laneId, laneId }, { &keys::pointId, point.id }, { &keys::pointData, point.toJson() } }));
}

void AutomationNetworkSync::automationPointRemoved (const juce::String& laneId, const juce::String& pointId)
{
    localChange ("automationPointRemove", makeData ({ { &keys::laneId, laneId }, { &keys::pointId, pointId } }));
}

void AutomationNetworkSync::automationPointMoved (const juce::String& laneId, const juce::String& pointId, juce::int64 newTicks, float newValue)
{
    // A move to tick 960 with value 0.5 travels as newTime 960 and newValue 0.5, which
    // handlePointMove reads back with toInt64 and toFloat.
    localChange ("automationPointMove", makeData ({ { &keys::laneId, laneId }, { &keys::pointId, pointId }, { &keys::newTime, newTicks }, { &keys::newValue, (double) newValue } }));
}
} // namespace lumivard::automation
