#include "plugins/SessionTrack.h"
#include "support/SilentProcessor.h"

#include <gtest/gtest.h>

namespace
{
/** A processor with a given name, standing in for a hosted plug-in in the graph. */
class NamedProcessor : public lumivard::test::SilentProcessor<juce::AudioProcessor>
{
public:
    explicit NamedProcessor (juce::String name) : processorName (std::move (name)) {}

    const juce::String getName() const override { return processorName; }

private:
    juce::String processorName;
};
} // namespace

TEST (SessionTrack, ClearStaleSlotsReconnectsByNameOrEmptiesTheSlot)
{
    juce::AudioProcessorGraph graph;
    const auto live = graph.addNode (std::make_unique<NamedProcessor> ("Live Synth"));
    const auto replacement = graph.addNode (std::make_unique<NamedProcessor> ("Echo"));
    ASSERT_NE (live, nullptr);

    lumivard::SessionTrack track (1, graph);
    track.ensureSlot (3);
    auto& slots = track.getSlots();
    slots[0] = { "Live Synth", live->nodeID.uid, {}, false }; // alive: untouched
    slots[1] = { "Echo", 9999, {}, false };                   // node gone, a node of that name exists
    slots[2] = { "Missing", 8888, {}, true };                 // node gone, nothing of that name
    slots[3] = { "Echo", 0, {}, false };                      // empty but still names a type

    track.clearStaleSlots();

    EXPECT_EQ (slots[0].nodeId, live->nodeID.uid);
    EXPECT_EQ (slots[1].nodeId, replacement->nodeID.uid);
    EXPECT_EQ (slots[2].nodeId, 0u);
    EXPECT_EQ (slots[2].pluginTypeId, "Missing") << "an empty slot keeps its type id";
    EXPECT_EQ (slots[3].nodeId, replacement->nodeID.uid);

    for (auto& slot : slots)
        EXPECT_TRUE (slot.nodeId == 0 || graph.getNodeForId (juce::AudioProcessorGraph::NodeID (slot.nodeId)) != nullptr);
}
