#include "PluginTestSupport.h"
#include "plugins/VSTPluginChainDialog.h"
#include "support/TestWorkspace.h"

using namespace lumivard;
using namespace lumivard::test;

namespace
{
struct DialogFixture : ScannedManager
{
    DialogFixture()
    {
        dialog = std::make_unique<VSTPluginChainDialog> (2, manager.get(), 0.0, 0);
        dialog->showAlert = [this] (juce::MessageBoxIconType, const juce::String& title, const juce::String& message) { alerts.add (title + ": " + message); };
        dialog->onShareMessage = [this] (const juce::var& message) { shared.add (juce::JSON::toString (message, true)); };
        dialog->onChainChanged = [this] { ++changes; };
    }

    void select (const juce::String& name)
    {
        auto& selector = dialog->getPluginSelector();

        for (int i = 0; i < selector.getNumItems(); ++i)
            if (selector.getItemText (i).contains (name))
                selector.setSelectedItemIndex (i, juce::dontSendNotification);
    }

    void selectRow (int row)
    {
        dialog->getSlotList().updateContent();
        dialog->getSlotList().selectRow (row);
    }

    int slotCount() { return (int) manager->getTrack (2)->getSlots().size(); }

    /** "Add", then the message loop until the plug-in is in the chain. */
    void addAndWait()
    {
        const auto before = slotCount();
        dialog->addPlugin();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return slotCount() == before + 1; }, 30000));
    }

    std::unique_ptr<VSTPluginChainDialog> dialog;
    juce::StringArray alerts, shared;
    int changes = 0;
};

juce::String addMessage (int track, int slot, const juce::String& identifier)
{
    return "{\"type\": \"add\", \"trackIndex\": " + juce::String (track) + ", \"slotIndex\": " + juce::String (slot) + ", \"pluginTypeId\": \"" + identifier + "\"}";
}
} // namespace

TEST (VSTPluginChainDialog, ListsAddsMovesBypassesAndRemovesHeadless)
{
    DialogFixture f;
    auto& dialog = *f.dialog;
    EXPECT_EQ (dialog.getTitleText(), "VST3 Plugin Chain (Track 2)");
    EXPECT_EQ (dialog.getCountText(), "Plugins: 2 (1 instruments, 1 effects)");
    ASSERT_EQ (dialog.getPluginSelector().getNumItems(), 2);
    EXPECT_EQ (dialog.getPluginSelector().getItemText (0), "Lumivard Tests - Lumivard Test Gain [Effect]");
    EXPECT_EQ (dialog.getPluginSelector().getItemText (1), "Lumivard Tests - Lumivard Test Synth [Instrument]");

    dialog.addPlugin();
    EXPECT_EQ (f.alerts, juce::StringArray ("VST3: Please select a plugin to add."));

    f.select ("Gain");
    f.addAndWait();
    f.addAndWait();
    ASSERT_EQ (f.slotCount(), 2);
    EXPECT_EQ (f.shared, juce::StringArray (addMessage (2, 0, f.gain), addMessage (2, 1, f.gain)));
    EXPECT_EQ (f.changes, 2);

    // Tell the two apart by their gains.
    f.plugin (2, 1)->getParameters()[0]->setValueNotifyingHost (0.125f);
    f.shared.clear();

    f.selectRow (0);
    dialog.movePluginUp();
    EXPECT_TRUE (f.shared.isEmpty()) << "the first row cannot move up";
    f.selectRow (1);
    dialog.movePluginDown();
    EXPECT_TRUE (f.shared.isEmpty()) << "the last row cannot move down";
    dialog.movePluginUp();
    EXPECT_EQ (f.shared, juce::StringArray ("{\"type\": \"move\", \"trackIndex\": 2, \"fromSlotIndex\": 1, \"toSlotIndex\": 0}"));
    EXPECT_FLOAT_EQ (f.plugin (2, 0)->getParameters()[0]->getValue(), 0.125f);
    EXPECT_EQ (dialog.getSlotList().getSelectedRow(), 0);

    f.shared.clear();
    dialog.toggleBypass();
    EXPECT_EQ (f.shared, juce::StringArray ("{\"type\": \"bypass\", \"trackIndex\": 2, \"slotIndex\": 0, \"isBypassed\": true}"));
    EXPECT_FALSE (f.manager->getTrack (2)->getSlots()[0].bypassed) << "the bypass travels through the real-time queue";
    f.process();
    EXPECT_TRUE (f.manager->getTrack (2)->getSlots()[0].bypassed);

    f.shared.clear();
    dialog.removePlugin();
    EXPECT_EQ (f.shared, juce::StringArray ("{\"type\": \"remove\", \"trackIndex\": 2, \"slotIndex\": 0}"));
    EXPECT_EQ (f.slotCount(), 1);

    // Without a selection the slot edits do nothing and send nothing.
    f.shared.clear();
    dialog.getSlotList().deselectAllRows();

    for (auto action : { &VSTPluginChainDialog::removePlugin, &VSTPluginChainDialog::movePluginUp, &VSTPluginChainDialog::movePluginDown, &VSTPluginChainDialog::toggleBypass })
        (dialog.*action)();

    EXPECT_TRUE (f.shared.isEmpty());
    EXPECT_EQ (f.slotCount(), 1);

    dialog.refreshConnectionStatus();
    EXPECT_EQ (dialog.getConnectionText(), "Socket: disconnected");
    dialog.isSocketConnected = [] { return true; };
    dialog.refreshConnectionStatus();
    EXPECT_EQ (dialog.getConnectionText(), "Socket: connected");

    dialog.manageCustomPaths();
    EXPECT_TRUE (f.alerts.contains ("VST3 Custom Paths: No custom plugin paths configured.\n\nClick 'Add Custom Path' to add a folder containing VST3 plugins."));

    dialog.setBounds (0, 0, 1400, 450);
    juce::Image image (juce::Image::ARGB, 1400, 450, true);
    juce::Graphics g (image);
    dialog.paintEntireComponent (g, true);
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::darkgrey);
    juce::PNGImageFormat png;
    juce::FileOutputStream out (artefactsFolder().getChildFile ("vst3-chain-window.png"));
    out.setPosition (0);
    out.truncate();
    png.writeImageToStream (image, out);
}

// Fault: an editor window could outlive its plug-in when the plug-in was removed.
TEST (VSTPluginChainDialog, EditorWindowsCloseBeforeTheirPluginIsRemoved)
{
    DialogFixture f;
    auto& dialog = *f.dialog;
    f.select ("Gain");
    f.addAndWait();
    f.addAndWait();
    auto* first = f.plugin (2, 0);

    f.selectRow (0);
    dialog.openPluginEditor();
    ASSERT_EQ (dialog.getNumEditorWindows(), 1u);
    auto* window = dialog.getEditorWindow (0);
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), "Plugin Editor: Lumivard Test Gain");
    EXPECT_NE (first->getActiveEditor(), nullptr);

    dialog.openPluginEditor();
    EXPECT_EQ (dialog.getNumEditorWindows(), 1u) << "the open window comes to the front instead";

    f.selectRow (1);
    dialog.openPluginEditor();
    EXPECT_EQ (dialog.getNumEditorWindows(), 2u);

    // A peer removes the first plug-in: its window closes first, the other stays.
    EXPECT_EQ (f.manager->applyPeerShareMessage (juce::JSON::parse ("{\"type\": \"remove\", \"trackIndex\": 2, \"slotIndex\": 0}")), "remove");
    ASSERT_EQ (dialog.getNumEditorWindows(), 1u);
    EXPECT_EQ (dialog.getEditorWindow (0)->getPlugin(), f.plugin (2, 0));

    // A peer's add over the occupied slot replaces the plug-in, and its window goes too.
    f.manager->applyPeerShareMessage (juce::JSON::parse (addMessage (2, 0, f.gain)));
    EXPECT_EQ (dialog.getNumEditorWindows(), 0u);

    // Closed by its close button, the window goes when its modal state ends.
    f.selectRow (0);
    dialog.openPluginEditor();
    ASSERT_EQ (dialog.getNumEditorWindows(), 1u);
    dialog.getEditorWindow (0)->closeButtonPressed();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return dialog.getNumEditorWindows() == 0; },
                                      10000));

    // Clearing every track (a new project) closes them as well; so does the dialog going.
    dialog.openPluginEditor();
    ASSERT_EQ (dialog.getNumEditorWindows(), 1u);
    f.manager->clearAllTracks();
    EXPECT_EQ (dialog.getNumEditorWindows(), 0u);
}

TEST (VSTPluginChainDialog, TwoCollaboratorsShareChainEditsAndParameterMoves)
{
    DialogFixture a;
    VSTIntegrationManager b;
    b.prepareToPlay (testRate, testBlock);
    juce::StringArray reportedOnB;
    b.setParameterChangeCallback ([&] (int, size_t, int parameter, float value) { reportedOnB.add (juce::String (parameter) + "=" + juce::String (value, 2)); });

    // A's chain window edits arrive on B as "plugin" messages.
    a.dialog->onShareMessage = [&] (const juce::var& message) { b.applyPeerShareMessage (juce::JSON::parse (juce::JSON::toString (message))); };

    // A's parameter moves go out as the workspace sends them.
    a.manager->setParameterChangeCallback ([&] (int track, size_t slot, int parameter, float value) {
        auto* message = new juce::DynamicObject();
        message->setProperty ("type", "setParam");
        message->setProperty ("trackIndex", track);
        message->setProperty ("slotIndex", (int) slot);
        message->setProperty ("paramIndex", parameter);
        message->setProperty ("value", (double) value);
        b.applyPeerShareMessage (juce::JSON::parse (juce::JSON::toString (juce::var (message)))); });

    a.select ("Gain");
    a.addAndWait();
    ASSERT_EQ (b.getPluginCount (2), 1);

    auto processOnB = [&b] {
        juce::AudioBuffer<float> buffer (2, testBlock);
        buffer.clear();
        buffer.setSample (0, 100, 1.0f);
        juce::MidiBuffer midi;
        b.processBlock (buffer, midi);
        return buffer.getSample (0, 100);
    };

    EXPECT_FLOAT_EQ (processOnB(), 1.0f);
    a.plugin (2, 0)->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.5f));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.getMultiplayerSession().getNumWaitingEvents() > 0; },
                                      10000));
    EXPECT_NEAR (processOnB(), 0.5f, 1.0e-5f);

    a.selectRow (0);
    a.dialog->toggleBypass();
    EXPECT_FLOAT_EQ (processOnB(), 1.0f);

    // Nothing B applied from A goes back out. B's reports are coalesced by a timer, so the check
    // runs the message loop up to a local move of another parameter on B: an echo of A's gain
    // would be reported by then, at the latest in the same flush and before it.
    EXPECT_TRUE (reportedOnB.isEmpty());
    auto& parametersOnB = b.getTrack (2)->getPluginInstance (0)->getParameters();
    ASSERT_GE (parametersOnB.size(), 2);
    parametersOnB[1]->setValueNotifyingHost (1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! reportedOnB.isEmpty(); },
                                      10000));
    EXPECT_EQ (reportedOnB, juce::StringArray ("1=1.00"));

    reportedOnB.clear();
    parametersOnB[0]->setValueNotifyingHost (0.3f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! reportedOnB.isEmpty(); },
                                      10000));
    EXPECT_EQ (reportedOnB, juce::StringArray ("0=0.30"));
    EXPECT_EQ (b.getMultiplayerSession().getNumWaitingEvents(), 0u);
}

// Fault: "Add" created the plug-in twice (a trial instance, then the real one), so a plug-in slow to
// load froze the window twice as long, and the click held the window until both were done.
TEST (VSTPluginChainDialog, AddCreatesThePluginOnceAndReturnsBeforeItIsThere)
{
    installFixtures ({ slowBundle });
    const auto constructions = temporaryHome().getChildFile (uniqueName ("constructions"));
    ::setenv ("LUMIVARD_FIXTURE_CONSTRUCTION_LOG", constructions.getFullPathName().toRawUTF8(), 1);
    TestWorkspace workspace;
    auto& manager = *workspace->getVSTIntegrationManager();
    manager.getPluginHost().scanAllPaths();
    constructions.deleteFile(); // the scan constructs it too

    // The workspace's own chain window, its share message watched on its way to the sync socket.
    workspace->showVSTPluginChainManager (0);
    auto* dialog = workspace->getVSTChainDialog (0);
    ASSERT_NE (dialog, nullptr);
    juce::StringArray shared;
    dialog->onShareMessage = [&shared, send = dialog->onShareMessage] (const juce::var& message) {
        shared.add (juce::JSON::toString (message, true));
        send (message);
    };
    auto& selector = dialog->getPluginSelector();
    ASSERT_EQ (selector.getNumItems(), 1);
    selector.setSelectedItemIndex (0, juce::dontSendNotification);

    dialog->addPlugin();
    EXPECT_EQ (manager.getPluginCount (0), 0) << "the click returns before the plug-in is created";
    EXPECT_FALSE (workspace->hasUnsavedChanges());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return manager.getPluginCount (0) == 1; }, 30000));
    EXPECT_EQ (juce::StringArray::fromLines (constructions.loadFileAsString().trim()).size(), 1) << "created once";
    EXPECT_EQ (shared, juce::StringArray (addMessage (0, 0, identifierOf (manager.getPluginHost(), "Lumivard Test Slow"))));
    EXPECT_TRUE (workspace->hasUnsavedChanges()) << "the add is an edit of the project";
    dialog->onClose();
    ::unsetenv ("LUMIVARD_FIXTURE_CONSTRUCTION_LOG");
}
