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

    /** The names of the plug-ins on the member's track 0, in the chain's order. */
    static juce::StringArray chainOf (const Collaborator& c)
    {
        juce::StringArray names;

        for (int slot = 0; slot < pluginCount (c); ++slot)
            names.add (pluginOf (c, 0, (size_t) slot) != nullptr ? pluginOf (c, 0, (size_t) slot)->getName() : juce::String ("(empty)"));

        return names;
    }
};

/** The same, on a backend whose clients notice within seconds that their connection went silent. */
class PluginEditsQuickPingsTest : public PluginEditsTest
{
protected:
    OwnBackend::PingTimes pingTimes() const override { return OwnBackend::quickPings; }
};

const juce::String gain ("Lumivard Test Gain"), synth ("Lumivard Test Synth"), mono ("Lumivard Test Mono");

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
    installFixtures ({ gainBundle, synthBundle, monoBundle });
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a });
    addMember (a.user, projectId, b.user, "editor");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && serverHoldsAnEditOf (a, projectId); }, collabWaitMs));

    // Bob's connections pass a proxy that delays every byte: an acknowledgement is a round trip away.
    DelayProxy proxy (backendUrl(), 250);
    ::setenv (ServerConfig::environmentOverride, proxy.getUrl().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();
    b.open (projectId);
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    // Alice's chain: gain, synth, mono; the snapshot holds it.
    auto* hers = chainWindow (a);
    ASSERT_NE (hers, nullptr);

    for (const auto& name : { gain, synth, mono })
    {
        const auto before = pluginCount (a);
        ASSERT_TRUE (pickAndAdd (*hers, name)) << name;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return pluginCount (a) == before + 1; }, collabWaitMs)) << name;
    }

    const juce::StringArray start { gain, synth, mono };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && settled (b) && chainOf (b) == start; }, collabWaitMs)) << chainOf (b).joinIntoString (", ");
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
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return settled (a) && settled (b) && a.socket().getEditStream().getLastSeq() == b.socket().getEditStream().getLastSeq() && chainOf (a) == edit.chain; },
        collabWaitMs))
        << chainOf (a).joinIntoString (", ");
    EXPECT_EQ (chainOf (b), edit.chain) << chainOf (b).joinIntoString (", ");
    EXPECT_EQ (b.otherSections(), a.otherSections());
    ASSERT_NE (b->getVSTChainDialog (0), nullptr);
    EXPECT_EQ (b->getVSTChainDialog (0)->getNumEditorWindows(), edit.editorOpened >= 0 ? 1u : 0u) << "the plug-in whose editor he opened is the one he holds";
    EXPECT_EQ (b->getTopBar()->getTempo(), 90);
    EXPECT_EQ (a->getTopBar()->getTempo(), 90);
}

INSTANTIATE_TEST_SUITE_P (Chains, ChainEditTest, ::testing::ValuesIn (chainEdits), nameOf);
