// The project section "vstPlugins" through the workspace: saving, loading, live updates, and
// identifiers of plug-ins installed in another user's folder.

#include "PluginTestSupport.h"
#include "app/TopBar.h"
#include "support/LogCapture.h"
#include "support/TestWorkspace.h"

using namespace lumivard;
using namespace lumivard::test;

namespace
{
juce::var json (const juce::String& text)
{
    return juce::JSON::parse (text);
}

juce::String slotEntry (int slot, const juce::String& identifier, bool bypassed, const juce::String& state = {})
{
    return "{\"slotIndex\": " + juce::String (slot) + ", \"pluginTypeId\": \"" + identifier + "\", \"bypassed\": " + (bypassed ? "true" : "false")
           + (state.isNotEmpty() ? ", \"stateBase64\": \"" + state + "\"" : juce::String()) + "}";
}

/** A live-share payload from carol holding a project with that plug-in section. */
juce::var shareFromCarol (const juce::String& plugins, const juce::String& name = "Shared")
{
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("senderId", "carol");
    payload->setProperty ("senderUsername", "carol");
    payload->setProperty ("projectName", name);
    payload->setProperty ("projectData", json ("{\"name\": \"" + name + "\", \"vstPlugins\": " + plugins + "}"));
    return juce::var (payload);
}

/** The identifier the same plug-in has on a machine where it is installed in alice's "~/.vst3". */
juce::String identifierInAlicesFolder (const PluginHost& host, const juce::String& name)
{
    for (auto description : host.getKnownPlugins())
    {
        if (description.name == name)
        {
            description.fileOrIdentifier = "/home/alice/.vst3/" + juce::File (description.fileOrIdentifier).getFileName();
            return description.createIdentifierString();
        }
    }

    return {};
}

struct ScannedWorkspace
{
    explicit ScannedWorkspace (const juce::StringArray& bundles)
    {
        installFixtures (bundles);
        manager.getPluginHost().scanAllPaths();
        manager.prepareToPlay (testRate, testBlock);
    }

    juce::AudioPluginInstance* plugin (int track, size_t slot)
    {
        auto* chain = manager.getTrack (track);
        return chain != nullptr ? chain->getPluginInstance (slot) : nullptr;
    }

    /** The state text of the gain fixture at that gain, as a hosted instance gives it. */
    juce::String gainState (float linear)
    {
        juce::String error;
        auto instance = manager.getPluginHost().createPluginInstance (identifierOf (manager.getPluginHost(), "Lumivard Test Gain"), testRate, testBlock, error);
        instance->getParameters()[0]->setValueNotifyingHost (normalisedGain (linear));
        juce::MemoryBlock state;
        instance->getStateInformation (state);
        return state.toBase64Encoding();
    }

    TestWorkspace workspace;
    VSTIntegrationManager& manager = *workspace->getVSTIntegrationManager();
};
} // namespace

// Fault: a state larger than the reader takes was written anyway (tens of megabytes of text, for
// seconds), so the project looked saved and the plug-in's settings were lost when it was opened.
// One limit both ways: such a save is refused with a message naming the plug-in.
TEST (VSTIntegrationManagerSection, APluginStateOverTheLimitIsRefusedAtSaveAndOneWithinItComesBack)
{
    ScannedWorkspace w ({ bigStateBundle });
    const auto big = identifierOf (w.manager.getPluginHost(), "Lumivard Test Big State");
    ASSERT_EQ (w.manager.applyPeerShareMessage (json ("{\"type\": \"add\", \"trackIndex\": 1, \"slotIndex\": 0, \"pluginTypeId\": \"" + big + "\"}")), "add");
    auto* plugin = w.plugin (1, 0);
    ASSERT_NE (plugin, nullptr);
    auto* megabytes = plugin->getParameters()[0]; // the fixture's state size, 0 to 100 MB
    const auto file = temporaryHome().getChildFile (uniqueName ("big-state")).getChildFile ("Song.lumivard");
    file.getParentDirectory().createDirectory();

    // Within the limit: written, and read back whole into the plug-in.
    megabytes->setValueNotifyingHost (0.03f);
    juce::MemoryBlock written;
    plugin->getStateInformation (written);
    ASSERT_GT (written.getSize(), 3000000u);
    ASSERT_TRUE (w.workspace->saveProjectToFile (file));
    const auto saved = file.loadFileAsString();
    {
        TestWorkspace reader;
        ASSERT_TRUE (reader->loadProjectFromFile (file));
        auto* track = reader->getVSTIntegrationManager()->getTrack (1);
        ASSERT_NE (track, nullptr);
        ASSERT_NE (track->getPluginInstance (0), nullptr);
        juce::MemoryBlock restored;
        track->getPluginInstance (0)->getStateInformation (restored);
        EXPECT_TRUE (restored == written);
    }

    // Over the limit (the host's form of a 51 MB state is larger than 64 MiB): refused, the plug-in
    // named, the file as it was.
    megabytes->setValueNotifyingHost (0.51f);
    w.workspace.dialogs->messages.clear();
    EXPECT_FALSE (w.workspace->saveProjectToFile (file));
    ASSERT_EQ (w.workspace.dialogs->messages.size(), 1u);
    const auto& message = w.workspace.dialogs->messages.front();
    EXPECT_EQ (message.title, "Save Failed");
    EXPECT_TRUE (message.message.contains ("\"Lumivard Test Big State\" on track 1")) << message.message;
    EXPECT_TRUE (message.message.endsWith ("The project was not saved.")) << message.message;
    EXPECT_EQ (file.loadFileAsString(), saved);

    // The reader refuses the same size: a state text announcing one byte more.
    juce::MemoryBlock decoded;
    EXPECT_FALSE (VSTIntegrationManager::decodePluginStateText (juce::String (VSTIntegrationManager::maxStateBytes + 1) + ".", decoded));
}

// Fault: every live-share update of the open project re-created every plug-in (closing its editor,
// losing its pending parameter reports and any move made since) and rescanned for a missing one,
// up to every 1.2 s.
TEST (VSTIntegrationManagerSection, ALiveUpdateKeepsUnchangedPluginsAndScansAtMostOnceAMinute)
{
    ScannedWorkspace w ({ gainBundle });
    const auto gain = identifierOf (w.manager.getPluginHost(), "Lumivard Test Gain");
    auto gainOf = [&w] (size_t slot) { return w.plugin (1, slot)->getParameters()[0]->getValue(); };
    const auto half = w.gainState (0.5f), unity = w.gainState (1.0f), quarter = w.gainState (0.25f);
    const auto twoGains = "{\"1\": [" + slotEntry (0, gain, false, half) + ", " + slotEntry (1, gain, false, unity) + "]}";

    w.workspace->displaySharedProject (shareFromCarol (twoGains));
    auto* first = w.plugin (1, 0);
    auto* second = w.plugin (1, 1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_FLOAT_EQ (gainOf (0), normalisedGain (0.5f));

    LogCapture log; // after the workspace, which sets its own logger

    // The same chains in an update that changes something else: nothing is re-created, and a move
    // this user made since is kept, since the sender's state did not change.
    first->getParameters()[0]->setValueNotifyingHost (normalisedGain (0.75f));
    w.workspace->applySharedProjectUpdate (shareFromCarol (twoGains, "Shared, renamed"));
    ASSERT_EQ (w.workspace->getCurrentProjectName(), "Shared, renamed") << "the update was applied";
    EXPECT_EQ (w.plugin (1, 0), first);
    EXPECT_EQ (w.plugin (1, 1), second);
    EXPECT_FLOAT_EQ (gainOf (0), normalisedGain (0.75f));
    EXPECT_EQ (log.countStartingWith ("VST3: createPluginInstanceFromDescription"), 0);

    // A changed state and bypass reach the instances that are there.
    w.workspace->applySharedProjectUpdate (shareFromCarol ("{\"1\": [" + slotEntry (0, gain, true, half) + ", " + slotEntry (1, gain, false, quarter) + "]}"));
    EXPECT_EQ (w.plugin (1, 0), first);
    EXPECT_EQ (w.plugin (1, 1), second);
    EXPECT_TRUE (w.manager.getTrack (1)->getSlots()[0].bypassed);
    EXPECT_FLOAT_EQ (gainOf (1), normalisedGain (0.25f));
    EXPECT_EQ (log.countStartingWith ("VST3: createPluginInstanceFromDescription"), 0);

    // A plug-in this machine lacks in place of the second: one scan, however many updates name it.
    const auto missing = "{\"1\": [" + slotEntry (0, gain, true, half) + ", " + slotEntry (1, "VST3-Missing-1a2b-3c4d", false) + "]}";

    for (const auto* name : { "Missing once", "Missing twice", "Missing thrice" })
        w.workspace->applySharedProjectUpdate (shareFromCarol (missing, name));

    EXPECT_EQ (w.workspace->getCurrentProjectName(), "Missing thrice");
    EXPECT_EQ (log.count ("VST3: Scanning Linux paths"), 1);
    EXPECT_EQ (w.plugin (1, 0), first);
    EXPECT_EQ (w.manager.getPluginCount (1), 1);
    EXPECT_TRUE (w.manager.getTrack (1)->getSlots()[1].unavailable);

    // A chain the update leaves out is emptied.
    w.workspace->applySharedProjectUpdate (shareFromCarol ("{\"4\": [" + slotEntry (0, gain, false) + "]}"));
    EXPECT_EQ (w.manager.getPluginCount (1), 0);
    EXPECT_EQ (w.manager.getPluginCount (4), 1);
}

// Fault: the identifier hashes the bundle's full path, so a plug-in installed per user has another
// identifier on every machine, and a collaborator's add ended in "Plugin still not found after scan".
TEST (VSTIntegrationManagerSection, APluginInstalledInAnotherUsersFolderIsFoundByItsNameIdAndManufacturer)
{
    ScannedWorkspace w ({ gainBundle });
    const auto alices = identifierInAlicesFolder (w.manager.getPluginHost(), "Lumivard Test Gain");
    ASSERT_TRUE (alices.isNotEmpty());
    ASSERT_FALSE (w.manager.getPluginHost().findDescriptionById (alices).has_value());
    LogCapture log;

    // A peer's add through the sync socket.
    w.workspace->getTopBar()->getSyncSocket().handleShareSocketEvent ("plugin", json ("{\"type\": \"add\", \"trackIndex\": 2, \"slotIndex\": 0, \"pluginTypeId\": \"" + alices + "\"}"));
    ASSERT_NE (w.plugin (2, 0), nullptr);
    EXPECT_EQ (w.plugin (2, 0)->getName(), "Lumivard Test Gain");
    EXPECT_EQ (log.countStartingWith ("PLUGIN SYNC ERROR: Plugin still not found after scan"), 0);
    EXPECT_EQ (log.count ("VST3: Scanning Linux paths"), 0) << "found without a scan";

    // The slot keeps the identifier as the peer wrote it, so the members' documents agree.
    EXPECT_EQ (w.manager.getTrack (2)->getSlots()[0].pluginTypeId, alices);
    EXPECT_EQ (w.manager.serializeVSTPluginsToJson()["2"][0]["pluginTypeId"].toString(), alices);

    // A project of alice's loads the same way.
    w.workspace->deserializeProjectFromJson (json ("{\"name\": \"Alice's\", \"vstPlugins\": {\"5\": [" + slotEntry (0, alices, false, w.gainState (0.5f)) + "]}}"), false);
    ASSERT_NE (w.plugin (5, 0), nullptr);
    EXPECT_FLOAT_EQ (w.plugin (5, 0)->getParameters()[0]->getValue(), normalisedGain (0.5f));
}
