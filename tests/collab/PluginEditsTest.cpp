#include "CollabSession.h"
#include "OwnBackendTest.h"
#include "plugins/PluginTestSupport.h"
#include "plugins/VSTPluginChainDialog.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class PluginEditsTest : public OwnBackendTest
{
protected:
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

    /** The user puts the gain fixture on track 0 through the track's chain window. */
    static void addGainThroughTheChainWindow (const Collaborator& c)
    {
        c->showVSTPluginChainManager (0);
        auto* dialog = c->getVSTChainDialog (0);
        ASSERT_NE (dialog, nullptr);

        if (dialog->getPluginSelector().getNumItems() == 0)
            dialog->rescanPlugins();

        auto& selector = dialog->getPluginSelector();

        for (int i = 0; i < selector.getNumItems(); ++i)
            if (selector.getItemText (i).contains ("Lumivard Test Gain"))
                selector.setSelectedItemIndex (i, juce::dontSendNotification);

        ASSERT_TRUE (selector.getText().contains ("Lumivard Test Gain")) << selector.getText();
        dialog->addPlugin();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return pluginOf (c, 0, 0) != nullptr; }, collabWaitMs));
    }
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
