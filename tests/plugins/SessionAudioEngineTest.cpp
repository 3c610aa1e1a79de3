#include "PluginTestSupport.h"
#include "support/LogCapture.h"

using namespace lumivard;
using namespace lumivard::test;

namespace
{
using NodeID = juce::AudioProcessorGraph::NodeID;

std::vector<juce::uint32> nodeIds (SessionTrack& track)
{
    std::vector<juce::uint32> ids;

    for (const auto& slot : track.getSlots())
        ids.push_back (slot.nodeId);

    return ids;
}

void setGain (juce::AudioPluginInstance* plugin, float linear)
{
    ASSERT_NE (plugin, nullptr);
    plugin->getParameters()[0]->setValueNotifyingHost (normalisedGain (linear));
}
} // namespace

TEST (SessionAudioEngine, ABlockThroughTwoFixtureGainsHasTheirProduct)
{
    ScannedManager f;
    ASSERT_FALSE (f.gain.isEmpty());
    auto& engine = f.manager->getEngine();
    f.manager->createTrack (0);
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    ASSERT_TRUE (engine.addPluginToTrack (id, 1, f.gain));
    EXPECT_EQ (f.manager->getPluginCount (0), 2);

    EXPECT_FLOAT_EQ (f.process(), 1.0f) << "both gains start at unity";
    setGain (f.plugin (0, 0), 0.5f);
    setGain (f.plugin (0, 1), 1.5f);
    EXPECT_NEAR (f.process(), 0.75f, 1.0e-5f);

    // A second track's chain continues the same series over the mixed output.
    f.manager->createTrack (7);
    ASSERT_TRUE (engine.addPluginToTrack (f.manager->getTrackIdForIndex (7), 0, f.gain));
    setGain (f.plugin (7, 0), 2.0f);
    EXPECT_NEAR (f.process(), 1.5f, 1.0e-5f);
}

TEST (SessionAudioEngine, AddRemoveAndMoveKeepTheChainAndItsConnections)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    auto& graph = engine.getGraph();
    auto* track = f.manager->createTrack (2);
    const auto id = f.manager->getTrackIdForIndex (2);

    for (size_t slot = 0; slot < 3; ++slot)
        ASSERT_TRUE (engine.addPluginToTrack (id, slot, f.gain));

    const auto a = track->getSlots()[0].nodeId, b = track->getSlots()[1].nodeId, c = track->getSlots()[2].nodeId;
    EXPECT_TRUE (graph.isConnected (NodeID (a), NodeID (b)));
    EXPECT_TRUE (graph.isConnected (NodeID (b), NodeID (c)));

    struct Case
    {
        size_t from, to;
        std::vector<juce::uint32> expected;
    };

    for (const auto& step : { Case { 0, 2, { b, c, a } }, Case { 2, 0, { a, b, c } }, Case { 0, 3, { a, b, c } }, Case { 5, 0, { a, b, c } } })
    {
        engine.movePluginOnTrack (id, step.from, step.to);
        EXPECT_EQ (nodeIds (*track), step.expected) << step.from << " -> " << step.to;
    }

    engine.removePluginFromTrack (id, 0);
    EXPECT_EQ (nodeIds (*track), (std::vector<juce::uint32> { b, c }));
    EXPECT_EQ (graph.getNodeForId (NodeID (a)), nullptr) << "the removed plug-in left the graph";
    EXPECT_TRUE (graph.isConnected (NodeID (b), NodeID (c)));

    // An empty slot breaks the series; adding past the end fills the gap with empty slots.
    ASSERT_TRUE (engine.addPluginToTrack (id, 3, f.gain));
    EXPECT_EQ (track->getSlots().size(), 4u);
    EXPECT_EQ (track->getSlots()[2].nodeId, 0u);
    EXPECT_FALSE (graph.isConnected (NodeID (c), NodeID (track->getSlots()[3].nodeId)));

    engine.removePluginFromTrack (id, 9);
    EXPECT_EQ (track->getSlots().size(), 4u);

    f.manager->clearAllTracks();
    EXPECT_EQ (graph.getNumNodes(), 2) << "only the input and output nodes stay";
}

// Fault: an add at an occupied slot left the old plug-in in the graph.
TEST (SessionAudioEngine, AnAddAtAnOccupiedSlotRemovesTheOldPluginFirst)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    auto* track = f.manager->createTrack (0);
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    const auto old = track->getSlots()[0].nodeId;
    setGain (f.plugin (0, 0), 0.5f);

    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    EXPECT_NE (track->getSlots()[0].nodeId, old);
    EXPECT_EQ (engine.getGraph().getNodeForId (NodeID (old)), nullptr);
    EXPECT_EQ (engine.getGraph().getNumNodes(), 3);
    EXPECT_FLOAT_EQ (f.process(), 1.0f) << "only the new plug-in processes";
}

// Fault: bypass set the plug-in's non-realtime flag, so that every live block ran offline.
TEST (SessionAudioEngine, BypassUsesTheBypassParameterAndTheSlotFlagOnly)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    auto* track = f.manager->createTrack (0);
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    auto* plugin = f.plugin (0, 0);
    setGain (plugin, 0.5f);
    ASSERT_NE (plugin->getBypassParameter(), nullptr);

    for (const bool bypassed : { true, false, true })
    {
        net::MsgBypass message;
        message.trackId = id;
        message.slotIndex = 0;
        message.bypassed = bypassed;
        f.manager->getMultiplayerSession().handleMessage (message);
        EXPECT_EQ (track->getSlots()[0].bypassed, ! bypassed) << "takes effect with the next block";

        EXPECT_NEAR (f.process(), bypassed ? 1.0f : 0.5f, 1.0e-5f);
        EXPECT_EQ (track->getSlots()[0].bypassed, bypassed);
        EXPECT_FLOAT_EQ (plugin->getBypassParameter()->getValue(), bypassed ? 1.0f : 0.0f);
        EXPECT_EQ (engine.getGraph().getNodeForId (NodeID (track->getSlots()[0].nodeId))->isBypassed(), bypassed);
        EXPECT_FALSE (plugin->isNonRealtime());
    }
}

TEST (SessionAudioEngine, TheInstrumentFixturePlaysItsNote)
{
    ScannedManager f;
    ASSERT_FALSE (f.synth.isEmpty());
    f.manager->createTrack (1);
    ASSERT_TRUE (f.manager->getEngine().addPluginToTrack (f.manager->getTrackIdForIndex (1), 0, f.synth));
    EXPECT_FLOAT_EQ (f.process(), 0.0f) << "an instrument replaces the mix with its own output";

    juce::AudioBuffer<float> buffer (2, testBlock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
    f.manager->processBlock (buffer, midi);
    EXPECT_GT (buffer.getMagnitude (0, 0, testBlock), 0.1f);
}

TEST (SessionAudioEngine, ReleaseRefusesAddsUntilPreparedAgainAndKeepsThePlugins)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    f.manager->createTrack (0);
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));

    LogCapture log;
    f.manager->releaseResources();
    EXPECT_FALSE (engine.addPluginToTrack (id, 1, f.gain));
    EXPECT_EQ (log.count ("VST3: addPluginToTrack aborted: engine not prepared (sr/blockSize zero)"), 1);

    f.manager->prepareToPlay (testRate, testBlock);
    EXPECT_EQ (log.countStartingWith ("VST3: buildBasicIOGraph - IO nodes already exist"), 1);
    EXPECT_NE (f.plugin (0, 0), nullptr);
    EXPECT_TRUE (engine.addPluginToTrack (id, 1, f.gain));
}

TEST (SessionAudioEngine, ParameterSetsAreClampedAndOutOfRangeIndicesIgnored)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    f.manager->createTrack (0);
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    auto* gain = f.plugin (0, 0)->getParameters()[0];
    const auto count = f.plugin (0, 0)->getParameters().size();

    struct Case
    {
        int parameter;
        float value, expected;
    };

    for (const auto& c : { Case { 0, 1.7f, 1.0f }, Case { 0, -0.2f, 0.0f }, Case { 0, 0.3f, 0.3f }, Case { -1, 0.9f, 0.3f }, Case { count, 0.9f, 0.3f } })
    {
        engine.setPluginParameter (id, 0, c.parameter, c.value);
        EXPECT_FLOAT_EQ (gain->getValue(), c.expected) << c.parameter << " " << c.value;
    }

    engine.setPluginParameter (id, 4, 0, 0.9f);
    engine.setPluginParameter (id + 1, 0, 0, 0.9f);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.3f);
}
