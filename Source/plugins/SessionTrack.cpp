#include "SessionTrack.h"

namespace lumivard
{
SessionTrack::SessionTrack (juce::uint64 id, juce::AudioProcessorGraph& processorGraph)
    : trackId (id),
      graph (processorGraph)
{
}

PluginSlot* SessionTrack::getSlot (size_t slotIndex)
{
    return slotIndex < slots.size() ? &slots[slotIndex] : nullptr;
}

void SessionTrack::ensureSlot (size_t slotIndex)
{
    if (slots.size() <= slotIndex)
        slots.resize (slotIndex + 1);
}

bool SessionTrack::addPluginAt (const juce::String& pluginTypeId, size_t slotIndex, std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr)
        return false;

    ensureSlot (slotIndex);
    const auto node = graph.addNode (std::move (instance), {}, juce::AudioProcessorGraph::UpdateKind::sync);

    if (node == nullptr)
        return false;

    auto& slot = slots[slotIndex];
    slot.pluginTypeId = pluginTypeId;
    slot.nodeId = node->nodeID.uid;
    slot.bypassed = false;
    return true;
}

juce::AudioPluginInstance* SessionTrack::getPluginInstance (size_t slotIndex) const
{
    if (slotIndex >= slots.size() || slots[slotIndex].nodeId == 0)
        return nullptr;

    if (auto* node = graph.getNodeForId (juce::AudioProcessorGraph::NodeID (slots[slotIndex].nodeId)))
        return dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor());

    return nullptr;
}

void SessionTrack::clearStaleSlots()
{
    for (size_t index = 0; index < slots.size(); ++index)
    {
        auto& slot = slots[index];
        const auto nodeAlive = slot.nodeId != 0 && graph.getNodeForId (juce::AudioProcessorGraph::NodeID (slot.nodeId)) != nullptr;

        if (nodeAlive || slot.pluginTypeId.isEmpty())
        {
            if (! nodeAlive)
                slot.nodeId = 0;

            continue;
        }

        juce::Logger::writeToLog ("VST3: Slot " + juce::String ((int) index) + " of track " + juce::String (trackId)
                                  + " has no live node (was " + juce::String (slot.nodeId) + "), looking for '" + slot.pluginTypeId + "'");
        slot.nodeId = 0;

        for (auto* node : graph.getNodes())
        {
            if (node != nullptr && node->getProcessor() != nullptr && node->getProcessor()->getName() == slot.pluginTypeId)
            {
                slot.nodeId = node->nodeID.uid;
                break;
            }
        }

        if (slot.nodeId != 0)
            juce::Logger::writeToLog ("VST3: Slot " + juce::String ((int) index) + " reconnected to node " + juce::String (slot.nodeId));
        else
            juce::Logger::writeToLog ("VST3: Slot " + juce::String ((int) index) + " left empty: no node for '" + slot.pluginTypeId + "'");
    }
}
} // namespace lumivard
