/*
 * Drives a VSTIntegrationManager through project sections, peer messages and audio blocks, and
 * checks the chains, gains and reports that result. Add, remove and move take effect inside
 * applyPeerShareMessage, while setParam and bypass normally wait in a queue that the next
 * processed block drains before it renders. A test therefore has to process a block before it
 * reads a peer's value or bypass flag. Changes made on a plug-in's own parameters travel the other
 * way, through a callback that runs on the message thread. Mixer track indices and engine track
 * ids are separate numbers, and several tests convert one into the other.
 */
#include "PluginTestSupport.h"
#include "support/LogCapture.h"
#include "support/TestWorkspace.h"

#include <thread>

using namespace lumivard;
using namespace lumivard::test;

namespace
{
// Text that does not parse gives a void var, not an error. A typing mistake in a message that is
// expected to be ignored would therefore still pass, so check new texts with care.
juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}

// The members argument is raw JSON text placed after the type. It must hold at least one member,
// because the comma before it is always written.
juce::String peerMessage (const juce::String& type, const juce::String& members)
{
    return "{\"type\": \"" + type + "\", " + members + "}";
}

/** What a chain looks like from outside: per slot the node, bypass flag and the gain value. */
juce::String describe (VSTIntegrationManager& manager, int trackIndex)
{
    auto* track = manager.getTrack (trackIndex);

    if (track == nullptr)
        return "no track";

    juce::String text;

    for (size_t i = 0; i < track->getSlots().size(); ++i)
    {
        const auto& slot = track->getSlots()[i];
        // The node id is part of the text so that a plug-in replaced by another node shows as a
        // change even if its gain is equal. A bypassed slot on node 5 at 0.5 reads "[5 bypassed
        // 0.5]".
        text << "[" << (int) slot.nodeId << (slot.bypassed ? " bypassed" : "");

        // A slot without an instance prints no value, so an empty one reads "[0]". Reading
        // parameter 0 requires each hosted plug-in to have at least one parameter.
        if (auto* plugin = track->getPluginInstance (i))
            text << " " << plugin->getParameters()[0]->getValue();

        text << "]";
    }

    return text;
}
} // namespace

// Engine ids count up from 1 in order of creation, whatever the mixer index, and asking for an
// existing index gives back the same track. Id 0 means no such track and index -1 means no such
// id.
TEST (VSTIntegrationManager, TrackIdsAreHandedOutInOrderAndIndicesAreBounded)
{
    VSTIntegrationManager manager;
    EXPECT_EQ (manager.createTrack (3)->getTrackId(), 1u);
    EXPECT_EQ (manager.createTrack (0)->getTrackId(), 2u);
    EXPECT_EQ (manager.createTrack (3)->getTrackId(), 1u);
    EXPECT_EQ (manager.getTrackIdForIndex (9), 0u);
    EXPECT_EQ (manager.getTrackIndexForId (0), -1);

    // Fault: indices from peers and project files grew the maps and vectors without bound.
    EXPECT_NE (manager.createTrack (499), nullptr);
    // Valid track indices run from 0 to 499 and valid slots from 0 to 63, so 500 and 64 are the
    // first values refused.
    EXPECT_EQ (manager.createTrack (500), nullptr);
    EXPECT_EQ (manager.createTrack (-1), nullptr);
    EXPECT_FALSE (manager.getTrack (0)->ensureSlot (64));
    // A refused ensureSlot must leave the chain as it was, not grown part of the way.
    EXPECT_TRUE (manager.getTrack (0)->getSlots().empty());
    EXPECT_TRUE (manager.getTrack (0)->ensureSlot (63));

    // Clearing restarts the numbering, so an id kept from before the call can afterwards name a
    // different track.
    manager.clearAllTracks();
    EXPECT_EQ (manager.createTrack (0)->getTrackId(), 1u);
}

// Leaves slot 1 empty on purpose: a gap is not written as an element, so it has to be rebuilt from
// the slot indices of its neighbours.
TEST (VSTIntegrationManager, ChainsRoundTripThroughTheProjectSection)
{
    ScannedManager f;
    auto& engine = f.manager->getEngine();
    f.manager->createTrack (4);
    const auto id = f.manager->getTrackIdForIndex (4);
    ASSERT_TRUE (engine.addPluginToTrack (id, 0, f.gain));
    ASSERT_TRUE (engine.addPluginToTrack (id, 2, f.gain));
    f.plugin (4, 0)->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.25f));
    f.plugin (4, 2)->getParameters()[0]->setValueNotifyingHost (normalisedGain (1.5f));
    engine.setPluginBypass (id, 2, true);

    const auto section = f.manager->serializeVSTPluginsToJson();
    const auto text = juce::JSON::toString (section, true);
    // The key is the mixer index given to createTrack, not the engine id. The chain has three
    // slots but gives two elements, for slots 0 and 2.
    ASSERT_EQ (section["4"].size(), 2);
    EXPECT_EQ ((int) section["4"][0]["slotIndex"], 0);
    EXPECT_EQ ((int) section["4"][1]["slotIndex"], 2);
    EXPECT_TRUE ((bool) section["4"][1]["bypassed"]);
    EXPECT_TRUE (section["4"][0]["stateBase64"].toString().isNotEmpty());

    // No scan is requested on the reader here, so loading the section must be enough to get the
    // instances. It goes through text, as a stored project would, rather than sharing the var.
    VSTIntegrationManager reader;
    reader.prepareToPlay (testRate, testBlock);
    reader.deserializeVSTPluginsFromJson (json (text));
    auto* track = reader.getTrack (4);
    ASSERT_NE (track, nullptr);
    ASSERT_EQ (track->getSlots().size(), 3u);
    EXPECT_EQ (track->getSlots()[1].nodeId, 0u) << "the empty slot keeps its place";
    EXPECT_TRUE (track->getSlots()[2].bypassed);
    EXPECT_NEAR (track->getPluginInstance (0)->getParameters()[0]->getValue(), normalisedGain (0.25f), 1.0e-6f) << "the state came back";
    EXPECT_NEAR (track->getPluginInstance (2)->getParameters()[0]->getValue(), normalisedGain (1.5f), 1.0e-6f);
    // Compares whole strings, so member order, number format and state encoding must all survive
    // the round trip, not just the values.
    EXPECT_EQ (juce::JSON::toString (reader.serializeVSTPluginsToJson(), true), text);

    juce::AudioBuffer<float> buffer (2, testBlock);
    buffer.clear();
    // One sample of 1.0 makes the output at that position equal to the chain's total gain. With
    // slot 2 bypassed that is 0.25; if the flag were lost it would be 0.25 * 1.5 = 0.375.
    buffer.setSample (0, 10, 1.0f);
    juce::MidiBuffer midi;
    reader.processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 10), 0.25f, 1.0e-5f) << "the bypassed slot is skipped";
}

// Fault: a state text from a peer made JUCE's decoder allocate whatever size it announced.
TEST (VSTIntegrationManager, StateTextIsCheckedBeforeItIsDecoded)
{
    struct Case
    {
        const char* text;
        bool decodable;
    };

    // The format is a decimal byte count, a dot, then characters of 6 bits each. Three bytes are
    // 24 bits and need exactly 4 characters, so 3 or 5 are refused. 64 MiB would need 89478486
    // characters, which is why the count can be checked against the text's length before any
    // memory is reserved.
    const Case cases[] = {
        { "3.gI1X", true },     // "abc"
        { "0.", true },         // empty state
        { "67108864.", false }, // 64 MiB announced, no characters
        { "99999999999.gI1X", false },
        { "-3.gI1X", false },
        { "3.gI1", false },   // too short for three bytes
        { "3.gI1XX", false }, // too long
        { "3.g!1X", false },  // not of the alphabet
        { "abc", false },     // no "."
        { ".gI1X", false },   // no count
        { "3x.gI1X", false },
    };

    for (const auto& c : cases)
    {
        // A new block for each case keeps bytes decoded earlier from making a later case look
        // right.
        juce::MemoryBlock block;
        EXPECT_EQ (VSTIntegrationManager::decodePluginStateText (c.text, block), c.decodable) << c.text;

        if (c.decodable && juce::String (c.text) == "3.gI1X")
        {
            EXPECT_EQ (block.toString(), "abc");
        }
    }

    // Through a project section: the plug-in loads with its default state, and one line says why.
    ScannedManager f;
    LogCapture log;
    // The announced count is the largest unsigned 32-bit number, while the four characters after
    // the dot hold just 3 bytes.
    f.manager->deserializeVSTPluginsFromJson (json ("{\"1\": [{\"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\", \"bypassed\": false, "
                                                                                                                  "\"stateBase64\": \"4294967295.AAAA\"}]}"));
    ASSERT_NE (f.plugin (1, 0), nullptr);
    EXPECT_FLOAT_EQ (f.plugin (1, 0)->getParameters()[0]->getValue(), normalisedGain (1.0f));
    EXPECT_EQ (log.countStartingWith ("VST3: deserializeVSTPluginsFromJson - state text of " + f.gain + " is not decodable"), 1);
    // The refused state is not kept in the slot either, unlike a decodable state whose plug-in is
    // missing, which the next save writes out again.
    EXPECT_EQ (f.manager->getTrack (1)->getSlots()[0].state.getSize(), 0u);
}

TEST (VSTIntegrationManager, APluginThisMachineLacksIsKeptForTheNextSave)
{
    VSTIntegrationManager manager;
    manager.prepareToPlay (testRate, testBlock);
    // Must be spelled exactly as the serializer writes it, spaces and member order included,
    // because it is compared as text. The state is valid, so it can be decoded on loading and
    // encoded again to the same characters.
    const juce::String section = "{\"2\": [{\"slotIndex\": 1, \"pluginTypeId\": \"VST3-Synth-1234\", \"bypassed\": true, \"stateBase64\": \"3.gI1X\"}]}";
    manager.deserializeVSTPluginsFromJson (json (section));
    // The count covers running instances, so a slot that merely remembers its plug-in does not add
    // to it.
    EXPECT_EQ (manager.getPluginCount (2), 0);
    EXPECT_EQ (juce::JSON::toString (manager.serializeVSTPluginsToJson(), true), section);
}

TEST (VSTIntegrationManager, ProjectSectionsOutOfBoundsAddNothing)
{
    ScannedManager f;
    juce::String manyElements;

    // Builds slots 0 to 69. Indices 64 to 69 are out of range, which leaves 64 of the 70 elements
    // to load.
    for (int i = 0; i < 70; ++i)
        manyElements << (i > 0 ? ", " : "") << "{\"slotIndex\": " << i << ", \"pluginTypeId\": \"" << f.gain << "\"}";

    LogCapture log;
    // One section mixes three kinds of excess: a track index past the end, slot indices past the
    // end, and too many elements. The value 1e300 fits no integer type, so it has to be
    // range-checked as a floating-point number before any conversion.
    f.manager->deserializeVSTPluginsFromJson (json ("{\"500\": [{\"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\"}], "
                                                                                                                    "\"1\": [{\"slotIndex\": 64, \"pluginTypeId\": \""
                                                    + f.gain + "\"}, "
                                                               "{\"slotIndex\": 1e300, \"pluginTypeId\": \""
                                                    + f.gain + "\"}], "
                                                               "\"2\": ["
                                                    + manyElements + "]}"));
    EXPECT_EQ (f.manager->getTrack (500), nullptr);
    EXPECT_EQ (log.count ("VST3: deserializeVSTPluginsFromJson - failed to create/get track 500"), 1);
    // A top-level array is refused as a whole. The chains from the first load stay, as the checks
    // on tracks 1 and 2 below show.
    f.manager->deserializeVSTPluginsFromJson (json ("[{\"slotIndex\": 0}]"));
    EXPECT_EQ (log.count ("VST3: deserializeVSTPluginsFromJson - invalid data (not an object)"), 1);
    EXPECT_TRUE (f.manager->getTrack (1)->getSlots().empty());
    EXPECT_EQ (f.manager->getPluginCount (2), 64) << "a chain holds at most 64 plug-ins";
}

// Fault: out-of-range indices from peers grew the chains; messages naming nothing must change nothing.
TEST (VSTIntegrationManager, PeerMessagesOutOfRangeChangeNothing)
{
    ScannedManager f;
    // Puts one real plug-in in slot 0, so that a message applied by mistake has something to
    // remove, move or change.
    ASSERT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\""))), "add");
    const auto before = describe (*f.manager, 3);
    ASSERT_EQ (f.manager->getPluginCount (3), 1);

    // Covers indices outside the range, empty slots, missing members, wrong types, an unknown type
    // and values that are not objects. The text "0" must not be read as index 0, nor 0.5 be cut
    // down to it, since either would remove the one plug-in on the track.
    const juce::String ignored[] = {
        peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": 64, \"pluginTypeId\": \"" + f.gain + "\""),
        peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": -1, \"pluginTypeId\": \"" + f.gain + "\""),
        peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": 18446744073709551615, \"pluginTypeId\": \"" + f.gain + "\""),
        peerMessage ("add", "\"trackIndex\": 500, \"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\""),
        peerMessage ("add", "\"trackIndex\": -1, \"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\""),
        peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": 1"),
        peerMessage ("remove", "\"trackIndex\": 3, \"slotIndex\": 1"),
        peerMessage ("remove", "\"trackIndex\": 3, \"slotIndex\": \"0\""),
        peerMessage ("remove", "\"trackIndex\": 3, \"slotIndex\": 0.5"),
        peerMessage ("remove", "\"trackId\": 999, \"slotIndex\": 0"),
        peerMessage ("move", "\"trackIndex\": 3, \"fromSlotIndex\": 0, \"toSlotIndex\": 1"),
        peerMessage ("move", "\"trackIndex\": 3, \"fromSlotIndex\": 7, \"toSlotIndex\": 0"),
        peerMessage ("bypass", "\"trackIndex\": 3, \"slotIndex\": 1, \"isBypassed\": true"),
        peerMessage ("bypass", "\"trackIndex\": 3, \"slotIndex\": 0, \"isBypassed\": \"yes\""),
        peerMessage ("setParam", "\"trackIndex\": 3, \"slotIndex\": 1, \"paramIndex\": 0, \"value\": 0.1"),
        peerMessage ("setParam", "\"trackIndex\": 3, \"slotIndex\": 0, \"paramIndex\": -1, \"value\": 0.1"),
        peerMessage ("setParam", "\"trackIndex\": 3, \"slotIndex\": 0, \"paramIndex\": 4000000000, \"value\": 0.1"),
        peerMessage ("setParam", "\"trackIndex\": 3, \"slotIndex\": 0, \"paramIndex\": 0, \"value\": \"loud\""),
        peerMessage ("explode", "\"trackIndex\": 3"),
        "[1, 2, 3]",
        "\"add\"",
    };

    for (const auto& text : ignored)
    {
        // An empty result means that nothing was applied; an accepted message returns its type.
        EXPECT_EQ (f.manager->applyPeerShareMessage (json (text)), juce::String()) << text;
        // Parameter and bypass changes are queued, so a wrongly accepted one would stay hidden
        // from describe until a block has run.
        f.process();
        EXPECT_EQ (describe (*f.manager, 3), before) << text;
    }

    EXPECT_EQ (f.manager->getTrack (500), nullptr);
    EXPECT_EQ (f.manager->getTrackIdForIndex (-1), 0u);

    // A peer that names a plug-in this machine lacks makes it rescan once, not at every message.
    LogCapture log;

    for (int i = 0; i < 3; ++i)
        f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": 1, \"pluginTypeId\": \"VST3-Nope-1-2\"")));

    // Three different identifiers show that the limit holds for scans as a whole, not per
    // identifier: six failed adds, one scan.
    for (int i = 0; i < 3; ++i)
        f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 3, \"slotIndex\": 1, \"pluginTypeId\": \"VST3-Other-" + juce::String (i) + "\"")));

    EXPECT_EQ (log.count ("VST3: Scanning Linux paths"), 1) << "peers cause at most one scan a minute";
    EXPECT_EQ (log.count ("PLUGIN SYNC ERROR: Plugin still not found after scan: VST3-Nope-1-2"), 3);
    // A failed add from a peer leaves no slot behind, whereas loading a project keeps the entry of
    // a plug-in it cannot find.
    EXPECT_EQ (describe (*f.manager, 3), before);
}

TEST (VSTIntegrationManager, PeerEditsApplyStructureAtOnceAndValuesWithTheNextBlock)
{
    ScannedManager f;
    const juce::String add = "\"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\"";
    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 6, " + add))), "add");
    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 6, \"slotIndex\": 1, \"pluginTypeId\": \"" + f.gain + "\""))), "add");
    EXPECT_EQ (f.manager->getPluginCount (6), 2);

    // The returned type says that the message was accepted, not that the value is already set.
    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("setParam", "\"trackIndex\": 6, \"slotIndex\": 0, \"paramIndex\": 0, \"value\": 0.25"))), "setParam");
    EXPECT_FLOAT_EQ (f.plugin (6, 0)->getParameters()[0]->getValue(), normalisedGain (1.0f)) << "waits for the audio thread";
    EXPECT_EQ (f.manager->getMultiplayerSession().getNumWaitingEvents(), 1u);
    // The normalised value 0.25 is a linear gain of 0.5, and the second plug-in is still at unity,
    // so the input of 1.0 comes out as 0.5.
    EXPECT_NEAR (f.process(), 0.5f, 1.0e-5f);
    EXPECT_FLOAT_EQ (f.plugin (6, 0)->getParameters()[0]->getValue(), 0.25f);

    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("move", "\"trackIndex\": 6, \"fromSlotIndex\": 0, \"toSlotIndex\": 1"))), "move");
    EXPECT_FLOAT_EQ (f.plugin (6, 1)->getParameters()[0]->getValue(), 0.25f) << "the peer's gain moved down";
    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("bypass", "\"trackIndex\": 6, \"slotIndex\": 1, \"isBypassed\": true"))), "bypass");
    EXPECT_FALSE (f.manager->getTrack (6)->getSlots()[1].bypassed) << "waits for the audio thread";
    // Bypassing slot 1 takes the 0.5 gain out of the path and leaves the unity gain in slot 0,
    // hence 1.0 in this very block.
    EXPECT_FLOAT_EQ (f.process(), 1.0f) << "applied before the block is processed";
    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("remove", "\"trackIndex\": 6, \"slotIndex\": 0"))), "remove");
    EXPECT_EQ (f.manager->getPluginCount (6), 1);

    // An engine track id instead of the index is mapped back.
    const auto id = (int) f.manager->getTrackIdForIndex (6);
    // Slot 0 is removed a second time and still holds a plug-in, because the chain closes up after
    // a removal and the one from slot 1 moved there.
    EXPECT_EQ (f.manager->applyPeerShareMessage (json (peerMessage ("remove", "\"trackId\": " + juce::String (id) + ", \"slotIndex\": 0"))), "remove");
    EXPECT_EQ (f.manager->getPluginCount (6), 0);
}

// Fault: a block that met the engine lock held by the message thread (a state restore, a project
// load, an add) was cleared, so the whole mix fell silent, dry clips included.
TEST (VSTIntegrationManager, ABlockThatFindsTheEngineBusyPassesTheMixThrough)
{
    ScannedManager f;
    f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 0, \"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\"")));
    f.plugin (0, 0)->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.5f));
    ASSERT_NEAR (f.process(), 0.5f, 1.0e-5f);

    // Starts at silence, so the test fails if the audio thread delivers nothing.
    float heard = 0.0f;
    {
        // The lock can be re-entered by its own thread, so the block has to run on another thread
        // to find it taken. The join happens while the lock is held: if processing waited for it,
        // the test would hang here instead of failing.
        const juce::ScopedLock busy (f.manager->getEngine().getEngineLock());
        std::thread audio ([&] { heard = f.process(); });
        audio.join();
    }

    EXPECT_FLOAT_EQ (heard, 1.0f) << "the dry mix, not silence";
    EXPECT_EQ (f.manager->getBusyBlockCount(), 1u);
    // The lock was released at the end of the scope above, so the chain is heard again.
    EXPECT_NEAR (f.process(), 0.5f, 1.0e-5f);
}

// Fault: a full queue dropped the newest changes, so a peer's last knob position and any bypass
// toggle were lost while this user was stopped.
TEST (VSTIntegrationManager, AFullQueueWhileStoppedLosesNothing)
{
    ScannedManager f;
    f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 0, \"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\"")));
    auto& session = f.manager->getMultiplayerSession();
    auto* gain = f.plugin (0, 0)->getParameters()[0];
    LogCapture log;

    // Sends a value from 0.000 to 0.999 and returns it for comparison. Three decimals are exactly
    // what the message carries, so the returned value and the sent text agree.
    auto send = [&] (int i) {
        const auto value = (float) (i % 1000) / 1000.0f;
        f.manager->applyPeerShareMessage (json (peerMessage ("setParam", "\"trackIndex\": 0, \"slotIndex\": 0, \"paramIndex\": 0, \"value\": " + juce::String (value, 3))));
        return value;
    };

    for (int i = 0; i < 1023; ++i)
        send (i);

    // Each change has its own place in the queue, even when all concern the same parameter; they
    // are not merged.
    EXPECT_EQ (session.getNumWaitingEvents(), 1023u);
    EXPECT_FLOAT_EQ (gain->getValue(), 0.5f) << "stopped: nothing applied yet";

    // The 1024th does not fit: everything waiting and the new one are applied here, once.
    const auto last = send (1023);
    EXPECT_EQ (session.getNumWaitingEvents(), 0u);
    EXPECT_NEAR (gain->getValue(), last, 1.0e-6f);
    EXPECT_EQ (log.count ("PLUGIN SYNC: real-time queue full, applied 1024 plugin changes on the message thread"), 1);

    // A bypass toggle in the middle of a long burst is not lost either, nor the last value.
    float latest = 0.0f;

    // The queue starts empty and overflows at the 1024th and 2048th message, so the toggle at 1500
    // is applied in the second overflow. The last 952 changes wait for the block below. The final
    // value is (2999 + 7) % 1000 / 1000 = 0.006.
    for (int i = 0; i < 3000; ++i)
    {
        if (i == 1500)
            f.manager->applyPeerShareMessage (json (peerMessage ("bypass", "\"trackIndex\": 0, \"slotIndex\": 0, \"isBypassed\": true")));
        else
            latest = send (i + 7);
    }

    f.process();
    EXPECT_NEAR (gain->getValue(), latest, 1.0e-6f);
    EXPECT_TRUE (f.manager->getTrack (0)->getSlots()[0].bypassed);
}

TEST (VSTIntegrationManager, LocalParameterMovesAreReportedAndPeerValuesAreNotEchoed)
{
    ScannedManager f;
    std::vector<std::tuple<int, size_t, int, float>> reports;
    f.manager->setParameterChangeCallback ([&] (int track, size_t slot, int parameter, float value) { reports.emplace_back (track, slot, parameter, value); });
    f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 8, \"slotIndex\": 0, \"pluginTypeId\": \"" + f.gain + "\"")));
    f.manager->applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 8, \"slotIndex\": 1, \"pluginTypeId\": \"" + f.gain + "\"")));

    // A peer's value, applied by the drain, is not reported back.
    f.manager->applyPeerShareMessage (json (peerMessage ("setParam", "\"trackIndex\": 8, \"slotIndex\": 0, \"paramIndex\": 0, \"value\": 0.125")));
    f.process();
    ASSERT_FLOAT_EQ (f.plugin (8, 0)->getParameters()[0]->getValue(), 0.125f);

    // A local move on the message thread is reported at once, with the mixer track index.
    f.plugin (8, 1)->getParameters()[0]->setValueNotifyingHost (0.75f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! reports.empty(); },
                                      10000));
    // Looks at the first report, not the last: had the peer's value for slot 0 been echoed, it
    // would stand here.
    EXPECT_EQ (reports.front(), std::make_tuple (8, (size_t) 1, 0, 0.75f));

    // Fault: the listener took a lock on the audio thread. Changes from another thread are handed
    // over without one and reach the sink on the message thread, the last value last.
    reports.clear();
    // Fetched before the thread starts, so the worker touches nothing but the parameter and never
    // looks into the chain.
    auto* parameter = f.plugin (8, 1)->getParameters()[0];
    std::thread worker ([parameter] {
        for (int i = 0; i <= 2000; ++i)
            parameter->setValueNotifyingHost ((float) i / 4000.0f); });
    worker.join();
    // The last value is 2000 / 4000, exactly 0.5 in a float, so comparing with == is sound. The
    // number of reports is left open and just the final one is required.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! reports.empty() && std::get<3> (reports.back()) == 0.5f; },
                                      10000));

    for (const auto& report : reports)
        EXPECT_EQ (std::get<1> (report), 1u) << "nothing from slot 0, whose value came from a peer";

    // After a removal the remaining plug-in reports with its new slot index.
    reports.clear();
    f.manager->applyPeerShareMessage (json (peerMessage ("remove", "\"trackIndex\": 8, \"slotIndex\": 0")));
    // The instance is looked up again by its new place, as slot 1 became slot 0 with the removal.
    f.plugin (8, 0)->getParameters()[0]->setValueNotifyingHost (0.25f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! reports.empty(); },
                                      10000));
    EXPECT_EQ (reports.back(), std::make_tuple (8, (size_t) 0, 0, 0.25f));
}

// Regression: a parameter changed in a hosted plug-in's own editor left the project unmodified, so
// closing asked nothing and a live share sent nothing.
TEST (VSTIntegrationManager, OnlyAUsersGestureInAPluginMarksTheWorkspacesProjectModified)
{
    installFixtures ({ gainBundle });
    TestWorkspace workspace;
    auto& manager = *workspace->getVSTIntegrationManager();
    manager.getPluginHost().scanAllPaths();
    const auto gain = identifierOf (manager.getPluginHost(), "Lumivard Test Gain");
    ASSERT_TRUE (gain.isNotEmpty());
    manager.prepareToPlay (testRate, testBlock);
    ASSERT_EQ (manager.applyPeerShareMessage (json (peerMessage ("add", "\"trackIndex\": 2, \"slotIndex\": 0, \"pluginTypeId\": \"" + gain + "\""))), "add");
    auto* plugin = manager.getTrack (2)->getPluginInstance (0);
    ASSERT_NE (plugin, nullptr);
    auto* parameter = plugin->getParameters()[0];
    // The peer's add must not count as a change by this user. A flag already set here would also
    // make the cases below meaningless.
    ASSERT_FALSE (workspace->hasUnsavedChanges());

    juce::AudioBuffer<float> buffer (2, testBlock);
    juce::MidiBuffer midi;
    struct Case
    {
        const char* name;
        std::function<void()> change;
        bool modifies;
    };

    // The order matters: the modified flag is not reset between cases, so the one that sets it has
    // to come last. Each case also moves the parameter to a new value (0.5 to 0.25, 0.5, then
    // 0.75), so none passes for want of a change.
    const Case cases[] = {
        { "peer setParam", [&] {
             manager.applyPeerShareMessage (json (peerMessage ("setParam", "\"trackIndex\": 2, \"slotIndex\": 0, \"paramIndex\": 0, \"value\": 0.25")));
             // A new buffer's samples are undefined until cleared. The block itself is needed to
             // apply the queued value; without it this case would test nothing but the queueing.
             buffer.clear();
             manager.processBlock (buffer, midi); },
          false },
        { "automation playback", [&] { manager.getEngine().setPluginParameter (manager.getTrackIdForIndex (2), 0, 0, 0.5f); }, false },
        { "gesture in the editor", [&] {
             // The begin and end calls mark the move as the user's own. The automation case sets a
             // value without them and must leave the project unmodified.
             parameter->beginChangeGesture();
             parameter->setValueNotifyingHost (0.75f);
             parameter->endChangeGesture(); },
          true },
    };

    for (const auto& c : cases)
    {
        // Everything here runs on the message thread, where a gesture's end is reported at once.
        c.change();
        EXPECT_EQ (workspace->hasUnsavedChanges(), c.modifies) << c.name;
    }
}
