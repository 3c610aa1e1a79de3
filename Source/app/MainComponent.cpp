/*
 * Builds the workspace, connects its parts and takes them apart again. The constructor creates the
 * panels and the audio, automation and collaboration objects, then joins them with callbacks that
 * lead back through this class. An edit typically travels from a panel to the playback engine, the
 * unsaved-changes mark and the collaborators. Start and stop come from the top bar and end in the
 * playback engine, whose sound the audio device fetches through getNextAudioBlock. The device can
 * make those calls before the constructor has finished, so the order of building matters, and the
 * destructor has an order of its own.
 */
#include "MainComponent.h"

#include "core/AudioFileDecoder.h"
#include "core/Log.h"

#include "CustomFileBrowserComponent.h"
#include "OutputNotice.h"
#include "ServerConfig.h"
#include "StatusBar.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "audio/AudioCodecManager.h"
#include "audio/AudioExportController.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/PlaybackTempo.h"
#include "audio/effects/PluginChain.h"
#include "audio/effects/PluginChainStore.h"
#include "audio/effects/PluginManager.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManager.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/ConflictResolutionDialog.h"
#include "collab/MultiCursorComponent.h"
#include "core/Palette.h"
#include "editors/MarkerComponent.h"
#include "editors/PlayListComponent.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/MIDIAutomationMapper.h"
#include "model/automation/TempoMap.h"
#include "model/automation/VSTAutomationBinding.h"
#include "plugins/VSTIntegrationManager.h"
#include "plugins/VSTPluginChainDialog.h"
#include "social/ChatPanel.h"
#include "social/CollaboratorListPanel.h"

namespace
{
// FileLogger applies this when it opens an existing log: a file above 131072 bytes is trimmed to
// its newest part, so the log does not grow from one start to the next without limit.
constexpr juce::int64 cursorLogMaxInitialBytes = 128 * 1024;
} // namespace

//======================================================================================================
MainComponent::MainComponent (TitleCallback titleCallback)
    : layout (std::make_unique<WorkspaceLayout> (*this)),
      projectDocument (std::make_unique<ProjectDocument> (*this)),
      windowLaunchers (std::make_unique<WindowLaunchers> (*this)),
      serverProject (std::make_unique<ServerProject> (*this)),
      workspaceCommands (std::make_unique<WorkspaceCommands> (*this)),
      collaboration (std::make_unique<WorkspaceCollaboration> (*this)),
      sharing (std::make_unique<WorkspaceSharing> (*this)),
      friends (std::make_unique<WorkspaceFriends> (*this)),
      setTitleCallbackFn (std::move (titleCallback))
{
    // Components that show their boxes through the process's seam reach the workspace's.
    UserDialogs::setCurrent (userDialogs.get());

    menuBar = std::make_unique<juce::MenuBarComponent> (this);
    addAndMakeVisible (*menuBar);

    topBar = std::make_unique<TopBar> (this);
    topBar->setName ("Toolbar");
    addAndMakeVisible (*topBar);

    notificationStatusLabel.setText ("Notifications: Not Connected", juce::dontSendNotification);
    notificationStatusLabel.setColour (juce::Label::textColourId, Palette::signalRed);
    notificationStatusLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    notificationStatusLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (notificationStatusLabel);

    fileBrowser = std::make_unique<CustomFileBrowserComponent>();
    fileBrowser->setName ("File Browser Component");
    fileBrowser->onCollapseRequested = [this] { toggleFileBrowser(); };
    addAndMakeVisible (*fileBrowser);

    fileBrowserToggleButton.setColour (juce::TextButton::buttonColourId, Palette::sideToggleButton);
    fileBrowserToggleButton.setColour (juce::TextButton::textColourOffId, Palette::text);
    fileBrowserToggleButton.onClick = [this] { toggleFileBrowser(); };
    // Square sides leave its ">" the room to be drawn whole in 24 px.
    fileBrowserToggleButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addAndMakeVisible (fileBrowserToggleButton);

    // Selecting or double-clicking a file has no effect in the workspace; the empty handlers keep
    // both callbacks callable, since calling an unset std::function throws.
    fileBrowser->onFileSelected = [] (const juce::File&) {};
    fileBrowser->onFileDoubleClicked = [] (const juce::File&) {};

    audioPlaybackManager = std::make_unique<AudioPlaybackManager>();

    vstIntegrationManager = std::make_unique<lumivard::VSTIntegrationManager>();
    selfReference = this;
    // The callback carries its own copy of selfReference instead of a plain this. A value reported
    // on another thread is posted as a message and may be delivered after the workspace has gone,
    // so the pointer is fetched and tested only when the message runs.
    vstIntegrationManager->setParameterChangeCallback ([self = selfReference] (int trackIndex, size_t slot, int parameterIndex, float value) {
        // Plug-ins report from any thread; only the message thread touches the workspace.
        auto send = [self, trackIndex, slot, parameterIndex, value] {
            if (auto* workspace = self.get())
                workspace->collaboration->sharePluginParameter (trackIndex, slot, parameterIndex, value);
        };

        if (juce::MessageManager::existsAndIsCurrentThread())
            send();
        else
            juce::MessageManager::callAsync (std::move (send));
    });
    vstIntegrationManager->setUserEditCallback ([this] (int, size_t) { markProjectAsModified(); });
    vstIntegrationManager->setPluginFailedCallback ([this] (int trackIndex, size_t, const juce::String& name, const juce::String& reason) {
        // The status bar is built near the end of the constructor, long after this callback is
        // installed, so a failure reported before then shows no notice.
        if (statusBar != nullptr)
            statusBar->setNotice ("Plug-in \"" + name + "\" on track " + juce::String (trackIndex) + " failed (" + reason + ") and is passed through");

        if (auto* dialog = windowLaunchers->getVSTChainDialog (trackIndex))
            dialog->refreshSlotList();
    });
    vstIntegrationManager->setPluginCallFailedCallback ([this] (int trackIndex, size_t, const juce::String& name, const juce::String& consequence) {
        if (statusBar != nullptr)
            statusBar->setNotice ("Plug-in \"" + name + "\" on track " + juce::String (trackIndex) + ": " + consequence);
    });

    automationManager = std::make_unique<lumivard::automation::AutomationManager>();
    tempoMap = std::make_unique<lumivard::automation::TempoMap>();
    // The tempo map and the playback engine each keep a tempo, so both start at 120; a change to
    // one of these values needs the same change to the other.
    tempoMap->setDefaultTempo (120.0);
    audioPlaybackManager->setPlaybackStage (vstIntegrationManager.get());
    audioPlaybackManager->setAutomationManager (automationManager.get());
    audioPlaybackManager->setTempoMap (tempoMap.get());
    audioPlaybackManager->setBpm (120.0);

    vstAutomationBinding = std::make_unique<lumivard::automation::VSTAutomationBinding>();
    vstAutomationBinding->setAutomationManager (automationManager.get());
    vstAutomationBinding->setSessionAudioEngine (&vstIntegrationManager->getEngine());

    midiAutomationMapper = std::make_unique<lumivard::automation::MIDIAutomationMapper>();
    midiAutomationMapper->automationManager = automationManager.get();
    midiAutomationMapper->tempoMap = tempoMap.get();

    automationNetworkSync = std::make_unique<lumivard::automation::AutomationNetworkSync>();
    automationNetworkSync->setAutomationManager (automationManager.get());

    audioCodecManager = std::make_unique<AudioCodecManager>();
    audioCodecManager->setCodec (CodecOpus, 48000, 2, 64000);

    pluginManager = std::make_unique<PluginManager>();
    // Starting values for the sample rate and block size, until prepareToPlay passes on what the
    // audio device really uses, for example 48000 and 256.
    pluginManager->initialize (44100.0, 512);
    // The store keeps working with both objects, so they have to exist before it and outlive it;
    // the destructor resets it ahead of the playback engine.
    pluginChains = std::make_unique<PluginChainStore> (*pluginManager, *audioPlaybackManager);

    exportController = std::make_unique<AudioExportController>();
    exportController->alertSink = makeAlertSink();
    // The export plays what playback would play: the playlist's clips at the transport's tempo.
    exportController->arrangementProvider = [this] { return playlistComponent != nullptr ? playlistComponent->createArrangementSnapshot() : nullptr; };
    exportController->tempoProvider = [this] { return audioPlaybackManager != nullptr ? audioPlaybackManager->getBpm() : PlaybackTempo::defaultBpm; };
    exportController->onExportMidi = [this] (const juce::File& file) {
        if (playlistComponent != nullptr)
            playlistComponent->saveMidi (file.getFullPathName());
    };
    // The answer comes later, when the user has pressed a button: result 1 is "Replace" and gives
    // true, anything else gives false. If the workspace has gone before the question can be asked,
    // answer is not called at all, so the exporter must not wait for it.
    exportController->askToReplace = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& file, std::function<void (bool)> answer) {
        if (safeThis == nullptr)
            return;

        safeThis->getUserDialogs().askOkCancel (juce::MessageBoxIconType::WarningIcon, "File Exists",
                                                "\"" + file.getFileName() + "\" already exists. Do you want to replace it?",
                                                "Replace", "Cancel",
                                                [answer] (int result) { answer (result == 1); });
    };

    permissionsManager = std::make_unique<PermissionsManager>();
    permissionsManager->onPermissionChanged = [this] (const juce::String& projectId, const juce::String& changedUserId, UserRole role) {
        serverProject->applyPermissionChange (projectId, changedUserId, role);
    };

    patternCommentManager = std::make_unique<PatternCommentManager>();
    patternCommentManager->alertSink = makeAlertSink();

    // Replies and comment notices change the stored comments; the clips show them.
    patternCommentManager->onCommentsChanged = [this] {
        if (playlistComponent != nullptr)
            playlistComponent->playlistPianoRoll.updateAllCommentAvatars();
    };

    undoRedoManager = std::make_unique<UndoRedoManager>();
    undoRedoManager->onUndoRedo = [this] (const UndoRedoManager::Action& action, bool isUndo) {
        handleUndoRedoAction (action, isUndo);
    };

    // From here the audio device may call prepareToPlay and getNextAudioBlock, which touch only
    // the objects built above.
    setWantsKeyboardFocus (true);
    setAudioChannels (0, 2);

    if (! isAudioDeviceOpen())
        writeLog ("AUDIO: No audio output device is available - the workspace runs silently");

    playlistComponent = std::make_unique<PlayListComponent>();
    playlistComponent->setName ("Playlist Component");
    addAndMakeVisible (*playlistComponent);
    // wirePlaylist uses playlistComponent without a test, so it can only run once the component
    // exists.
    wirePlaylist();

    patternCommentManager->projectIdProvider = [this] { return activeProjectId; };

    topBar->setAudioPlaybackManager (audioPlaybackManager.get());
    topBar->setTempoMap (tempoMap.get());
    // A new tempo goes three ways. Going from 120 to 128, the engine plays at 128, the project
    // counts as unsaved, and the collaborators are sent 128. The last two happen even without an
    // engine.
    topBar->onTempoChanged = [this] (int bpm) {
        if (audioPlaybackManager != nullptr)
        {
            audioPlaybackManager->setBpm (bpm);
            writeLog ("TEMPO: Audio engine BPM set to " + juce::String (bpm));
        }

        markProjectAsModified(); // the saved tempo map changed
        collaboration->edits().sendTempoChange (bpm);
    };

    automationNetworkSync->setNetworkSendCallback ([this] (const juce::String& eventName, const juce::String& json) {
        collaboration->edits().sendAutomationEvent (eventName, json);
    });
    writeLog ("AUTOMATION: Network sync callback configured");

    // The project file holds the lanes: an edit of them here is unsaved until the next save (a
    // point's drag moves it many times: marked once).
    automationNetworkSync->onLocalChange = [this] {
        if (! hasUnsavedChanges())
            markProjectAsModified();
    };

    if (playlistComponent != nullptr)
    {
        playlistComponent->playlistPianoRoll.grid.onCursorMoved = [this] (const juce::Point<float>& position) {
            broadcastCursorPosition (position, "playlist");
        };
        writeLog ("CURSOR: Playlist cursor callback connected");

        playlistComponent->setOnGetProjectName ([this] { return currentProjectName; });
        playlistComponent->setOnSetProjectName ([this] (const juce::String& name) { projectDocument->setProjectName (name); });
        writeLog ("DEBUG: About to call applyLoadedProjectName");
        playlistComponent->applyLoadedProjectName();
        writeLog ("DEBUG: applyLoadedProjectName completed");
    }

    // The top bar starts and pauses playback by reporting here; playbackStateChanged then moves
    // the playlist's timeline and drives the engine, with positions given in bars.
    topBar->setOnPlaybackStateChanged ([this] (bool playing, double bars) { playbackStateChanged (playing, bars); });
    topBar->setOnTimelineUpdate ([this] (double bars) {
        if (playlistComponent != nullptr)
            playlistComponent->updateTimeline (bars);
    });
    topBar->setOnStopPlayback ([this] { stopPlaybackFromTopBar(); });
    collaboration->wireSyncSocket();

    chatPanel = std::make_unique<ChatPanel>();
    chatPanel->setName ("Chat Panel");
    chatPanel->useFriendList (friends->getList());
    chatPanel->onConnectionChanged = [this] { updateStatusBar(); };

    snapshotPanel = std::make_unique<ProjectSnapshotComponent>();
    snapshotPanel->setName ("Snapshot Panel");
    snapshotPanel->setVisible (false);
    // After a restore the workspace still shows the project as it was before, so it is loaded
    // again under its current id and name. The activity entry needs a signed-in user, the reload
    // only an open project.
    snapshotPanel->onSnapshotRestored = [this] {
        if (activeProjectId.isEmpty())
            return;

        if (userId.isNotEmpty())
            logActivity ("snapshot_restored", "Restored project from snapshot", {});

        loadProject (activeProjectId, currentProjectName);
    };
    snapshotPanel->onSnapshotCreated = [this] (const juce::String& description) {
        if (activeProjectId.isNotEmpty() && userId.isNotEmpty())
            logActivity ("snapshot_created", description, {});
    };
    snapshotPanel->onCloseRequested = [this] { toggleSnapshotPanel(); };
    addChildComponent (*snapshotPanel);

    activityFeedPanel = std::make_unique<ActivityFeedComponent>();
    activityFeedPanel->setName ("Activity Feed Panel");
    activityFeedPanel->setVisible (false);
    activityFeedPanel->onCloseRequested = [this] { toggleActivityFeedPanel(); };
    addChildComponent (*activityFeedPanel);

    syncSettingsModal = std::make_unique<SyncSettingsModal>();
    conflictDialog = std::make_unique<ConflictResolutionDialog>();

    openCursorLog();

    multiCursorComponent = std::make_unique<MultiCursorComponent>();
    multiCursorComponent->setName ("Multi Cursor Overlay");
    // The overlay lies in front of the playlist, because a child added later is placed above the
    // earlier ones. Without this call it would take the mouse clicks meant for what is beneath it;
    // the panels added after it lie above it in turn.
    multiCursorComponent->setInterceptsMouseClicks (false, false);
    multiCursorComponent->setOpaque (false);
    addAndMakeVisible (*multiCursorComponent);

    chatPanel->setVisible (false);
    addAndMakeVisible (*chatPanel);

    collaboratorPanel = std::make_unique<CollaboratorListPanel>();
    collaboratorPanel->setName ("Collaborator Panel");
    collaboratorPanel->setVisible (false);
    addAndMakeVisible (*collaboratorPanel);
    collaboratorPanel->onCollaboratorsUpdated = [this] { updateStatusBar(); };

    statusBar = std::make_unique<StatusBar>();
    statusBar->setName ("Status Bar");
    addAndMakeVisible (*statusBar);
    // Needs the status bar, so it follows it directly. This is also the first attempt to open a
    // MIDI output, which tells the user what will stay silent before playback is ever started.
    sayWhatCannotSound();

    trackMarkerManager = std::make_unique<TrackMarkerManager>();
    trackGroupManager = std::make_unique<TrackGroupManager>();
    audioPlaybackManager->setTrackGroupManager (trackGroupManager.get());

    if (playlistComponent != nullptr)
        playlistComponent->playlistPianoRoll.trackList.setTrackGroupManager (trackGroupManager.get());

    // A second strip over the same markers; never added to a parent (the arrangement view has its own).
    markerComponent = std::make_unique<MarkerComponent> (trackMarkerManager.get());
    markerComponent->onMarkerClicked = [this] (int index) { windowLaunchers->markerClicked (index); };
    markerComponent->onMarkerEditRequested = [this] (int index) {
        if (index >= 0)
            showMarkerEditDialog (index);
    };
    markerComponent->onMarkerDeleteRequested = [this] (int index) {
        if (index >= 0)
            deleteMarker (index);
    };

    if (playlistComponent != nullptr)
    {
        auto& arrangement = playlistComponent->playlistPianoRoll;
        arrangement.setMarkerManager (trackMarkerManager.get());

        if (auto* strip = arrangement.markerComponent.get())
        {
            // These are copies of the handlers, so they must be taken after the ones above are
            // set. Giving markerComponent another handler later would not change what the visible
            // strip does.
            strip->onMarkerClicked = markerComponent->onMarkerClicked;
            strip->onMarkerEditRequested = markerComponent->onMarkerEditRequested;
            strip->onMarkerDeleteRequested = markerComponent->onMarkerDeleteRequested;
        }

        auto& headers = arrangement.trackList;
        headers.onTrackSoloMuteChanged = [this] (int track, bool solo, bool mute) {
            if (audioPlaybackManager != nullptr)
            {
                audioPlaybackManager->setTrackSoloState (track, solo);
                audioPlaybackManager->setTrackMuteState (track, mute);
            }
        };
        headers.onTrackVolumePanChanged = [this] (int track, float volume, float pan) {
            if (audioPlaybackManager != nullptr)
            {
                audioPlaybackManager->setTrackVolume (track, volume);
                audioPlaybackManager->setTrackPan (track, pan);
            }
        };
        // Expanding a track opens the lane manager as well; the arrangement's lanes are refreshed
        // both when the track expands and when it collapses.
        headers.onAutomationToggled = [this] (int track, bool expanded) {
            writeLog ("AUTOMATION: Track " + juce::String (track) + " automation " + (expanded ? "expanded" : "collapsed"));

            if (expanded)
                showAutomationLaneManager (track);

            if (playlistComponent != nullptr)
                playlistComponent->playlistPianoRoll.refreshAutomationLanesForTrack (track, expanded);
        };

        arrangement.setAutomationContext (automationManager.get(), tempoMap.get());
        arrangement.onTempoAutomationChanged = [this] { tempoAutomationChanged(); };
        // The callback below reports changes only, so the present loop end is handed over once by
        // hand.
        topBar->setLoopEndTime (playlistComponent->getLoopEndTime());
        playlistComponent->setOnLoopEndTimeChanged ([this] (double bars) {
            if (topBar != nullptr)
                topBar->setLoopEndTime (bars);
        });
        // A drag has to move three positions together: the top bar's display, the playlist's
        // timeline and the engine. Left out of this, the engine would go on playing from the old
        // place while the screen showed the new one.
        playlistComponent->setTimelineDragCallback ([this] (double bars) {
            if (topBar == nullptr)
                return;

            topBar->setPlaybackTime (bars);

            if (playlistComponent != nullptr)
                playlistComponent->updateTimeline (bars);

            if (audioPlaybackManager != nullptr)
                audioPlaybackManager->setPlaybackTime (bars);
        });
    }

    // setSize calls resized at once, so it waits until the components to be laid out have been
    // created.
    setSize (1000, 600);

    // The title reaches the main window, which the application creates only after this
    // constructor has returned.
    writeLog ("DEBUG: MainComponent constructor - about to call updateWindowTitle");
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this)] {
        if (safeThis == nullptr)
            return;

        safeThis->updateWindowTitle();
        writeLog ("DEBUG: MainComponent constructor - updateWindowTitle completed (async)");
    });

    isInitializing = false;
    // Makes the menu bar ask for its menus again, now that the objects the entries may depend on
    // are in place.
    menuItemsChanged();
    writeLog ("DEBUG: MainComponent constructor - initialization complete");
}

// Takes the workspace apart from the outside in: first whatever can still call into it, such as
// background work, the invitation socket, clip transfers and the audio device, and then the
// objects those would have called. Resetting a part before its callers have stopped would leave
// them with a dangling pointer.
MainComponent::~MainComponent()
{
    AudioFileDecoder::setRefusalSink (nullptr);
    windowLaunchers->closePluginChainWindows();

    // Workers end first: they may still be posting activity entries or a snapshot.
    backgroundTasks.shutdown();

    closeInvitationWebSocket();

    // Clip transfers are stopped and joined while everything they report to still exists.
    sharing->shutdown();

    chatPanel.reset();

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->stopPlayback();

    // Closes the audio device. After this the audio thread no longer calls getNextAudioBlock, so
    // the plug-in chains and the engine can be destroyed.
    shutdownAudio();
    pluginChains.reset(); // takes its chains out of the engine, so before the engine
    audioPlaybackManager.reset();

    // The workspace itself is the bar's menu model, so the bar is detached from it before it is
    // deleted.
    if (menuBar != nullptr)
        menuBar->setModel (nullptr);

    menuBar.reset();
    topBar.reset();
    fileBrowser.reset();
    windowLaunchers->deletePianoRollWindow();

    layout->closeTimelineWindow();
    playlistComponent.reset();

    // The current dialogs are shared by the whole process. They are cleared only if they are still
    // this workspace's, so that a replacement installed by someone else stays in place.
    if (&UserDialogs::current() == userDialogs.get())
        UserDialogs::setCurrent (nullptr);

    // Nothing may log into the cursor log once it is gone.
    if (juce::Logger::getCurrentLogger() == cursorLogger.get())
        juce::Logger::setCurrentLogger (nullptr);
}

// Connects the playlist's pattern panel, arrangement and track headers to the rest of the
// workspace. It runs once, right after the playlist is built, and its callbacks capture this, so
// the playlist must not outlive the workspace.
void MainComponent::wirePlaylist()
{
    auto& patternPanel = playlistComponent->patternPanel;
    patternPanel.showAlert = makeAlertSink();
    patternPanel.onPatternAboutToBeRemoved = [this] (Pattern& pattern) { windowLaunchers->pianoRollPatternRemoving (pattern); };
    playlistComponent->exportAlertSink = makeAlertSink();

    // Lying or over-long audio files are refused wherever they are read (drops, projects, the
    // library, peers' downloads); the user hears of it here.
    AudioFileDecoder::setRefusalSink ([alert = makeAlertSink()] (const juce::String& message) {
        // Files can be decoded on a worker thread, but an alert belongs on the message thread. The
        // posted lambda copies both the sink and the text, because the message reference ends with
        // this call.
        if (juce::MessageManager::existsAndIsCurrentThread())
            alert (juce::MessageBoxIconType::WarningIcon, "Audio File Refused", message);
        else
            juce::MessageManager::callAsync ([alert, message] { alert (juce::MessageBoxIconType::WarningIcon, "Audio File Refused", message); });
    });
    patternPanel.canEditCallback = [this] { return ! serverProject->isEditingLocked(); };
    // Comes after canEditCallback is set, so that the first button states can already take the
    // editing lock into account.
    patternPanel.updateButtonStates();
    patternPanel.onActionPerformed = [this] (const juce::String& type, const juce::var& payload) { handlePatternAction (type, payload); };

    auto& arrangement = playlistComponent->playlistPianoRoll;
    arrangement.setOnActionPerformed ([this] (const juce::String& type, const juce::var& payload) { handleClipAction (type, payload); });
    arrangement.onLockedGesture = [this] { serverProject->refuseLockedGesture(); };
    arrangement.onPatternClipEdit = [this] (const juce::String& type, const juce::var& payload) { broadcastPlaylistAction (type, payload); };
    playlistComponent->setOnPianoRollWindowRequested ([this] (const juce::String& name) { showPianoRollWindow (name); });
    playlistComponent->setOnProjectModified ([this] { markProjectAsModified(); });
    // Passes the notes as they were before the save together with the changed pattern, so that the
    // receiver can compare the two.
    playlistComponent->onPatternNotesSaved = [this] (const Pattern& pattern, const std::vector<NoteModel>& before) { collaboration->patterns().notesSaved (pattern, before); };

    if (patternCommentManager != nullptr)
    {
        arrangement.commentManager = patternCommentManager.get();
        // The role is read from the top bar's badge at each call, so a change of permission counts
        // from the next question on. Without a top bar the answer is UserRole::None.
        arrangement.getRoleCallback = [this] {
            const auto role = topBar != nullptr ? topBar->getCurrentUserRole() : UserRole::None;
            writeLog ("PlaylistPianoRollComponent callback: Getting role from TopBar badge: " + juce::String (static_cast<int> (role)) + " ("
                      + roleToString (role) + ")");
            return role;
        };
    }

    arrangement.trackList.onPluginChainRequested = [this] (int track) { showVSTPluginChainManager (track); };

    if (vstIntegrationManager != nullptr)
        arrangement.trackList.getVSTPluginCount = [this] (int track) {
            return vstIntegrationManager != nullptr ? vstIntegrationManager->getPluginCount (track) : 0;
        };
}

// Sends what goes through juce::Logger to a file in the user's documents folder from here on. The
// closing lines record whether the folder and the file really exist, as a failure to create the
// folder is not reported otherwise.
void MainComponent::openCursorLog()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Lumivard");

    if (! folder.isDirectory())
        folder.createDirectory(); // a failure only costs the log

    cursorLogFile = folder.getChildFile ("cursor_debug.log");
    cursorLogger = std::make_unique<juce::FileLogger> (cursorLogFile, "=== CURSOR DEBUG LOG ===\n", cursorLogMaxInitialBytes);
    // juce::Logger keeps a plain pointer and does not own the logger, which is why the destructor
    // takes this one out again before it is deleted.
    juce::Logger::setCurrentLogger (cursorLogger.get());

    writeLog ("=== CURSOR DEBUG LOG STARTED ===");
    writeLog ("Log file location: " + cursorLogFile.getFullPathName());
    writeLog ("Log directory exists: " + yesNo (folder.isDirectory()));
    writeLog ("Log file exists: " + yesNo (cursorLogFile.existsAsFile()));
}

bool MainComponent::isAudioDeviceOpen() const
{
    return deviceManager.getCurrentAudioDevice() != nullptr;
}

juce::String MainComponent::serverUrl() const
{
    return ServerConfig::getInstance().getServerUrl();
}

void MainComponent::setUserDialogs (std::unique_ptr<UserDialogs> replacement)
{
    // Null is ignored because showAlert and the alert sinks use the dialogs without a test.
    if (replacement == nullptr)
        return;

    userDialogs = std::move (replacement); // the old seam uninstalls itself as it goes
    // Installed only after the assignment, so that the old object has finished uninstalling itself
    // and cannot take the new one out.
    UserDialogs::setCurrent (userDialogs.get());
}

// Returns a sink that others may keep for longer than the workspace lives: once it has gone, the
// SafePointer is null and an alert is dropped. The dialogs are looked up at the time of the alert,
// so sinks handed out before setUserDialogs also use the replacement.
AlertSink MainComponent::makeAlertSink()
{
    return [safeThis = juce::Component::SafePointer<MainComponent> (this)] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
        if (safeThis != nullptr)
            safeThis->getUserDialogs().showMessage (icon, title, message);
    };
}

void MainComponent::showAlert (const juce::String& title, const juce::String& message)
{
    userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, title, message);
}

// Returns null once the destructor has reset the store, so callers must be ready for a track
// without a chain.
PluginChain* MainComponent::getTrackPluginChain (int track) const
{
    return pluginChains != nullptr ? pluginChains->getChain (track) : nullptr;
}

//======================================================================================================
// Layout and panels

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (Palette::text);
    g.setFont (16.0f);
    g.drawText ("Hello World!", getLocalBounds(), juce::Justification::centred, true);
}

int MainComponent::getConflictResolutionStrategy() const
{
    return syncSettingsModal != nullptr ? syncSettingsModal->getConflictResolution() : 0;
}

//======================================================================================================
// Audio callbacks

void MainComponent::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    // Runs when the device starts and again when its settings change, the first time possibly
    // while the constructor is still at work. Mind the argument order: the playback engine takes
    // the block size first, the plug-in manager and the chains take the sample rate first.
    currentSampleRate = sampleRate;
    currentBlockSize = samplesPerBlockExpected;

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->prepareToPlay (samplesPerBlockExpected, sampleRate);

    if (pluginManager != nullptr)
        pluginManager->initialize (sampleRate, samplesPerBlockExpected);

    if (pluginChains != nullptr)
        pluginChains->prepare (sampleRate, samplesPerBlockExpected);
}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    // The buffer arrives with undefined content, so it is silenced first; without an engine,
    // silence is what the device gets. Only the active region is touched, as the rest does not
    // belong to this call.
    bufferToFill.clearActiveBufferRegion();

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->getNextAudioBlock (bufferToFill);
}

void MainComponent::releaseResources()
{
    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->releaseResources(); // releases the plug-in engine too
}

// Start and pause both arrive here from the top bar. The timeline follows even if there is no
// engine. On a start the arrangement is handed over before startPlayback, so the first block
// already plays the current clips.
void MainComponent::playbackStateChanged (bool playing, double bars)
{
    if (playlistComponent != nullptr)
        playlistComponent->updateTimeline (bars);

    if (audioPlaybackManager == nullptr)
        return;

    if (playing)
    {
        // Each start plays the arrangement as it is now; the whole schedule is swapped in at once.
        if (playlistComponent != nullptr)
        {
            // The snapshot is a separate object taken at this moment, so clips edited during
            // playback are heard at the next start. If none can be made, the engine keeps the
            // arrangement it had.
            if (const auto arrangement = playlistComponent->createArrangementSnapshot())
                audioPlaybackManager->setArrangement (*arrangement);
        }
        else
        {
            // Without a playlist there is nothing to play, so the patterns left from an earlier
            // start are removed.
            audioPlaybackManager->clearAudioPatterns();
            audioPlaybackManager->clearPianoPatterns();
        }

        audioPlaybackManager->startPlayback (bars);
        sayWhatCannotSound();
    }
    else
    {
        // Pausing leaves the position alone; the return to the beginning is done by
        // stopPlaybackFromTopBar.
        audioPlaybackManager->pausePlayback();
    }
}

// Called at construction and at each start, so a MIDI device plugged in meanwhile is picked up
// without a restart. The attempt to open it is an argument of the notice, so it is skipped as long
// as there is no status bar.
void MainComponent::sayWhatCannotSound()
{
    // Until a MIDI output exists, each start tries to open one and says what stays silent.
    if (statusBar != nullptr && audioPlaybackManager != nullptr)
        OutputNotice::show (*statusBar, isAudioDeviceOpen(), audioPlaybackManager->openMidiOutputIfNone());
}

// Stopping, unlike pausing, goes back to the beginning: both timelines are cleared and the
// engine's position is set to bar 0.0 before it stops. Each part is tested by itself, so one that
// is absent does not keep the others from stopping.
void MainComponent::stopPlaybackFromTopBar()
{
    if (topBar != nullptr)
        topBar->clearTimeline();

    if (playlistComponent != nullptr)
        playlistComponent->clearTimeline();

    if (audioPlaybackManager != nullptr)
    {
        audioPlaybackManager->setPlaybackTime (0.0);
        audioPlaybackManager->stopPlayback();
    }
}
