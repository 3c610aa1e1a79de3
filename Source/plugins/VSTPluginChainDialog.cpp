/*
 * Shows one track's plug-in chain as a list and lets the user add, remove, reorder, bypass and
 * edit its plug-ins. An edit is applied locally first, then offered to peers through
 * onShareMessage, and ends in afterEdit, which redraws the list and reports the change. The track
 * is not cached; methods that need it ask the manager. Adding a plug-in and choosing a folder
 * finish in callbacks, which therefore hold safe pointers to the dialog. Editor windows are owned
 * here and tied to plug-in instances, and a removal listener closes them before their plug-in
 * goes.
 */
#include "VSTPluginChainDialog.h"

#include "GuardedPluginParameters.h"
#include "VSTIntegrationManager.h"
#include "core/ButtonText.h"
#include "core/DialogFocus.h"
#include "core/Palette.h"

#include <algorithm>

namespace lumivard
{
namespace
{
    // JUCE's VST3 host gives a plug-in view of no size this many pixels a side: an editor no
    // larger than that in either direction has no size of its own.
    constexpr int smallestViewSide = 10;

    void log (const juce::String& line)
    {
        juce::Logger::writeToLog (line);
    }

    // Builds the object passed to onShareMessage, such as { "type": "remove", "trackIndex": 1,
    // "slotIndex": 2 }. The returned var holds the reference that keeps the new object alive.
    juce::var shareMessage (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        auto* object = new juce::DynamicObject();

        for (const auto& [key, value] : members)
            object->setProperty (key, value);

        return juce::var (object);
    }

    // Last resort in addPlugin, used when neither the dialog nor the engine has a positive value.
    constexpr int defaultRate = 48000;
    constexpr int defaultBlock = 512;
    constexpr int statusRowHeight = 24; // the socket and plug-in count labels, 15 px text in a 1 px border
} // namespace

//==============================================================================
VSTPluginChainDialog::VSTPluginChainDialog (int track, VSTIntegrationManager* integrationManager, double rate, int block)
    : trackIndex (track), manager (integrationManager), sampleRate (rate), blockSize (block)
{
    jassert (manager != nullptr);

    if (manager != nullptr)
    {
        engine = &manager->getEngine();
        multiplayer = &manager->getMultiplayerSession();
        pluginHost = &manager->getPluginHost();
        // Makes sure the track exists before the list model first asks for its slots.
        manager->createTrack (trackIndex);
        // Paired with the removal in the destructor. Through it pluginAboutToBeRemoved learns of
        // plug-ins that go for reasons outside this dialog, such as a peer's edit.
        engine->addPluginRemovalListener (this);
    }

    // The message box sits behind a replaceable function, and alert() is the way to it. The box is
    // asynchronous, so code after an alert runs on without waiting for the user.
    showAlert = [] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        juce::AlertWindow::showMessageBoxAsync (icon, title, message);
    };

    setSize (1400, 450);
    // An opaque component must fill its whole area itself, which paint() does.
    setOpaque (true);

    titleLabel.setText ("VST3 Plugin Chain (Track " + juce::String (trackIndex) + ")", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    // The model holds no copy of the chain. It reads the track at each request, so refreshSlotList
    // is enough after a change.
    slotList.setModel (&slotListModel);
    addAndMakeVisible (slotList);
    pluginSelector.setTextWhenNothingSelected ("Select VST3 Plugin");
    addAndMakeVisible (pluginSelector);

    const std::pair<juce::TextButton*, void (VSTPluginChainDialog::*)()> buttons[] = {
        { &addButton, &VSTPluginChainDialog::addPlugin },
        { &removeButton, &VSTPluginChainDialog::removePlugin },
        { &moveUpButton, &VSTPluginChainDialog::movePluginUp },
        { &moveDownButton, &VSTPluginChainDialog::movePluginDown },
        { &bypassButton, &VSTPluginChainDialog::toggleBypass },
        { &rescanButton, &VSTPluginChainDialog::rescanPlugins },
        { &customPathButton, &VSTPluginChainDialog::addCustomPluginPath },
        { &managePathsButton, &VSTPluginChainDialog::manageCustomPaths },
        { &editorButton, &VSTPluginChainDialog::openPluginEditor },
    };

    for (const auto& [button, action] : buttons)
    {
        // The member pointer is copied into the handler, because the table it comes from ends with
        // the constructor. The dialog itself is captured by pointer, which holds as long as the
        // buttons are its members.
        button->onClick = [this, action = action] { (this->*action)(); };
        addAndMakeVisible (*button);
    }

    for (auto* label : { &socketLabel, &countLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        label->setColour (juce::Label::textColourId, Palette::lightText);
        addAndMakeVisible (*label);
    }

    socketLabel.setText ("Socket: unknown", juce::dontSendNotification);
    countLabel.setText ("Plugins: 0", juce::dontSendNotification);

    if (auto* catalogue = host())
    {
        // With a cached catalogue the dialog opens without scanning. Otherwise the scan runs right
        // here, before the list is filled below, and the constructor does not return until the
        // call does.
        if (catalogue->hasCachedPlugins())
        {
            log ("VST3: Using " + juce::String (catalogue->getKnownPlugins().size()) + " cached plugins (click 'Rescan Plugins' to refresh)");
        }
        else
        {
            log ("VST3: No cached plugins found, performing initial scan...");
            catalogue->scanAllPaths();
            log ("VST3: Initial plugin scan completed.");
        }
    }

    // Twice a second, so the socket label reads "unknown" for up to about 500 ms and afterwards
    // trails the real status by no more than about that.
    startTimerHz (2);
    refreshPluginList();
    refreshSlotList();
}

// The timer and the listener go first, so that neither calls into a dialog that is half taken
// down. The editor windows are then closed while the members they rely on still exist.
VSTPluginChainDialog::~VSTPluginChainDialog()
{
    stopTimer();

    if (engine != nullptr)
        engine->removePluginRemovalListener (this);

    closeAllEditorWindows();
    folderChooser.reset();
}

SessionTrack* VSTPluginChainDialog::currentTrack() const
{
    // Looked up each time: a project load or a peer may have replaced the track.
    return engine != nullptr && manager != nullptr ? manager->getTrack (trackIndex) : nullptr;
}

// Gives null as well when there is no engine, so that callers need just one check before using the
// catalogue.
PluginHost* VSTPluginChainDialog::host() const
{
    return engine != nullptr ? pluginHost : nullptr;
}

void VSTPluginChainDialog::alert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
{
    if (showAlert)
        showAlert (icon, title, message);
}

// Without a receiver the message is dropped; the local edit has already been made by then.
void VSTPluginChainDialog::share (const juce::var& message)
{
    if (onShareMessage)
        onShareMessage (message);
}

// Last step of each local edit. The list is redrawn before the owner is told, so onChainChanged
// finds the dialog up to date.
void VSTPluginChainDialog::afterEdit()
{
    refreshSlotList();

    if (onChainChanged)
        onChainChanged();
}

//==============================================================================
void VSTPluginChainDialog::refreshPluginList()
{
    // The old entries go first, also when there is no host, so that nothing stays selectable that
    // could not be added.
    pluginSelector.clear (juce::sendNotificationAsync);
    auto* catalogue = host();

    if (catalogue == nullptr)
    {
        pluginSelector.setTextWhenNothingSelected ("Plugin Host Not Available");
        countLabel.setText ("Plugins: N/A", juce::dontSendNotification);
        return;
    }

    pluginSelector.setTextWhenNothingSelected ("Select VST3 Plugin");
    auto infos = catalogue->getPluginInfos();
    // Sorted by manufacturer and by name within one manufacturer, which is also how the entry
    // texts begin.
    std::sort (infos.begin(), infos.end(), [] (const PluginInfo& a, const PluginInfo& b) { return a.manufacturer != b.manufacturer ? a.manufacturer < b.manufacturer : a.name < b.name; });

    int instruments = 0, effects = 0;

    for (const auto& info : infos)
    {
        auto text = info.manufacturer.isNotEmpty() ? info.manufacturer + " - " + info.name : info.name;
        text += info.isInstrument ? " [Instrument]" : " [Effect]";
        (info.isInstrument ? instruments : effects)++;
        // Ids count from 1, because a JUCE combo box takes id 0 to mean that nothing is selected.
        pluginSelector.addItem (text, pluginSelector.getNumItems() + 1);
        // Files the identifier under the visible text. addPlugin looks it up by the selected text,
        // so the text must be built the same way in both calls above.
        pluginSelector.getProperties().set (juce::Identifier (text), info.identifier);
    }

    const auto total = (int) infos.size();
    countLabel.setText ("Plugins: " + juce::String (total)
                            + (total > 0 ? " (" + juce::String (instruments) + " instruments, " + juce::String (effects) + " effects)" : juce::String()),
                        juce::dontSendNotification);

    if (total > 0)
        log ("VST3: Found " + juce::String (total) + " plugin(s) (" + juce::String (instruments) + " instruments, " + juce::String (effects) + " effects)");
    else
        log ("VST3: No plugins found. Check if VST3 hosting is enabled in JUCE and plugins are installed in default locations.");
}

void VSTPluginChainDialog::refreshSlotList()
{
    // updateContent asks the model for the number of rows again. The repaint covers edits that
    // leave that number alone, such as a bypass or a move.
    slotList.updateContent();
    slotList.repaint();
}

void VSTPluginChainDialog::rebuildSessionTrack()
{
    if (auto* track = currentTrack())
        track->rebuildConnections();
}

void VSTPluginChainDialog::refreshConnectionStatus()
{
    // Without a status function the socket counts as disconnected.
    const auto connected = isSocketConnected ? isSocketConnected() : false;
    socketLabel.setText (connected ? "Socket: connected" : "Socket: disconnected", juce::dontSendNotification);
    socketLabel.setColour (juce::Label::textColourId, connected ? Palette::connected : Palette::signalRed);
}

void VSTPluginChainDialog::timerCallback()
{
    refreshConnectionStatus();
}

//==============================================================================
void VSTPluginChainDialog::addPlugin()
{
    log ("VST3: addPlugin() called");
    auto* catalogue = host();

    if (catalogue == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Plugin host not initialized.");

    if (manager == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Integration manager not initialized.");

    // An empty catalogue gets one more scan before the user is told that there is nothing to add.
    if (catalogue->getPluginInfos().empty())
    {
        catalogue->clearKnownPlugins();
        catalogue->scanAllPaths();

        if (catalogue->getPluginInfos().empty())
            return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "No plugins available.\nEnsure VST3 hosting is enabled.");
    }

    const auto text = pluginSelector.getText();

    if (text.isEmpty())
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Please select a plugin to add.");

    const auto* stored = pluginSelector.getProperties().getVarPointer (juce::Identifier (text));
    // A text without a stored identifier is used as the identifier itself; the lookup by
    // identifier further down then decides whether it exists.
    const auto identifier = stored != nullptr ? stored->toString() : text;

    if (identifier.isEmpty())
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Selected plugin has no identifier.");

    log ("VST3: Selected plugin: " + identifier);

    // The dialog's own values come first, then the engine's, then the defaults. With a dialog rate
    // of 0 and an engine rate of 44100 the result is 44100; if both are 0 it is 48000.
    auto rate = sampleRate > 0.0 ? sampleRate : engine->getEngineSampleRate();
    auto block = blockSize > 0 ? blockSize : engine->getEngineBlockSize();
    rate = rate > 0.0 ? rate : (double) defaultRate;
    block = block > 0 ? block : defaultBlock;
    log ("VST3: Using sampleRate=" + juce::String (rate) + ", blockSize=" + juce::String (block));

    // The device may already run the engine: it is re-prepared only when it is not prepared yet.
    if (! manager->isPrepared())
        manager->prepareToPlay (rate, block);

    if (manager->createTrack (trackIndex) == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Failed to create track.");

    // Kept, so that the next plug-in is created with the same values without asking the engine
    // again.
    sampleRate = rate;
    blockSize = block;
    log ("VST3: [2] pluginId = " + identifier);
    log ("VST3: [4] Looking up plugin description...");
    juce::PluginDescription description;

    if (! catalogue->getPluginDescriptionById (identifier, description))
    {
        log ("VST3: Plugin description not found!");
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Plugin not found. Try rescanning.");
    }

    // Created once (a trial instance first would double a slow plug-in's loading time), and the
    // click returns at once; the plug-in joins the chain when it is there.
    log ("VST3: [5] Plugin description found: " + description.name);
    log ("VST3: [6] Creating plugin instance asynchronously...");
    // The dialog may be closed while the plug-in loads. The safe pointer is then null, and the
    // instance is destroyed with the callback's argument instead of joining a chain.
    catalogue->createPluginInstanceAsync (description, rate, block, [safeThis = juce::Component::SafePointer<VSTPluginChainDialog> (this), identifier] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error) {
        if (safeThis != nullptr)
            safeThis->pluginCreated (identifier, std::move (instance), error);
    });
}

// Second half of addPlugin. It takes ownership of the instance and checks the track afresh, since
// time has passed since the click.
void VSTPluginChainDialog::pluginCreated (const juce::String& identifier, std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
{
    log ("VST3: [7] plugin creation returned, instance=" + juce::String (instance != nullptr ? "valid" : "null"));

    if (instance == nullptr)
    {
        log ("VST3: Plugin creation failed: " + error);
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Failed to create plugin:\n" + (error.isNotEmpty() ? error : juce::String ("Unknown error")));
    }

    // createTrack rather than getTrack, so that a track that went away during loading is made
    // again.
    auto* track = manager != nullptr && engine != nullptr ? manager->createTrack (trackIndex) : nullptr;

    if (track == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Failed to create track.");

    // Appended where the chain ends now: a peer may have changed it while the plug-in loaded.
    const auto slotIndex = track->getSlots().size();
    log ("VST3: Adding plugin to track " + juce::String (manager->getTrackIdForIndex (trackIndex)) + ", slot " + juce::String ((juce::uint64) slotIndex));
    // Prepared by the engine as it joins the chain: one that throws then joins it failed (passed
    // through, reported once), as it will on every peer's machine.
    log ("VST3: Adding plugin to track...");
    const auto added = track->addPluginAt (identifier, slotIndex, std::move (instance));
    log ("VST3: addPluginAt returned " + juce::String (added ? "true" : "false"));

    if (! added)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3", "Failed to add plugin to audio graph.");

    log ("VST3: Plugin added successfully: " + identifier);
    // Shared only after the local add succeeded, and with the slot actually used, so that peers
    // place the plug-in at the same position.
    share (shareMessage ({ { "type", "add" }, { "trackIndex", trackIndex }, { "slotIndex", (int) slotIndex }, { "pluginTypeId", identifier } }));
    afterEdit();
}

// Sends the removal through the multiplayer session's message handler, the same way the moves and
// the bypass go, and then shares it with the peers.
void VSTPluginChainDialog::removePlugin()
{
    auto* track = currentTrack();
    const auto row = slotList.getSelectedRow();

    // The selected row is -1 when nothing is selected, which this check refuses along with a row
    // beyond a chain that has become shorter.
    if (track == nullptr || multiplayer == nullptr || ! juce::isPositiveAndBelow (row, (int) track->getSlots().size()))
        return;

    net::MsgRemovePlugin message;
    message.trackId = manager->getTrackIdForIndex (trackIndex);
    message.slotIndex = (juce::uint64) row;
    multiplayer->handleMessage (message);
    share (shareMessage ({ { "type", "remove" }, { "trackIndex", trackIndex }, { "slotIndex", row } }));
    afterEdit();
}

void VSTPluginChainDialog::movePluginUp()
{
    auto* track = currentTrack();
    const auto row = slotList.getSelectedRow();

    // Row 0 has nothing above it and -1 means no selection, so the lowest row that can move up is
    // 1.
    if (track == nullptr || multiplayer == nullptr || row < 1 || row >= (int) track->getSlots().size())
        return;

    net::MsgMovePlugin message;
    message.trackId = manager->getTrackIdForIndex (trackIndex);
    message.fromSlot = (juce::uint64) row;
    message.toSlot = (juce::uint64) (row - 1);
    multiplayer->handleMessage (message);
    share (shareMessage ({ { "type", "move" }, { "trackIndex", trackIndex }, { "fromSlotIndex", row }, { "toSlotIndex", row - 1 } }));
    // The selection follows the plug-in, so that pressing the button again moves the same one
    // further up.
    slotList.selectRow (row - 1);
    afterEdit();
}

void VSTPluginChainDialog::movePluginDown()
{
    auto* track = currentTrack();
    const auto row = slotList.getSelectedRow();

    // The size is made signed before 1 is taken off: an empty chain gives -1, where an unsigned
    // size would wrap to a huge number. With three slots, row 2 is the last and is refused.
    if (track == nullptr || multiplayer == nullptr || row < 0 || row >= (int) track->getSlots().size() - 1)
        return;

    net::MsgMovePlugin message;
    message.trackId = manager->getTrackIdForIndex (trackIndex);
    message.fromSlot = (juce::uint64) row;
    message.toSlot = (juce::uint64) (row + 1);
    multiplayer->handleMessage (message);
    share (shareMessage ({ { "type", "move" }, { "trackIndex", trackIndex }, { "fromSlotIndex", row }, { "toSlotIndex", row + 1 } }));
    slotList.selectRow (row + 1);
    afterEdit();
}

void VSTPluginChainDialog::toggleBypass()
{
    auto* track = currentTrack();
    const auto row = slotList.getSelectedRow();

    // Only the negative row is caught here, because the cast to size_t below would turn it into a
    // huge index. A row beyond the chain is left to getSlot, whose null result is checked.
    if (track == nullptr || multiplayer == nullptr || row < 0)
        return;

    auto* slot = track->getSlot ((size_t) row);

    if (slot == nullptr)
        return;

    // Through the real-time queue: it takes effect with the next processed block.
    net::MsgBypass message;
    message.trackId = manager->getTrackIdForIndex (trackIndex);
    message.slotIndex = (juce::uint64) row;
    // The new value is worked out once and used for both the engine and the peers. Reading it back
    // from the track for the share could still give the old one, as the change waits in the queue.
    message.bypassed = ! track->isBypassed ((size_t) row);
    multiplayer->handleMessage (message);
    share (shareMessage ({ { "type", "bypass" }, { "trackIndex", trackIndex }, { "slotIndex", row }, { "isBypassed", message.bypassed } }));
    afterEdit();
}

// The known plug-ins are dropped before scanning, so that the result holds only what this scan
// finds. The selector is refilled before the alert reports the count.
void VSTPluginChainDialog::rescanPlugins()
{
    auto* catalogue = host();

    if (catalogue == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3 Rescan", "Plugin host is not available.");

    log ("VST3: Manual rescan requested by user...");
    catalogue->clearKnownPlugins();
    catalogue->scanAllPaths();
    refreshPluginList();
    const auto count = (int) catalogue->getPluginInfos().size();
    alert (juce::MessageBoxIconType::InfoIcon, "VST3 Rescan", "Rescan completed. Found " + juce::String (count) + " plugin(s)." + (count == 0 ? "\n\nCheck:\n- VST3 hosting enabled in JUCE build\n- Plugins installed in default locations\n- Check JUCE log for errors" : juce::String()));
}

void VSTPluginChainDialog::addCustomPluginPath()
{
    if (host() == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3 Custom Path", "Plugin host is not available.");

    // Held as a member because launchAsync returns at once and the chooser must live until its
    // callback has run.
    folderChooser = std::make_unique<juce::FileChooser> ("Select VST3 Plugin Folder", juce::File(), "*");
    juce::Component::SafePointer<VSTPluginChainDialog> safeThis (this);

    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [safeThis] (const juce::FileChooser& chooser) {
                                    if (safeThis == nullptr)
                                        return;

                                    auto& self = *safeThis;
                                    // Fetched inside the callback, not captured from the click, so
                                    // that the check matches the moment of use.
                                    auto* catalogue = self.host();
                                    auto folder = chooser.getResult();

                                    // A cancelled chooser gives an empty File, and then nothing is
                                    // added and no message appears.
                                    if (folder != juce::File() && catalogue != nullptr)
                                    {
                                        // If a file was picked, the folder that holds it is used:
                                        // choosing Synth.vst3 in Plugins adds Plugins.
                                        if (! folder.isDirectory())
                                            folder = folder.getParentDirectory();

                                        const auto path = folder.getFullPathName();

                                        if (! folder.isDirectory())
                                        {
                                            self.alert (juce::MessageBoxIconType::WarningIcon, "VST3 Custom Path", "Selected path is not a valid directory:\n" + path + "\n\nPlease select a folder containing VST3 plugins.");
                                        }
                                        else if (catalogue->getCustomPaths().contains (path))
                                        {
                                            self.alert (juce::MessageBoxIconType::InfoIcon, "VST3 Custom Path", "This path is already in your custom plugin paths:\n" + path);
                                        }
                                        else
                                        {
                                            catalogue->addCustomPath (path);
                                            // Counted before the catalogue is cleared, otherwise
                                            // the comparison would start from nothing. With 12
                                            // before and 15 after, the message reports 3 new
                                            // plug-ins; with fewer after than before, neither
                                            // extra line is added.
                                            const auto before = (int) catalogue->getPluginInfos().size();
                                            catalogue->clearKnownPlugins();
                                            catalogue->scanAllPaths();
                                            const auto after = (int) catalogue->getPluginInfos().size();
                                            self.refreshPluginList();
                                            auto text = "Custom plugin path added:\n" + path + "\n\nTotal plugins found: " + juce::String (after);

                                            if (after > before)
                                                text << "\nNew plugins from this path: " << (after - before);
                                            else if (after == before && after != 0)
                                                text << "\n(No new plugins found in this path)";

                                            self.alert (juce::MessageBoxIconType::InfoIcon, "VST3 Custom Path", text);
                                        }
                                    }

                                    self.folderChooser.reset();
                                });

    DialogFocus::giveToOpenedFileChooser();
}

void VSTPluginChainDialog::manageCustomPaths()
{
    auto* catalogue = host();

    if (catalogue == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "VST3 Custom Paths", "Plugin host is not available.");

    const auto paths = catalogue->getCustomPaths();

    if (paths.isEmpty())
        return alert (juce::MessageBoxIconType::InfoIcon, "VST3 Custom Paths", "No custom plugin paths configured.\n\nClick 'Add Custom Path' to add a folder containing VST3 plugins.");

    juce::String text = "Custom Plugin Paths (" + juce::String (paths.size()) + "):\n\n";

    // Numbered from 1 for the reader, so paths[0] is shown as "1.".
    for (int i = 0; i < paths.size(); ++i)
        text << (i + 1) << ". " << paths[i] << "\n";

    text << "\nTo remove a path, use the 'Add Custom Path' dialog and select an existing path.";
    alert (juce::MessageBoxIconType::InfoIcon, "VST3 Custom Paths", text);
}

//==============================================================================
void VSTPluginChainDialog::openPluginEditor()
{
    auto* track = currentTrack();

    if (track == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "No Track", "No track is available.");

    const auto row = slotList.getSelectedRow();

    if (! juce::isPositiveAndBelow (row, (int) track->getSlots().size()))
        return alert (juce::MessageBoxIconType::WarningIcon, "No Plugin Selected", "Please select a plugin slot from the list.");

    auto* instance = track->getPluginInstance ((size_t) row);

    if (instance == nullptr)
        return alert (juce::MessageBoxIconType::WarningIcon, "No Plugin", "The selected slot does not contain a plugin.");

    // One window per plug-in instance, wherever its slot has moved since.
    for (auto& window : editorWindows)
    {
        // Compared by instance and not by the slot number stored in the window, which goes out of
        // date when plug-ins are moved.
        if (window->getPlugin() == instance)
        {
            window->toFront (true);
            return;
        }
    }

    // JUCE's VST3 host builds the plug-in's view to answer hasEditor: either call may throw.
    auto hasOwnEditor = false;
    const auto asked = callPlugin ([&] { hasOwnEditor = instance->hasEditor(); });

    // Only a plain "no" ends here. If the question itself threw, asked is false and the code goes
    // on to the generic editor.
    if (asked && ! hasOwnEditor)
        return alert (juce::MessageBoxIconType::InfoIcon, "No Editor", "This plugin does not have a graphical editor.");

    // The raw pointer is set inside the guarded call and handed to the unique_ptr only if that
    // call returned normally, so editor stays null after a throw.
    juce::AudioProcessorEditor* ownEditor = nullptr;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<GuardedPluginParameters> parameters;

    if (asked && callPlugin ([&] { ownEditor = instance->createEditorIfNeeded(); }))
        editor.reset (ownEditor);

    // An editor without a size would open as an empty window: the parameters serve better.
    if (editor != nullptr && (editor->getWidth() <= smallestViewSide || editor->getHeight() <= smallestViewSide))
    {
        log ("VST3: The editor of " + instance->getName() + " came with no size (" + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()) + ")");
        // Destroying the editor runs plug-in code too, so it is guarded like its creation.
        callPlugin ([&] { editor.reset(); });
    }

    if (editor == nullptr)
    {
        // Its parameters instead, where they can be read; every value set there reaches the
        // plug-in behind the slot's guard.
        callPlugin ([&] {
            // The parameters are made first because the generic editor refers to them. Both are
            // then owned by the window, which has to destroy them in the opposite order.
            parameters = std::make_unique<GuardedPluginParameters> (*instance, track->getSlots()[(size_t) row].health);
            editor = std::make_unique<juce::GenericAudioProcessorEditor> (*parameters);
        });
        log ("VST3: The editor of " + instance->getName() + " on track " + juce::String (trackIndex) + ", slot " + juce::String (row) + " could not be opened"
             + (editor != nullptr ? "; showing its parameters instead" : juce::String()));
        alert (juce::MessageBoxIconType::WarningIcon, "Plugin Editor",
               "This plug-in's editor could not be opened." + (editor != nullptr ? juce::String ("\n\nIts parameters are shown in a generic editor instead.") : juce::String()));

        // The generic editor failed as well. The alert above has already told the user, so no
        // empty window is opened.
        if (editor == nullptr)
            return;
    }

    // The window takes over the editor and the parameters, but only points to the plug-in, which
    // belongs to the chain.
    editorWindows.push_back (std::make_unique<VSTPluginEditorWindow> (instance, std::move (editor), std::move (parameters), trackIndex, (unsigned long) row));
    auto* window = editorWindows.back().get();
    juce::Component::SafePointer<VSTPluginChainDialog> safeThis (this);
    juce::Component::SafePointer<juce::Component> safeWindow (window);

    // The final false tells JUCE not to delete the window when it is dismissed, because
    // editorWindows owns it. Both pointers in the callback are safe ones, since the dialog or the
    // window may be gone by the time it runs.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis, safeWindow] (int) {
        if (safeThis != nullptr && safeWindow != nullptr)
            safeThis->removeEditorWindow (dynamic_cast<VSTPluginEditorWindow*> (safeWindow.getComponent())); }),
                             false);
    window->setVisible (true);
}

// Does nothing for a window that is no longer in the list.
void VSTPluginChainDialog::removeEditorWindow (VSTPluginEditorWindow* window)
{
    // Destroyed on a later turn: the modal callback runs from inside the window's own code.
    const auto it = std::find_if (editorWindows.begin(), editorWindows.end(), [window] (const auto& w) { return w.get() == window; });

    if (it == editorWindows.end())
        return;

    // Shared ownership, because callAsync stores its function in a std::function, which must be
    // copyable, and a lambda holding a unique_ptr is not. The empty lambda only keeps the window
    // alive until it has run.
    std::shared_ptr<VSTPluginEditorWindow> retired (std::move (*it));
    // Off the list at once, so that opening the same plug-in's editor again in the meantime makes
    // a new window and does not raise the retired one.
    editorWindows.erase (it);
    juce::MessageManager::callAsync ([retired] {});
}

void VSTPluginChainDialog::closeAllEditorWindows()
{
    // With several windows open only one is the foremost modal component; passing false also finds
    // those behind it.
    for (auto& window : editorWindows)
        if (window->isCurrentlyModal (false))
            window->exitModalState (0);

    editorWindows.clear();
}

// Closes the window on the spot, unlike removeEditorWindow: the plug-in is about to go, and its
// editor has to be destroyed before it. The modal callback that may follow finds its window
// pointer null and does nothing.
void VSTPluginChainDialog::pluginAboutToBeRemoved (juce::AudioProcessor& plugin)
{
    for (auto it = editorWindows.begin(); it != editorWindows.end();)
    {
        if ((*it)->getPlugin() == &plugin)
        {
            if ((*it)->isCurrentlyModal (false))
                (*it)->exitModalState (0);

            // erase returns the iterator to the next window, so the loop advances by hand only
            // when nothing was erased.
            it = editorWindows.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

//==============================================================================
VSTPluginChainDialog::VSTPluginEditorWindow::VSTPluginEditorWindow (juce::AudioPluginInstance* instance,
                                                                    std::unique_ptr<juce::AudioProcessorEditor> editor,
                                                                    std::unique_ptr<GuardedPluginParameters> parametersShown,
                                                                    int track,
                                                                    unsigned long slot)
    : juce::DialogWindow ("Plugin Editor: " + (instance != nullptr ? instance->getName() : juce::String ("Unknown")), Palette::darkSurface, true, true),
      plugin (instance), parameters (std::move (parametersShown)), trackIndex (track), slotIndex (slot)
{
    if (editor != nullptr)
    {
        // Read before release() below, after which editor is null and can no longer be asked.
        const auto width = editor->getWidth(), height = editor->getHeight();
        // The window now owns the editor and first fits itself to the editor's size.
        setContentOwned (editor.release(), true);
        setResizable (true, true);
        // Larger than the editor, to leave room around it: an editor of 600 x 400 gives a window
        // of 620 x 460.
        centreWithSize (width + 20, height + 60);
    }
}

VSTPluginChainDialog::VSTPluginEditorWindow::~VSTPluginEditorWindow()
{
    // The editor goes before its plug-in can (its destructor tells the plug-in), and before the
    // guarded parameters it shows.
    clearContentComponent();
}

// Only ends the modal state. The callback given to enterModalState then passes the window to
// removeEditorWindow, which takes it off the list.
void VSTPluginChainDialog::VSTPluginEditorWindow::closeButtonPressed()
{
    exitModalState (0);
}

//==============================================================================
int VSTPluginChainDialog::SlotListModel::getNumRows()
{
    // Asked afresh each time; without a track the list is simply empty.
    auto* track = dialog.currentTrack();
    return track != nullptr ? (int) track->getSlots().size() : 0;
}

void VSTPluginChainDialog::SlotListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    g.fillAll (selected ? Palette::selectedDarkSurface : Palette::darkSurface.darker (0.4f));
    // Empty for a row outside the chain, which the list may still paint after the chain has become
    // shorter; only the background is drawn then.
    const auto text = dialog.getSlotText (row);

    if (text.isEmpty())
        return;

    g.setColour (Palette::text);
    // 4 pixels stay free on each side, hence width - 8; text that is too long is cut with an
    // ellipsis.
    g.drawText (text, 4, 0, width - 8, height, juce::Justification::centredLeft, true);
}

// The row number is the slot number and starts at 0. The marks add up, so a slot can read "Slot 2:
// " with the identifier, then " (bypassed) (failed)".
juce::String VSTPluginChainDialog::getSlotText (int row) const
{
    auto* track = currentTrack();

    if (track == nullptr || ! juce::isPositiveAndBelow (row, (int) track->getSlots().size()))
        return {};

    const auto& slot = track->getSlots()[(size_t) row];
    auto text = "Slot " + juce::String (row) + ": " + slot.pluginTypeId;

    if (track->isBypassed ((size_t) row))
        text << " (bypassed)";

    if (slot.unavailable)
        text << " (not installed)";

    // The health record can be null, so it is checked before it is asked.
    if (slot.health != nullptr && slot.health->hasFailed())
        text << " (failed)";

    return text;
}

//==============================================================================
void VSTPluginChainDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::darkSurface);
}

void VSTPluginChainDialog::resized()
{
    // Strips are cut from the top in the order title, buttons, status; the slot list takes
    // whatever height is left.
    auto area = getLocalBounds().reduced (10);
    titleLabel.setBounds (area.removeFromTop (24));

    // The selector takes 35 % of the row, less when the buttons need that room for their texts.
    auto row = area.removeFromTop (30);
    const std::vector<ButtonText::Cell> buttons { { &addButton, 60 }, { &removeButton, 70 }, { &moveUpButton, 80 }, { &moveDownButton, 90 }, { &bypassButton, 110 }, { &rescanButton, 100 }, { &customPathButton, 130 }, { &managePathsButton, 120 }, { &editorButton, 100 } };
    // At the initial width of 1400 the row is 1380 wide and 35 % of it is 483. If the buttons
    // needed 1000, only 380 would remain and the selector would take that.
    const auto selectorWidth = juce::jmin ((int) ((float) row.getWidth() * 0.35f), row.getWidth() - ButtonText::rowWidthToFit (buttons, row.getHeight(), 2));
    // The width is negative when the buttons need more than the whole row; it is then held at 0
    // and the selector disappears. Cutting it from row leaves the rest for the buttons.
    pluginSelector.setBounds (row.removeFromLeft (juce::jmax (0, selectorWidth)).reduced (0, 2));
    ButtonText::layOutRow (row, buttons, 2);

    auto status = area.removeFromTop (statusRowHeight);
    socketLabel.setBounds (status.removeFromLeft (150).reduced (4, 2));
    countLabel.setBounds (status.reduced (4, 2));

    slotList.setBounds (area.reduced (0, 6));
}
} // namespace lumivard
