#include "CollabSession.h"
#include "HeldBackEdit.h"
#include "OwnBackendTest.h"
#include "app/ServerConfig.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/VSTPluginChainDialog.h"
#include "support/DelayProxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumivard::test;

namespace
{
const juce::String gain ("Lumivard Test Gain"), synth ("Lumivard Test Synth"), mono ("Lumivard Test Mono");
const juce::StringArray start { gain, synth, mono }; // alice's chain when bob edits it

class PluginEditsTest : public OwnBackendTest
{
public:
    static juce::AudioPluginInstance* pluginOf (const Collaborator& c, int track, size_t slot)
    {
        auto* chain = c->getVSTIntegrationManager()->getTrack (track);
        return chain != nullptr ? chain->getPluginInstance (slot) : nullptr;
    }

    /** The gain fixture's "gain" on the member's track 0, normalised, once the member's engine
        has played a block (a collaborator's value reaches the plug-in through the audio thread's
        queue; the test machine has no audio device); -1 without the plug-in. */
    static float gainOf (const Collaborator& c)
    {
        auto& engine = *c->getVSTIntegrationManager();

        if (engine.isPrepared())
        {
            juce::AudioBuffer<float> buffer (2, engine.getBlockSize());
            buffer.clear();
            juce::MidiBuffer midi;
            engine.processBlock (buffer, midi);
        }

        auto* plugin = pluginOf (c, 0, 0);
        return plugin != nullptr ? plugin->getParameters()[0]->getValue() : -1.0f;
    }

    /** The track's chain window of the member, opened if it is not. */
    static lumivard::VSTPluginChainDialog* chainWindow (const Collaborator& c)
    {
        if (auto* open = c->getVSTChainDialog (0))
            return open;

        c->showVSTPluginChainManager (0);
        auto* dialog = c->getVSTChainDialog (0);

        if (dialog != nullptr && dialog->getPluginSelector().getNumItems() == 0)
            dialog->rescanPlugins();

        return dialog;
    }

    /** The user picks the plug-in by name in the chain window and adds it; false when the window
        does not offer it. Its creation finishes on a later turn of the message loop. */
    static bool pickAndAdd (lumivard::VSTPluginChainDialog& dialog, const juce::String& name)
    {
        auto& selector = dialog.getPluginSelector();

        for (int i = 0; i < selector.getNumItems(); ++i)
            if (selector.getItemText (i).contains (name))
                selector.setSelectedItemIndex (i, juce::dontSendNotification);

        if (! selector.getText().contains (name))
            return false;

        dialog.addPlugin();
        return true;
    }

    /** The user puts the gain fixture on track 0 through the track's chain window. */
    static void addGainThroughTheChainWindow (const Collaborator& c)
    {
        auto* dialog = chainWindow (c);
        ASSERT_NE (dialog, nullptr);
        ASSERT_TRUE (pickAndAdd (*dialog, "Lumivard Test Gain")) << dialog->getPluginSelector().getText();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return pluginOf (c, 0, 0) != nullptr; }, collabWaitMs));
    }

    static int pluginCount (const Collaborator& c) { return c->getVSTIntegrationManager()->getPluginCount (0); }

    /** The names of the plug-ins on the member's track 0, in the chain's order, an empty slot too. */
    static juce::StringArray chainOf (const Collaborator& c)
    {
        juce::StringArray names;
        auto* track = c->getVSTIntegrationManager()->getTrack (0);

        for (size_t slot = 0; track != nullptr && slot < track->getSlots().size(); ++slot)
            names.add (pluginOf (c, 0, slot) != nullptr ? pluginOf (c, 0, slot)->getName() : juce::String ("(empty)"));

        return names;
    }

    /** Alice's shared project with bob as an editor whose connections pass the proxy (which delays
        every byte: an acknowledgement is a round trip away), both in its room, and alice's chain
        of gain, synth and mono on track 0 as both hold it. */
    void shareTheChain (Collaborator& a, Collaborator& b, DelayProxy& proxy, juce::String& projectId)
    {
        installFixtures ({ gainBundle, synthBundle, monoBundle });
        projectId = openSharedProject ({ &a });
        addMember (a.user, projectId, b.user, "editor");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && serverHoldsAnEditOf (a, projectId); }, collabWaitMs));

        ::setenv (ServerConfig::environmentOverride, proxy.getUrl().toRawUTF8(), 1);
        ServerConfig::getInstance().loadConfig();
        b.open (projectId);
        ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

        auto* hers = chainWindow (a);
        ASSERT_NE (hers, nullptr);

        for (const auto& name : start)
        {
            const auto before = pluginCount (a);
            ASSERT_TRUE (pickAndAdd (*hers, name)) << name;
            ASSERT_TRUE (runMessageLoopUntil ([&] { return pluginCount (a) == before + 1; }, collabWaitMs)) << name;
        }

        ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && settled (b) && chainOf (b) == start; }, collabWaitMs)) << chainOf (b).joinIntoString (", ");
    }

    /** The member makes the edit in his chain window and sees it there. */
    static void editTheChain (const Collaborator& c, const std::function<void (lumivard::VSTPluginChainDialog&)>& edit)
    {
        auto* window = chainWindow (c);
        ASSERT_NE (window, nullptr);
        const auto before = chainOf (c);
        edit (*window);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return chainOf (c) != before; }, collabWaitMs)) << chainOf (c).joinIntoString (", ");
    }

    /** Both have applied the same edits, and hold the chain. */
    static void expectTheChainOnBoth (const Collaborator& a, const Collaborator& b, const juce::StringArray& chain)
    {
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return settled (a) && settled (b) && a.socket().getEditStream().getLastSeq() == b.socket().getEditStream().getLastSeq() && chainOf (a) == chain; },
            collabWaitMs))
            << chainOf (a).joinIntoString (", ");
        EXPECT_EQ (chainOf (b), chain) << chainOf (b).joinIntoString (", ");
        EXPECT_EQ (b.otherSections(), a.otherSections());
    }
};

/** The same, on a backend whose clients notice within seconds that their connection went silent. */
class PluginEditsQuickPingsTest : public PluginEditsTest
{
protected:
    OwnBackend::PingTimes pingTimes() const override { return OwnBackend::quickPings; }
};

void selectSlot (lumivard::VSTPluginChainDialog& dialog, int slot)
{
    dialog.getSlotList().updateContent();
    dialog.getSlotList().selectRow (slot);
}

/** An edit of a member's chain, made in his chain window on a chain of gain, synth and mono. */
struct ChainEdit
{
    const char* name;
    std::function<void (lumivard::VSTPluginChainDialog&)> edit;
    juce::StringArray chain; // everyone's after it
    int editorOpened;        // the slot whose editor he opens after it, or -1
};

void PrintTo (const ChainEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

std::string nameOf (const ::testing::TestParamInfo<ChainEdit>& edit)
{
    return edit.param.name;
}

const ChainEdit chainEdits[] = {
    { "removeFirst",
      [] (auto& d) {
          selectSlot (d, 0);
          d.removePlugin();
      },
      { synth, mono },
      -1 },
    { "moveFirstDown",
      [] (auto& d) {
          selectSlot (d, 0);
          d.movePluginDown();
      },
      { synth, gain, mono },
      1 },
    { "add", [] (auto& d) { EXPECT_TRUE (PluginEditsTest::pickAndAdd (d, gain)); }, { gain, synth, mono, gain }, 3 },
};

class ChainEditTest : public PluginEditsQuickPingsTest,
                      public ::testing::WithParamInterface<ChainEdit>
{
};

using ChainWindowEdit = std::function<void (lumivard::VSTPluginChainDialog&)>;

ChainWindowEdit removeSlot (int slot)
{
    return [slot] (auto& d) {
        selectSlot (d, slot);
        d.removePlugin();
    };
}

ChainWindowEdit moveDown (int slot)
{
    return [slot] (auto& d) {
        selectSlot (d, slot);
        d.movePluginDown();
    };
}

const ChainWindowEdit addGain = [] (auto& d) { EXPECT_TRUE (PluginEditsTest::pickAndAdd (d, gain)); };

/** Two edits of track 0's chain, each made on the chain of gain, synth and mono, which the server
    orders first and second: slots are places, so the chain after both depends on that order. */
struct ChainEditPair
{
    const char* name;
    ChainWindowEdit first, second;
    juce::StringArray chain; // the server's after both, which everyone holds
};

void PrintTo (const ChainEditPair& pair, std::ostream* out)
{
    *out << pair.name;
}

std::string pairName (const ::testing::TestParamInfo<ChainEditPair>& pair)
{
    return pair.param.name;
}

const ChainEditPair chainEditPairs[] = {
    { "removeThenRemove", removeSlot (0), removeSlot (1), { synth } },
    { "removeThenMove", removeSlot (0), moveDown (0), { mono, synth } },
    { "moveThenRemove", moveDown (0), removeSlot (0), { gain, mono } },
    { "moveThenMove", moveDown (0), moveDown (1), { synth, mono, gain } },
    { "removeThenAdd", removeSlot (0), addGain, { synth, mono, "(empty)", gain } }, // the add names the fourth slot
    { "addThenRemove", addGain, removeSlot (0), { synth, mono, gain } },
};

class ChainEditPairTest : public PluginEditsQuickPingsTest,
                          public ::testing::WithParamInterface<ChainEditPair>
{
};
} // namespace

// Fault: plug-in parameter moves made while disconnected were never sent, and the server's
// merged state held no plug-in section: a collaborator kept the old value, and a member who
// caught up by loading the state lacked the plug-in altogether. Now the moves wait like every
// other edit (the last value of a knob, not every step) and the state folds the plug-in edits.
TEST_F (PluginEditsTest, ParameterMovesMadeOfflineReachEveryoneAndTheStateAMemberLoads)
{
    installFixtures ({ gainBundle });
    Collaborator a ("alice"), b ("bob"), c ("carl");
    const auto projectId = openSharedProject ({ &a, &b });
    addMember (a.user, projectId, c.user, "editor");
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    addGainThroughTheChainWindow (a);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return gainOf (b) >= 0.0f && settled (a); }, collabWaitMs)) << "the add reaches the collaborator";
    const auto startingGain = gainOf (b);

    // The server goes; A turns the knob meanwhile, as its editor would.
    ASSERT_TRUE (backend->halt());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.socket().isShareSocketConnected(); }, collabWaitMs));
    auto* knob = pluginOf (a, 0, 0)->getParameters()[0];
    knob->beginChangeGesture();

    for (const auto value : { 0.6f, 0.7f, 0.1f, 0.25f })
    {
        knob->setValueNotifyingHost (value);
        pumpMessages (50);
    }

    knob->endChangeGesture();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().getEditStream().getQueuedCount() > 0; }, collabWaitMs)) << "the moves wait to be sent";
    EXPECT_EQ (a.socket().getEditStream().getQueuedCount(), 1) << "one knob, one value waiting";
    EXPECT_FLOAT_EQ (gainOf (b), startingGain);

    ASSERT_TRUE (backend->restart());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && settled (b) && std::abs (gainOf (b) - 0.25f) < 1.0e-4f; }, collabWaitMs)) << gainOf (b);

    // Carl catches up by loading the project's state: the plug-in and its value are in it.
    c.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (c) && gainOf (c) >= 0.0f; }, collabWaitMs)) << "the state holds the plug-in";
    EXPECT_NEAR (gainOf (c), 0.25f, 1.0e-4f);
    EXPECT_EQ (c->getVSTIntegrationManager()->getPluginCount (0), 1);
}

// Fault: a restore came in while an edit of bob's waited for its acknowledgement, and the chain
// edit he made then, shown at once on top of the restored state, was applied a second time once
// the server ordered it: his removal of the first plug-in took out the next one too, his move was
// undone, his add re-created the plug-in (closing its editor and losing its state). It is now
// applied once, and his chain is the one everyone holds.
TEST_P (ChainEditTest, AChainEditMadeWhileAnEarlierEditWaitsBehindARestoreIsAppliedOnce)
{
    const auto& edit = GetParam();
    Collaborator a ("alice"), b ("bob");
    DelayProxy proxy (backendUrl(), 250);
    juce::String projectId;
    ASSERT_NO_FATAL_FAILURE (shareTheChain (a, b, proxy, projectId));
    const auto snapshotId = takeSnapshot (a, projectId);
    ASSERT_TRUE (snapshotId.isNotEmpty());

    const auto made = [&] {
        auto* his = chainWindow (b);
        ASSERT_NE (his, nullptr);
        ASSERT_EQ (chainOf (b), start) << "the restore brings the snapshot's chain back";
        edit.edit (*his);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return chainOf (b).size() == edit.chain.size(); }, collabWaitMs)) << chainOf (b).joinIntoString (", ");

        // He opens the plug-in's editor: one re-created under him would close it.
        if (edit.editorOpened >= 0)
        {
            selectSlot (*his, edit.editorOpened);
            his->openPluginEditor();
            ASSERT_EQ (his->getNumEditorWindows(), 1u);
        }
    };

    ASSERT_TRUE (editWhileAnEditWaitsBehindARestore (
        proxy, a, b, projectId, snapshotId, [&] { b->getTopBar()->setTempo (90, true); }, made));

    // Both have applied the same edits, his own all among them (nobody else edits).
    ASSERT_NO_FATAL_FAILURE (expectTheChainOnBoth (a, b, edit.chain));
    ASSERT_NE (b->getVSTChainDialog (0), nullptr);
    EXPECT_EQ (b->getVSTChainDialog (0)->getNumEditorWindows(), edit.editorOpened >= 0 ? 1u : 0u) << "the plug-in whose editor he opened is the one he holds";
    EXPECT_EQ (b->getTopBar()->getTempo(), 90);
    EXPECT_EQ (a->getTopBar()->getTempo(), 90);
}

INSTANTIATE_TEST_SUITE_P (Chains, ChainEditTest, ::testing::ValuesIn (chainEdits), nameOf);

// Fault: bob removed the first plug-in while his connection was dead, a restore came, and on the
// restored chain he removed the second: the server put his removals in that order (leaving synth),
// but he had applied the second when he made it and the first again after it once ordered (leaving
// mono). Slots are places, so such edits applied out of the server's order give another chain: he
// takes the chain from the project's state once his edits are ordered, and holds everyone's.
TEST_P (ChainEditPairTest, TwoChainEditsAroundARestoreEndInTheServersChain)
{
    const auto& pair = GetParam();
    Collaborator a ("alice"), b ("bob");
    DelayProxy proxy (backendUrl(), 250);
    juce::String projectId;
    ASSERT_NO_FATAL_FAILURE (shareTheChain (a, b, proxy, projectId));
    const auto snapshotId = takeSnapshot (a, projectId);
    ASSERT_TRUE (snapshotId.isNotEmpty());

    ASSERT_TRUE (editWhileAnEditWaitsBehindARestore (
        proxy, a, b, projectId, snapshotId, [&] { editTheChain (b, pair.first); },
        [&] {
            ASSERT_EQ (chainOf (b), start) << "the restore brings the snapshot's chain back";
            editTheChain (b, pair.second);
        }));
    ASSERT_NO_FATAL_FAILURE (expectTheChainOnBoth (a, b, pair.chain));
}

// Fault, alike: alice's chain edit, made while bob's connection was dead, was applied on his chain
// after the one he made meanwhile, which the server ordered after hers.
TEST_P (ChainEditPairTest, ACollaboratorsChainEditOrderedBeforeAnOfflineOneEndsInTheServersChain)
{
    const auto& pair = GetParam();
    Collaborator a ("alice"), b ("bob");
    DelayProxy proxy (backendUrl(), 250);
    juce::String projectId;
    ASSERT_NO_FATAL_FAILURE (shareTheChain (a, b, proxy, projectId));

    // His connection dies without a word before her edit: he can neither see it nor send his own
    // before she has hers ordered.
    proxy.holdOpenConnections();
    ASSERT_NO_FATAL_FAILURE (editTheChain (a, pair.first));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a); }, collabWaitMs));
    ASSERT_NO_FATAL_FAILURE (editTheChain (b, pair.second));
    ASSERT_NO_FATAL_FAILURE (expectTheChainOnBoth (a, b, pair.chain));
}

INSTANTIATE_TEST_SUITE_P (Pairs, ChainEditPairTest, ::testing::ValuesIn (chainEditPairs), pairName);
