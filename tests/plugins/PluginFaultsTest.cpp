// A plug-in that throws in a call of the host's, through the workspace's own paths: the chain
// window, the device's prepare, the editor, a project load and a save. Each
// such plug-in is the fault fixture, told its fault through LUMIVARD_FIXTURE_FAULT.

#include "PluginTestSupport.h"
#include "app/StatusBar.h"
#include "app/TopBar.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "plugins/VSTPluginChainDialog.h"
#include "support/LogCapture.h"
#include "support/TestWorkspace.h"

using namespace lumivard;
using namespace lumivard::test;

namespace
{
const juce::String faultName = "Lumivard Test Fault";

/** The fault the fixture's instances made from now on have (empty: none). */
struct FixtureFault
{
    explicit FixtureFault (const juce::String& fault) { ::setenv ("LUMIVARD_FIXTURE_FAULT", fault.toRawUTF8(), 1); }
    ~FixtureFault() { ::unsetenv ("LUMIVARD_FIXTURE_FAULT"); }
};

/** A workspace with the fault and gain fixtures scanned and its plug-in engine prepared. */
struct FaultWorkspace
{
    FaultWorkspace()
    {
        installFixtures ({ faultBundle, gainBundle });
        manager.getPluginHost().scanAllPaths();
        fault = identifierOf (manager.getPluginHost(), faultName);
        gain = identifierOf (manager.getPluginHost(), "Lumivard Test Gain");
        manager.prepareToPlay (testRate, testBlock);
    }

    /** A collaborator's "plugin" message, as the sync socket hands it on. */
    void fromPeer (const juce::String& text) const { workspace->getTopBar()->getSyncSocket().handleShareSocketEvent ("plugin", juce::JSON::parse (text)); }

    void peerAdds (int track, int slot, const juce::String& identifier) const
    {
        fromPeer ("{\"type\": \"add\", \"trackIndex\": " + juce::String (track) + ", \"slotIndex\": " + juce::String (slot) + ", \"pluginTypeId\": \"" + identifier + "\"}");
    }

    juce::AudioPluginInstance* plugin (int track, size_t slot) const
    {
        auto* chain = manager.getTrack (track);
        return chain != nullptr ? chain->getPluginInstance (slot) : nullptr;
    }

    /** A block of constant 1.0 through the chains: what the last sample comes out as. */
    float process() const
    {
        juce::AudioBuffer<float> buffer (2, testBlock);

        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, testBlock);

        juce::MidiBuffer midi;
        manager.processBlock (buffer, midi);
        return buffer.getSample (1, testBlock - 1);
    }

    juce::String notice() const { return workspace->getStatusBar()->getNoticeLabel().getText(); }

    /** The fault fixture alone on track 0, its editor opened from the chain window ("Open Editor"
        on its slot); alerts collects what the window said. */
    VSTPluginChainDialog* openEditorOfFaultFixture()
    {
        manager.clearAllTracks();
        peerAdds (0, 0, fault);

        if (plugin (0, 0) == nullptr)
            return nullptr;

        workspace->showVSTPluginChainManager (0);
        auto* dialog = workspace->getVSTChainDialog (0);

        if (dialog == nullptr)
            return nullptr;

        alerts.clear();
        dialog->showAlert = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) { alerts.add (title + ": " + message); };
        dialog->getSlotList().updateContent();
        dialog->getSlotList().selectRow (0);
        dialog->openPluginEditor();
        return dialog;
    }

    TestWorkspace workspace;
    VSTIntegrationManager& manager = *workspace->getVSTIntegrationManager();
    juce::String fault, gain;
    juce::StringArray alerts;
};

/** The first component of that type in the tree, depth first. */
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;

        if (auto* found = findChild<Type> (*child))
            return found;
    }

    return nullptr;
}

juce::String failureLine (int track, int slot, const juce::String& reason)
{
    return "VST3: Plugin " + faultName + " on track " + juce::String (track) + ", slot " + juce::String (slot) + " failed (" + reason
           + ") and passes audio through for the rest of the session";
}
} // namespace

// Fault: a plug-in whose prepareToPlay threw ended the app the moment it was added from the chain
// window, and again at any later device start or rate change.
TEST (PluginFaults, APluginThatThrowsWhilePreparedJoinsTheChainFailedAndPassesAudioThrough)
{
    FaultWorkspace w;
    ASSERT_TRUE (w.fault.isNotEmpty());
    LogCapture log;

    struct Case
    {
        const char* fault;
        std::function<void()> afterAdd; // what makes the plug-in throw, after the chain window added it
    };

    const Case cases[] = {
        { "prepare", [] {} },
        // A device whose rate changes prepares the workspace again.
        { "rateChange", [&w] { w.workspace->prepareToPlay (testBlock, 96000.0); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const FixtureFault fault (c.fault);
        w.manager.clearAllTracks();
        w.manager.prepareToPlay (testRate, testBlock);
        w.workspace->showVSTPluginChainManager (0);
        auto* dialog = w.workspace->getVSTChainDialog (0);
        ASSERT_NE (dialog, nullptr);
        juce::StringArray shared;
        dialog->onShareMessage = [&shared] (const juce::var& message) { shared.add (message["type"].toString()); };
        auto& selector = dialog->getPluginSelector();

        for (int i = 0; i < selector.getNumItems(); ++i)
            if (selector.getItemText (i).contains (faultName))
                selector.setSelectedItemIndex (i, juce::dontSendNotification);

        dialog->addPlugin();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return w.manager.getPluginCount (0) == 1; }, 30000));
        c.afterAdd();

        const auto line = failureLine (0, 0, "it threw an exception while being prepared to play");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return log.count (line) > 0; }, 20000)) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (shared, juce::StringArray ("add")) << "the peers get the plug-in, and fail it the same way";
        EXPECT_TRUE (dialog->getSlotText (0).endsWith ("(failed)")) << dialog->getSlotText (0);
        EXPECT_TRUE (w.notice().startsWith ("Plug-in \"" + faultName + "\" on track 0 failed")) << w.notice();
        EXPECT_FLOAT_EQ (w.process(), 1.0f) << "the mix passes through";
        EXPECT_EQ (w.manager.getEngine().getGraph().getNumNodes(), 3) << "the input, the output and the plug-in: nothing orphaned";

        // Told once; the chain goes on: a gain after it is heard.
        w.manager.reportFailedSlots();
        EXPECT_EQ (log.count (line), 1);
        w.peerAdds (0, 1, w.gain);
        ASSERT_NE (w.plugin (0, 1), nullptr);
        w.plugin (0, 1)->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.5f));
        EXPECT_NEAR (w.process(), 0.5f, 1.0e-5f);
        dialog->onClose();
        w.workspace->getStatusBar()->setNotice ({});
        log.clear();
    }
}

// Fault: "Open Editor" on a plug-in whose editor threw ended the app (already in hasEditor, for
// which JUCE's VST3 host builds the view); one whose editor did not come, or came with no size,
// opened an empty 12 x 38 window.
TEST (PluginFaults, AnEditorThatCannotBeOpenedIsReportedAndTheParametersOpenInstead)
{
    FaultWorkspace w;

    for (const auto* mode : { "editor", "vanishingEditor", "emptyEditor" })
    {
        SCOPED_TRACE (mode);
        const FixtureFault fault (mode);
        auto* dialog = w.openEditorOfFaultFixture();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (w.alerts, juce::StringArray ("Plugin Editor: This plug-in's editor could not be opened.\n\nIts parameters are shown in a generic editor instead."));
        ASSERT_EQ (dialog->getNumEditorWindows(), 1u);
        auto* window = dialog->getEditorWindow (0);
        EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
        EXPECT_GT (window->getWidth(), 100);
        EXPECT_GT (window->getHeight(), 60);
        EXPECT_FALSE (w.manager.getTrack (0)->getSlots()[0].health->hasFailed()) << "the plug-in plays on";
        dialog->onClose();
    }
}

// Fault: the generic editor shown in place of a plug-in's own wrote each value straight into the
// plug-in (JUCE's VST3 host passes it to the plug-in's controller at once), outside the guard: a
// plug-in that throws while it takes a value ended the app. Its writes go through the slot's guard;
// the user is told, and the values the plug-in takes still reach the editor.
TEST (PluginFaults, TheGenericEditorsWritesReachThePluginBehindTheGuard)
{
    FaultWorkspace w;

    struct Case
    {
        const char* fault;
        bool throws;
    };

    for (const auto& c : { Case { "parameterWrite", true }, Case { "editor", false } })
    {
        SCOPED_TRACE (c.fault);
        const FixtureFault fault (c.fault);
        auto* dialog = w.openEditorOfFaultFixture();
        ASSERT_NE (dialog, nullptr);
        ASSERT_EQ (dialog->getNumEditorWindows(), 1u);
        // The editor's rows are built once it is laid out on screen.
        juce::Slider* slider = nullptr;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return (slider = findChild<juce::Slider> (*dialog->getEditorWindow (0)->getContentComponent())) != nullptr; }, 10000));
        auto& level = *w.plugin (0, 0)->getParameters()[0];

        // As the user's move sets it.
        slider->setValue (0.9, juce::sendNotificationSync);
        const auto& health = *w.manager.getTrack (0)->getSlots()[0].health;
        EXPECT_EQ (health.threw (PluginCall::parameter), c.throws);
        w.manager.reportFailedSlots();

        if (c.throws)
        {
            EXPECT_EQ (w.notice(), "Plug-in \"" + faultName + "\" on track 0: a parameter change could not be applied (it threw an exception)");

            // The value reaches its processing too, which throws there: the slot fails and passes
            // the mix through.
            EXPECT_FLOAT_EQ (w.process(), 1.0f);
            EXPECT_TRUE (health.hasFailed());
        }
        else
        {
            EXPECT_NEAR (level.getValue(), 0.9f, 1.0e-5f) << "the value reaches the plug-in";

            // A value set elsewhere (a collaborator's move) reaches the editor.
            w.manager.getEngine().setPluginParameter (w.manager.getTrackIdForIndex (0), 0, 0, 0.25f);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (slider->getValue() - 0.25) < 1.0e-5; }, 10000)) << slider->getValue();
            EXPECT_TRUE (w.notice().isEmpty()) << w.notice();
        }

        dialog->onClose();
        w.workspace->getStatusBar()->setNotice ({});
    }
}

// Fault: a plug-in whose setStateInformation threw cut the project's load short: the plug-ins after
// it, the markers and the track groups were never applied, and "Load Failed" was shown. And a
// plug-in whose getStateInformation threw failed the save.
TEST (PluginFaults, APluginThatCannotReadOrWriteItsStateLeavesTheRestOfTheProjectWhole)
{
    FaultWorkspace w;
    LogCapture log;

    // Saved states of both plug-ins, made while neither is faulty.
    juce::String error;
    auto source = w.manager.getPluginHost().createPluginInstance (w.fault, testRate, testBlock, error);
    ASSERT_NE (source, nullptr) << error;
    source->getParameters()[0]->setValueNotifyingHost (0.8f);
    juce::MemoryBlock faultState;
    source->getStateInformation (faultState);
    source = w.manager.getPluginHost().createPluginInstance (w.gain, testRate, testBlock, error);
    source->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.25f));
    juce::MemoryBlock gainState;
    source->getStateInformation (gainState);
    source.reset();

    w.workspace->getTrackMarkerManager()->addMarker ("Bridge", 8.0, juce::Colours::green);
    const auto group = w.workspace->getTrackGroupManager()->createGroup ("Drums");
    w.workspace->getTrackGroupManager()->addTrackToGroup (3, group);
    auto document = w.workspace->serializeProjectToJson();
    const auto faultText = faultState.toBase64Encoding();
    document.getDynamicObject()->setProperty ("vstPlugins", juce::JSON::parse ("{\"0\": [{\"slotIndex\": 0, \"pluginTypeId\": \"" + w.fault
                                                                               + "\", \"bypassed\": false, \"stateBase64\": \"" + faultText
                                                                               + "\"}, {\"slotIndex\": 1, \"pluginTypeId\": \"" + w.gain
                                                                               + "\", \"bypassed\": false, \"stateBase64\": \"" + gainState.toBase64Encoding() + "\"}]}"));
    const auto project = temporaryHome().getChildFile (uniqueName ("faults")).getChildFile ("Faults.lumivard");
    project.getParentDirectory().createDirectory();
    ASSERT_TRUE (project.replaceWithText (juce::JSON::toString (document)));
    w.workspace->getTrackMarkerManager()->clear();
    w.workspace->getTrackGroupManager()->deserializeFromJson (juce::var (new juce::DynamicObject()));

    {
        const FixtureFault fault ("stateRead");
        ASSERT_TRUE (w.workspace->loadProjectFromFile (project));
    }

    EXPECT_TRUE (w.workspace.dialogs->messages.empty()) << w.workspace.dialogs->messageTitles().joinIntoString ("\n");
    ASSERT_EQ (w.manager.getPluginCount (0), 2);
    EXPECT_NEAR (w.plugin (0, 1)->getParameters()[0]->getValue(), normalisedGain (0.25f), 1.0e-5f) << "the plug-in after it got its state";
    EXPECT_NEAR (w.plugin (0, 0)->getParameters()[0]->getValue(), 0.5f, 1.0e-5f) << "the faulty one keeps its defaults";
    EXPECT_EQ (w.workspace->getTrackMarkerManager()->getNumMarkers(), 1);
    EXPECT_EQ (w.workspace->getTrackGroupManager()->getGroupForTrack (3), group);
    w.manager.reportFailedSlots();
    EXPECT_EQ (w.notice(), "Plug-in \"" + faultName + "\" on track 0: its saved settings could not be loaded (it threw an exception); it plays with its default settings and the project keeps the saved ones");
    EXPECT_FALSE (w.manager.getTrack (0)->getSlots()[0].health->hasFailed()) << "it plays on";

    // Saved again, the state it could not read is kept; and a plug-in that throws while it gives
    // its state does not stop the save either: it keeps the state last read for it.
    const auto saved = project.getSiblingFile ("Saved.lumivard");
    ASSERT_TRUE (w.workspace->saveProjectToFile (saved));
    EXPECT_EQ (juce::JSON::parse (saved)["vstPlugins"]["0"][0]["stateBase64"].toString(), faultText);

    const FixtureFault fault ("stateWrite");
    w.manager.clearAllTracks();
    w.peerAdds (2, 0, w.fault);
    w.peerAdds (2, 1, w.gain);
    w.plugin (2, 1)->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.25f));
    ASSERT_TRUE (w.workspace->saveProjectToFile (saved));
    const auto section = juce::JSON::parse (saved)["vstPlugins"]["2"];
    ASSERT_EQ (section.size(), 2);
    EXPECT_EQ (section[0]["pluginTypeId"].toString(), w.fault);
    EXPECT_FALSE (section[0].hasProperty ("stateBase64")) << "no state was ever read for it";
    EXPECT_EQ (section[1]["stateBase64"].toString(), gainState.toBase64Encoding());
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (saved)["markers"]), juce::JSON::toString (document["markers"]));
    w.manager.reportFailedSlots();
    EXPECT_EQ (w.notice(), "Plug-in \"" + faultName + "\" on track 2: its settings could not be saved (it threw an exception); the project keeps the settings last saved for it");

    // Told once, however often it is saved.
    ASSERT_TRUE (w.workspace->saveProjectToFile (saved));
    w.manager.reportFailedSlots();
    EXPECT_EQ (log.countStartingWith ("VST3: Plugin " + faultName + " on track 2, slot 0: its settings could not be saved"), 1);
}
