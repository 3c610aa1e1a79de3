// A live share between two workspaces through the development backend, with a plug-in on the
// sharing member's chain that throws whenever it is asked for its state.

#include "PluginTestSupport.h"
#include "collab/CollabSession.h"
#include "support/BackendWorkspaceTest.h"

using namespace lumivard;
using namespace lumivard::test;

namespace
{
class PluginShareFaults : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        ::unsetenv ("LUMIVARD_FIXTURE_FAULT");
        BackendWorkspaceTest::TearDown();
    }
};

juce::AudioPluginInstance* pluginOf (const Collaborator& member, int track, size_t slot)
{
    auto* chain = member->getVSTIntegrationManager()->getTrack (track);
    return chain != nullptr ? chain->getPluginInstance (slot) : nullptr;
}
} // namespace

// Fault: a plug-in whose getStateInformation threw ended the app of the member who shared the
// project: the live-share documents (from the update timer and the shared view) had no guard.
TEST_F (PluginShareFaults, APluginThatCannotGiveItsStateLeavesTheShareGoingWithEverythingElse)
{
    installFixtures ({ faultBundle, gainBundle });
    Collaborator a ("alice"), b ("bob");
    befriend (a.user, b.user);
    a->setToken (a.user.token, a.user.userId);
    b->setToken (b.user.token, b.user.userId);
    b.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
    a.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (0); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    for (const auto* member : { &a, &b })
        (*member)->getVSTIntegrationManager()->getPluginHost().scanAllPaths();

    auto& plugins = *a->getVSTIntegrationManager();
    const auto fault = identifierOf (plugins.getPluginHost(), "Lumivard Test Fault");
    const auto gain = identifierOf (plugins.getPluginHost(), "Lumivard Test Gain");
    ASSERT_TRUE (fault.isNotEmpty() && gain.isNotEmpty());

    // A's chain on track 1: the faulty plug-in, then a gain turned to a half.
    ::setenv ("LUMIVARD_FIXTURE_FAULT", "stateWrite", 1);
    plugins.prepareToPlay (testRate, testBlock);
    auto add = [&plugins] (int slot, const juce::String& identifier) {
        plugins.applyPeerShareMessage (juce::JSON::parse ("{\"type\": \"add\", \"trackIndex\": 1, \"slotIndex\": " + juce::String (slot) + ", \"pluginTypeId\": \"" + identifier + "\"}"));
    };
    add (0, fault);
    add (1, gain);
    ASSERT_NE (pluginOf (a, 1, 1), nullptr);
    pluginOf (a, 1, 1)->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.5f));
    a->getTrackMarkerManager()->addMarker ("Chorus", 4.0, juce::Colours::blue);
    a->markProjectAsModified();

    LogCapture log;
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            auto* copy = pluginOf (b, 1, 1);
            return copy != nullptr && std::abs (copy->getParameters()[0]->getValue() - normalisedGain (0.5f)) < 1.0e-4f && pluginOf (b, 1, 0) != nullptr
                   && b->getTrackMarkerManager()->getNumMarkers() == 1;
        },
        collabWaitMs))
        << log.lines().joinIntoString ("\n");

    const auto notice = "Plug-in \"Lumivard Test Fault\" on track 1: its settings could not be saved (it threw an exception); the project keeps the settings last saved for it";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a->getStatusBar()->getNoticeLabel().getText() == notice; }, collabWaitMs))
        << a->getStatusBar()->getNoticeLabel().getText();
    const auto lines = log.lines();
    EXPECT_GE (std::count_if (lines.begin(), lines.end(), [] (const juce::String& line) { return line.startsWith ("VST3: Plugin Lumivard Test Fault on track 1, slot 0: its settings could not be saved"); }), 1);
}
