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
    for (size_t i = 0; i < slots.size(); ++i)
    {
        auto& slot = slots[i];
        const auto live = slot.nodeId != 0 && graph.getNodeForId (juce::AudioProcessorGraph::NodeID (slot.nodeId)) != nullptr;

        if (live || slot.pluginTypeId.isEmpty())
        {
            if (! live)
                slot.nodeId = 0;

            continue;
        }

        juce::Logger::writeToLog ("VST3: Track " + juce::String (trackId) + " slot " + juce::String ((int) i) + " is stale (node " + juce::String (slot.nodeId) + "), looking for '" + slot.pluginTypeId + "'");
        slot.nodeId = 0;

        for (auto* node : graph.getNodes())
        {
            if (node->getProcessor() != nullptr && node->getProcessor()->getName() == slot.pluginTypeId)
            {
                slot.nodeId = node->nodeID.uid;
                break;
            }
        }

        juce::Logger::writeToLog (slot.nodeId != 0 ? "VST3: Slot " + juce::String ((int) i) + " reconnected to node " + juce::String (slot.nodeId)
                                                   : "VST3: Slot " + juce::String ((int) i) + " could not be reconnected; left empty");
    }
}
} // namespace lumivard
