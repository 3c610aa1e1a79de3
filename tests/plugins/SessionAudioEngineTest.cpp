/*
 * Runs plug-in chains block by block without an audio device: a test fills a buffer, hands it to
 * the manager's processBlock and checks the samples that come back, along with the graph's nodes
 * and the slots' flags. Plug-ins must be scanned before their identifiers can be looked up, and
 * the manager prepared before the engine accepts an add. The manager works with track indices and
 * the engine with track ids, so a track is created first and its id then looked up. The chains
 * share one graph and run in series over the same mix, so a plug-in left behind changes what later
 * ones receive.
 */
#include "PluginTestSupport.h"
#include "support/LogCapture.h"

#include <limits>

using namespace lumivard;
using namespace lumivard::test;

namespace
{
using NodeID = juce::AudioProcessorGraph::NodeID;

// Lists the graph node ids in slot order, so that one comparison checks both the order and the
// length of a chain. An empty slot appears as 0.
std::vector<juce::uint32> nodeIds (SessionTrack& track)
{
    std::vector<juce::uint32> ids;

    for (const auto& slot : track.getSlots())
        ids.push_back (slot.nodeId);

    return ids;
}

// Takes a linear gain from 0 to 2 and sets the normalised value, so 1.5 becomes 0.75. The
// assertion on a null plug-in returns from this helper only: the test is marked as failed but its
// caller carries on.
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
    // The id exists only once the track does, so createTrack comes first. The engine's calls take
    // this id, while getPluginCount and plugin() take the index.
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    ASSERT_TRUE (engine.addPluginToTrack (id, 1, f.gain));
    EXPECT_EQ (f.manager->getPluginCount (0), 2);

    EXPECT_FLOAT_EQ (f.process(), 1.0f) << "both gains start at unity";
    setGain (f.plugin (0, 0), 0.5f);
    setGain (f.plugin (0, 1), 1.5f);
    // 1.0 * 0.5 * 1.5 = 0.75, where either gain alone would give 0.5 or 1.5.
    EXPECT_NEAR (f.process(), 0.75f, 1.0e-5f);

    // A second track's chain continues the same series over the mixed output.
    f.manager->createTrack (7);
    ASSERT_TRUE (engine.addPluginToTrack (f.manager->getTrackIdForIndex (7), 0, f.gain));
    setGain (f.plugin (7, 0), 2.0f);
    // In series the result is 0.75 * 2.0 = 1.5. Chains run side by side on the input and summed
    // would give 0.75 + 2.0 = 2.75 instead.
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

    // The ids are copied before anything moves, because a node keeps its id while its slot index
    // changes. They identify the three plug-ins for the rest of the test.
    const auto a = track->getSlots()[0].nodeId, b = track->getSlots()[1].nodeId, c = track->getSlots()[2].nodeId;
    EXPECT_TRUE (graph.isConnected (NodeID (a), NodeID (b)));
    EXPECT_TRUE (graph.isConnected (NodeID (b), NodeID (c)));

    struct Case
    {
        size_t from, to;
        std::vector<juce::uint32> expected;
    };

    // Each step starts from the order the previous one left. Moving 0 to 2 takes a out and puts it
    // last, giving b, c, a; 2 to 0 restores a, b, c. Target 3 is past the last slot and source 5
    // does not exist, so both of those leave the order alone.
    for (const auto& step : { Case { 0, 2, { b, c, a } }, Case { 2, 0, { a, b, c } }, Case { 0, 3, { a, b, c } }, Case { 5, 0, { a, b, c } } })
    {
        engine.movePluginOnTrack (id, step.from, step.to);
        EXPECT_EQ (nodeIds (*track), step.expected) << step.from << " -> " << step.to;
    }

    // Removal closes the gap: b moves down to slot 0 and the list shrinks to two, rather than
    // leaving an empty slot.
    engine.removePluginFromTrack (id, 0);
    EXPECT_EQ (nodeIds (*track), (std::vector<juce::uint32> { b, c }));
    EXPECT_EQ (graph.getNodeForId (NodeID (a)), nullptr) << "the removed plug-in left the graph";
    EXPECT_TRUE (graph.isConnected (NodeID (b), NodeID (c)));

    // An empty slot breaks the series; adding past the end fills the gap with empty slots.
    ASSERT_TRUE (engine.addPluginToTrack (id, 3, f.gain));
    // The chain held b and c, so an add at slot 3 makes it b, c, empty, new: four slots, with node
    // id 0 marking the empty one.
    EXPECT_EQ (track->getSlots().size(), 4u);
    EXPECT_EQ (track->getSlots()[2].nodeId, 0u);
    EXPECT_FALSE (graph.isConnected (NodeID (c), NodeID (track->getSlots()[3].nodeId)));

    // Removing a slot past the end changes nothing.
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
    // Copied by value, since the second add overwrites the id held in the slot.
    const auto old = track->getSlots()[0].nodeId;
    // Makes the old plug-in audible: if it still ran beside the new one, the last check would read
    // 0.5 instead of 1.0.
    setGain (f.plugin (0, 0), 0.5f);

    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    EXPECT_NE (track->getSlots()[0].nodeId, old);
    EXPECT_EQ (engine.getGraph().getNodeForId (NodeID (old)), nullptr);
    // The input node, the output node and one plug-in.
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

    // Each message reverses the current state, starting from a slot that is not bypassed, so the
    // old flag is always the opposite of the new one. The third round shows that bypass can be
    // switched on again.
    for (const bool bypassed : { true, false, true })
    {
        net::MsgBypass message;
        message.trackId = id;
        message.slotIndex = 0;
        message.bypassed = bypassed;
        // The message is only taken in here; the slot flag changes during the next processBlock,
        // which is why it is read both before and after process().
        f.manager->getMultiplayerSession().handleMessage (message);
        EXPECT_EQ (track->getSlots()[0].bypassed, ! bypassed) << "takes effect with the next block";

        // Bypassed, the block of 1.0 passes untouched; active, it is halved.
        EXPECT_NEAR (f.process(), bypassed ? 1.0f : 0.5f, 1.0e-5f);
        EXPECT_EQ (track->getSlots()[0].bypassed, bypassed);
        EXPECT_FLOAT_EQ (plugin->getBypassParameter()->getValue(), bypassed ? 1.0f : 0.0f);
        EXPECT_EQ (engine.getGraph().getNodeForId (NodeID (track->getSlots()[0].nodeId))->isBypassed(), bypassed);
        EXPECT_FALSE (plugin->isNonRealtime());
    }
}

// Faults: a plug-in that threw from its processing ended the program; one that output NaN or
// infinity put them into the whole mix; a mono-only effect silenced the right channel of the song;
// an instrument replaced the mix with its silence.
TEST (SessionAudioEngine, EachPluginLeavesTheMixWhatAHostMakesOfItsChannelsAndFaults)
{
    installFixtures ({ throwBundle, nonFiniteBundle, monoBundle, synthBundle });
    VSTIntegrationManager manager;
    manager.getPluginHost().scanAllPaths();
    manager.prepareToPlay (testRate, testBlock);
    juce::StringArray failures;
    // Collects each report as one string, such as "1/0 Lumivard Test NonFinite: it kept producing
    // non-finite samples", so that the track, slot, name and reason are compared together.
    manager.setPluginFailedCallback ([&] (int track, size_t slot, const juce::String& name, const juce::String& reason) {
        failures.add (juce::String (track) + "/" + juce::String ((int) slot) + " " + name + ": " + reason);
    });

    struct Case
    {
        const char* plugin;
        float left, right;   // what a block of 0.4 left, 0.2 right comes out as
        const char* failure; // the reason it fails with, if it does
    };

    // For the mono effect, the average of 0.4 and 0.2 is 0.3, and half of that is 0.15 on both
    // channels. A faulty plug-in is expected to leave the input levels as they were.
    const Case cases[] = {
        { "Lumivard Test Throw", 0.4f, 0.2f, "it threw an exception while processing audio" },
        { "Lumivard Test NonFinite", 0.4f, 0.2f, "it kept producing non-finite samples" },
        { "Lumivard Test Mono", 0.15f, 0.15f, nullptr }, // the channels' average, halved, on both
        { "Lumivard Test Synth", 0.4f, 0.2f, nullptr },  // no note: it adds silence
    };

    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.plugin);
        LogCapture log;
        failures.clear();
        manager.createTrack (i);
        const auto identifier = identifierOf (manager.getPluginHost(), c.plugin);
        ASSERT_TRUE (manager.getEngine().addPluginToTrack (manager.getTrackIdForIndex (i), 0, identifier));

        // Past the blocks a slot may produce non-finite samples for before it fails.
        for (int block = 0; block <= SlotProcessor::nonFiniteBlocksBeforeFailing; ++block)
        {
            // processBlock works in place, so every block needs a freshly filled buffer; otherwise
            // the mono effect's output would become its next input.
            juce::AudioBuffer<float> buffer (2, testBlock);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.4f, testBlock);
            juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.2f, testBlock);
            juce::MidiBuffer midi;
            manager.processBlock (buffer, midi);

            for (int n = 0; n < testBlock; ++n)
            {
                // Checked from the first block on, so a faulty plug-in must be kept out of the mix
                // even before its slot counts as failed.
                ASSERT_NEAR (buffer.getSample (0, n), c.left, 1.0e-6f) << "block " << block << ", sample " << n;
                ASSERT_NEAR (buffer.getSample (1, n), c.right, 1.0e-6f) << "block " << block << ", sample " << n;
            }
        }

        // Reported twice in a row on purpose: the second call must add neither a callback nor a
        // log line.
        manager.reportFailedSlots();
        manager.reportFailedSlots();
        const auto& slot = manager.getTrack (i)->getSlots()[0];

        if (c.failure != nullptr)
        {
            EXPECT_EQ (failures, juce::StringArray (juce::String (i) + "/0 " + c.plugin + ": " + c.failure)) << "told once";
            EXPECT_EQ (log.countStartingWith ("VST3: Plugin " + juce::String (c.plugin) + " on track " + juce::String (i) + ", slot 0 failed"), 1);
            EXPECT_TRUE (slot.health->hasFailed());
        }
        else
        {
            EXPECT_TRUE (failures.isEmpty());
            EXPECT_FALSE (slot.health->hasFailed());
        }

        // The chains run in series, so a track left in place would feed the next case. The mono
        // effect, for one, would hand the synth 0.15 on both channels instead of 0.4 and 0.2.
        manager.removeTrack (i);
    }
}

// A slot whose output is non-finite for a few blocks only is kept from the mix for those blocks and
// then heard again.
TEST (SessionAudioEngine, NonFiniteOutputForAFewBlocksDoesNotFailTheSlot)
{
    installFixtures ({ nonFiniteBundle });
    VSTIntegrationManager manager;
    manager.getPluginHost().scanAllPaths();
    manager.prepareToPlay (testRate, testBlock);
    manager.createTrack (0);
    ASSERT_TRUE (manager.getEngine().addPluginToTrack (manager.getTrackIdForIndex (0), 0, identifierOf (manager.getPluginHost(), "Lumivard Test NonFinite")));
    // This parameter switches the fault: 1 makes the output non-finite, 0 makes the plug-in
    // behave.
    auto* broken = manager.getTrack (0)->getPluginInstance (0)->getParameters()[0];

    // Three broken blocks are followed by one good one, over three times the limit. About 2.25
    // times the limit are broken in total, so the slot survives only if good blocks interrupt the
    // count.
    for (int block = 0; block < 3 * SlotProcessor::nonFiniteBlocksBeforeFailing; ++block)
    {
        // Broken for all but every fourth block.
        broken->setValueNotifyingHost (block % 4 == 3 ? 0.0f : 1.0f);
        juce::AudioBuffer<float> buffer (2, testBlock);
        buffer.clear();
        buffer.setSample (0, 7, 0.5f);
        juce::MidiBuffer midi;
        manager.processBlock (buffer, midi);
        ASSERT_TRUE (SlotProcessor::isFinite (buffer, 2, testBlock)) << block;
        // The sample must come out exactly as it went in, in broken blocks too: the slot's bad
        // output gives way to its input, not to silence.
        ASSERT_EQ (buffer.getSample (0, 7), 0.5f) << block;
    }

    EXPECT_FALSE (manager.getTrack (0)->getSlots()[0].health->hasFailed());
}

// A float clip may hold NaN or infinity: the chain gets silence in their place, and no slot is
// blamed for them.
TEST (SessionAudioEngine, NonFiniteSamplesInTheMixAreSilencedBeforeTheChainAndFailNoSlot)
{
    ScannedManager f;
    f.manager->createTrack (0);
    ASSERT_TRUE (f.manager->getEngine().addPluginToTrack (f.manager->getTrackIdForIndex (0), 0, f.gain));
    setGain (f.plugin (0, 0), 0.5f);

    // Bad samples arrive in every block, for more than twice the limit without a break, so a slot
    // blamed for its input would have failed by the end.
    for (int block = 0; block <= 2 * SlotProcessor::nonFiniteBlocksBeforeFailing; ++block)
    {
        juce::AudioBuffer<float> buffer (2, testBlock);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.4f, testBlock);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.2f, testBlock);
        buffer.setSample (0, 5, std::numeric_limits<float>::quiet_NaN());
        // The last sample of the other channel, so that the clean-up is tested on both channels
        // and at the block's edge.
        buffer.setSample (1, testBlock - 1, -std::numeric_limits<float>::infinity());
        juce::MidiBuffer midi;
        f.manager->processBlock (buffer, midi);

        ASSERT_EQ (buffer.getSample (0, 5), 0.0f) << block;
        ASSERT_EQ (buffer.getSample (1, testBlock - 1), 0.0f) << block;
        // Only the bad sample is silenced, not its block: the neighbour is 0.4 * 0.5 = 0.2, and
        // the right channel gives 0.2 * 0.5 = 0.1. A slot that had been dropped would let 0.4 and
        // 0.2 through.
        ASSERT_NEAR (buffer.getSample (0, 6), 0.2f, 1.0e-6f) << "the gain still works, block " << block;
        ASSERT_NEAR (buffer.getSample (1, 0), 0.1f, 1.0e-6f) << block;
    }

    f.manager->reportFailedSlots();
    EXPECT_FALSE (f.manager->getTrack (0)->getSlots()[0].health->hasFailed());
}

TEST (SessionAudioEngine, TheInstrumentFixturePlaysItsNoteIntoTheMix)
{
    ScannedManager f;
    ASSERT_FALSE (f.synth.isEmpty());
    f.manager->createTrack (1);
    ASSERT_TRUE (f.manager->getEngine().addPluginToTrack (f.manager->getTrackIdForIndex (1), 0, f.synth));
    EXPECT_FLOAT_EQ (f.process(), 1.0f) << "without a note the mix passes";

    juce::AudioBuffer<float> buffer (2, testBlock);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 0.25f, testBlock);
    juce::FloatVectorOperations::fill (buffer.getWritePointer (1), 0.25f, testBlock);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 1.0f), 0);
    f.manager->processBlock (buffer, midi);
    // The mix is a constant 0.25, so without a note both ends of the range would be 0.25. The note
    // has to push the maximum above 0.35 and the minimum below 0.15.
    const auto range = buffer.findMinMax (0, 0, testBlock);
    EXPECT_GT (range.getEnd() - 0.25f, 0.1f) << "the note sounds around the mix";
    EXPECT_LT (range.getStart() - 0.25f, -0.1f);
}

TEST (SessionAudioEngine, ReleaseRefusesAddsUntilPreparedAgainAndKeepsThePlugins)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    f.manager->createTrack (0);
    const auto id = f.manager->getTrackIdForIndex (0);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));

    // Starts after the setup, so the first prepareToPlay is not among the lines counted below.
    LogCapture log;
    f.manager->releaseResources();
    EXPECT_FALSE (engine.addPluginToTrack (id, 1, f.gain));
    EXPECT_EQ (log.count ("VST3: addPluginToTrack aborted: engine not prepared (sr/blockSize zero)"), 1);

    // Preparing again finds the input and output nodes still in the graph and keeps them, and the
    // plug-in added before the release is still in its slot.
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
    // One past the last valid parameter index, used below as the upper out-of-range case.
    const auto count = f.plugin (0, 0)->getParameters().size();

    struct Case
    {
        int parameter;
        float value, expected;
    };

    // The order matters: 1.7 and -0.2 are clamped to 1 and 0, then 0.3 is stored as it is. The two
    // bad indices must leave that 0.3 in place although they carry 0.9.
    for (const auto& c : { Case { 0, 1.7f, 1.0f }, Case { 0, -0.2f, 0.0f }, Case { 0, 0.3f, 0.3f }, Case { -1, 0.9f, 0.3f }, Case { count, 0.9f, 0.3f } })
    {
        engine.setPluginParameter (id, 0, c.parameter, c.value);
        EXPECT_FLOAT_EQ (gain->getValue(), c.expected) << c.parameter << " " << c.value;
    }

    // Slot 4 is past the end of the chain, and id + 1 is not the id of the one track made here.
    // Either call reaching the gain would show as 0.9.
    engine.setPluginParameter (id, 4, 0, 0.9f);
    engine.setPluginParameter (id + 1, 0, 0, 0.9f);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.3f);
}
