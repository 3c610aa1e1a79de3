/*
 * Builds the popups of the workspace's menu bar, answers its shortcuts and runs the commands
 * behind them. It keeps no state beyond a reference to the workspace: a popup is built anew on
 * request, with its enabled and ticked items read from the workspace at that moment. Menu and keys
 * meet in performUndo and performRedo, which check the project lock when the command runs. File
 * and text prompts answer through callbacks, and those that use the workspace hold a SafePointer,
 * because it may be gone by then.
 */
#include "WorkspaceCommands.h"

#include "CollaborationMenu.h"
#include "MainComponent.h"
#include "ServerProject.h"
#include "TopBar.h"
#include "WindowLaunchers.h"
#include "audio/AudioExportController.h"
#include "audio/AudioPlaybackManager.h"
#include "core/Palette.h"
#include "editors/PlayListComponent.h"
#include "social/ChatPanel.h"

// The owner is held by reference, and the menu items capture this object, so both must outlive a
// menu that can still be clicked.
WorkspaceCommands::WorkspaceCommands (MainComponent& owner)
    : workspace (owner)
{
}

// The position of a name here is the index getMenuForIndex tests: "File" is 0 and "Collaboration"
// is 3. A name inserted or moved needs the same change in those branches.
juce::StringArray WorkspaceCommands::getMenuBarNames()
{
    return { "File", "Edit", "View", "Collaboration" };
}

// The menu is chosen by index and the name is ignored; an index outside 0 to 3 gives an empty
// menu.
juce::PopupMenu WorkspaceCommands::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    if (topLevelMenuIndex == 0)
    {
        // Disabled while a creation waits for the server: one gesture, one server project.
        menu.addItem ("New Project", ! workspace.isCreatingProject(), false, [this] { workspace.runAfterUnsavedChangesPrompt ([this] { workspace.showNewProjectDialog(); }); });
        // A project with no file on disk yet, or whose file has since been deleted, goes to "save
        // as" instead of being written to its old path.
        menu.addItem ("Save Project", workspace.hasUnsavedChanges(), false, [this] {
            if (workspace.getCurrentProjectFile().existsAsFile())
                workspace.saveProjectToFile (workspace.getCurrentProjectFile());
            else
                workspace.saveProjectAs();
        });
        menu.addItem ("Load Project", [this] { workspace.runAfterUnsavedChangesPrompt ([this] { workspace.loadProjectFromFile(); }); });
        menu.addSeparator();
        menu.addItem ("Open from computer", [this] { workspace.runAfterUnsavedChangesPrompt ([this] { showOpenFileDialog(); }); });

        // The entries differ in the wildcard and the description. The wildcard filters the dialog
        // and then travels with the chosen file to the exporter.
        juce::PopupMenu exportMenu;
        exportMenu.addItem ("Export as MIDI", [this] { showSaveFileDialog ("*.mid", "MIDI files"); });
        exportMenu.addSeparator();
        exportMenu.addItem ("Export as WAV", [this] { showSaveFileDialog ("*.wav", "WAV audio files"); });
        exportMenu.addItem ("Export as AIFF", [this] { showSaveFileDialog ("*.aiff", "AIFF audio files"); });
        exportMenu.addItem ("Export as FLAC", [this] { showSaveFileDialog ("*.flac", "FLAC audio files"); });
        exportMenu.addItem ("Export as OGG", [this] { showSaveFileDialog ("*.ogg", "OGG audio files"); });
        menu.addSubMenu ("Export", exportMenu);
    }
    else if (topLevelMenuIndex == 1)
    {
        // These flags are a snapshot from when the menu is built, asked for this user's id. The
        // null test must come first, since there may be no undo manager yet.
        const auto canUndoNow = workspace.undoRedoManager != nullptr && workspace.undoRedoManager->canUndo (workspace.userId);
        const auto canRedoNow = workspace.undoRedoManager != nullptr && workspace.undoRedoManager->canRedo (workspace.userId);
        menu.addItem ("Undo", canUndoNow, false, [this] { performUndo(); });
        menu.addItem ("Redo", canRedoNow, false, [this] { performRedo(); });
        menu.addSeparator();
        // The lock is tested on the click, so the item stays enabled in a locked project and the
        // marker is then refused.
        menu.addItem ("Add Marker at Current Position", [this] {
            if (! workspace.serverProject->refuseLockedGesture())
                workspace.addMarkerAtCurrentPosition();
        });
        menu.addItem ("Manage Markers...", [this] { workspace.showMarkerEditDialog (-1); });
        menu.addSeparator();
        menu.addItem ("Manage Track Groups...", [this] { workspace.showTrackGroupManager(); });
        menu.addItem ("Manage Legacy Plugins...", [this] {
            UserDialogs::TextPrompt prompt;
            prompt.title = "Legacy Plugin Chain";
            prompt.message = "Enter track index to manage:";
            prompt.editorName = "track";
            prompt.initialText = "0";
            prompt.editorLabel = "Track Index";
            prompt.returnAndEscapeKeys = false;

            // The answer arrives through a callback, and any result but 1 ends it without opening
            // the manager.
            workspace.userDialogs->promptForText (prompt, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (int result, const juce::String& text) {
                if (safeThis == nullptr || result != 1)
                    return;

                // Only whole numbers: "abc" or "7x" must not open track 0 or 7; others are refused there.
                const auto trimmed = text.trim();
                // The empty test is needed because containsOnly accepts an empty string, and six
                // digits at most keep the value well inside an int. So " 12 " gives 12, while "",
                // "-1" and "1234567" all give -1.
                const auto isNumber = trimmed.isNotEmpty() && trimmed.length() <= 6 && trimmed.containsOnly ("0123456789");
                safeThis->showPluginChainManager (isNumber ? trimmed.getIntValue() : -1);
            });
        });
        menu.addSeparator();
        menu.addItem ("Preferences", [] {});
    }
    else if (topLevelMenuIndex == 2)
    {
        menu.addItem ("Toggle File Browser", [this] { workspace.toggleFileBrowser(); });
        menu.addItem ("Pop Out Timeline", [this] { workspace.popOutTimeline(); });
        menu.addItem ("Toggle Chat Panel", [this] {
            workspace.toggleChatPanel();

            // Credentials are passed after the toggle, whichever way it went, and not until both
            // token and user id are known.
            if (workspace.chatPanel != nullptr && workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty())
                workspace.chatPanel->setAuth (workspace.authToken, workspace.userId);
        });
        menu.addItem ("Toggle Collaborator Panel", [this] { workspace.toggleCollaboratorPanel(); });
        // Snapshots and activity belong to a project, so both items are greyed out while no
        // project is active.
        menu.addItem ("Project Snapshots", workspace.activeProjectId.isNotEmpty(), false, [this] { workspace.toggleSnapshotPanel(); });
        menu.addItem ("Activity Feed", workspace.activeProjectId.isNotEmpty(), false, [this] { workspace.toggleActivityFeedPanel(); });
        menu.addSeparator();
        menu.addItem ("Show Tempo Automation", true, workspace.isTempoAutomationVisible(), [this] { workspace.toggleTempoAutomation(); });
    }
    else if (topLevelMenuIndex == 3)
    {
        workspace.windowLaunchers->getCollaborationMenu().addItems (menu);
    }

    return menu;
}

// Returns true when the key was used; false lets JUCE offer it to other components, which is why
// an undo or redo with nothing to do does not swallow the key.
bool WorkspaceCommands::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Ctrl and Command are tested separately because they are different keys on macOS; elsewhere
    // JUCE treats Command as Ctrl.
    const auto anyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();

    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! anyModifier && workspace.topBar != nullptr)
    {
        workspace.topBar->togglePlayPause();
        return true;
    }

    // Letters are compared in upper case, so a key code of 'z' (122) matches 'Z' (90) too.
    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    // Shift is excluded here because Command+Shift+Z means redo below.
    if (code == 'Z' && mods.isCommandDown() && ! mods.isShiftDown() && workspace.undoRedoManager != nullptr && workspace.undoRedoManager->canUndo (workspace.userId))
    {
        performUndo();
        return true;
    }

    // Redo has two shortcuts, Command+Y and Command+Shift+Z. Shift is not tested for Y, so
    // Command+Shift+Y redoes as well.
    if (mods.isCommandDown() && (code == 'Y' || (code == 'Z' && mods.isShiftDown())))
    {
        if (workspace.undoRedoManager != nullptr && workspace.undoRedoManager->canRedo (workspace.userId))
        {
            performRedo();
            return true;
        }

        return false;
    }

    return false;
}

// Checks the manager and the user again, because it can be called without the menu or key tests.
// The lock comes last, so its refusal is not shown when there is no manager or signed-in user.
void WorkspaceCommands::performUndo()
{
    // An undo is an edit: a locked project keeps it, and the user is told why.
    if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty() && ! workspace.serverProject->refuseLockedGesture())
        workspace.undoRedoManager->undo (workspace.userId);
}

// Keeps the same order of checks as performUndo; a redo changes the project too and is held back
// by the same lock.
void WorkspaceCommands::performRedo()
{
    if (workspace.undoRedoManager != nullptr && workspace.userId.isNotEmpty() && ! workspace.serverProject->refuseLockedGesture())
        workspace.undoRedoManager->redo (workspace.userId);
}

// Clears the top bar and the playlist and moves playback to 0.0, so that the views and the audio
// position agree. Any of the three may be absent. The top bar's other controls are left alone,
// unlike in resetPlayControl.
void WorkspaceCommands::clearTimeline()
{
    if (workspace.topBar != nullptr)
        workspace.topBar->clearTimeline();

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->clearTimeline();

    if (workspace.audioPlaybackManager != nullptr)
        workspace.audioPlaybackManager->setPlaybackTime (0.0);
}

// Does what clearTimeline does, but resets the top bar first.
void WorkspaceCommands::resetPlayControl()
{
    if (workspace.topBar != nullptr)
    {
        workspace.topBar->reset();
        workspace.topBar->clearTimeline();
    }

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->clearTimeline();

    if (workspace.audioPlaybackManager != nullptr)
        workspace.audioPlaybackManager->setPlaybackTime (0.0);
}

void WorkspaceCommands::showOpenFileDialog()
{
    UserDialogs::FileRequest request;
    request.title = "Select a location to open the file...";
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    request.filePatterns = "*.mid";
    request.flags = juce::FileBrowserComponent::openMode;

    // Whatever is chosen, nothing is opened.
    workspace.userDialogs->chooseFile (request, [] (const juce::File&) {});
}

void WorkspaceCommands::showSaveFileDialog (const juce::String& wildcard, const juce::String& description)
{
    UserDialogs::FileRequest request;
    request.title = "Export as " + description;
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    request.filePatterns = wildcard;
    // The warnAboutOverwriting flag is absent because a warning here could concern the wrong name:
    // "song" may be written as "song.mid".
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

    // The export asks before replacing the file it will really write (its extension may be added).
    workspace.userDialogs->chooseFile (request, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), wildcard] (const juce::File& chosen) {
        // A default File counts as no choice and exports nothing. The controller is looked up now,
        // not when the dialog was opened.
        if (safeThis != nullptr && chosen != juce::File() && safeThis->exportController != nullptr)
            safeThis->exportController->exportChosenFile (chosen, wildcard);
    });
}
