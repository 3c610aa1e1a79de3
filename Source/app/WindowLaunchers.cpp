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

namespace
{
/** A dialog window whose close button ends its modal state with 0. */
class ModalDialogWindow : public juce::DialogWindow
{
public:
    ModalDialogWindow (const juce::String& title, juce::Colour background)
        : DialogWindow (title, background, true, true, 1.0f)
    {
    }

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

WindowLaunchers::~WindowLaunchers() = default;

/** Launches content owned by a framework dialog window, asynchronously and modal. */
void WindowLaunchers::launchOwnedDialog (const juce::String& title, juce::Component* content, juce::Colour background, bool nativeTitleBar)
{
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
    options.launchAsync();
}

void WindowLaunchers::deletePianoRollWindow()
{
    pianoRollWindow.reset();
}

void WindowLaunchers::closePianoRollWindow()
{
    if (pianoRollWindow == nullptr)
        return;

    // The window hands its notes back to its own pattern before it goes.
    pianoRollWindow->closeButtonPressed();
    pianoRollWindow.reset();
    pianoRollPattern = nullptr;
}

bool WindowLaunchers::pianoRollDiffersFromPattern() const
{
    if (pianoRollWindow == nullptr || pianoRollPattern == nullptr)
        return false;

    const auto edited = pianoRollWindow->getEditor().getSequence().notes;
    const auto& stored = pianoRollPattern->notes;

    if (edited.size() != stored.size())
        return true;

    for (size_t i = 0; i < edited.size(); ++i)
        if (edited[i].note != stored[i].note || edited[i].velocity != stored[i].velocity
            || edited[i].startTime != stored[i].startTime || edited[i].noteLength != stored[i].noteLength)
            return true;

    return false;
}

void WindowLaunchers::handPianoRollNotesBack()
{
    if (pianoRollWindow == nullptr || pianoRollPattern == nullptr || ! pianoRollDiffersFromPattern())
        return;

    const auto notes = pianoRollWindow->getEditor().getSequence();

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->savePianoNotesToPattern (*pianoRollPattern, notes, PianoRollEditorComponent::calculateSequenceLength (notes));
}

Pattern* WindowLaunchers::getPianoRollPattern() const
{
    return pianoRollPattern.getComponent();
}

void WindowLaunchers::pianoRollPatternRemoving (Pattern& pattern)
{
    if (pianoRollPattern.getComponent() == &pattern)
        closePianoRollWindow();
}

void WindowLaunchers::showPianoRollWindow (const juce::String& requestedName)
{
    if (workspace.playlistComponent == nullptr)
        return;

    const auto name = requestedName.isNotEmpty() ? requestedName : workspace.playlistComponent->getCurrentSelectedPatternName();
    auto* pattern = name.isNotEmpty() ? workspace.playlistComponent->patternPanel.getPatternByName (name) : nullptr;

    if (pattern == nullptr)
        return;

    closePianoRollWindow();

    auto setUpEditor = [this] (PianoRollEditorComponent* editor) {
        editor->disableEditing (workspace.serverProject->isEditingLocked());

        // Every note edit is a change of the project, although the notes reach the pattern later.
        editor->onEdit = [this] {
            if (pianoRollDiffersFromPattern())
                workspace.markProjectAsModified();
        };
        editor->onResetPlayControl = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
            if (safeThis != nullptr)
                safeThis->resetPlayControl();
        };
        // The pattern has no place of its own on the timeline, so it plays at the tempo of bar 0.
        editor->secondsPerBarSource = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
            const auto* map = safeThis != nullptr ? safeThis->getTempoMap() : nullptr;
            return map != nullptr ? map->secondsPerBarAt (0.0) : PianoRollEditorComponent::defaultSecondsPerBar;
        };

        if (workspace.undoRedoManager == nullptr || workspace.userId.isEmpty())
            return;

        auto& grid = editor->getNoteGrid();
        grid.onUndoableAction = [this] (const juce::String& type, const juce::var& payload) {
            auto* edited = pianoRollPattern.getComponent();

            if (edited != nullptr)
                workspace.collaboration->locks().patternEditStarting (edited->name);

            // The record names its pattern, so that its undo or redo, here or on another member,
            // changes that pattern whichever one a piano roll shows then.
            if (auto* object = payload.getDynamicObject(); object != nullptr && edited != nullptr)
            {
                object->setProperty ("patternId", edited->patternId);
                object->setProperty ("patternName", edited->name);

                if (const auto* notes = payload["notes"].getArray())
                    for (const auto& note : *notes)
                        workspace.collaboration->patterns().noteEditedInPianoRoll (note["uuid"].toString());
            }

            workspace.handleNoteAction (type, payload);
        };
        grid.onUndo = [this] {
            if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty() && workspace.undoRedoManager->canUndo (workspace.userId))
                workspace.undoRedoManager->undo (workspace.userId);
        };
        grid.onRedo = [this] {
            if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty() && workspace.undoRedoManager->canRedo (workspace.userId))
                workspace.undoRedoManager->redo (workspace.userId);
        };
        grid.onHover = [this] (const juce::Point<float>& position) { workspace.broadcastCursorPosition (position, "pianoRoll"); };
        writeLog ("CURSOR: Piano Roll cursor callback connected");
    };

    pianoRollWindow = std::make_unique<PianoRollWindow> ("Piano Roll Editor - " + name, Palette::dialogWindow,
                                                         juce::DocumentWindow::allButtons, setUpEditor);

    pianoRollPattern = pattern;
    workspace.collaboration->patterns().pianoRollOpened (pattern->patternId);

    // Collaborators' cursors in the piano roll are drawn over its notes, in its own window.
    pianoRollWindow->setNoteGridOverlay (std::make_unique<MultiCursorComponent>());
    const auto sequence = pattern->getPianoNotes();

    if (sequence.notes.empty())
        pianoRollWindow->getEditor().newSequence();
    else
        pianoRollWindow->loadSequence (sequence);

    // The notes go back to the pattern the window was opened for, whatever is selected or named by
    // then; a pattern that is gone (replaced by a loaded or shared project) takes nothing.
    pianoRollWindow->onSave = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), launchers = this] (const PRESequence& notes, float lengthBars) {
        if (safeThis == nullptr)
            return;

        safeThis->collaboration->locks().pianoRollClosed(); // closed, or about to show another pattern

        if (auto* target = launchers->pianoRollPattern.getComponent(); target != nullptr && safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->savePianoNotesToPattern (*target, notes, lengthBars);
        else
            writeLog ("Piano roll: its pattern no longer exists; the notes were not written");

        safeThis->collaboration->patterns().pianoRollClosed();

        // A closed window hides itself after handing its notes back; it is deleted then, not kept.
        juce::MessageManager::callAsync ([safeThis, launchers, window = juce::Component::SafePointer<PianoRollWindow> (launchers->pianoRollWindow.get())] {
            if (safeThis != nullptr && window != nullptr && ! window->isVisible() && launchers->pianoRollWindow.get() == window.getComponent())
                launchers->pianoRollWindow.reset();
        });
    };

    if (const auto* display = ScreenPlacement::primaryDisplay())
    {
        const auto area = display->userArea;
        pianoRollWindow->setBounds (area.getX() + area.getWidth() / 2 - 400, area.getY() + area.getHeight() / 2 - 300, 800, 600);
    }
    else
    {
        pianoRollWindow->setSize (800, 600);
    }

    pianoRollWindow->setVisible (true);
    pianoRollWindow->addToDesktop();
}

void WindowLaunchers::markerClicked (int index)
{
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
        auto& arrangement = workspace.playlistComponent->playlistPianoRoll;
        arrangement.updateMarkerComponentParameters();

        if (auto* strip = arrangement.markerComponent.get())
        {
            strip->repaint();
            strip->toFront (false);
        }
    }
}

void WindowLaunchers::showMarkerEditDialog (int markerIndex)
{
    const TrackMarker* marker = markerIndex >= 0 && workspace.trackMarkerManager != nullptr ? workspace.trackMarkerManager->getMarker (markerIndex) : nullptr;
    auto* dialog = new MarkerEditDialog (marker);
    auto* window = new MarkerDialogWindow (markerIndex < 0 ? "New Marker" : "Edit Marker", Palette::dialogWindow);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    juce::Component::SafePointer<MarkerEditDialog> safeDialog (dialog);
    juce::Component::SafePointer<MainComponent> safeThis (&workspace);

    // The dialog acts on the marker it opened for, wherever collaborators' edits have moved it since.
    const auto opened = marker != nullptr ? *marker : TrackMarker();
    dialog->onOk = [safeWindow, safeDialog, safeThis, launchers = this, markerIndex, opened] {
        if (safeWindow == nullptr || safeDialog == nullptr || safeThis == nullptr)
            return;

        const auto current = markerIndex < 0 || safeThis->trackMarkerManager == nullptr ? markerIndex : MarkerSync::resolve (*safeThis->trackMarkerManager, markerIndex, opened);

        if (markerIndex < 0 || current >= 0)
            launchers->applyMarkerDialog (current, *safeDialog);
        safeWindow->exitModalState (1);
    };
    dialog->onCancel = [safeWindow] {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
    };

    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 400, 250);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent(); // the window deletes its dialog
                             }),
                             false);
}

void WindowLaunchers::applyMarkerDialog (int markerIndex, MarkerEditDialog& dialog)
{
    if (workspace.trackMarkerManager != nullptr)
    {
        const auto name = dialog.nameEditor.getText();
        const auto position = dialog.positionEditor.getText().getDoubleValue();
        const auto isRegion = dialog.isRegionToggle.getToggleState();

        if (markerIndex < 0)
        {
            const auto index = isRegion ? workspace.trackMarkerManager->addRegion (name, position, dialog.endPositionEditor.getText().getDoubleValue(), dialog.selectedColour)
                                        : workspace.trackMarkerManager->addMarker (name, position, dialog.selectedColour);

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
            const auto previous = *before;
            auto changed = previous;

            // A region's span applies to a region only; a point position moves either kind's start.
            if (! isRegion)
            {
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

            if (const auto* edited = workspace.trackMarkerManager->getMarker (now))
                workspace.broadcastMarkerUpdated (markerIndex, *edited, previous);
        }
    }

    refreshMarkerStrips();
}

void WindowLaunchers::deleteMarker (int markerIndex)
{
    if (markerIndex < 0 || workspace.trackMarkerManager == nullptr)
        return;

    const auto* marker = workspace.trackMarkerManager->getMarker (markerIndex);

    if (marker == nullptr)
        return;

    const juce::String kind = marker->isRegion ? "region" : "marker";
    const auto name = marker->name;
    const auto asked = *marker;

    workspace.userDialogs->askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Delete Marker",
                                        "Are you sure you want to delete the " + kind + " \"" + name + "\"?", "Delete", "Cancel",
                                        [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), launchers = this, markerIndex, kind, name, asked] (int result) {
                                            if (result != 1 || safeThis == nullptr || safeThis->trackMarkerManager == nullptr)
                                                return;

                                            // The marker the question named, wherever it is now.
                                            const auto index = MarkerSync::resolve (*safeThis->trackMarkerManager, markerIndex, asked);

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
    if (workspace.audioPlaybackManager != nullptr)
        showMarkerEditDialog (-1);
}

void WindowLaunchers::showTrackGroupManager()
{
    if (workspace.trackGroupManager == nullptr)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Track Group Manager is not initialized.");
        return;
    }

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
    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 700, 650);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent();
                             }),
                             false);
}

void WindowLaunchers::showAutomationLaneManager (int trackIndex)
{
    if (workspace.automationManager == nullptr)
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Automation system not initialized.");
        return;
    }

    const auto sampleRate = workspace.currentSampleRate > 0.0 ? workspace.currentSampleRate : 48000.0;
    const auto blockSize = workspace.currentBlockSize > 0 ? workspace.currentBlockSize : 512;
    auto* dialog = new lumivard::automation::AutomationLaneManagerDialog (workspace.automationManager.get(), trackIndex, workspace.vstIntegrationManager.get(),
                                                                          workspace.vstAutomationBinding.get(), sampleRate, blockSize,
                                                                          [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (const std::function<void()>& work) {
                                                                              if (safeThis != nullptr && safeThis->audioPlaybackManager != nullptr)
                                                                                  safeThis->audioPlaybackManager->runWithPlaybackLock (work);
                                                                              else
                                                                                  work();
                                                                          });
    dialog->onLanesChanged = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), trackIndex] {
        if (safeThis == nullptr || safeThis->playlistComponent == nullptr)
            return;

        auto& arrangement = safeThis->playlistComponent->playlistPianoRoll;
        arrangement.refreshAutomationLanesForTrack (trackIndex, arrangement.trackList.isAutomationExpanded (trackIndex));
    };

    if (! ScreenPlacement::hasDisplay())
    {
        delete dialog;
        return;
    }

    juce::DialogWindow::LaunchOptions options;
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

    if (! juce::isPositiveAndBelow (trackIndex, AudioPlaybackManager::maxTracks))
    {
        workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Invalid Track",
                                            "Track index must be a whole number from 0 to " + juce::String (AudioPlaybackManager::maxTracks - 1) + ".");
        return;
    }

    const auto isNew = workspace.pluginChains->getChain (trackIndex) == nullptr;
    auto* chain = workspace.pluginChains->getOrCreateChain (trackIndex);

    if (isNew && workspace.currentSampleRate > 0.0 && workspace.currentBlockSize > 0)
        chain->initialize (workspace.currentSampleRate, workspace.currentBlockSize);

    showPluginChainWindow (trackIndex, chain);
}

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
    pluginChainWindows.push_back (safeWindow);
    ScreenPlacement::centreWithSize (*window, 500, 400);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int) {
                                 delete safeWindow.getComponent(); // the window deletes its dialog
                             }),
                             false);
}

void WindowLaunchers::closePluginChainWindows()
{
    // The dialog, its effect windows and their sliders hold raw pointers into the chain.
    for (auto& window : pluginChainWindows)
        delete window.getComponent();

    pluginChainWindows.clear();
}

lumivard::VSTPluginChainDialog* WindowLaunchers::getVSTChainDialog (int track) const
{
    const auto it = vstChainDialogs.find (track);
    return it != vstChainDialogs.end() ? it->second.getComponent() : nullptr;
}

void WindowLaunchers::refreshVSTChainDialogs()
{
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
    dialog->isSocketConnected = [safeThis] {
        return safeThis != nullptr && safeThis->topBar != nullptr && safeThis->topBar->isShareSocketConnected();
    };
    dialog->onClose = [safeWindow, safeThis, launchers = this, trackIndex] {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);

        if (safeThis != nullptr)
            launchers->vstChainDialogs.erase (trackIndex);
    };

    dialog->startTimerHz (2);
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
    invitationsPanel = panel;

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

    if (workspace.authToken.isNotEmpty())
    {
        panel->authToken = workspace.authToken;
        panel->currentUserId = workspace.userId;
        panel->setProjectId (workspace.activeProjectId);
        panel->permissionsManager = workspace.permissionsManager.get();
    }

    panel->onPermissionsUpdated = [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safeThis != nullptr)
            safeThis->updatePermissions();
    };
    collaborationMenu->open ("Project Permissions", panel, 700, 500, true);
}
