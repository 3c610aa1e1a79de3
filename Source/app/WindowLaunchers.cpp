/*
 * Opens the workspace's modal windows for markers, track groups, automation lanes, plug-in chains,
 * sync settings and collaboration, and carries their results back into the project. Windows stay
 * open after the launching call returns, so callbacks hold SafePointers and test them before
 * touching the workspace or a dialog. Some windows go through LaunchOptions; others are built by
 * hand, entered as modal and deleted in their modal callback. Windows that show project data are
 * remembered through weak pointers so that closeProjectWindows can delete them together. A marker
 * edit runs from the dialog through applyMarkerDialog to the marker manager, then to the modified
 * flag, the broadcast to peers and the redraw.
 */
#include "WindowLaunchers.h"
#include "collab/MultiCursorComponent.h"

#include "collab/MarkerSync.h"

#include "CollaborationMenu.h"
#include "MainComponent.h"
#include "ScreenPlacement.h"
#include "ServerProject.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginChainStore.h"
#include "audio/effects/ui/PluginChainManagerDialog.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/ProjectInvitationComponent.h"
#include "collab/ConflictResolutionDialog.h"
#include "core/DialogFocus.h"
#include "core/Log.h"
#include "core/Palette.h"
#include "editors/AutomationLaneManagerDialog.h"
#include "editors/MarkerComponent.h"
#include "editors/MarkerEditDialog.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "model/ProjectBounds.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/TempoMap.h"
#include "model/ui/TrackGroupManagerDialog.h"
#include "plugins/VSTIntegrationManager.h"
#include "plugins/VSTPluginChainDialog.h"

#include <utility>

namespace
{
/** A dialog window whose close button ends its modal state with 0. */
class ModalDialogWindow : public juce::DialogWindow
{
public:
    // The two true flags make Escape act as the close button and put the window on the desktop at
    // once, so Escape also ends in closeButtonPressed.
    ModalDialogWindow (const juce::String& title, juce::Colour background)
        : DialogWindow (title, background, true, true, 1.0f)
    {
    }

    // Only ends the modal state; the deletion happens in the modal callback that each launcher
    // passes to enterModalState.
    void closeButtonPressed() override { exitModalState (0); }
};

// The window classes of the launchers; each only closes itself on its close button.
class MarkerDialogWindow : public ModalDialogWindow
{
    using ModalDialogWindow::ModalDialogWindow;
};

class TrackGroupDialogWindow : public ModalDialogWindow
{
    using ModalDialogWindow::ModalDialogWindow;
};

class PluginChainDialogWindow : public ModalDialogWindow
{
    using ModalDialogWindow::ModalDialogWindow;
};

class VSTPluginChainDialogWindow : public ModalDialogWindow
{
    using ModalDialogWindow::ModalDialogWindow;
};
} // namespace

WindowLaunchers::WindowLaunchers (MainComponent& owner)
    : workspace (owner), collaborationMenu (std::make_unique<CollaborationMenu> (owner))
{
}

// Defaulted here rather than inline because destroying the unique_ptr needs the complete
// CollaborationMenu type, which this file includes.
WindowLaunchers::~WindowLaunchers() = default;

/** Launches content owned by a framework dialog window, asynchronously and modal. */
void WindowLaunchers::launchOwnedDialog (const juce::String& title, juce::Component* content, juce::Colour background, bool nativeTitleBar)
{
    // Takes ownership of content on every path, so a caller passes a freshly allocated component
    // and doesn't delete it. With no display there is no window to own it, and it is deleted here.
    if (! ScreenPlacement::hasDisplay())
    {
        delete content;
        writeLog ("No display: the dialog \"" + title + "\" is not shown");
        return;
    }

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = title;
    options.dialogBackgroundColour = background;
    options.content.setOwned (content);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = nativeTitleBar;
    options.resizable = false;

    // launchAsync returns while the dialog is still open, and the window deletes itself and its
    // owned content when dismissed. The pointer is therefore used only for setting the initial
    // focus and is not kept.
    if (auto* window = options.launchAsync())
        DialogFocus::giveToTextBox (*window);
}

void WindowLaunchers::markerClicked (int index)
{
    // Moves playback to the clicked marker's start. A negative index or a lookup that finds no
    // marker leaves the playback time unchanged.
    if (index < 0 || workspace.trackMarkerManager == nullptr || workspace.audioPlaybackManager == nullptr)
        return;

    if (const auto* marker = workspace.trackMarkerManager->getMarker (index))
        workspace.audioPlaybackManager->setPlaybackTime (marker->position);
}

void WindowLaunchers::refreshMarkerStrips()
{
    if (workspace.markerComponent != nullptr)
        workspace.markerComponent->repaint();

    if (workspace.playlistComponent != nullptr)
    {
        // The arrangement has a marker strip of its own besides the workspace's, and its
        // parameters are updated before it is repainted so that it draws with current values.
        auto& arrangement = workspace.playlistComponent->playlistPianoRoll;
        arrangement.updateMarkerComponentParameters();

        if (auto* strip = arrangement.markerComponent.get())
        {
            strip->repaint();
            // Raises the strip above its siblings; false keeps it from taking the keyboard focus
            // from whatever the user is typing in.
            strip->toFront (false);
        }
    }
}

void WindowLaunchers::showMarkerEditDialog (int markerIndex)
{
    // Adding or editing a marker is an edit: a locked project says why instead of opening the dialog.
    if (workspace.serverProject->refuseLockedGesture())
        return;

    // A negative index means a new marker: the dialog then gets a null marker and the window is
    // titled "New Marker". The pointer is used only during this call, because the marker list can
    // change while the dialog is open.
    const TrackMarker* marker = markerIndex >= 0 && workspace.trackMarkerManager != nullptr ? workspace.trackMarkerManager->getMarker (markerIndex) : nullptr;
    auto* dialog = new MarkerEditDialog (marker);
    auto* window = new MarkerDialogWindow (markerIndex < 0 ? "New Marker" : "Edit Marker", Palette::dialogWindow);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    juce::Component::SafePointer<MarkerEditDialog> safeDialog (dialog);
    juce::Component::SafePointer<MainComponent> safeThis (&workspace);

    // The dialog acts on the marker it opened for, wherever collaborators' edits have moved it since.
    const auto opened = marker != nullptr ? *marker : TrackMarker();
    // Runs when the user confirms, possibly long after this method returned. The launcher pointer
    // is raw, so it is used only once the workspace is known to be alive.
    dialog->onOk = [safeWindow, safeDialog, safeThis, launchers = this, markerIndex, opened] {
        if (safeWindow == nullptr || safeDialog == nullptr || safeThis == nullptr)
            return;

        // Gives the index to apply to. For a new marker it stays negative; for an existing one the
        // stored copy is used to find its present index. For example, a marker opened at 3 that
        // now sits at 4 is applied at 4.
        const auto current = markerIndex < 0 || safeThis->trackMarkerManager == nullptr ? markerIndex : MarkerSync::resolve (*safeThis->trackMarkerManager, markerIndex, opened);

        // Distinguishes a negative index that means "new" from one that means the edited marker
        // was not found. In the second case nothing is applied, and the dialog still closes.
        if (markerIndex < 0 || current >= 0)
            launchers->applyMarkerDialog (current, *safeDialog);
        safeWindow->exitModalState (1);
    };
    dialog->onCancel = [safeWindow] {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
    };

    // Remembered weakly so that closeProjectWindows can delete the window while it is still open.
    markerWindow = window;
    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 400, 250);
    window->setVisible (true);
    // Runs for OK, Cancel and the close button alike and ignores the result, since OK has already
    // applied its values. The SafePointer is null if the window was deleted earlier, and deleting
    // null does nothing. The last argument, false, leaves the deletion to this callback, so the
    // window is not deleted twice.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent(); // the window deletes its dialog
                             }),
                             false);
    DialogFocus::giveToTextBox (*window);
}

// Writes the dialog's values into the marker list: a negative index adds a marker or region, any
// other updates the one at that index. A change is marked as modified and broadcast, and the
// strips are redrawn even when nothing was changed.
void WindowLaunchers::applyMarkerDialog (int markerIndex, MarkerEditDialog& dialog)
{
    if (workspace.trackMarkerManager != nullptr)
    {
        const auto name = dialog.nameEditor.getText();
        // Text that doesn't begin with a number reads as 0.0, so "12.5" gives 12.5 and "abc" gives
        // 0.
        const auto position = dialog.positionEditor.getText().getDoubleValue();
        const auto isRegion = dialog.isRegionToggle.getToggleState();

        if (markerIndex < 0)
        {
            const auto index = isRegion ? workspace.trackMarkerManager->addRegion (name, position, dialog.endPositionEditor.getText().getDoubleValue(), dialog.selectedColour)
                                        : workspace.trackMarkerManager->addMarker (name, position, dialog.selectedColour);

            // A negative result means that nothing was added, so this branch returns before the
            // project is marked as modified or peers are told.
            if (index < 0)
            {
                workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Marker Not Added",
                                                    "The project holds " + juce::String (ProjectBounds::maxMarkers) + " markers, the most it may hold. Delete one to add another.");
                refreshMarkerStrips();
                return;
            }

            workspace.markProjectAsModified();

            if (index >= 0)
                if (const auto* added = workspace.trackMarkerManager->getMarker (index))
                    workspace.broadcastMarkerAdded (index, *added);
        }
        else if (const auto* before = workspace.trackMarkerManager->getMarker (markerIndex))
        {
            // Copied before the update because the broadcast needs the old values afterwards, when
            // the manager may have rewritten or moved the stored marker.
            const auto previous = *before;
            auto changed = previous;

            // A region's span applies to a region only; a point position moves either kind's start.
            if (! isRegion)
            {
                // Only the start changes here; a region keeps its stored end and stays a region.
                // For example, a region from 4 to 8 given position 6 is passed on as 6 to 8.
                changed.position = position;
            }
            else if (previous.isRegion)
            {
                changed.position = position;
                changed.endPosition = dialog.endPositionEditor.getText().getDoubleValue();
            }

            changed.name = name;

            // One change, one new place in the marker order; peers are told the index it had.
            const auto now = workspace.trackMarkerManager->updateMarker (markerIndex, changed);

            // An edited marker is a change to the project like an added or deleted one.
            workspace.markProjectAsModified();

            // The edited marker is read back at its new index, so peers receive what the manager
            // actually stored. If an edit moves a marker from 2 to 5, the values come from 5 while
            // the index sent is 2.
            if (const auto* edited = workspace.trackMarkerManager->getMarker (now))
                workspace.broadcastMarkerUpdated (markerIndex, *edited, previous);
        }
    }

    refreshMarkerStrips();
}

// Asks before deleting and does the work in the answer's callback. Nothing is removed, marked or
// broadcast until the user confirms.
void WindowLaunchers::deleteMarker (int markerIndex)
{
    if (markerIndex < 0 || workspace.trackMarkerManager == nullptr || workspace.serverProject->refuseLockedGesture())
        return;

    const auto* marker = workspace.trackMarkerManager->getMarker (markerIndex);

    if (marker == nullptr)
        return;

    // The kind, the name and the whole marker are copied because the answer comes later, when the
    // pointer may no longer be valid.
    const juce::String kind = marker->isRegion ? "region" : "marker";
    const auto name = marker->name;
    const auto asked = *marker;

    workspace.userDialogs->askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Delete Marker",
                                        "Are you sure you want to delete the " + kind + " \"" + name + "\"?", "Delete", "Cancel",
                                        [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), launchers = this, markerIndex, kind, name, asked] (int result) {
                                            // Only the result 1 counts as confirmation; any other
                                            // answer leaves the marker in place.
                                            if (result != 1 || safeThis == nullptr || safeThis->trackMarkerManager == nullptr)
                                                return;

                                            // The marker the question named, wherever it is now.
                                            const auto index = MarkerSync::resolve (*safeThis->trackMarkerManager, markerIndex, asked);

                                            // Covers a marker that is already gone and a removal
                                            // that fails. In both cases the project is not marked
                                            // as modified and peers hear nothing.
                                            if (index < 0 || ! safeThis->trackMarkerManager->removeMarker (index))
                                                return;

                                            safeThis->markProjectAsModified();
                                            safeThis->broadcastMarkerDeleted (index, asked);
                                            safeThis->logActivity ("marker_deleted", "Deleted " + kind + ": " + name, {});
                                            launchers->refreshMarkerStrips();
                                        });
}

void WindowLaunchers::addMarkerAtCurrentPosition()
{
    // Passes -1, the index that puts the dialog into its new-marker mode. Without a playback
    // manager no dialog opens.
    if (workspace.audioPlaybackManager != nullptr)
        showMarkerEditDialog (-1);
}

void WindowLaunchers::showTrackGroupManager()
{
    if (workspace.serverProject->refuseLockedGesture())
        return;

    if (workspace.trackGroupManager == nullptr)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Track Group Manager is not initialized.");
        return;
    }

    // The callback redraws the track list and the playlist before marking the project as modified.
    // The playlist may be absent, and the project is still marked then.
    auto* dialog = new TrackGroupManagerDialog (workspace.trackGroupManager.get(), 500, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safeThis == nullptr)
            return;

        if (safeThis->playlistComponent != nullptr)
        {
            safeThis->playlistComponent->playlistPianoRoll.trackList.repaint();
            safeThis->playlistComponent->repaint();
        }

        safeThis->markProjectAsModified();
    });

    auto* window = new TrackGroupDialogWindow ("Track Group Manager", Palette::dialogWindow);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    trackGroupWindow = window;
    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 700, 650);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent();
                             }),
                             false);
}

// Shows the automation lanes of one track. The dialog is built before the display check, so each
// path either hands it to a window or deletes it.
void WindowLaunchers::showAutomationLaneManager (int trackIndex)
{
    if (workspace.automationManager == nullptr)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Automation system not initialized.");
        return;
    }

    // The dialog needs a positive rate and block size. Until the workspace has them, 48000 Hz and
    // 512 samples stand in, so a rate of 0 becomes 48000.
    const auto sampleRate = workspace.currentSampleRate > 0.0 ? workspace.currentSampleRate : 48000.0;
    const auto blockSize = workspace.currentBlockSize > 0 ? workspace.currentBlockSize : 512;
    auto* dialog = new lumivard::automation::AutomationLaneManagerDialog (workspace.automationManager.get(), trackIndex, workspace.vstIntegrationManager.get(),
                                                                          workspace.vstAutomationBinding.get(), sampleRate, blockSize,
                                                                          [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (const std::function<void()>& work) {
                                                                              // Gives the dialog a way to run work while holding
                                                                              // the playback lock. Without a playback manager the
                                                                              // work runs directly, so the dialog's change is
                                                                              // never dropped.
                                                                              if (safeThis != nullptr && safeThis->audioPlaybackManager != nullptr)
                                                                                  safeThis->audioPlaybackManager->runWithPlaybackLock (work);
                                                                              else
                                                                                  work();
                                                                          });
    dialog->onLanesChanged = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), trackIndex] {
        if (safeThis == nullptr || safeThis->playlistComponent == nullptr)
            return;

        auto& arrangement = safeThis->playlistComponent->playlistPianoRoll;
        // Passes the track's present expanded state back in, so a refresh doesn't open or fold its
        // lanes.
        arrangement.refreshAutomationLanesForTrack (trackIndex, arrangement.trackList.isAutomationExpanded (trackIndex));
    };

    if (! ScreenPlacement::hasDisplay())
    {
        delete dialog;
        return;
    }

    juce::DialogWindow::LaunchOptions options;
    // Track indices start at 0 and the title counts from 1, so index 0 reads "Track 1".
    options.dialogTitle = "Automation Lanes - Track " + juce::String (trackIndex + 1);
    options.dialogBackgroundColour = Palette::dialogWindow;
    options.content.setOwned (dialog);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    if (auto* window = options.launchAsync())
    {
        window->setSize (500, 400);
        juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
        // Drops the entries of windows that have since been deleted, whose weak pointers are now
        // null, so the list doesn't grow with each opening.
        laneWindows.erase (std::remove (laneWindows.begin(), laneWindows.end(), nullptr), laneWindows.end());
        laneWindows.push_back (safeWindow);
        // Set only after the launch because it needs the window, which doesn't exist until
        // launchAsync returns.
        dialog->onClose = [safeWindow] {
            if (safeWindow != nullptr)
                safeWindow->exitModalState (0);
        };
    }
}

void WindowLaunchers::showPluginChainManager (int trackIndex)
{
    if (workspace.pluginManager == nullptr || workspace.pluginChains == nullptr)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Plugin system not initialized.");
        return;
    }

    // Accepts 0 to maxTracks - 1. The check comes before getOrCreateChain so that an invalid index
    // can't create a chain.
    if (! juce::isPositiveAndBelow (trackIndex, AudioPlaybackManager::maxTracks))
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Invalid Track",
                                            "Track index must be a whole number from 0 to " + juce::String (AudioPlaybackManager::maxTracks - 1) + ".");
        return;
    }

    // Must be read before getOrCreateChain, after which the chain exists and would no longer look
    // new.
    const auto isNew = workspace.pluginChains->getChain (trackIndex) == nullptr;
    auto* chain = workspace.pluginChains->getOrCreateChain (trackIndex);

    // Only a chain created just now is initialized, and only once the rate and block size are
    // known. Opening the window on an existing chain leaves its state as it is.
    if (isNew && workspace.currentSampleRate > 0.0 && workspace.currentBlockSize > 0)
        chain->initialize (workspace.currentSampleRate, workspace.currentBlockSize);

    showPluginChainWindow (trackIndex, chain);
}

// Builds the window around a chain that it doesn't own. The chain must outlive the window, so
// closePluginChainWindows has to run before a chain is destroyed.
void WindowLaunchers::showPluginChainWindow (int trackIndex, PluginChain* chain)
{
    auto* dialog = new PluginChainManagerDialog (trackIndex, chain, workspace.pluginManager.get(), workspace.currentSampleRate, workspace.currentBlockSize);
    auto* window = new PluginChainDialogWindow ("Plugin Chain Manager", Palette::dialogWindow);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);

    dialog->onChainChanged = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safeThis != nullptr)
            safeThis->markProjectAsModified();
    };
    dialog->onClose = [safeWindow] {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
    };

    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    pluginChainWindows.erase (std::remove (pluginChainWindows.begin(), pluginChainWindows.end(), nullptr), pluginChainWindows.end());
    // Registers the window for closePluginChainWindows, after the line above has removed the
    // entries of windows already gone.
    pluginChainWindows.push_back (safeWindow);
    ScreenPlacement::centreWithSize (*window, 500, 400);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent(); // the window deletes its dialog
                             }),
                             false);
}

// Deletes the windows at once instead of ending their modal state, which would leave them alive
// until a later callback. Entries of closed windows are null and deleting them does nothing.
void WindowLaunchers::closePluginChainWindows()
{
    // The dialog, its effect windows and their sliders hold raw pointers into the chain.
    for (auto& window : pluginChainWindows)
        delete window.getComponent();

    pluginChainWindows.clear();
}

void WindowLaunchers::closeProjectWindows()
{
    ++projectWindowsClosed;

    // Deleted at once: each one's modal callback then finds it gone and applies nothing.
    delete markerWindow.getComponent();
    delete trackGroupWindow.getComponent();

    // The list is moved out first, so the member is already empty while the windows are destroyed,
    // and nothing that runs during destruction can disturb this loop. The VST chain map below is
    // emptied the same way.
    for (auto& window : std::exchange (laneWindows, {}))
        delete window.getComponent();

    closePluginChainWindows();

    // A chain window takes its plug-ins' editor windows with it.
    for (auto& [track, dialog] : std::exchange (vstChainDialogs, {}))
        if (dialog != nullptr)
            delete dialog->findParentComponentOfClass<juce::DialogWindow>();

    if (workspace.playlistComponent != nullptr)
    {
        // A pattern panel without an open dialog yields null here, which delete ignores.
        delete workspace.playlistComponent->patternPanel.getActiveDialog();
        workspace.playlistComponent->playlistPianoRoll.closeCommentWindows();
    }

    // The conflict dialog outlives its window, which only shows it.
    if (workspace.conflictDialog != nullptr)
        delete workspace.conflictDialog->findParentComponentOfClass<juce::DialogWindow>();
}

// Returns null both for a track without an entry and for one whose dialog has been deleted.
lumivard::VSTPluginChainDialog* WindowLaunchers::getVSTChainDialog (int track) const
{
    const auto it = vstChainDialogs.find (track);
    return it != vstChainDialogs.end() ? it->second.getComponent() : nullptr;
}

void WindowLaunchers::refreshVSTChainDialogs()
{
    // Closing a window by its title bar bypasses the dialog's onClose and leaves a null entry in
    // the map, so each pointer is tested.
    for (auto& [track, dialog] : vstChainDialogs)
        if (dialog != nullptr)
            dialog->refreshSlotList();
}

void WindowLaunchers::showVSTPluginChainManager (int trackIndex)
{
    if (workspace.vstIntegrationManager == nullptr || workspace.audioPlaybackManager == nullptr)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "VST3 system not initialized.");
        return;
    }

    // The engine keeps the audio thread out itself, for as long as it changes something.
    if (! workspace.vstIntegrationManager->isPrepared())
        workspace.vstIntegrationManager->prepareToPlay (workspace.currentSampleRate > 0.0 ? workspace.currentSampleRate : 48000.0, workspace.currentBlockSize > 0 ? workspace.currentBlockSize : 512);

    // Comes after the preparation above and before the dialog is built, so the track has been
    // requested from the engine by the time the dialog refers to it.
    workspace.vstIntegrationManager->createTrack (trackIndex);

    auto* dialog = new lumivard::VSTPluginChainDialog (trackIndex, workspace.vstIntegrationManager.get(), workspace.currentSampleRate, workspace.currentBlockSize);
    auto* window = new VSTPluginChainDialogWindow ("VST3 Plugin Chain", Palette::dialogWindow);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    juce::Component::SafePointer<MainComponent> safeThis (&workspace);

    dialog->onChainChanged = [safeThis] {
        if (safeThis == nullptr)
            return;

        safeThis->markProjectAsModified();

        if (safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->playlistPianoRoll.trackList.repaint();
    };
    dialog->onShareMessage = [safeThis] (const juce::var& message) {
        if (safeThis != nullptr)
            safeThis->sendPluginShareMessage (message);
    };
    // Asked at the time of each call rather than captured once, so the answer follows the
    // connection. A missing workspace or top bar counts as not connected.
    dialog->isSocketConnected = [safeThis] {
        return safeThis != nullptr && safeThis->topBar != nullptr && safeThis->topBar->isShareSocketConnected();
    };
    // The modal callback is delivered later, so the dialog is still alive while its map entry is
    // erased. The launcher is used only if the workspace still exists.
    dialog->onClose = [safeWindow, safeThis, launchers = this, trackIndex] {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);

        if (safeThis != nullptr)
            launchers->vstChainDialogs.erase (trackIndex);
    };

    // Starts the dialog's timer at two ticks a second, one every 500 ms.
    dialog->startTimerHz (2);
    // Lets getVSTChainDialog and refreshVSTChainDialogs reach the open dialog by its track; the
    // map holds one entry for each track.
    vstChainDialogs[trackIndex] = dialog;

    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 1400, 450);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent();
                             }),
                             false);
}

void WindowLaunchers::showSyncSettings()
{
    // The component is created on first use and kept by the workspace, so later openings reuse it.
    // Its settings are loaded again each time, which replaces edits left unsaved in an earlier
    // opening.
    if (workspace.syncSettingsModal == nullptr)
        workspace.syncSettingsModal = std::make_unique<SyncSettingsModal>();

    workspace.syncSettingsModal->loadSettings();
    workspace.syncSettingsModal->onSettingsSaved = [] { writeLog ("Sync settings updated"); };
    workspace.syncSettingsModal->setSize (500, 450);

    if (! ScreenPlacement::hasDisplay())
        return;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Sync Settings";
    options.dialogBackgroundColour = Palette::dialogBackground;
    // Non-owned because the workspace's unique_ptr holds the component. An owning window would
    // delete it on closing and leave that pointer dangling.
    options.content.setNonOwned (workspace.syncSettingsModal.get());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

ProjectInvitationComponent* WindowLaunchers::getInvitationsPanel() const
{
    return invitationsPanel.getComponent();
}

void WindowLaunchers::showProjectInvitations()
{
    // A panel that is already on screen is brought forward and reloaded instead of opening a
    // second one. If the panel is gone, hidden or without a dialog window, a new one is created
    // below.
    if (invitationsPanel != nullptr && invitationsPanel->isShowing())
    {
        if (auto* window = invitationsPanel->findParentComponentOfClass<juce::DialogWindow>())
        {
            window->toFront (true);
            invitationsPanel->loadInvitations();
            return;
        }
    }

    auto* panel = new ProjectInvitationComponent();
    // A weak pointer, so it turns null by itself when the panel is deleted and getInvitationsPanel
    // then returns null.
    invitationsPanel = panel;

    // Without a token the panel still opens, but gets neither credentials nor a user id.
    if (workspace.authToken.isNotEmpty())
    {
        panel->setAuthToken (workspace.authToken);
        panel->setCurrentUserId (workspace.userId);
    }

    panel->onInvitationsChanged = [] {};
    collaborationMenu->open ("Project Invitations", panel, 700, 500, true);
}

void WindowLaunchers::showProjectPermissions()
{
    auto* panel = new PermissionsManagementComponent();

    // The token and the user id are set before the project id, so they are in place when
    // setProjectId runs. When signed out, the panel opens without a project or a permissions
    // manager.
    if (workspace.authToken.isNotEmpty())
    {
        panel->authToken = workspace.authToken;
        panel->currentUserId = workspace.userId;
        panel->setProjectId (workspace.activeProjectId);
        panel->permissionsManager = workspace.permissionsManager.get();
    }

    // Has the workspace update its own permissions after a change in the panel, provided it still
    // exists.
    panel->onPermissionsUpdated = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safeThis != nullptr)
            safeThis->updatePermissions();
    };
    collaborationMenu->open ("Project Permissions", panel, 700, 500, true);
}
