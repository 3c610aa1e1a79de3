#include "ProjectDocument.h"

#include "MainComponent.h"
#include "MissingAudio.h"
#include "ProjectFile.h"
#include "ServerProject.h"
#include "StatusBar.h"
#include "TopBar.h"
#include "WindowLaunchers.h"
#include "WorkspaceCollaboration.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/effects/PluginChainStore.h"
#include "audio/effects/PluginManager.h"
#include "cloud/PatternCommentManager.h"
#include "core/Log.h"
#include "editors/PlayListComponent.h"
#include "editors/TempoAutomationView.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationLanesJson.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"
#include "plugins/VSTIntegrationManager.h"

namespace
{
// The lanes by id with their points, as a server project's state holds them.
constexpr const char* automationKey = "automation";

// Lanes named in the notice at most; the rest are counted.
constexpr int maxLanesNamed = 10;

juce::String describeLanesLeftOut (const juce::StringArray& lanes)
{
    juce::String text (lanes.size() == 1 ? "This automation lane of the file could not be read and was left out. Saving the project writes it without the lane:\n\n"
                                         : "These automation lanes of the file could not be read and were left out. Saving the project writes it without them:\n\n");

    for (int i = 0; i < juce::jmin (maxLanesNamed, lanes.size()); ++i)
        text << lanes[i] << "\n";

    if (lanes.size() > maxLanesNamed)
        text << "and " << (lanes.size() - maxLanesNamed) << " more\n";

    return text.trimEnd();
}
} // namespace

ProjectDocument::ProjectDocument (MainComponent& owner)
    : workspace (owner)
{
}

juce::var ProjectDocument::serializeProjectToJson (bool audioByIdOnly) const
{
    juce::String refusal;
    return serializeProjectToJson (refusal, audioByIdOnly);
}

juce::var ProjectDocument::serializeProjectToJson (juce::String& refusal, bool audioByIdOnly) const
{
    refusal.clear();
    auto* document = new juce::DynamicObject();
    document->setProperty ("version", "1.0");
    document->setProperty ("name", workspace.currentProjectName);
    document->setProperty ("created", juce::Time::getCurrentTime().toISO8601 (true));
    document->setProperty ("modified", juce::Time::getCurrentTime().toISO8601 (true));

    if (workspace.activeProjectId.isNotEmpty())
    {
        document->setProperty ("projectId", workspace.activeProjectId);
        writeLog ("Saving project with server ID: " + workspace.activeProjectId);
    }

    if (workspace.playlistComponent != nullptr)
    {
        document->setProperty ("patterns", workspace.playlistComponent->serializePatternsToJson (audioByIdOnly));
        document->setProperty ("playlist", workspace.playlistComponent->serializePlaylistToJson());

        if (workspace.patternCommentManager != nullptr)
        {
            workspace.patternCommentManager->syncCommentPositionsWithNotes (workspace.playlistComponent->playlistPianoRoll.getAllNotePositions());
            document->setProperty ("comments", workspace.patternCommentManager->serializeCommentsToJson());
            writeLog ("Serialized " + juce::String (workspace.patternCommentManager->getNumComments()) + " comments in project data");
        }
    }

    // Every track that has a chain, from the one store the workspace edits and plays.
    if (workspace.pluginChains != nullptr)
        document->setProperty ("pluginChains", workspace.pluginChains->toJson());

    if (workspace.trackMarkerManager != nullptr)
        document->setProperty ("markers", workspace.trackMarkerManager->serializeToJson());

    if (workspace.trackGroupManager != nullptr)
        document->setProperty ("trackGroups", workspace.trackGroupManager->serializeToJson());

    if (workspace.tempoMap != nullptr)
        document->setProperty ("tempoMap", workspace.tempoMap->toJson());

    if (workspace.vstIntegrationManager != nullptr)
    {
        document->setProperty ("vstPlugins", workspace.vstIntegrationManager->serializeVSTPluginsToJson (refusal));
        writeLog ("Serialized VST plugins to project data");
    }

    return juce::var (document);
}

void ProjectDocument::deserializeProjectFromJson (const juce::var& document, bool keepEditingLock)
{
    if (! keepEditingLock)
        workspace.setEditingLocked (false, {});

    if (document.getDynamicObject() == nullptr)
        return;

    // A document opened, or one of another project, starts a new undo history; a live update of
    // the same project keeps it, and keeps the plug-ins it does not change. Another project's
    // document switches the open project: nothing of the one left goes on.
    const auto documentId = document["projectId"].toString();
    const auto liveUpdate = keepEditingLock && ! (documentId.isNotEmpty() && documentId != workspace.activeProjectId);

    if (documentId.isNotEmpty() && documentId != workspace.activeProjectId)
        workspace.serverProject->switchOpenProject (documentId);
    else if (! liveUpdate)
        workspace.collaboration->projectSwitched();

    setProjectName (document["name"].toString());

    if (const auto& projectId = documentId; projectId.isNotEmpty())
    {
        // The permissions are read once per opened project: a live update of it keeps them (a role
        // notice reads them again).
        const auto opened = ! liveUpdate;
        writeLog ("Restored project server ID from file: " + projectId);
        workspace.collaboration->setAutomationSyncProject (projectId);

        if (workspace.topBar != nullptr)
        {
            workspace.topBar->joinProjectRoom (projectId);
            writeLog ("Joined project room for real-time sync: " + projectId);
        }

        if (workspace.authToken.isNotEmpty() && opened)
        {
            workspace.updatePermissions();

            // However the project came (a file, a share), the status bar counts its own members.
            workspace.serverProject->readMembers();
        }
    }
    else
    {
        writeLog ("WARNING: Project file does not contain server project ID - collaboration features will not work");
    }

    if (workspace.playlistComponent != nullptr)
    {
        // The open piano roll keeps what it holds across the replaced patterns.
        workspace.windowLaunchers->pianoRollStateLoadStarting();
        workspace.playlistComponent->deserializePatternsFromJson (document["patterns"], loadingLocalFile);
        workspace.windowLaunchers->pianoRollStateLoaded();
        workspace.playlistComponent->deserializePlaylistFromJson (document["playlist"], loadingLocalFile);

        if (workspace.audioPlaybackManager != nullptr)
        {
            const auto& headers = workspace.playlistComponent->playlistPianoRoll.trackList;

            for (int track = 0; track < MainComponent::numTracksWithStoredMix; ++track)
            {
                workspace.audioPlaybackManager->setTrackVolume (track, headers.getTrackVolume (track));
                workspace.audioPlaybackManager->setTrackPan (track, headers.getTrackPan (track));
            }
        }
    }

    // A live update replaces the comments it holds; a document opened whole has them replaced
    // below, with its markers and groups.
    if (liveUpdate && document["comments"].isArray())
        replaceComments (document["comments"]);

    // Replacing the built-in chains clears the plug-in chains too; a live update instead brings them
    // in line with its section below, keeping what it leaves unchanged.
    auto pluginChainsReplaced = false;

    if (workspace.pluginChains != nullptr)
    {
        const auto& section = document["pluginChains"];

        // The chain windows hold the chains they edit: they close before the chains are replaced.
        if (auto* chains = section.getDynamicObject(); chains != nullptr && ! chains->getProperties().isEmpty())
            workspace.windowLaunchers->closePluginChainWindows();

        if (workspace.pluginChains->restoreFromJson (section))
        {
            workspace.pluginChains->prepare (workspace.currentSampleRate, workspace.currentBlockSize);
            pluginChainsReplaced = true;

            if (workspace.vstIntegrationManager != nullptr && ! liveUpdate)
                workspace.vstIntegrationManager->clearAllTracks();
        }
    }

    if (workspace.vstIntegrationManager != nullptr)
    {
        auto* plugins = document["vstPlugins"].getDynamicObject();
        auto& engine = *workspace.vstIntegrationManager;

        // No playback lock around the plug-ins: the engine takes its own for the moments it swaps
        // them in, and the mix plays on meanwhile.
        auto prepareEngine = [this, &engine] {
            const auto known = workspace.currentSampleRate > 0.0 && workspace.currentBlockSize > 0;

            if (! engine.isPrepared())
                engine.prepareToPlay (known ? workspace.currentSampleRate : 48000.0, known ? workspace.currentBlockSize : 512);
        };

        if (liveUpdate && (pluginChainsReplaced || (plugins != nullptr && plugins->getProperties().size() > 0)))
        {
            prepareEngine();
            engine.updateFromProjectSection (plugins != nullptr ? document["vstPlugins"] : juce::var (new juce::DynamicObject()));
            workspace.windowLaunchers->refreshVSTChainDialogs();
        }
        else if (plugins != nullptr)
        {
            if (plugins->getProperties().size() > 0)
            {
                engine.clearAllTracks();
                prepareEngine();
                engine.deserializeVSTPluginsFromJson (document["vstPlugins"]);
                writeLog ("Deserialized VST plugins from project data (" + juce::String (plugins->getProperties().size()) + " tracks)");

                if (workspace.playlistComponent != nullptr)
                {
                    writeLog ("VST3: Refreshing track list UI after deserializing plugins");
                    workspace.playlistComponent->playlistPianoRoll.trackList.repaint();
                    workspace.playlistComponent->playlistPianoRoll.repaint();
                }
            }
            else
            {
                writeLog ("PLUGIN SYNC: Preserving VST tracks - vstPlugins is empty in project data");
            }
        }
    }

    if (liveUpdate)
    {
        if (workspace.trackMarkerManager != nullptr && ! document["markers"].isVoid())
            workspace.trackMarkerManager->deserializeFromJson (document["markers"]);

        if (workspace.trackGroupManager != nullptr && ! document["trackGroups"].isVoid())
            workspace.trackGroupManager->deserializeFromJson (document["trackGroups"]);

        workspace.windowLaunchers->refreshMarkerStrips();
    }
    else
    {
        replaceOpenedSections (document);
    }
}

void ProjectDocument::replaceOpenedSections (const juce::var& document)
{
    // Each section is the document's, or empty where the document lacks it or holds it in another
    // type: none of the project open before stays to be saved or shared with this one.
    replaceComments (document["comments"].isArray() ? document["comments"] : juce::var (juce::Array<juce::var>()));

    if (workspace.trackMarkerManager != nullptr)
        workspace.trackMarkerManager->deserializeFromJson (document["markers"]);

    if (workspace.trackGroupManager != nullptr)
    {
        workspace.trackGroupManager->clear();

        if (document["trackGroups"].getDynamicObject() != nullptr)
            workspace.trackGroupManager->deserializeFromJson (document["trackGroups"]);
    }

    if (workspace.playlistComponent != nullptr)
        workspace.playlistComponent->playlistPianoRoll.trackList.repaint();

    workspace.windowLaunchers->refreshMarkerStrips();
}

juce::StringArray ProjectDocument::replaceTempoMapAndLanes (const juce::var& document, bool withLanes)
{
    // Without an object the map is the default one (120 BPM, 4/4, no events).
    if (workspace.tempoMap != nullptr)
    {
        workspace.tempoMap->fromJson (document["tempoMap"]);

        if (workspace.topBar != nullptr)
            workspace.topBar->setTempo ((int) std::round (workspace.tempoMap->getDefaultTempo()), false);

        if (workspace.playlistComponent != nullptr && workspace.playlistComponent->playlistPianoRoll.tempoAutomationView != nullptr)
            workspace.playlistComponent->playlistPianoRoll.tempoAutomationView->repaint();
    }

    // None when the section holds none.
    if (withLanes && workspace.automationNetworkSync != nullptr)
        return workspace.automationNetworkSync->replaceLanes (document[automationKey]);

    return {};
}

void ProjectDocument::replaceComments (const juce::var& comments)
{
    if (workspace.patternCommentManager == nullptr)
        return;

    workspace.patternCommentManager->deserializeCommentsFromJson (comments);

    if (workspace.playlistComponent != nullptr)
    {
        juce::Timer::callAfterDelay (50, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] {
            if (safeThis == nullptr || safeThis->playlistComponent == nullptr)
                return;

            safeThis->playlistComponent->playlistPianoRoll.updateAllCommentAvatars();
            writeLog ("Refreshed comment avatars after loading comments from project data");
        });
    }

    writeLog ("Loaded " + juce::String (workspace.patternCommentManager->getNumComments()) + " comments from project data");
}

bool ProjectDocument::saveProjectToFile (const juce::File& file)
{
    // The open piano roll's notes are part of what is saved.
    workspace.windowLaunchers->handPianoRollNotesBack();

    try
    {
        juce::String refusal;
        const auto document = serializeProjectToJson (refusal);

        // The lanes travel to collaborators as their own events; the file keeps them (only when
        // there are any, so that a project without automation is written as it always was),
        // written straight from the lanes: they may hold millions of points.
        std::vector<ProjectFile::WrittenSection> sections;

        if (auto* lanes = workspace.automationManager.get(); lanes != nullptr && ! lanes->getAllLaneIds().isEmpty())
            sections.push_back ({ automationKey, [lanes] (juce::OutputStream& out) { return lumivard::automation::AutomationLanesJson::write (*lanes, out); } });

        // Nothing the reader would refuse is written: the project would look saved and lose it.
        if (refusal.isNotEmpty())
        {
            writeLog ("Save refused: " + refusal);
            workspace.showAlert ("Save Failed", refusal + "\n\nThe project was not saved.");
            return false;
        }

        if (! ProjectFile::write (file, document, sections))
        {
            workspace.showAlert ("Save Failed", "Could not write to file: " + file.getFullPathName());
            return false;
        }

        currentProjectFile = file;
        workspace.currentProjectName = file.getFileNameWithoutExtension();
        projectHasUnsavedChanges = false;

        if (workspace.setTitleCallbackFn)
            workspace.setTitleCallbackFn ("Lumivard - " + workspace.currentProjectName);

        writeLog ("DEBUG: Project saved - currentProjectName set to: " + workspace.currentProjectName);

        if (workspace.playlistComponent != nullptr)
        {
            workspace.playlistComponent->setCurrentProjectFile (file);
            workspace.playlistComponent->setAutoSaveToProjectFile (false);
            workspace.playlistComponent->clearTemporaryPatternsFile();
        }

        workspace.menuItemsChanged();

        if (workspace.activeProjectId.isNotEmpty())
        {
            if (workspace.userId.isNotEmpty())
                workspace.logActivity ("project_saved", "Saved project: " + workspace.currentProjectName, {});

            if (workspace.authToken.isNotEmpty() && workspace.userId.isNotEmpty())
                workspace.createAutoSnapshot ("Auto-snapshot on save");
        }

        writeLog ("Project saved successfully: " + file.getFullPathName());
        return true;
    }
    catch (const std::exception& e)
    {
        workspace.showAlert ("Save Failed", "Error saving project: " + juce::String (e.what()));
        return false;
    }
}

void ProjectDocument::saveProject (std::function<void (bool)> onFinished)
{
    if (currentProjectFile.existsAsFile())
    {
        const auto saved = saveProjectToFile (currentProjectFile);

        if (onFinished)
            onFinished (saved);

        return;
    }

    saveProjectAs (std::move (onFinished));
}

void ProjectDocument::saveProjectAs (std::function<void (bool)> onFinished)
{
    chooseFileToSave (std::move (onFinished));
}

void ProjectDocument::chooseFileToSave (std::function<void (bool)> onFinished)
{
    const auto proposed = workspace.currentProjectName == "Untitled Project" ? juce::String ("Untitled") : workspace.currentProjectName;

    UserDialogs::FileRequest request;
    request.title = "Save Lumivard Project";
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (proposed);
    request.filePatterns = ProjectFile::wildcard;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    workspace.userDialogs->chooseFile (request, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), onFinished] (const juce::File& chosen) {
        auto finish = [&onFinished] (bool saved) {
            if (onFinished)
                onFinished (saved);
        };

        if (safeThis == nullptr || chosen == juce::File() || chosen.getFullPathName().isEmpty())
        {
            finish (false); // a dismissed chooser drops what waited for the save
            return;
        }

        const auto target = ProjectFile::withExtension (chosen);

        // The chooser asked about the name as typed; the extension added here may name another file.
        if (target != chosen && target.exists())
        {
            safeThis->getUserDialogs().askOkCancel (juce::MessageBoxIconType::WarningIcon, "File Exists",
                                                    "\"" + target.getFileName() + "\" already exists. Do you want to replace it?",
                                                    "Replace", "Cancel",
                                                    [safeThis, target, onFinished] (int result) {
                                                        const auto saved = result == 1 && safeThis != nullptr && safeThis->saveProjectToFile (target);

                                                        if (onFinished)
                                                            onFinished (saved);
                                                    });
            return;
        }

        finish (safeThis->saveProjectToFile (target));
    });
}

void ProjectDocument::loadProjectFromFile()
{
    UserDialogs::FileRequest request;
    request.title = "Load Lumivard Project";
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    request.filePatterns = ProjectFile::wildcard;
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    workspace.userDialogs->chooseFile (request, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (const juce::File& chosen) {
        if (safeThis != nullptr && chosen != juce::File())
            safeThis->loadProjectFromFile (chosen);
    });
}

bool ProjectDocument::loadProjectFromFile (const juce::File& file)
{
    if (workspace.topBar != nullptr)
        workspace.topBar->clearRoleBadge();

    try
    {
        const auto read = ProjectFile::read (file);

        if (read.status == ProjectFile::ReadResult::Status::missing)
        {
            workspace.showAlert ("Load Failed", "Project file does not exist: " + file.getFullPathName());
            return false;
        }

        if (read.status == ProjectFile::ReadResult::Status::notAnObject)
        {
            workspace.showAlert ("Load Failed", "Invalid project file format.");
            return false;
        }

        // The window's notes go back to this project's pattern before the patterns are replaced, so
        // that they can never land in the loaded project's pattern of the same name.
        workspace.windowLaunchers->closePianoRollWindow();

        // The file's project is opened: the one open until now is left (its room, live share and
        // panels end), so that nothing of the file is sent into it, saved with its id or
        // snapshotted there, and a section the file lacks is not the left project's. A file of the
        // server project open now reopens it.
        const auto fileProjectId = read.document["projectId"].toString();
        const auto reopensServerProject = fileProjectId.isNotEmpty() && fileProjectId == workspace.activeProjectId;
        workspace.serverProject->switchOpenProject (fileProjectId, reopensServerProject ? ServerProject::Contents::kept : ServerProject::Contents::cleared);

        loadingLocalFile = true;
        deserializeProjectFromJson (read.document, false);
        loadingLocalFile = false;

        // The file keeps the tempo map and the lanes; applying them brings back the tempo and its
        // events. The open server project's lanes stay: they are its members', from its state.
        const auto lanesLeftOut = replaceTempoMapAndLanes (read.document, ! reopensServerProject);

        currentProjectFile = file;

        if (workspace.currentProjectName.isEmpty())
            workspace.currentProjectName = file.getFileNameWithoutExtension();

        projectHasUnsavedChanges = false;

        if (workspace.setTitleCallbackFn)
            workspace.setTitleCallbackFn ("Lumivard - " + workspace.currentProjectName);

        if (workspace.playlistComponent != nullptr)
        {
            workspace.playlistComponent->setCurrentProjectFile (file);
            workspace.playlistComponent->setAutoSaveToProjectFile (false);

            if (workspace.trackGroupManager != nullptr)
            {
                workspace.playlistComponent->playlistPianoRoll.trackList.setTrackGroupManager (workspace.trackGroupManager.get());
                workspace.playlistComponent->playlistPianoRoll.trackList.repaint();
            }
        }

        workspace.menuItemsChanged();
        workspace.updateStatusBar();

        // Lanes the file holds but the project could not take are named now; the open project
        // lacks them, so it differs from its file until a save, after this notice, writes it so.
        if (! lanesLeftOut.isEmpty())
        {
            writeLog ("Project automation left out: " + lanesLeftOut.joinIntoString ("; "));
            workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Automation Not Loaded", describeLanesLeftOut (lanesLeftOut));
            markProjectAsModified();
        }

        // Audio gone from both its file and the cache plays silently: named once, now.
        if (workspace.playlistComponent != nullptr)
        {
            if (const auto missing = MissingAudio::find (*workspace.playlistComponent); ! missing.isEmpty())
            {
                writeLog ("Project audio missing: " + missing.joinIntoString ("; "));
                workspace.userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Missing Audio", MissingAudio::describe (missing));
            }
        }

        writeLog ("Project loaded successfully: " + file.getFullPathName());
        writeLog ("Project name: " + workspace.currentProjectName);
        writeLog ("Active project ID: " + (workspace.activeProjectId.isNotEmpty() ? workspace.activeProjectId : juce::String ("(none - local file only)")));
        return true;
    }
    catch (const std::exception& e)
    {
        loadingLocalFile = false;
        workspace.showAlert ("Load Failed", "Error loading project: " + juce::String (e.what()));
        return false;
    }
}

void ProjectDocument::showNewProjectDialog()
{
    UserDialogs::TextPrompt prompt;
    prompt.title = "New Project";
    prompt.message = "Enter project title";
    prompt.editorName = "text";
    prompt.requireText = true; // Return with no name neither creates nor closes

    workspace.userDialogs->promptForText (prompt, [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (int result, const juce::String& text) {
        if (safeThis != nullptr && result == 1 && text.trim().isNotEmpty())
            safeThis->projectDocument->finishNewProject (text);
    });
}

void ProjectDocument::finishNewProject (const juce::String& name)
{
    // The project open until now is left first, its room, live share and panels with it; the
    // workspace is then emptied, which is not sent into it.
    workspace.serverProject->switchOpenProject ({}, ServerProject::Contents::cleared);
    setProjectName (name);
    workspace.serverProject->clearPendingActivities();

    if (workspace.authToken.isNotEmpty())
        workspace.createProject (name);
    else
        writeLog ("WARNING: Cannot create project on server - no auth token");
}

void ProjectDocument::runAfterUnsavedChangesPrompt (std::function<void()> followUp)
{
    if (! projectHasUnsavedChanges)
    {
        if (followUp)
            followUp();

        return;
    }

    workspace.userDialogs->askYesNoCancel (juce::MessageBoxIconType::QuestionIcon,
                                           "Unsaved Changes",
                                           "You have unsaved changes. What would you like to do?",
                                           "Save", "Don't Save", "Cancel",
                                           [safeThis = juce::Component::SafePointer<MainComponent> (&workspace), followUp] (int result) {
                                               if (safeThis == nullptr)
                                                   return;

                                               if (result == 1)
                                               {
                                                   // The follow-up waits for a written file; a failed or
                                                   // dismissed save keeps everything open and modified.
                                                   safeThis->saveProject ([followUp] (bool saved) {
                                                       if (saved && followUp)
                                                           followUp();
                                                   });
                                               }
                                               else if (result == 2 && followUp)
                                               {
                                                   followUp();
                                               }
                                           });
}

void ProjectDocument::showUnsavedChangesDialog()
{
    runAfterUnsavedChangesPrompt ({});
}

void ProjectDocument::showSaveProjectDialog()
{
    workspace.userDialogs->askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Save Project", "Do you want to save your current project?",
                                        "Save", "Don't Save",
                                        [safeThis = juce::Component::SafePointer<MainComponent> (&workspace)] (int result) {
                                            if (safeThis != nullptr && result == 1)
                                                safeThis->saveProject();
                                        });
}

void ProjectDocument::markProjectAsModified()
{
    if (workspace.isInitializing)
        return;

    projectHasUnsavedChanges = true;
    updateWindowTitle();
    workspace.menuItemsChanged();

    if (workspace.topBar != nullptr)
    {
        writeLog ("[COLLAB] markProjectAsModified: triggering notifyProjectModified");
        workspace.topBar->notifyProjectModified();
    }
}

void ProjectDocument::markProjectAsSaved()
{
    projectHasUnsavedChanges = false;
    workspace.menuItemsChanged();
}

void ProjectDocument::updateWindowTitle()
{
    writeLog ("DEBUG: updateWindowTitle called");
    writeLog ("DEBUG: currentProjectName = '" + workspace.currentProjectName + "'");
    writeLog ("DEBUG: projectHasUnsavedChanges = " + juce::String (projectHasUnsavedChanges ? "true" : "false"));
    writeLog ("DEBUG: setTitleCallback exists = " + yesNo (workspace.setTitleCallbackFn != nullptr));

    if (! workspace.setTitleCallbackFn)
    {
        writeLog ("DEBUG: setTitleCallback is null, cannot update window title");
        return;
    }

    auto title = "Lumivard - " + workspace.currentProjectName;

    if (projectHasUnsavedChanges)
        title << " *";

    writeLog ("DEBUG: Setting window title to: " + title);
    workspace.setTitleCallbackFn (title);
}

void ProjectDocument::setProjectName (const juce::String& name)
{
    if (name == workspace.currentProjectName)
        return;

    workspace.currentProjectName = name;

    // The constructor's posted update shows the first title, once the window exists.
    if (workspace.isInitializing)
        return;

    updateWindowTitle();

    if (workspace.statusBar != nullptr)
        workspace.statusBar->setProjectName (name);
}

void ProjectDocument::clearForNextProject()
{
    const auto name = workspace.currentProjectName;
    currentProjectFile = juce::File();
    clearClipsPatternsAndPlugins();

    if (workspace.playlistComponent != nullptr)
    {
        // The tracks' mix is the playlist's too: a document sets only the tracks it names.
        auto& headers = workspace.playlistComponent->playlistPianoRoll.trackList;

        for (int track = 0; track < headers.numTracks; ++track)
        {
            headers.setTrackVolume (track, 1.0f);
            headers.setTrackPan (track, 0.0f);
            headers.setTrackSolo (track, false);
            headers.setTrackMute (track, false);

            if (workspace.audioPlaybackManager != nullptr)
            {
                workspace.audioPlaybackManager->setTrackVolume (track, 1.0f);
                workspace.audioPlaybackManager->setTrackPan (track, 0.0f);
                workspace.audioPlaybackManager->setTrackSoloState (track, false);
                workspace.audioPlaybackManager->setTrackMuteState (track, false);
            }
        }

        headers.repaint();
    }

    // Nothing of the last project goes into the next one, its file or its first copy on the server.
    const juce::var nothing (new juce::DynamicObject());
    replaceOpenedSections (nothing);
    replaceTempoMapAndLanes (nothing, true);

    // Resetting the library file names an unsaved project "Untitled Project": the name stays until
    // the caller gives the next one.
    setProjectName (name);
    projectHasUnsavedChanges = false;
    updateWindowTitle();
    workspace.menuItemsChanged();
}

void ProjectDocument::clearTemporaryWorkspace()
{
    workspace.windowLaunchers->closePianoRollWindow();
    clearClipsPatternsAndPlugins();
    workspace.menuItemsChanged();
    writeLog ("Temporary workspace cleared after project save");
}

void ProjectDocument::clearClipsPatternsAndPlugins()
{
    if (workspace.playlistComponent != nullptr)
    {
        workspace.playlistComponent->clearAllPlaylistNotes();
        workspace.playlistComponent->clearAllPatterns();
        workspace.playlistComponent->clearTemporaryPatternsFile();
        workspace.playlistComponent->setCurrentProjectFile (juce::File());
        workspace.playlistComponent->setAutoSaveToProjectFile (false);
    }

    workspace.windowLaunchers->closePluginChainWindows();

    if (workspace.pluginChains != nullptr)
        workspace.pluginChains->clear();

    if (workspace.vstIntegrationManager != nullptr)
        workspace.vstIntegrationManager->clearAllTracks();
}
