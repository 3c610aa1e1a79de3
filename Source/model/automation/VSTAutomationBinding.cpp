/*
 * Connects automation lanes with the parameters of plug-ins in the engine's track slots. It lists
 * what can be automated, creates lanes, sends evaluated lane values to the engine and passes
 * parameter changes back to lanes for recording. Parameter ids in text form tie these together:
 * the code that builds them and the code that parses them must agree on the format.
 * parameterMappings keeps the parsed targets by id, filled when a lane is created and emptied when
 * it is deleted.
 */
#include "VSTAutomationBinding.h"

namespace lumivard::automation
{
namespace
{
    // getAllAutomatableParameters() asks for ids 0 to 31; an id the engine does not know adds
    // nothing to the result.
    constexpr juce::uint64 engineTracksToList = 32;

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog ("VSTAutomationBinding: " + line);
    }

    // Reads the text that generatePluginInstanceId() builds: "track_3_slot_1" splits at the
    // underscores into four parts, and the last gives slot 1.
    juce::uint64 slotFromInstanceId (const juce::String& instanceId)
    {
        const auto parts = juce::StringArray::fromTokens (instanceId, "_", {});
        return parts.size() >= 4 && parts[0] == "track" && parts[2] == "slot" ? (juce::uint64) parts[3].getLargeIntValue() : 0;
    }
} // namespace

VSTAutomationBinding::~VSTAutomationBinding()
{
    // The manager would otherwise keep calling a listener that no longer exists.
    if (automationManager != nullptr)
        automationManager->removeListener (this);
}

void VSTAutomationBinding::setAutomationManager (AutomationManager* manager)
{
    // Must come before the pointer is replaced, or the old manager would go on notifying this
    // object. Passing null just disconnects.
    if (automationManager != nullptr)
        automationManager->removeListener (this);

    automationManager = manager;

    if (automationManager != nullptr)
        automationManager->addListener (this);
}

// Asks the engine for the track's slots and turns each parameter of the ready ones into a
// VSTParameterInfo. A missing engine or track gives an empty list, and the log tells which slots
// were left out and why.
std::vector<VSTParameterInfo> VSTAutomationBinding::getAutomatableParameters (juce::uint64 trackId)
{
    std::vector<VSTParameterInfo> result;
    const auto trackText = juce::String ((int) trackId);

    if (audioEngine == nullptr)
    {
        log ("audioEngine is null");
        return result;
    }

    std::vector<PluginParameterAccess::Slot> slots;

    if (! audioEngine->describeTrackSlots (trackId, slots))
    {
        log ("Track with TrackId " + juce::String (trackId) + " not found");
        return result;
    }

    log ("Track " + juce::String (trackId) + " has " + juce::String ((int) slots.size()) + " plugin slots");

    // Skipped slots still count, so the index in an id is the place in the chain: with an empty
    // slot 0, the first plug-in is slot 1.
    for (size_t i = 0; i < slots.size(); ++i)
    {
        using State = PluginParameterAccess::Slot::State;
        const auto slotText = juce::String ((int) i);
        const auto& slot = slots[i];

        if (slot.state == State::empty)
        {
            log ("Slot " + slotText + " is empty");
            continue;
        }

        log ("Looking for node with ID " + juce::String (slot.nodeId));

        if (slot.state == State::stale)
        {
            log ("getNodeForId failed, trying to find by iteration...");
            log ("Graph has " + juce::String ((int) slot.graphNodeIds.size()) + " total nodes");

            // The ids the graph does have go to the log only; the slot is skipped whatever they
            // are.
            for (const auto candidate : slot.graphNodeIds)
                log ("Found node ID=" + juce::String (candidate) + " (looking for " + juce::String (slot.nodeId) + ")");

            log ("WARNING - Slot " + slotText + " has stale nodeId=" + juce::String (slot.nodeId) + ". Graph was likely cleared/reset. Skipping this slot.");
            continue;
        }

        if (slot.state == State::withoutProcessor)
        {
            log ("Slot " + slotText + " - node found but processor is null");
            continue;
        }

        log ("Slot " + slotText + " - node and processor found successfully");
        log ("Slot " + slotText + " plugin has " + juce::String ((int) slot.parameters.size()) + " parameters");

        for (size_t p = 0; p < slot.parameters.size(); ++p)
        {
            const auto& parameter = slot.parameters[p];

            VSTParameterInfo info;
            info.trackId = trackText;
            // Must match generatePluginInstanceId(), since slotFromInstanceId() reads the slot
            // back out of this text.
            info.pluginInstanceId = "track_" + trackText + "_slot_" + slotText;
            // The position in the slot's list is the parameter's identity in lanes and ids, so it
            // has to be the index that setPluginParameter() expects.
            info.parameterIndex = (int) p;
            info.name = parameter.name;
            info.label = parameter.label;
            info.defaultValue = parameter.defaultValue;
            info.numSteps = parameter.numSteps;
            result.push_back (info);
        }
    }

    log ("Returning " + juce::String ((int) result.size()) + " total automatable parameters for TrackId " + juce::String (trackId));
    return result;
}

std::vector<VSTParameterInfo> VSTAutomationBinding::getAllAutomatableParameters()
{
    std::vector<VSTParameterInfo> all;

    if (audioEngine == nullptr)
        return all;

    // Every id goes through getAutomatableParameters(), including its log lines, so this call
    // writes at least one line per id.
    for (juce::uint64 trackId = 0; trackId < engineTracksToList; ++trackId)
    {
        auto some = getAutomatableParameters (trackId);
        all.insert (all.end(), some.begin(), some.end());
    }

    return all;
}

// "plugin:1:track_1_slot_0:param:3" splits at the colons into five parts and gives track 1, slot 0
// and parameter 3. The slot has no part of its own and comes out of the instance id. On false the
// outputs keep the values they had.
bool VSTAutomationBinding::parseParameterId (const juce::String& parameterId, juce::uint64& trackId, juce::uint64& slotIndex, int& parameterIndex)
{
    const auto parts = juce::StringArray::fromTokens (parameterId, ":", {});

    if (parts.size() < 5 || parts[0] != "plugin")
        return false;

    trackId = (juce::uint64) parts[1].getLargeIntValue();
    slotIndex = slotFromInstanceId (parts[2]);
    parameterIndex = parts[3] == "param" ? parts[4].getIntValue() : 0;
    return true;
}

juce::String VSTAutomationBinding::generatePluginInstanceId (juce::uint64 trackId, juce::uint64 slotIndex)
{
    return "track_" + juce::String ((int) trackId) + "_slot_" + juce::String ((int) slotIndex);
}

// Parses the id once and stores the target, so applyAutomationAtTime() can look it up. Lanes for
// other kinds of target, and ids that do not parse, get no mapping.
void VSTAutomationBinding::automationLaneCreated (const AutomationLane& lane)
{
    if (lane.targetType != AutomationTargetType::PluginParameter)
        return;

    const auto parameterId = lane.getFullParameterId();
    juce::uint64 trackId = 0, slotIndex = 0;
    int parameterIndex = 0;

    if (parseParameterId (parameterId, trackId, slotIndex, parameterIndex))
        parameterMappings[parameterId.toStdString()] = { trackId, slotIndex, parameterIndex, lane.id };
}

void VSTAutomationBinding::automationLaneDeleted (const juce::String& laneId)
{
    // The map is keyed by parameter id and not by lane id, so all entries are searched. erase()
    // returns the next entry, which is why the loop advances only when it keeps one.
    for (auto it = parameterMappings.begin(); it != parameterMappings.end();)
    {
        if (it->second.laneId == laneId)
            it = parameterMappings.erase (it);
        else
            ++it;
    }
}

juce::String VSTAutomationBinding::createLaneForParameter (const VSTParameterInfo& info)
{
    if (automationManager == nullptr)
        return {};

    const auto parameterId = info.getFullParameterId();

    // A parameter keeps a single lane: a second request gets the id of the one it has and creates
    // nothing.
    if (const auto* existing = automationManager->getLaneByParameterId (parameterId))
        return existing->id;

    const auto trackId = (juce::uint64) info.trackId.getLargeIntValue();
    const auto slotIndex = slotFromInstanceId (info.pluginInstanceId);
    const auto laneId = automationManager->createLaneForPluginParam (info.trackId, info.pluginInstanceId, info.parameterIndex, info.name);
    // Stored under the full parameter id, the same key that automationLaneCreated() uses, so
    // writing it twice leaves one entry.
    parameterMappings[parameterId.toStdString()] = { trackId, slotIndex, info.parameterIndex, laneId };
    return laneId;
}

// Asks the manager and not parameterMappings, so a lane without a mapping is found too.
bool VSTAutomationBinding::hasAutomationLane (const juce::String& parameterId) const
{
    return automationManager != nullptr && automationManager->getLaneByParameterId (parameterId) != nullptr;
}

// Evaluates the lanes at one position and sends each plug-in value to the engine. Nothing is sent
// while global read is off or while the manager or the engine is not set.
void VSTAutomationBinding::applyAutomationAtTime (juce::int64 ticks)
{
    if (automationManager == nullptr || audioEngine == nullptr || ! automationManager->isGlobalReadEnabled())
        return;

    for (const auto& [parameterId, value] : automationManager->evaluateAllAt (ticks))
    {
        // A search limited to position 0 tests for the prefix; values for other targets are passed
        // over.
        if (parameterId.rfind ("plugin:", 0) != 0)
            continue;

        ParameterMapping target;

        // The stored target saves parsing the id. Without one the id itself holds all that is
        // needed, so a lane missing from the mappings still plays.
        if (const auto found = parameterMappings.find (parameterId); found != parameterMappings.end())
            target = found->second;
        else if (! parseParameterId (juce::String (parameterId), target.trackId, target.slotIndex, target.parameterIndex))
            continue;

        audioEngine->setPluginParameter (target.trackId, (size_t) target.slotIndex, target.parameterIndex, value);
    }
}

void VSTAutomationBinding::recordParameterChange (juce::uint64 trackId, juce::uint64 slotIndex, int parameterIndex, float value, juce::int64 ticks)
{
    // Recording needs two switches, the global one here and the lane's own writeEnabled below.
    if (automationManager == nullptr || ! automationManager->isGlobalWriteEnabled())
        return;

    // Has to be spelled exactly like the lane's full id, because the lookup compares the text.
    // Track 1, slot 0 and parameter 3 give "plugin:1:track_1_slot_0:param:3".
    const auto parameterId = "plugin:" + juce::String ((int) trackId) + ":" + generatePluginInstanceId (trackId, slotIndex) + ":param:" + juce::String (parameterIndex);

    // A parameter without a lane is not recorded, and no lane is created for it here.
    if (const auto* lane = automationManager->getLaneByParameterId (parameterId); lane != nullptr && lane->writeEnabled)
        automationManager->recordParameterChange (lane->id, ticks, value);
}

juce::StringArray VSTAutomationBinding::getAutomatedParameterIds() const
{
    juce::StringArray ids;

    // Lists the stored mappings, so a lane that plays by parsing its id alone does not appear.
    for (const auto& entry : parameterMappings)
        ids.add (juce::String (entry.first));

    return ids;
}
} // namespace lumivard::automation
