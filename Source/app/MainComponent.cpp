#include "MainComponent.h"

#include "CustomFileBrowserComponent.h"
#include "ProjectFile.h"
#include "ProjectRequests.h"
#include "ScreenPlacement.h"
#include "ServerConfig.h"
#include "StatusBar.h"
#include "SyncSettingsModal.h"
#include "TimelineWindow.h"
#include "TopBar.h"
#include "audio/AudioCodecManager.h"
#include "audio/AudioExportController.h"
#include "audio/AudioPlaybackManager.h"
#include "audio/PluginChain.h"
#include "audio/PluginChainManagerDialog.h"
#include "audio/PluginManager.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManagementComponent.h"
#include "cloud/PermissionsManager.h"
#include "cloud/ProjectInvitationComponent.h"
#include "cloud/ProjectSelectionDlg.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/ConflictResolutionDialog.h"
#include "collab/MultiCursorComponent.h"
#include "editors/AutomationLaneManagerDialog.h"
#include "editors/MarkerComponent.h"
#include "editors/MarkerEditDialog.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "model/AudioFileDecoder.h"
#include "model/TrackGroupManager.h"
#include "model/TrackGroupManagerDialog.h"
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
#include "social/FriendAdd.h"
#include "social/FriendManagement.h"
#include "social/FriendRequestComponent.h"
#include "social/InviteCollaboratorsModal.h"
#include "sync/CloudSyncManager.h"

namespace
{
constexpr int numStoredChainTracks = 32;
constexpr juce::int64 cursorLogMaxInitialBytes = 128 * 1024;

void writeLog (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String yesNo (bool value)
{
    return value ? "YES" : "NO";
}

juce::String roleName (UserRole role)
{
    return roleToString (role);
}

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

/** Holds the playlist view and the cursor overlay while they live in the timeline window. */
class TimelineContainer : public juce::Component
{
public:
    TimelineContainer (juce::Component* playlistView, juce::Component* overlay)
        : playlist (playlistView), cursors (overlay)
    {
    }

    void resized() override
    {
        if (playlist != nullptr)
        {
            playlist->setBounds (getLocalBounds());
            playlist->resized();
            playlist->repaint();
        }

        if (cursors != nullptr)
        {
            cursors->setBounds (getLocalBounds());
            cursors->toFront (false);
        }
    }

    juce::Component* playlist;
    juce::Component* cursors;
};

/** Launches content owned by a framework dialog window, asynchronously and modal. */
void launchOwnedDialog (const juce::String& title, juce::Component* content, juce::Colour background, bool nativeTitleBar)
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
} // namespace

//======================================================================================================
MainComponent::MainComponent (TitleCallback titleCallback)
    : setTitleCallbackFn (std::move (titleCallback))
{
    menuBar = std::make_unique<juce::MenuBarComponent> (this);
    addAndMakeVisible (*menuBar);

    topBar = std::make_unique<TopBar> (this);
    topBar->setName ("Toolbar");
    addAndMakeVisible (*topBar);

    notificationStatusLabel.setText ("Notifications: Not Connected", juce::dontSendNotification);
    notificationStatusLabel.setColour (juce::Label::textColourId, juce::Colours::red);
    notificationStatusLabel.setFont (juce::Font (11.0f, juce::Font::plain));
    notificationStatusLabel.setJustificationType (juce::Justification::centredLeft);
    addChildComponent (notificationStatusLabel);

    fileBrowser = std::make_unique<CustomFileBrowserComponent>();
    fileBrowser->setName ("File Browser Component");
    fileBrowser->onCollapseRequested = [this] { toggleFileBrowser(); };
    addAndMakeVisible (*fileBrowser);

    fileBrowserToggleButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff505050));
    fileBrowserToggleButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    fileBrowserToggleButton.onClick = [this] { toggleFileBrowser(); };
    addAndMakeVisible (fileBrowserToggleButton);

    fileBrowser->onFileSelected = [] (const juce::File&) {};
    fileBrowser->onFileDoubleClicked = [] (const juce::File&) {};

    audioPlaybackManager = std::make_unique<AudioPlaybackManager>();

    vstIntegrationManager = std::make_unique<lumivard::VSTIntegrationManager>();
    selfReference = this;
    vstIntegrationManager->setParameterChangeCallback ([self = selfReference] (int trackIndex, size_t slot, int parameterIndex, float value)
    {
        // Plug-ins report from any thread; only the message thread touches the workspace.
        auto send = [self, trackIndex, slot, parameterIndex, value]
        {
            auto* workspace = self.get();

            if (workspace == nullptr || workspace->topBar == nullptr || ! workspace->topBar->isShareSocketConnected())
                return;

            auto* message = new juce::DynamicObject();
            message->setProperty ("type", "setParam");
            message->setProperty ("trackIndex", trackIndex);
            message->setProperty ("slotIndex", (int) slot);
            message->setProperty ("paramIndex", parameterIndex);
            message->setProperty ("value", (double) value);
            workspace->sendPluginShareMessage (juce::var (message));
        };

        if (juce::MessageManager::existsAndIsCurrentThread())
            send();
        else
            juce::MessageManager::callAsync (std::move (send));
    });

    automationManager = std::make_unique<lumivard::automation::AutomationManager>();
    tempoMap = std::make_unique<lumivard::automation::TempoMap>();
    tempoMap->setDefaultTempo (120.0);
    audioPlaybackManager->setVSTIntegrationManager (vstIntegrationManager.get());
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
    pluginManager->initialize (44100.0, 512);

    exportController = std::make_unique<AudioExportController>();
    exportController->alertSink = makeAlertSink();
    exportController->askToReplace = [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& file, std::function<void (bool)> answer)
    {
        if (safeThis == nullptr)
            return;

        safeThis->getUserDialogs().askOkCancel (juce::MessageBoxIconType::WarningIcon, "File Exists",
                                                "\"" + file.getFileName() + "\" already exists. Do you want to replace it?",
                                                "Replace", "Cancel",
                                                [answer] (int result) { answer (result == 1); });
    };

    permissionsManager = std::make_unique<PermissionsManager>();
    permissionsManager->onPermissionChanged = [this] (const juce::String& projectId, const juce::String& changedUserId, UserRole role)
    {
        applyPermissionChange (projectId, changedUserId, role);
    };

    patternCommentManager = std::make_unique<PatternCommentManager>();
    patternCommentManager->alertSink = makeAlertSink();

    undoRedoManager = std::make_unique<UndoRedoManager>();
    undoRedoManager->onUndoRedo = [this] (const UndoRedoManager::Action& action, bool isUndo)
    {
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
    wirePlaylist();

    patternCommentManager->projectIdProvider = [this] { return activeProjectId; };

    topBar->setAudioPlaybackManager (audioPlaybackManager.get());
    topBar->setTempoMap (tempoMap.get());
    topBar->onTempoChanged = [this] (int bpm)
    {
        if (audioPlaybackManager != nullptr)
        {
            audioPlaybackManager->setBpm (bpm);
            writeLog ("TEMPO: Audio engine BPM set to " + juce::String (bpm));
        }

        if (topBar != nullptr && activeProjectId.isNotEmpty())
        {
            auto* data = new juce::DynamicObject();
            data->setProperty ("projectId", activeProjectId);
            data->setProperty ("tempo", bpm);
            data->setProperty ("userId", userId);
            topBar->sendShareMessage ("tempoChange", juce::var (data));
            writeLog ("TEMPO SEND: project=" + activeProjectId + " user=" + userId + " bpm=" + juce::String (bpm)
                 + " socketConnected=" + (topBar->isShareSocketConnected() ? "yes" : "no"));
        }
        else
        {
            writeLog ("TEMPO SEND: skipped (missing topBar or activeProjectId)");
        }
    };

    automationNetworkSync->setNetworkSendCallback ([this] (const juce::String& eventName, const juce::String& json)
    {
        if (topBar == nullptr || activeProjectId.isEmpty())
            return;

        const auto data = juce::JSON::parse (json);

        if (data.getDynamicObject() == nullptr)
            return;

        topBar->sendShareMessage (eventName, data);
        writeLog ("AUTOMATION SYNC: Sent " + eventName);
    });
    writeLog ("AUTOMATION: Network sync callback configured");

    if (playlistComponent != nullptr)
    {
        playlistComponent->playlistPianoRoll.grid.onCursorMoved = [this] (const juce::Point<float>& position)
        {
            broadcastCursorPosition (position, "playlist");
        };
        writeLog ("CURSOR: Playlist cursor callback connected");

        playlistComponent->setOnGetProjectName ([this] { return currentProjectName; });
        playlistComponent->setOnSetProjectName ([this] (const juce::String& name) { currentProjectName = name; });
        writeLog ("DEBUG: About to call applyLoadedProjectName");
        playlistComponent->applyLoadedProjectName();
        writeLog ("DEBUG: applyLoadedProjectName completed");
    }

    topBar->setOnPlaybackStateChanged ([this] (bool playing, double bars) { playbackStateChanged (playing, bars); });
    topBar->setOnTimelineUpdate ([this] (double bars)
    {
        if (playlistComponent != nullptr)
            playlistComponent->updateTimeline (bars);
    });
    topBar->setOnStopPlayback ([this] { stopPlaybackFromTopBar(); });
    wireSyncSocket();

    chatPanel = std::make_unique<ChatPanel>();
    chatPanel->setName ("Chat Panel");

    snapshotPanel = std::make_unique<ProjectSnapshotComponent>();
    snapshotPanel->setName ("Snapshot Panel");
    snapshotPanel->setVisible (false);
    snapshotPanel->onSnapshotRestored = [this]
    {
        if (activeProjectId.isEmpty())
            return;

        if (userId.isNotEmpty())
            logActivity ("snapshot_restored", "Restored project from snapshot", {});

        loadProject (activeProjectId, currentProjectName);
    };
    snapshotPanel->onSnapshotCreated = [this] (const juce::String& description)
    {
        if (activeProjectId.isNotEmpty() && userId.isNotEmpty())
            logActivity ("snapshot_created", description, {});
    };
    addChildComponent (*snapshotPanel);

    activityFeedPanel = std::make_unique<ActivityFeedComponent>();
    activityFeedPanel->setName ("Activity Feed Panel");
    activityFeedPanel->setVisible (false);
    addChildComponent (*activityFeedPanel);

    syncSettingsModal = std::make_unique<SyncSettingsModal>();
    conflictDialog = std::make_unique<ConflictResolutionDialog>();

    openCursorLog();

    multiCursorComponent = std::make_unique<MultiCursorComponent>();
    multiCursorComponent->setName ("Multi Cursor Overlay");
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

    trackMarkerManager = std::make_unique<TrackMarkerManager>();
    trackGroupManager = std::make_unique<TrackGroupManager>();
    audioPlaybackManager->setTrackGroupManager (trackGroupManager.get());

    if (playlistComponent != nullptr)
        playlistComponent->playlistPianoRoll.trackList.setTrackGroupManager (trackGroupManager.get());

    // A second strip over the same markers; never added to a parent (the arrangement view has its own).
    markerComponent = std::make_unique<MarkerComponent> (trackMarkerManager.get());
    markerComponent->onMarkerClicked = [this] (int index) { markerClicked (index); };
    markerComponent->onMarkerEditRequested = [this] (int index)
    {
        if (index >= 0)
            showMarkerEditDialog (index);
    };
    markerComponent->onMarkerDeleteRequested = [this] (int index)
    {
        if (index >= 0)
            deleteMarker (index);
    };

    if (playlistComponent != nullptr)
    {
        auto& arrangement = playlistComponent->playlistPianoRoll;
        arrangement.setMarkerManager (trackMarkerManager.get());

        if (auto* strip = arrangement.markerComponent.get())
        {
            strip->onMarkerClicked = markerComponent->onMarkerClicked;
            strip->onMarkerEditRequested = markerComponent->onMarkerEditRequested;
            strip->onMarkerDeleteRequested = markerComponent->onMarkerDeleteRequested;
        }

        auto& headers = arrangement.trackList;
        headers.onTrackSoloMuteChanged = [this] (int track, bool solo, bool mute)
        {
            if (audioPlaybackManager != nullptr)
            {
                audioPlaybackManager->setTrackSoloState (track, solo);
                audioPlaybackManager->setTrackMuteState (track, mute);
            }
        };
        headers.onTrackVolumePanChanged = [this] (int track, float volume, float pan)
        {
            if (audioPlaybackManager != nullptr)
            {
                audioPlaybackManager->setTrackVolume (track, volume);
                audioPlaybackManager->setTrackPan (track, pan);
            }
        };
        headers.onAutomationToggled = [this] (int track, bool expanded)
        {
            writeLog ("AUTOMATION: Track " + juce::String (track) + " automation " + (expanded ? "expanded" : "collapsed"));

            if (expanded)
                showAutomationLaneManager (track);

            if (playlistComponent != nullptr)
                playlistComponent->playlistPianoRoll.refreshAutomationLanesForTrack (track, expanded);
        };

        arrangement.setAutomationContext (automationManager.get(), tempoMap.get());
        arrangement.onTempoAutomationChanged = [this] { tempoAutomationChanged(); };
        topBar->setLoopEndTime (playlistComponent->getLoopEndTime());
        playlistComponent->setOnLoopEndTimeChanged ([this] (double bars)
        {
            if (topBar != nullptr)
                topBar->setLoopEndTime (bars);
        });
        playlistComponent->setTimelineDragCallback ([this] (double bars)
        {
            if (topBar == nullptr)
                return;

            topBar->setPlaybackTime (bars);

            if (playlistComponent != nullptr)
                playlistComponent->updateTimeline (bars);

            if (audioPlaybackManager != nullptr)
                audioPlaybackManager->setPlaybackTime (bars);
        });
    }

    setSize (1000, 600);

    // The title reaches the main window, which the application creates only after this
    // constructor has returned.
    writeLog ("DEBUG: MainComponent constructor - about to call updateWindowTitle");
    juce::MessageManager::callAsync ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis == nullptr)
            return;

        safeThis->updateWindowTitle();
        writeLog ("DEBUG: MainComponent constructor - updateWindowTitle completed (async)");
    });

    isInitializing = false;
    menuItemsChanged();
    writeLog ("DEBUG: MainComponent constructor - initialization complete");
}

MainComponent::~MainComponent()
{
    AudioFileDecoder::setRefusalSink (nullptr);
    closePluginChainWindows();

    // Workers end first: they may still be posting activity entries or a snapshot.
    backgroundTasks.shutdown();

    closeInvitationWebSocket();

    // The cloud sync client outlives the workspace; it must not call back into it.
    if (cloudSyncInitialised)
    {
        CloudSyncManager::getInstance().setCallbacks ({});
        CloudSyncManager::getInstance().shutdown();
    }

    chatPanel.reset();

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->stopPlayback();

    shutdownAudio();
    audioPlaybackManager.reset();

    if (menuBar != nullptr)
        menuBar->setModel (nullptr);

    menuBar.reset();
    topBar.reset();
    fileBrowser.reset();
    pianoRollWindow.reset();

    // A popped-out playlist goes back before its window is deleted, so that it is deleted once.
    if (timelineWindow != nullptr)
        if (auto* container = dynamic_cast<TimelineContainer*> (timelineWindow->getContentComponent()))
            container->removeAllChildren();

    timelineWindow.reset();
    playlistComponent.reset();

    // Nothing may log into the cursor log once it is gone.
    if (juce::Logger::getCurrentLogger() == cursorLogger.get())
        juce::Logger::setCurrentLogger (nullptr);
}

void MainComponent::wirePlaylist()
{
    auto& patternPanel = playlistComponent->patternPanel;
    patternPanel.showAlert = makeAlertSink();
    playlistComponent->exportAlertSink = makeAlertSink();

    // Lying or over-long audio files are refused wherever they are read (drops, projects, the
    // library, peers' downloads); the user hears of it here.
    AudioFileDecoder::setRefusalSink ([alert = makeAlertSink()] (const juce::String& message)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            alert (juce::MessageBoxIconType::WarningIcon, "Audio File Refused", message);
        else
            juce::MessageManager::callAsync ([alert, message] { alert (juce::MessageBoxIconType::WarningIcon, "Audio File Refused", message); });
    });
    patternPanel.canEditCallback = [this] { return ! isEditingLocked; };
    patternPanel.updateButtonStates();
    patternPanel.onActionPerformed = [this] (const juce::String& type, const juce::var& payload) { handlePatternAction (type, payload); };

    auto& arrangement = playlistComponent->playlistPianoRoll;
    arrangement.setOnActionPerformed ([this] (const juce::String& type, const juce::var& payload) { handleClipAction (type, payload); });
    playlistComponent->setOnPianoRollWindowRequested ([this] (const juce::String& name) { showPianoRollWindow (name); });
    playlistComponent->setOnProjectModified ([this] { markProjectAsModified(); });

    if (patternCommentManager != nullptr)
    {
        arrangement.commentManager = patternCommentManager.get();
        arrangement.getRoleCallback = [this]
        {
            const auto role = topBar != nullptr ? topBar->getCurrentUserRole() : UserRole::None;
            writeLog ("PlaylistPianoRollComponent callback: Getting role from TopBar badge: " + juce::String (static_cast<int> (role)) + " ("
                      + roleToString (role) + ")");
            return role;
        };
    }

    arrangement.trackList.onPluginChainRequested = [this] (int track) { showVSTPluginChainManager (track); };

    if (vstIntegrationManager != nullptr)
        arrangement.trackList.getVSTPluginCount = [this] (int track)
        {
            return vstIntegrationManager != nullptr ? vstIntegrationManager->getPluginCount (track) : 0;
        };
}

void MainComponent::openCursorLog()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Lumivard");

    if (! folder.isDirectory())
        folder.createDirectory(); // a failure only costs the log

    cursorLogFile = folder.getChildFile ("cursor_debug.log");
    cursorLogger = std::make_unique<juce::FileLogger> (cursorLogFile, "=== CURSOR DEBUG LOG ===\n", cursorLogMaxInitialBytes);
    juce::Logger::setCurrentLogger (cursorLogger.get());

    writeLog ("=== CURSOR DEBUG LOG STARTED ===");
    writeLog ("Log file location: " + cursorLogFile.getFullPathName());
    writeLog ("Log directory exists: " + yesNo (folder.isDirectory()));
    writeLog ("Log file exists: " + yesNo (cursorLogFile.existsAsFile()));
}

void MainComponent::wireSyncSocket()
{
    auto& socket = topBar->getSyncSocket();
    socket.setAlertSink (makeAlertSink());

    SyncSocket::Workspace hooks;
    hooks.updateStatusBar = [this] { updateStatusBar(); };
    hooks.getActiveProjectId = [this] { return activeProjectId; };
    hooks.handleAutomationNetworkMessage = [this] (const juce::String& type, const juce::String& json) { handleAutomationNetworkMessage (type, json); };
    hooks.getProjectDataForSharing = [this] { return serializeProjectToJson(); };
    hooks.updateRemoteMarkerAdded = [this] (const juce::String&, const juce::var& marker) { updateRemoteMarkerAdded (marker); };
    hooks.updateRemoteMarkerUpdated = [this] (const juce::String&, int index, const juce::var& marker) { updateRemoteMarkerUpdated (index, marker); };
    hooks.updateRemoteMarkerDeleted = [this] (const juce::String&, int index) { updateRemoteMarkerDeleted (index); };
    hooks.handleTempoAutomationSync = [this] (const juce::var& map)
    {
        if (tempoMap == nullptr || map.getDynamicObject() == nullptr)
            return;

        isApplyingRemoteTempoAutomation = true;
        tempoMap->fromJson (map);
        isApplyingRemoteTempoAutomation = false;

        if (topBar != nullptr)
            topBar->setTempo ((int) std::round (tempoMap->getDefaultTempo()), false);
    };
    hooks.applySharedProjectUpdate = [this] (const juce::var& payload)
    {
        const auto document = payload.getProperty ("projectData", payload);
        deserializeProjectFromJson (document, true);
    };
    hooks.updateRemoteCursorPosition = [this] (const juce::String& remoteUserId, const juce::String& displayName, juce::Point<float> position, const juce::String& context)
    {
        // Collaborators' cursors show over the playlist while cursor sync is on.
        if (multiCursorComponent == nullptr || context != "playlist" || remoteUserId == userId)
            return;

        if (syncSettingsModal != nullptr && ! syncSettingsModal->isCursorSyncEnabled())
            return;

        multiCursorComponent->updateCursor (remoteUserId, displayName, position);
    };
    hooks.setRecentlyAcceptedInviteeId = [this] (const juce::String& id) { recentlyAcceptedInviteeId = id; };
    hooks.clearPendingInvitation = [this]
    {
        pendingInvitationInviter.clear();
        pendingInvitationRole = UserRole::None;
    };
    hooks.isViewingSharedProjectFrom = [this] (const juce::String& senderId)
    {
        return sharedProjectViewActive && sharedProjectSenderId == senderId;
    };
    socket.setWorkspace (std::move (hooks));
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
    if (replacement != nullptr)
        userDialogs = std::move (replacement);
}

AlertSink MainComponent::makeAlertSink()
{
    return [safeThis = juce::Component::SafePointer<MainComponent> (this)] (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message)
    {
        if (safeThis != nullptr)
            safeThis->getUserDialogs().showMessage (icon, title, message);
    };
}

void MainComponent::showAlert (const juce::String& title, const juce::String& message)
{
    userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, title, message);
}

PluginChain* MainComponent::getTrackPluginChain (int track) const
{
    const auto it = trackPluginChains.find (track);
    return it != trackPluginChains.end() ? it->second.get() : nullptr;
}

//======================================================================================================
// Layout and panels

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText ("Hello World!", getLocalBounds(), juce::Justification::centred, true);
}

void MainComponent::resized()
{
    auto area = getLocalBounds();

    if (menuBar != nullptr)
        menuBar->setBounds (area.removeFromTop (menuBarHeight));
    else
        area.removeFromTop (menuBarHeight);

    juce::Rectangle<int> topBarBounds;

    if (topBar != nullptr)
    {
        topBarBounds = area.removeFromTop (topBarHeight);
        topBar->setBounds (topBarBounds);
    }
    else
    {
        area.removeFromTop (topBarHeight);
    }

    auto strip = area.removeFromTop (notificationStripHeight);
    auto labelArea = strip.removeFromRight (notificationLabelWidth);
    labelArea.removeFromLeft (juce::jmin (5, labelArea.getWidth()));
    labelArea.removeFromRight (juce::jmin (5, labelArea.getWidth()));
    labelArea.removeFromTop (juce::jmin (2, labelArea.getHeight()));
    labelArea.removeFromBottom (juce::jmin (2, labelArea.getHeight()));
    notificationStatusLabel.setBounds (labelArea);

    if (fileBrowser != nullptr)
    {
        if (fileBrowserVisible)
        {
            fileBrowser->setBounds (area.removeFromLeft (fileBrowserWidth));
            fileBrowser->setVisible (true);
        }
        else
        {
            fileBrowser->setVisible (false);
        }
    }

    if (! fileBrowserVisible)
    {
        const auto y = topBar != nullptr ? topBarBounds.getBottom() + 5 : 30;
        fileBrowserToggleButton.setBounds (area.getX() + 5, y, browserToggleSize, browserToggleSize);
        fileBrowserToggleButton.toFront (false);
    }

    fileBrowserToggleButton.setVisible (! fileBrowserVisible);

    auto placeSidePanel = [&area] (juce::Component* panel, bool shown, int width)
    {
        if (panel == nullptr)
            return;

        if (shown)
        {
            panel->setBounds (area.removeFromRight (width));
            panel->setVisible (true);
        }
        else
        {
            panel->setVisible (false);
        }
    };

    placeSidePanel (snapshotPanel.get(), snapshotPanelVisible, wideSidePanelWidth);
    placeSidePanel (activityFeedPanel.get(), activityFeedVisible, wideSidePanelWidth);
    placeSidePanel (collaboratorPanel.get(), collaboratorPanelVisible, narrowSidePanelWidth);
    placeSidePanel (chatPanel.get(), chatPanelVisible, narrowSidePanelWidth);

    if (statusBar != nullptr)
        statusBar->setBounds (area.removeFromBottom (statusBarHeight));

    if (isTimelinePoppedOut)
        return;

    if (playlistComponent != nullptr)
    {
        playlistComponent->setBounds (area);
        playlistComponent->resized();
        playlistComponent->repaint();
    }

    if (multiCursorComponent != nullptr)
    {
        multiCursorComponent->setBounds (area);
        multiCursorComponent->setVisible (true);
        multiCursorComponent->setEnabled (true);
        multiCursorComponent->repaint();
        multiCursorComponent->toFront (false);
        multiCursorComponent->repaint();
    }
}

void MainComponent::toggleFileBrowser()
{
    fileBrowserVisible = ! fileBrowserVisible;

    if (fileBrowser != nullptr)
        fileBrowser->setVisible (fileBrowserVisible);

    fileBrowserToggleButton.setVisible (! fileBrowserVisible);
    resized();
}

void MainComponent::setChatBadgeFromPanel()
{
    if (topBar == nullptr || chatPanel == nullptr)
        return;

    const auto unread = chatPanel->getTotalUnreadCount();

    if (unread < 1)
        topBar->clearChatNotification();
    else
        topBar->setChatNotificationCount (unread);
}

void MainComponent::toggleChatPanel()
{
    if (chatPanel != nullptr && ! chatPanel->isFriendsListLoaded())
    {
        userDialogs->showMessage (juce::MessageBoxIconType::InfoIcon,
                                  "Loading Friends",
                                  "Please wait while your friends list is being loaded. The chat panel will open automatically once loading is complete.",
                                  "OK");
        return;
    }

    chatPanelVisible = ! chatPanelVisible;
    setChatBadgeFromPanel();
    resized();
}

void MainComponent::toggleCollaboratorPanel()
{
    collaboratorPanelVisible = ! collaboratorPanelVisible;

    if (collaboratorPanelVisible && collaboratorPanel != nullptr && authToken.isNotEmpty() && userId.isNotEmpty())
    {
        collaboratorPanel->setAuth (authToken, userId);

        if (activeProjectId.isNotEmpty())
        {
            collaboratorPanel->setProjectId (activeProjectId);
            collaboratorPanel->refreshCollaborators();
            collaboratorPanel->updateActiveStatus (userId, true);
        }
    }

    updateStatusBar();
    resized();
}

void MainComponent::toggleSnapshotPanel()
{
    snapshotPanelVisible = ! snapshotPanelVisible;

    if (snapshotPanelVisible && snapshotPanel != nullptr && authToken.isNotEmpty() && userId.isNotEmpty())
    {
        snapshotPanel->authToken = authToken;
        snapshotPanel->userId = userId;

        if (activeProjectId.isNotEmpty())
        {
            snapshotPanel->projectId = activeProjectId;
            snapshotPanel->projectName = currentProjectName;
            snapshotPanel->loadSnapshots();
        }
    }

    if (snapshotPanel != nullptr)
        snapshotPanel->setVisible (snapshotPanelVisible);

    resized();
}

void MainComponent::toggleActivityFeedPanel()
{
    activityFeedVisible = ! activityFeedVisible;

    if (activityFeedVisible && activityFeedPanel != nullptr && authToken.isNotEmpty() && userId.isNotEmpty())
    {
        activityFeedPanel->authToken = authToken;
        activityFeedPanel->userId = userId;

        if (activeProjectId.isNotEmpty())
        {
            activityFeedPanel->projectId = activeProjectId;
            activityFeedPanel->loadActivities();
        }
    }

    if (activityFeedPanel != nullptr)
        activityFeedPanel->setVisible (activityFeedVisible);

    resized();
}

void MainComponent::toggleTempoAutomation()
{
    tempoAutomationVisible = ! tempoAutomationVisible;

    if (playlistComponent != nullptr)
        playlistComponent->playlistPianoRoll.setTempoAutomationVisible (tempoAutomationVisible);
}

void MainComponent::updateStatusBar()
{
    if (statusBar == nullptr)
        return;

    statusBar->setConnectionStatus (topBar != nullptr && topBar->isShareSocketConnected());
    statusBar->setSyncStatus (false);
    statusBar->setProjectName (currentProjectName);
    statusBar->setActiveCollaboratorsCount (collaboratorPanel != nullptr && activeProjectId.isNotEmpty() ? collaboratorPanel->getNumRows() : 0);
    statusBar->setCurrentUserRole (topBar != nullptr ? topBar->getCurrentUserRole() : getCurrentUserRole());
    statusBar->setUserId (userId);
}

void MainComponent::popOutTimeline()
{
    if (isTimelinePoppedOut || playlistComponent == nullptr)
        return;

    removeChildComponent (playlistComponent.get());

    if (multiCursorComponent != nullptr)
        removeChildComponent (multiCursorComponent.get());

    auto* container = new TimelineContainer (playlistComponent.get(), multiCursorComponent.get());
    container->addAndMakeVisible (*playlistComponent);

    if (multiCursorComponent != nullptr)
    {
        container->addAndMakeVisible (*multiCursorComponent);
        multiCursorComponent->toFront (false);
    }

    timelineWindow = std::make_unique<TimelineWindow> (this, container);
    ScreenPlacement::centreWithSize (*timelineWindow, 1200, 700);
    timelineWindow->setVisible (true);

    isTimelinePoppedOut = true;
    container->resized();
    playlistComponent->resized();
    playlistComponent->repaint();
}

void MainComponent::reattachTimeline()
{
    if (! isTimelinePoppedOut || playlistComponent == nullptr)
        return;

    if (timelineWindow != nullptr)
    {
        if (auto* container = timelineWindow->getContentComponent())
        {
            container->removeChildComponent (playlistComponent.get());

            if (multiCursorComponent != nullptr)
                container->removeChildComponent (multiCursorComponent.get());
        }
    }

    addAndMakeVisible (*playlistComponent);

    if (multiCursorComponent != nullptr)
    {
        addAndMakeVisible (*multiCursorComponent);
        multiCursorComponent->toFront (false);
    }

    timelineWindow.reset();
    isTimelinePoppedOut = false;
    resized();
    playlistComponent->resized();
    playlistComponent->repaint();

    juce::MessageManager::callAsync ([view = juce::Component::SafePointer<PlayListComponent> (playlistComponent.get())]
    {
        if (view != nullptr)
        {
            view->resized();
            view->repaint();
        }
    });
}

void MainComponent::showSyncSettings()
{
    if (syncSettingsModal == nullptr)
        syncSettingsModal = std::make_unique<SyncSettingsModal>();

    syncSettingsModal->loadSettings();
    syncSettingsModal->onSettingsSaved = [] { writeLog ("Sync settings updated"); };
    syncSettingsModal->setSize (500, 450);

    if (! ScreenPlacement::hasDisplay())
        return;

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Sync Settings";
    options.dialogBackgroundColour = juce::Colour (0xff1e1e1e);
    options.content.setNonOwned (syncSettingsModal.get());
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

int MainComponent::getConflictResolutionStrategy() const
{
    return syncSettingsModal != nullptr ? syncSettingsModal->getConflictResolution() : 0;
}

//======================================================================================================
// Audio callbacks

void MainComponent::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    currentSampleRate = sampleRate;
    currentBlockSize = samplesPerBlockExpected;

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->prepareToPlay (samplesPerBlockExpected, sampleRate);

    if (pluginManager != nullptr)
        pluginManager->initialize (sampleRate, samplesPerBlockExpected);


    for (auto& [track, chain] : trackPluginChains)
    {
        if (chain == nullptr)
            continue;

        chain->initialize (sampleRate, samplesPerBlockExpected);

        if (audioPlaybackManager != nullptr)
            audioPlaybackManager->setPluginChainForTrack (track, chain.get());
    }
}

void MainComponent::getNextAudioBlock (const juce::AudioSourceChannelInfo& bufferToFill)
{
    bufferToFill.clearActiveBufferRegion();

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->getNextAudioBlock (bufferToFill);
}

void MainComponent::releaseResources()
{
    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->releaseResources(); // releases the plug-in engine too
}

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
            if (const auto arrangement = playlistComponent->createArrangementSnapshot())
                audioPlaybackManager->setArrangement (*arrangement);
        }
        else
        {
            audioPlaybackManager->clearAudioPatterns();
            audioPlaybackManager->clearPianoPatterns();
        }

        audioPlaybackManager->startPlayback (bars);
    }
    else
    {
        audioPlaybackManager->pausePlayback();
    }
}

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

//======================================================================================================
// Project document and file

juce::var MainComponent::serializeProjectToJson() const
{
    auto* document = new juce::DynamicObject();
    document->setProperty ("version", "1.0");
    document->setProperty ("name", currentProjectName);
    document->setProperty ("created", juce::Time::getCurrentTime().toISO8601 (true));
    document->setProperty ("modified", juce::Time::getCurrentTime().toISO8601 (true));

    if (activeProjectId.isNotEmpty())
    {
        document->setProperty ("projectId", activeProjectId);
        writeLog ("Saving project with server ID: " + activeProjectId);
    }

    if (playlistComponent != nullptr)
    {
        document->setProperty ("patterns", playlistComponent->serializePatternsToJson());
        document->setProperty ("playlist", playlistComponent->serializePlaylistToJson());

        if (patternCommentManager != nullptr)
        {
            patternCommentManager->syncCommentPositionsWithNotes (playlistComponent->playlistPianoRoll.getAllNotePositions());
            document->setProperty ("comments", patternCommentManager->serializeCommentsToJson());
            writeLog ("Serialized " + juce::String (patternCommentManager->getNumComments()) + " comments in project data");
        }
    }

    if (pluginManager != nullptr && audioPlaybackManager != nullptr)
    {
        auto* chains = new juce::DynamicObject();

        for (int track = 0; track < numStoredChainTracks; ++track)
            if (auto* chain = audioPlaybackManager->getPluginChainForTrack (track))
                chains->setProperty (juce::String (track), chain->getState (pluginManager.get()));

        document->setProperty ("pluginChains", juce::var (chains));
    }

    if (trackMarkerManager != nullptr)
        document->setProperty ("markers", trackMarkerManager->serializeToJson());

    if (trackGroupManager != nullptr)
        document->setProperty ("trackGroups", trackGroupManager->serializeToJson());

    if (tempoMap != nullptr)
        document->setProperty ("tempoMap", tempoMap->toJson());

    if (vstIntegrationManager != nullptr)
    {
        document->setProperty ("vstPlugins", vstIntegrationManager->serializeVSTPluginsToJson());
        writeLog ("Serialized VST plugins to project data");
    }

    return juce::var (document);
}

void MainComponent::deserializeProjectFromJson (const juce::var& document, bool keepEditingLock)
{
    if (! keepEditingLock)
        setEditingLocked (false, {});

    if (document.getDynamicObject() == nullptr)
        return;

    currentProjectName = document["name"].toString();

    if (const auto projectId = document["projectId"].toString(); projectId.isNotEmpty())
    {
        activeProjectId = projectId;
        writeLog ("Restored project server ID from file: " + projectId);
        setAutomationSyncProject (projectId);

        if (topBar != nullptr)
        {
            topBar->joinProjectRoom (projectId);
            writeLog ("Joined project room for real-time sync: " + projectId);
        }

        if (authToken.isNotEmpty())
            updatePermissions();
    }
    else
    {
        writeLog ("WARNING: Project file does not contain server project ID - collaboration features will not work");
    }

    if (playlistComponent != nullptr)
    {
        playlistComponent->deserializePatternsFromJson (document["patterns"], loadingLocalFile);
        playlistComponent->deserializePlaylistFromJson (document["playlist"], loadingLocalFile);

        if (audioPlaybackManager != nullptr)
        {
            const auto& headers = playlistComponent->playlistPianoRoll.trackList;

            for (int track = 0; track < numTracksWithStoredMix; ++track)
            {
                audioPlaybackManager->setTrackVolume (track, headers.getTrackVolume (track));
                audioPlaybackManager->setTrackPan (track, headers.getTrackPan (track));
            }
        }
    }

    if (patternCommentManager != nullptr && document["comments"].isArray())
    {
        patternCommentManager->deserializeCommentsFromJson (document["comments"]);

        if (playlistComponent != nullptr)
        {
            juce::Timer::callAfterDelay (50, [safeThis = juce::Component::SafePointer<MainComponent> (this)]
            {
                if (safeThis == nullptr || safeThis->playlistComponent == nullptr)
                    return;

                safeThis->playlistComponent->playlistPianoRoll.updateAllCommentAvatars();
                writeLog ("Refreshed comment avatars after loading comments from project data");
            });
        }

        writeLog ("Loaded " + juce::String (patternCommentManager->getNumComments()) + " comments from project data");
    }

    if (pluginManager != nullptr && audioPlaybackManager != nullptr)
    {
        if (auto* chains = document["pluginChains"].getDynamicObject())
        {
            if (chains->getProperties().size() > 0)
            {
                audioPlaybackManager->clearPluginChains();
                closePluginChainWindows();
                trackPluginChains.clear();

                if (vstIntegrationManager != nullptr)
                    vstIntegrationManager->clearAllTracks();
            }
            else
            {
                writeLog ("PLUGIN SYNC: Preserving VST tracks - pluginChains is empty in project data");
            }

            for (const auto& member : chains->getProperties())
            {
                const auto track = member.name.toString().getIntValue();

                if (track < 0 || member.value.getDynamicObject() == nullptr)
                    continue;

                auto chain = std::make_unique<PluginChain>();
                chain->setState (member.value, pluginManager.get());

                if (currentSampleRate > 0.0 && currentBlockSize > 0)
                {
                    chain->initialize (currentSampleRate, currentBlockSize);
                    auto* raw = chain.get();
                    // The engine's pointer is replaced before the old chain is destroyed.
                    audioPlaybackManager->setPluginChainForTrack (track, raw);
                    trackPluginChains[track] = std::move (chain);
                }
                else
                {
                    trackPluginChains[track] = std::move (chain);
                }
            }
        }
    }

    if (vstIntegrationManager != nullptr)
    {
        if (auto* plugins = document["vstPlugins"].getDynamicObject())
        {
            if (plugins->getProperties().size() > 0)
            {
                audioPlaybackManager->runWithPlaybackLock ([this, &document]
                {
                    vstIntegrationManager->clearAllTracks();

                    if (! vstIntegrationManager->isPrepared())
                        vstIntegrationManager->prepareToPlay (currentSampleRate > 0.0 && currentBlockSize > 0 ? currentSampleRate : 48000.0,
                                                              currentSampleRate > 0.0 && currentBlockSize > 0 ? currentBlockSize : 512);

                    vstIntegrationManager->deserializeVSTPluginsFromJson (document["vstPlugins"]);
                });
                writeLog ("Deserialized VST plugins from project data (" + juce::String (plugins->getProperties().size()) + " tracks)");

                if (playlistComponent != nullptr)
                {
                    writeLog ("VST3: Refreshing track list UI after deserializing plugins");
                    playlistComponent->playlistPianoRoll.trackList.repaint();
                    playlistComponent->playlistPianoRoll.repaint();
                }
            }
            else
            {
                writeLog ("PLUGIN SYNC: Preserving VST tracks - vstPlugins is empty in project data");
            }
        }
    }

    if (trackMarkerManager != nullptr && ! document["markers"].isVoid())
        trackMarkerManager->deserializeFromJson (document["markers"]);

    if (trackGroupManager != nullptr && ! document["trackGroups"].isVoid())
        trackGroupManager->deserializeFromJson (document["trackGroups"]);

    refreshMarkerStrips();
}

bool MainComponent::saveProjectToFile (const juce::File& file)
{
    try
    {
        const auto document = serializeProjectToJson();

        if (! ProjectFile::write (file, document))
        {
            showAlert ("Save Failed", "Could not write to file: " + file.getFullPathName());
            return false;
        }

        currentProjectFile = file;
        currentProjectName = file.getFileNameWithoutExtension();
        projectHasUnsavedChanges = false;

        if (setTitleCallbackFn)
            setTitleCallbackFn ("Lumivard - " + currentProjectName);

        writeLog ("DEBUG: Project saved - currentProjectName set to: " + currentProjectName);

        if (playlistComponent != nullptr)
        {
            playlistComponent->setCurrentProjectFile (file);
            playlistComponent->setAutoSaveToProjectFile (false);
            playlistComponent->clearTemporaryPatternsFile();
        }

        menuItemsChanged();

        if (activeProjectId.isNotEmpty())
        {
            if (userId.isNotEmpty())
                logActivity ("project_saved", "Saved project: " + currentProjectName, {});

            if (authToken.isNotEmpty() && userId.isNotEmpty())
                createAutoSnapshot ("Auto-snapshot on save");
        }

        writeLog ("Project saved successfully: " + file.getFullPathName());
        return true;
    }
    catch (const std::exception& e)
    {
        showAlert ("Save Failed", "Error saving project: " + juce::String (e.what()));
        return false;
    }
}

void MainComponent::saveProject (std::function<void (bool)> onFinished)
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

void MainComponent::saveProjectAs (std::function<void (bool)> onFinished)
{
    chooseFileToSave (std::move (onFinished));
}

void MainComponent::chooseFileToSave (std::function<void (bool)> onFinished)
{
    const auto proposed = currentProjectName == "Untitled Project" ? juce::String ("Untitled") : currentProjectName;

    UserDialogs::FileRequest request;
    request.title = "Save Lumivard Project";
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile (proposed);
    request.filePatterns = ProjectFile::wildcard;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                    | juce::FileBrowserComponent::warnAboutOverwriting;

    userDialogs->chooseFile (request, [safeThis = juce::Component::SafePointer<MainComponent> (this), onFinished] (const juce::File& chosen)
    {
        auto finish = [&onFinished] (bool saved)
        {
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
                                                    [safeThis, target, onFinished] (int result)
                                                    {
                                                        const auto saved = result == 1 && safeThis != nullptr && safeThis->saveProjectToFile (target);

                                                        if (onFinished)
                                                            onFinished (saved);
                                                    });
            return;
        }

        finish (safeThis->saveProjectToFile (target));
    });
}

void MainComponent::loadProjectFromFile()
{
    UserDialogs::FileRequest request;
    request.title = "Load Lumivard Project";
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    request.filePatterns = ProjectFile::wildcard;
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;

    userDialogs->chooseFile (request, [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& chosen)
    {
        if (safeThis != nullptr && chosen != juce::File())
            safeThis->loadProjectFromFile (chosen);
    });
}

bool MainComponent::loadProjectFromFile (const juce::File& file)
{
    if (topBar != nullptr)
        topBar->clearRoleBadge();

    try
    {
        const auto read = ProjectFile::read (file);

        if (read.status == ProjectFile::ReadResult::Status::missing)
        {
            showAlert ("Load Failed", "Project file does not exist: " + file.getFullPathName());
            return false;
        }

        if (read.status == ProjectFile::ReadResult::Status::notAnObject)
        {
            showAlert ("Load Failed", "Invalid project file format.");
            return false;
        }

        loadingLocalFile = true;
        deserializeProjectFromJson (read.document, false);
        loadingLocalFile = false;

        // The file keeps the tempo map; applying it brings back the tempo and its events.
        if (tempoMap != nullptr && read.document["tempoMap"].getDynamicObject() != nullptr)
        {
            tempoMap->fromJson (read.document["tempoMap"]);

            if (topBar != nullptr)
                topBar->setTempo ((int) std::round (tempoMap->getDefaultTempo()), false);
        }

        currentProjectFile = file;

        if (currentProjectName.isEmpty())
            currentProjectName = file.getFileNameWithoutExtension();

        projectHasUnsavedChanges = false;

        if (setTitleCallbackFn)
            setTitleCallbackFn ("Lumivard - " + currentProjectName);

        if (playlistComponent != nullptr)
        {
            playlistComponent->setCurrentProjectFile (file);
            playlistComponent->setAutoSaveToProjectFile (false);

            if (trackGroupManager != nullptr)
            {
                playlistComponent->playlistPianoRoll.trackList.setTrackGroupManager (trackGroupManager.get());
                playlistComponent->playlistPianoRoll.trackList.repaint();
            }
        }

        menuItemsChanged();
        writeLog ("Project loaded successfully: " + file.getFullPathName());
        writeLog ("Project name: " + currentProjectName);
        writeLog ("Active project ID: " + (activeProjectId.isNotEmpty() ? activeProjectId : juce::String ("(none - local file only)")));
        return true;
    }
    catch (const std::exception& e)
    {
        loadingLocalFile = false;
        showAlert ("Load Failed", "Error loading project: " + juce::String (e.what()));
        return false;
    }
}

void MainComponent::showNewProjectDialog()
{
    UserDialogs::TextPrompt prompt;
    prompt.title = "New Project";
    prompt.message = "Enter project title";
    prompt.editorName = "text";

    userDialogs->promptForText (prompt, [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result, const juce::String& text)
    {
        if (safeThis != nullptr && result == 1 && text.isNotEmpty())
            safeThis->finishNewProject (text);
    });
}

void MainComponent::finishNewProject (const juce::String& name)
{
    currentProjectName = name;
    currentProjectFile = juce::File();
    projectHasUnsavedChanges = false;
    pendingActivities.clear();

    if (topBar != nullptr)
        topBar->clearRoleBadge();

    if (playlistComponent != nullptr)
    {
        playlistComponent->clearAllPlaylistNotes();
        playlistComponent->clearAllPatterns();
        playlistComponent->clearTemporaryPatternsFile();
        playlistComponent->setCurrentProjectFile (juce::File());
        playlistComponent->setAutoSaveToProjectFile (false);

        // Resetting the library file names an unsaved project "Untitled Project"; the title the
        // user just typed stays.
        currentProjectName = name;
    }

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->clearPluginChains();

    closePluginChainWindows();
    trackPluginChains.clear();

    if (vstIntegrationManager != nullptr)
        vstIntegrationManager->clearAllTracks();

    updateWindowTitle();
    menuItemsChanged();

    if (authToken.isNotEmpty())
        createProject (name);
    else
        writeLog ("WARNING: Cannot create project on server - no auth token");
}

void MainComponent::runAfterUnsavedChangesPrompt (std::function<void()> followUp)
{
    if (! projectHasUnsavedChanges)
    {
        if (followUp)
            followUp();

        return;
    }

    userDialogs->askYesNoCancel (juce::MessageBoxIconType::QuestionIcon,
                                 "Unsaved Changes",
                                 "You have unsaved changes. What would you like to do?",
                                 "Save", "Don't Save", "Cancel",
                                 [safeThis = juce::Component::SafePointer<MainComponent> (this), followUp] (int result)
                                 {
                                     if (safeThis == nullptr)
                                         return;

                                     if (result == 1)
                                     {
                                         // The follow-up waits for a written file; a failed or
                                         // dismissed save keeps everything open and modified.
                                         safeThis->saveProject ([followUp] (bool saved)
                                         {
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

void MainComponent::showUnsavedChangesDialog()
{
    runAfterUnsavedChangesPrompt ({});
}

void MainComponent::showSaveProjectDialog()
{
    userDialogs->askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Save Project", "Do you want to save your current project?",
                              "Save", "Don't Save",
                              [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result)
                              {
                                  if (safeThis != nullptr && result == 1)
                                      safeThis->saveProject();
                              });
}

void MainComponent::markProjectAsModified()
{
    if (isInitializing)
        return;

    projectHasUnsavedChanges = true;
    updateWindowTitle();
    menuItemsChanged();

    if (topBar != nullptr)
    {
        writeLog ("[COLLAB] markProjectAsModified: triggering notifyProjectModified");
        topBar->notifyProjectModified();
    }
}

void MainComponent::markProjectAsSaved()
{
    projectHasUnsavedChanges = false;
    menuItemsChanged();
}

void MainComponent::updateWindowTitle()
{
    writeLog ("DEBUG: updateWindowTitle called");
    writeLog ("DEBUG: currentProjectName = '" + currentProjectName + "'");
    writeLog ("DEBUG: projectHasUnsavedChanges = " + juce::String (projectHasUnsavedChanges ? "true" : "false"));
    writeLog ("DEBUG: setTitleCallback exists = " + yesNo (setTitleCallbackFn != nullptr));

    if (! setTitleCallbackFn)
    {
        writeLog ("DEBUG: setTitleCallback is null, cannot update window title");
        return;
    }

    auto title = "Lumivard - " + currentProjectName;

    if (projectHasUnsavedChanges)
        title << " *";

    writeLog ("DEBUG: Setting window title to: " + title);
    setTitleCallbackFn (title);
}

void MainComponent::clearTemporaryWorkspace()
{
    if (playlistComponent != nullptr)
    {
        playlistComponent->clearAllPlaylistNotes();
        playlistComponent->clearAllPatterns();
        playlistComponent->clearTemporaryPatternsFile();
        playlistComponent->setCurrentProjectFile (juce::File());
        playlistComponent->setAutoSaveToProjectFile (false);
    }

    menuItemsChanged();
    writeLog ("Temporary workspace cleared after project save");

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->clearPluginChains();

    closePluginChainWindows();
    trackPluginChains.clear();

    if (vstIntegrationManager != nullptr)
        vstIntegrationManager->clearAllTracks();
}

//======================================================================================================
// Menus and keys

juce::StringArray MainComponent::getMenuBarNames()
{
    return { "File", "Edit", "View", "Collaboration" };
}

juce::PopupMenu MainComponent::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    if (topLevelMenuIndex == 0)
    {
        menu.addItem ("New Project", [this] { runAfterUnsavedChangesPrompt ([this] { showNewProjectDialog(); }); });
        menu.addItem ("Save Project", projectHasUnsavedChanges, false, [this]
        {
            if (currentProjectFile.existsAsFile())
                saveProjectToFile (currentProjectFile);
            else
                saveProjectAs();
        });
        menu.addItem ("Load Project", [this] { runAfterUnsavedChangesPrompt ([this] { loadProjectFromFile(); }); });
        menu.addSeparator();
        menu.addItem ("Open from computer", [this] { runAfterUnsavedChangesPrompt ([this] { showOpenFileDialog(); }); });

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
        const auto canUndoNow = undoRedoManager != nullptr && undoRedoManager->canUndo (userId);
        const auto canRedoNow = undoRedoManager != nullptr && undoRedoManager->canRedo (userId);
        menu.addItem ("Undo", canUndoNow, false, [this] { performUndo(); });
        menu.addItem ("Redo", canRedoNow, false, [this] { performRedo(); });
        menu.addSeparator();
        menu.addItem ("Add Marker at Current Position", [this] { addMarkerAtCurrentPosition(); });
        menu.addItem ("Manage Markers...", [this] { showMarkerEditDialog (-1); });
        menu.addSeparator();
        menu.addItem ("Manage Track Groups...", [this] { showTrackGroupManager(); });
        menu.addItem ("Manage Legacy Plugins...", [this]
        {
            UserDialogs::TextPrompt prompt;
            prompt.title = "Legacy Plugin Chain";
            prompt.message = "Enter track index to manage:";
            prompt.editorName = "track";
            prompt.initialText = "0";
            prompt.editorLabel = "Track Index";
            prompt.returnAndEscapeKeys = false;

            userDialogs->promptForText (prompt, [safeThis = juce::Component::SafePointer<MainComponent> (this)] (int result, const juce::String& text)
            {
                if (safeThis != nullptr && result == 1)
                    safeThis->showPluginChainManager (text.getIntValue());
            });
        });
        menu.addSeparator();
        menu.addItem ("Preferences", [] {});
    }
    else if (topLevelMenuIndex == 2)
    {
        menu.addItem ("Toggle File Browser", [this] { toggleFileBrowser(); });
        menu.addItem ("Pop Out Timeline", [this] { popOutTimeline(); });
        menu.addItem ("Toggle Chat Panel", [this]
        {
            toggleChatPanel();

            if (chatPanel != nullptr && authToken.isNotEmpty() && userId.isNotEmpty())
                chatPanel->setAuth (authToken, userId);
        });
        menu.addItem ("Toggle Collaborator Panel", [this] { toggleCollaboratorPanel(); });
        menu.addItem ("Project Snapshots", activeProjectId.isNotEmpty(), false, [this] { toggleSnapshotPanel(); });
        menu.addItem ("Activity Feed", activeProjectId.isNotEmpty(), false, [this] { toggleActivityFeedPanel(); });
        menu.addSeparator();
        menu.addItem ("Show Tempo Automation", true, tempoAutomationVisible, [this] { toggleTempoAutomation(); });
    }
    else if (topLevelMenuIndex == 3)
    {
        auto openDialog = [this] (const juce::String& title, juce::Component* content, int width, int height)
        {
            content->setSize (width, height);
            launchOwnedDialog (title, content, juce::Colours::lightgrey, true);
        };

        menu.addItem ("Sync Settings", [this] { showSyncSettings(); });
        menu.addSeparator();
        menu.addItem ("Friend Requests", [this, openDialog] { openDialog ("Friend Requests", new FriendRequestComponent (authToken, userId), 600, 500); });
        menu.addItem ("Project Invitations", [this, openDialog] { openDialog ("Project Invitations", new ProjectInvitationComponent (authToken, userId), 700, 500); });
        menu.addItem ("Invite Collaborators", [this, openDialog]
        {
            if (activeProjectId.isEmpty())
                userDialogs->showMessage (juce::MessageBoxIconType::InfoIcon, "No Project", "Please create or load a project before inviting collaborators.");
            else
                openDialog ("Invite Collaborator", new InviteCollaboratorsModal (authToken, userId, activeProjectId), 500, 600);
        });
        menu.addItem ("Manage Permissions", [this, openDialog]
        {
            if (activeProjectId.isEmpty())
                userDialogs->showMessage (juce::MessageBoxIconType::InfoIcon, "No Project", "Please create or load a project first.");
            else
                openDialog ("Project Permissions", new PermissionsManagementComponent (authToken, userId, activeProjectId), 700, 500);
        });
        menu.addSeparator();
        menu.addItem ("Add Friend", [this, openDialog] { openDialog ("Add Friend", new FriendAdd (authToken, userId), 400, 350); });
        menu.addItem ("Friends List", [this, openDialog] { openDialog ("Friends", new FriendManagement (authToken, userId), 400, 300); });
    }

    return menu;
}

bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const auto anyModifier = mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();

    if (key.getKeyCode() == juce::KeyPress::spaceKey && ! anyModifier && topBar != nullptr)
    {
        topBar->togglePlayPause();
        return true;
    }

    const auto code = juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) key.getKeyCode());

    if (code == 'Z' && mods.isCommandDown() && ! mods.isShiftDown() && undoRedoManager != nullptr && undoRedoManager->canUndo (userId))
    {
        if (userId.isNotEmpty())
            undoRedoManager->undo (userId);

        return true;
    }

    if (mods.isCommandDown() && (code == 'Y' || (code == 'Z' && mods.isShiftDown())))
    {
        if (undoRedoManager != nullptr && undoRedoManager->canRedo (userId))
        {
            if (userId.isNotEmpty())
                undoRedoManager->redo (userId);

            return true;
        }

        return false;
    }

    return false;
}

void MainComponent::performUndo()
{
    if (undoRedoManager != nullptr && userId.isNotEmpty())
        undoRedoManager->undo (userId);
}

void MainComponent::performRedo()
{
    if (undoRedoManager != nullptr && userId.isNotEmpty())
        undoRedoManager->redo (userId);
}

void MainComponent::clearTimeline()
{
    if (topBar != nullptr)
        topBar->clearTimeline();

    if (playlistComponent != nullptr)
        playlistComponent->clearTimeline();

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->setPlaybackTime (0.0);
}

void MainComponent::resetPlayControl()
{
    if (topBar != nullptr)
    {
        topBar->reset();
        topBar->clearTimeline();
    }

    if (playlistComponent != nullptr)
        playlistComponent->clearTimeline();

    if (audioPlaybackManager != nullptr)
        audioPlaybackManager->setPlaybackTime (0.0);
}

void MainComponent::showOpenFileDialog()
{
    UserDialogs::FileRequest request;
    request.title = "Select a location to open the file...";
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    request.filePatterns = "*.mid";
    request.flags = juce::FileBrowserComponent::openMode;

    // Whatever is chosen, nothing is opened.
    userDialogs->chooseFile (request, [] (const juce::File&) {});
}

void MainComponent::showSaveFileDialog (const juce::String& wildcard, const juce::String& description)
{
    UserDialogs::FileRequest request;
    request.title = "Export as " + description;
    request.initialFileOrDirectory = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    request.filePatterns = wildcard;
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

    // The export asks before replacing the file it will really write (its extension may be added).
    userDialogs->chooseFile (request, [safeThis = juce::Component::SafePointer<MainComponent> (this), wildcard] (const juce::File& chosen)
    {
        if (safeThis != nullptr && chosen != juce::File() && safeThis->exportController != nullptr)
            safeThis->exportController->exportChosenFile (chosen, wildcard);
    });
}

//======================================================================================================
// Server project, role, editing lock, activity log

void MainComponent::setToken (const juce::String& token, const juce::String& newUserId)
{
    writeLog ("=== setToken CALLED ===");
    writeLog ("Token length: " + juce::String (token.length()));
    writeLog ("User ID: " + newUserId);

    authToken = token;
    userId = newUserId;

    if (permissionsManager != nullptr)
        permissionsManager->currentUserId = newUserId;

    if (patternCommentManager != nullptr)
    {
        patternCommentManager->setAuthToken (token);
        patternCommentManager->setCurrentUserId (newUserId);
    }

    updateStatusBar();

    if (chatPanel != nullptr)
    {
        if (topBar != nullptr)
        {
            chatPanel->setOnMessageReceivedCallback ([safeThis = juce::Component::SafePointer<MainComponent> (this)]
            {
                if (safeThis == nullptr || safeThis->topBar == nullptr || safeThis->chatPanel == nullptr)
                    return;

                writeLog ("CHAT CALLBACK: Updating badge, unreadCount=" + juce::String (safeThis->chatPanel->getTotalUnreadCount()));
                safeThis->setChatBadgeFromPanel();
            });
        }

        chatPanel->setAuth (token, newUserId);
        setChatBadgeFromPanel();
    }

    if (collaboratorPanel != nullptr)
        collaboratorPanel->setAuth (token, newUserId);

    if (snapshotPanel != nullptr)
    {
        snapshotPanel->authToken = token;
        snapshotPanel->userId = newUserId;

        if (activeProjectId.isNotEmpty())
        {
            snapshotPanel->projectId = activeProjectId;
            snapshotPanel->projectName = currentProjectName;
        }
    }

    if (activityFeedPanel != nullptr)
    {
        activityFeedPanel->authToken = token;
        activityFeedPanel->userId = newUserId;

        if (activeProjectId.isNotEmpty())
            activityFeedPanel->projectId = activeProjectId;
    }

    writeLog ("[MAINCOMPONENT] About to set TopBar auth token. topBar exists: " + yesNo (topBar != nullptr));

    if (topBar != nullptr)
    {
        writeLog ("[MAINCOMPONENT] Calling topBar->setAuthToken() and topBar->setUserId()");
        topBar->setAuthToken (token);
        topBar->setUserId (newUserId);
        writeLog ("[MAINCOMPONENT] TopBar auth/userId set completed");
    }
    else
    {
        writeLog ("[MAINCOMPONENT] WARNING: topBar is null!");
    }

    if (token.isEmpty() || newUserId.isEmpty())
    {
        writeLog ("SKIPPING WebSocket initialization - missing credentials in setToken");
        notificationStatusLabel.setText ("Notifications: Missing Credentials", juce::dontSendNotification);
        notificationStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff0000));
        return;
    }

    if (invitationWsRunning)
    {
        writeLog ("SKIPPING WebSocket timer - already running: " + yesNo (invitationWsRunning) + ", client exists: " + yesNo (false));
        return;
    }

    writeLog ("Scheduling WebSocket initialization timer (100ms delay)");
    juce::Timer::callAfterDelay (100, [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis == nullptr)
            return;

        writeLog ("=== Timer callback executed for WebSocket initialization ===");
        writeLog ("authToken present: " + yesNo (safeThis->authToken.isNotEmpty()));
        writeLog ("userId present: " + yesNo (safeThis->userId.isNotEmpty()));

        if (safeThis->authToken.isNotEmpty() && safeThis->userId.isNotEmpty())
        {
            writeLog ("Calling initializeInvitationWebSocket()...");
            safeThis->initializeInvitationWebSocket();
        }
        else
        {
            writeLog ("SKIPPING WebSocket init - missing credentials in timer callback");
            safeThis->notificationStatusLabel.setText ("Notifications: Missing Credentials", juce::dontSendNotification);
            safeThis->notificationStatusLabel.setColour (juce::Label::textColourId, juce::Colour (0xffff0000));
        }
    });
}

void MainComponent::createProject (const juce::String& name)
{
    const auto result = ProjectRequests::createProject (serverUrl(), authToken, name);
    using Outcome = ProjectRequests::CreateResult::Outcome;

    if (result.outcome == Outcome::failed)
    {
        if (result.status != 0 || result.body.isNotEmpty())
            writeLog ("ERROR: Project creation failed - Status: " + juce::String (result.status) + ", Response: " + result.body);

        showAlert ("Create Failed", result.message);
        return;
    }

    if (result.outcome == Outcome::invalidReply)
    {
        writeLog ("ERROR: Failed to parse project creation response: " + result.body);
        showAlert ("Create Failed", result.message);
        return;
    }

    activeProjectId = result.id;
    currentProjectName = result.name;

    if (result.outcome == Outcome::createdWithoutId)
    {
        writeLog ("ERROR: Project created but no ID found in response: " + result.body);
        showAlert ("Create Failed", result.message);
        return;
    }

    writeLog ("Project created successfully - ID: " + result.id + ", Name: " + result.name);
    setAutomationSyncProject (result.id);

    if (topBar != nullptr)
    {
        topBar->joinProjectRoom (result.id);
        writeLog ("Joined project room for real-time sync: " + result.id);
    }

    initializeCloudSync();
    joinCloudProject (result.id, true);
    syncPendingActivities();

    if (permissionsManager != nullptr)
        permissionsManager->setPermission (result.id, userId, UserRole::Owner);

    if (topBar != nullptr)
        topBar->setCurrentUserRole (UserRole::Owner);

    updateStatusBar();

    if (patternCommentManager != nullptr)
    {
        patternCommentManager->setProjectId (result.id);
        patternCommentManager->setCurrentUserRole (UserRole::Owner);
    }

    if (setTitleCallbackFn)
        setTitleCallbackFn ("Lumivard - " + result.name);

    setEditingLocked (false, {});
    updateStatusBar();

    if (collaboratorPanel != nullptr && authToken.isNotEmpty() && userId.isNotEmpty())
    {
        collaboratorPanel->setAuth (authToken, userId);
        collaboratorPanel->setProjectId (result.id);
        collaboratorPanel->refreshCollaborators();
        collaboratorPanel->updateActiveStatus (userId, true);
    }
}

void MainComponent::loadProject (const juce::String& projectId, const juce::String& title)
{
    if (topBar != nullptr)
        topBar->clearRoleBadge();

    if (projectId.isEmpty())
    {
        writeLog ("ERROR: Attempted to load project with empty ID");
        showAlert ("Load Failed", "Invalid project ID.");
        return;
    }

    writeLog ("Loading project - ID: " + projectId + ", Title: " + title);

    if (setTitleCallbackFn)
        setTitleCallbackFn ("Lumivard - " + title);

    activeProjectId = projectId;
    currentProjectName = title;
    setAutomationSyncProject (projectId);

    initializeCloudSync();
    joinCloudProject (projectId, true);

    if (topBar != nullptr)
    {
        topBar->joinProjectRoom (projectId);
        writeLog ("Joined project room for real-time sync: " + projectId);
    }

    syncPendingActivities();

    if (snapshotPanel != nullptr && snapshotPanelVisible)
    {
        snapshotPanel->projectId = projectId;
        snapshotPanel->projectName = title;
        snapshotPanel->loadSnapshots();
    }

    if (activityFeedPanel != nullptr && activityFeedVisible)
    {
        activityFeedPanel->projectId = projectId;
        activityFeedPanel->loadActivities();
    }

    if (activeProjectId.isNotEmpty() && userId.isNotEmpty())
        logActivity ("project_loaded", "Loaded project: " + title, {});

    writeLog ("Project loaded successfully - activeProjectId: '" + activeProjectId + "', currentProjectName: '" + currentProjectName + "'");

    if (collaboratorPanel != nullptr && authToken.isNotEmpty() && userId.isNotEmpty())
    {
        collaboratorPanel->setAuth (authToken, userId);
        collaboratorPanel->setProjectId (projectId);
        collaboratorPanel->refreshCollaborators();
        collaboratorPanel->updateActiveStatus (userId, true);
    }

    updateStatusBar();
    updatePermissions();

    if (patternCommentManager != nullptr)
    {
        patternCommentManager->setProjectId (projectId);
        patternCommentManager->setCurrentUserRole (getCurrentUserRole());
    }
}

void MainComponent::updatePermissions()
{
    if (activeProjectId.isEmpty() || authToken.isEmpty() || permissionsManager == nullptr)
    {
        if (topBar != nullptr)
            topBar->clearRoleBadge();

        return;
    }

    const auto permissions = ProjectRequests::fetchPermissions (serverUrl(), authToken, activeProjectId);

    if (! permissions.isVoid())
    {
        permissionsManager->loadPermissionsFromJson (permissions);

        if (userId.isNotEmpty() && permissionsManager->canEdit (userId, activeProjectId))
            setEditingLocked (false, {});
        else
            setEditingLocked (true, "You don't have permission to edit this project");

        if (topBar != nullptr)
        {
            const auto apiRole = getCurrentUserRole();
            const auto storedRole = permissionsManager->getUserRole (userId, activeProjectId);
            auto describe = [] (UserRole r) { return juce::String (static_cast<int> (r)) + " (" + roleName (r) + ")"; };
            writeLog ("updatePermissions: Checking roles - pendingInvitationRole: " + describe (pendingInvitationRole)
                 + ", storedRole: " + describe (storedRole) + ", apiRole: " + describe (apiRole));

            auto use = [this] (UserRole role)
            {
                topBar->setCurrentUserRole (role);

                if (patternCommentManager != nullptr)
                    patternCommentManager->setCurrentUserRole (role);
            };

            if (pendingInvitationRole != UserRole::None)
            {
                writeLog (juce::String::fromUTF8 ("updatePermissions: \xe2\x9c\x93 Using pendingInvitationRole (PRIORITY): ") + roleName (pendingInvitationRole)
                     + " (enum: " + juce::String (static_cast<int> (pendingInvitationRole)) + ")");
                use (pendingInvitationRole);
            }
            else if (storedRole == UserRole::Viewer || storedRole == UserRole::Commenter)
            {
                writeLog ("updatePermissions: Using stored role (Commenter/Viewer): " + roleName (storedRole));
                use (storedRole);
            }
            else if (storedRole == UserRole::None)
            {
                if (apiRole == UserRole::None)
                {
                    topBar->clearRoleBadge();
                    writeLog ("updatePermissions: No role found - clearing badge");
                }
                else
                {
                    writeLog ("updatePermissions: Using role from API: " + roleName (apiRole));
                    use (apiRole);
                }
            }
            else
            {
                writeLog ("updatePermissions: Using stored role: " + roleName (storedRole));
                use (storedRole);
            }

            updateStatusBar();
        }
    }

    if (pendingInvitationRole != UserRole::None && userId.isNotEmpty()
        && permissionsManager->getUserRole (userId, activeProjectId) == pendingInvitationRole)
    {
        pendingInvitationRole = UserRole::None;
        writeLog ("Cleared pendingInvitationRole after role was stored in PermissionsManager");
    }

    updateStatusBar();
}

UserRole MainComponent::getCurrentUserRole() const
{
    if (pendingInvitationRole != UserRole::None)
    {
        writeLog ("getCurrentUserRole: Using pendingInvitationRole: " + roleName (pendingInvitationRole) + " (enum: "
             + juce::String (static_cast<int> (pendingInvitationRole)) + ")");
        return pendingInvitationRole;
    }

    if (activeProjectId.isNotEmpty() && userId.isNotEmpty() && permissionsManager != nullptr)
    {
        const auto role = permissionsManager->getUserRole (userId, activeProjectId);
        writeLog ("getCurrentUserRole: PermissionsManager returned: " + roleName (role) + " (enum: " + juce::String (static_cast<int> (role)) + ")");
        return role;
    }

    writeLog ("getCurrentUserRole: Returning None (activeProjectId: " + activeProjectId + ", userId: " + userId
         + ", permissionsManager: " + (permissionsManager != nullptr ? "NOT NULL" : "NULL") + ")");
    return UserRole::None;
}

void MainComponent::setEditingLocked (bool locked, const juce::String& reason)
{
    if (isEditingLocked && locked)
    {
        if (topBar != nullptr)
            topBar->setEditingLockState (true, reason);

        return;
    }

    isEditingLocked = locked;
    editingLockReason = reason;

    if (! locked)
    {
        sharedProjectViewActive = false;
        sharedProjectSenderId.clear();
        sharedProjectId.clear();
    }

    if (playlistComponent != nullptr)
        playlistComponent->playlistPianoRoll.setDisableEditing (locked);

    if (fileBrowser != nullptr)
        fileBrowser->setEnabled (! locked);

    if (topBar != nullptr)
        topBar->setEditingLockState (locked, reason);

    if (playlistComponent != nullptr)
        playlistComponent->patternPanel.updateButtonStates();

    if (pianoRollWindow != nullptr)
        pianoRollWindow->getEditor().disableEditing (locked);

    if (locked && audioPlaybackManager != nullptr)
        audioPlaybackManager->stopPlayback();
}

void MainComponent::applyPermissionChange (const juce::String& projectId, const juce::String& changedUserId, UserRole role)
{
    if (projectId != activeProjectId || changedUserId != userId)
        return;

    const auto locked = ! (role == UserRole::Owner || role == UserRole::Editor);
    setEditingLocked (locked, "Permission changed to " + roleToString (role));

    if (patternCommentManager != nullptr)
        patternCommentManager->setCurrentUserRole (role);
}

bool MainComponent::canEdit() const
{
    return activeProjectId.isNotEmpty() && userId.isNotEmpty() && permissionsManager != nullptr
           && permissionsManager->canEdit (userId, activeProjectId);
}

bool MainComponent::canView() const
{
    return activeProjectId.isNotEmpty() && userId.isNotEmpty() && permissionsManager != nullptr
           && permissionsManager->canView (userId, activeProjectId);
}

void MainComponent::logActivity (const juce::String& actionType, const juce::String& description, const juce::var& metadata)
{
    if (userId.isEmpty() || authToken.isEmpty())
        return;

    if (activeProjectId.isNotEmpty())
    {
        ProjectRequests::postActivity (backgroundTasks, serverUrl(), authToken, activeProjectId, actionType, description, metadata);
        return;
    }

    pendingActivities.add (ProjectRequests::makePendingActivity (actionType, description, metadata, juce::Time::currentTimeMillis()));
    writeLog ("Activity stored locally (no project ID): " + actionType + " - " + description);
}

void MainComponent::syncPendingActivities()
{
    if (activeProjectId.isEmpty() || pendingActivities.isEmpty() || userId.isEmpty() || authToken.isEmpty())
        return;

    writeLog ("Syncing " + juce::String (pendingActivities.size()) + " pending local activities to server");
    juce::Array<juce::var> entries;
    entries.swapWith (pendingActivities);
    ProjectRequests::postPendingActivities (backgroundTasks, serverUrl(), authToken, activeProjectId, entries);
}

void MainComponent::createAutoSnapshot (const juce::String& description)
{
    if (activeProjectId.isEmpty() || authToken.isEmpty() || userId.isEmpty())
        return;

    logActivity ("snapshot_created", description.isNotEmpty() ? description : juce::String ("Auto-snapshot created"), {});
    ProjectRequests::postSnapshot (backgroundTasks, serverUrl(), authToken, activeProjectId, description);
}

void MainComponent::onLoadProject()
{
    if (topBar != nullptr)
        topBar->clearRoleBadge();

    auto* picker = new ProjectSelectionDlg (authToken, [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const juce::String& projectId, const juce::String& title)
    {
        if (safeThis == nullptr)
            return;

        writeLog ("onLoadProject callback invoked - projectId: '" + projectId + "', projectTitle: '" + title + "'");
        writeLog ("Before loadProject - activeProjectId: '" + safeThis->activeProjectId + "'");

        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            modal->exitModalState (0);

        writeLog ("Calling loadProject with projectId: '" + projectId + "'");
        safeThis->loadProject (projectId, title);
        writeLog ("After loadProject - activeProjectId: '" + safeThis->activeProjectId + "'");
    });

    picker->setSize (400, 300);
    launchOwnedDialog ("Projects", picker, juce::Colours::lightgrey, true);
}

//======================================================================================================
// Secondary windows

void MainComponent::closePianoRollWindow()
{
    if (pianoRollWindow == nullptr)
        return;

    // The window hands its notes back to its own pattern before it goes.
    pianoRollWindow->closeButtonPressed();
    pianoRollWindow.reset();
}

void MainComponent::showPianoRollWindow (const juce::String& requestedName)
{
    if (playlistComponent == nullptr)
        return;

    const auto name = requestedName.isNotEmpty() ? requestedName : playlistComponent->getCurrentSelectedPatternName();

    if (name.isEmpty())
        return;

    closePianoRollWindow();

    auto setUpEditor = [this] (PianoRollEditorComponent* editor)
    {
        editor->disableEditing (isEditingLocked);
        editor->onResetPlayControl = [safeThis = juce::Component::SafePointer<MainComponent> (this)]
        {
            if (safeThis != nullptr)
                safeThis->resetPlayControl();
        };

        if (undoRedoManager == nullptr || userId.isEmpty())
            return;

        auto& grid = editor->getNoteGrid();
        grid.onUndoableAction = [this] (const juce::String& type, const juce::var& payload) { handleNoteAction (type, payload); };
        grid.onUndo = [this]
        {
            if (undoRedoManager != nullptr && userId.isNotEmpty() && undoRedoManager->canUndo (userId))
                undoRedoManager->undo (userId);
        };
        grid.onRedo = [this]
        {
            if (undoRedoManager != nullptr && userId.isNotEmpty() && undoRedoManager->canRedo (userId))
                undoRedoManager->redo (userId);
        };
        grid.onHover = [this] (const juce::Point<float>& position) { broadcastCursorPosition (position, "pianoRoll"); };
        writeLog ("CURSOR: Piano Roll cursor callback connected");
    };

    pianoRollWindow = std::make_unique<PianoRollWindow> ("Piano Roll Editor - " + name, juce::Colours::lightgrey,
                                                          juce::DocumentWindow::allButtons, setUpEditor);

    const auto sequence = playlistComponent->loadPianoNotesForPattern (name);

    if (sequence.notes.empty())
        pianoRollWindow->getEditor().newSequence();
    else
        pianoRollWindow->loadSequence (sequence);

    // The notes go back to the pattern the window was opened for, whatever is selected by then.
    pianoRollWindow->onSave = [safeThis = juce::Component::SafePointer<MainComponent> (this), name] (const PRESequence& notes, float lengthBars)
    {
        if (safeThis == nullptr)
            return;

        if (safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->savePianoNotesForPattern (name, notes, lengthBars);

        // A closed window hides itself after handing its notes back; it is deleted then, not kept.
        juce::MessageManager::callAsync ([safeThis, window = juce::Component::SafePointer<PianoRollWindow> (safeThis->pianoRollWindow.get())]
        {
            if (safeThis != nullptr && window != nullptr && ! window->isVisible() && safeThis->pianoRollWindow.get() == window.getComponent())
                safeThis->pianoRollWindow.reset();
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

void MainComponent::markerClicked (int index)
{
    if (index < 0 || trackMarkerManager == nullptr || audioPlaybackManager == nullptr)
        return;

    if (const auto* marker = trackMarkerManager->getMarker (index))
        audioPlaybackManager->setPlaybackTime (marker->position);
}

void MainComponent::refreshMarkerStrips()
{
    if (markerComponent != nullptr)
        markerComponent->repaint();

    if (playlistComponent != nullptr)
    {
        auto& arrangement = playlistComponent->playlistPianoRoll;
        arrangement.updateMarkerComponentParameters();

        if (auto* strip = arrangement.markerComponent.get())
        {
            strip->repaint();
            strip->toFront (false);
        }
    }
}

void MainComponent::showMarkerEditDialog (int markerIndex)
{
    const TrackMarker* marker = markerIndex >= 0 && trackMarkerManager != nullptr ? trackMarkerManager->getMarker (markerIndex) : nullptr;
    auto* dialog = new MarkerEditDialog (marker);
    auto* window = new MarkerDialogWindow (markerIndex < 0 ? "New Marker" : "Edit Marker", juce::Colours::lightgrey);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    juce::Component::SafePointer<MarkerEditDialog> safeDialog (dialog);
    juce::Component::SafePointer<MainComponent> safeThis (this);

    dialog->onOk = [safeWindow, safeDialog, safeThis, markerIndex]
    {
        if (safeWindow == nullptr || safeDialog == nullptr || safeThis == nullptr)
            return;

        safeThis->applyMarkerDialog (markerIndex, *safeDialog);
        safeWindow->exitModalState (1);
    };
    dialog->onCancel = [safeWindow]
    {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
    };

    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 400, 250);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int)
    {
        delete safeWindow.getComponent(); // the window deletes its dialog
    }), false);
}

void MainComponent::applyMarkerDialog (int markerIndex, MarkerEditDialog& dialog)
{
    if (trackMarkerManager != nullptr)
    {
        const auto name = dialog.nameEditor.getText();
        const auto position = dialog.positionEditor.getText().getDoubleValue();
        const auto isRegion = dialog.isRegionToggle.getToggleState();

        if (markerIndex < 0)
        {
            const auto index = isRegion ? trackMarkerManager->addRegion (name, position, dialog.endPositionEditor.getText().getDoubleValue(), dialog.selectedColour)
                                        : trackMarkerManager->addMarker (name, position, dialog.selectedColour);
            markProjectAsModified();

            if (index >= 0)
                if (const auto* added = trackMarkerManager->getMarker (index))
                    broadcastMarkerAdded (index, *added);
        }
        else if (trackMarkerManager->getMarker (markerIndex) != nullptr)
        {
            if (isRegion)
                trackMarkerManager->updateRegionPositions (markerIndex, position, dialog.endPositionEditor.getText().getDoubleValue());
            else
                trackMarkerManager->updateMarkerPosition (markerIndex, position);

            trackMarkerManager->updateMarkerName (markerIndex, name);

            // An edited marker is a change to the project like an added or deleted one.
            markProjectAsModified();

            if (const auto* edited = trackMarkerManager->getMarker (markerIndex))
                broadcastMarkerUpdated (markerIndex, *edited);
        }
    }

    refreshMarkerStrips();
}

void MainComponent::deleteMarker (int markerIndex)
{
    if (markerIndex < 0 || trackMarkerManager == nullptr)
        return;

    const auto* marker = trackMarkerManager->getMarker (markerIndex);

    if (marker == nullptr)
        return;

    const juce::String kind = marker->isRegion ? "region" : "marker";
    const auto name = marker->name;

    userDialogs->askOkCancel (juce::MessageBoxIconType::QuestionIcon, "Delete Marker",
                              "Are you sure you want to delete the " + kind + " \"" + name + "\"?", "Delete", "Cancel",
                              [safeThis = juce::Component::SafePointer<MainComponent> (this), markerIndex, kind, name] (int result)
                              {
                                  if (result != 1 || safeThis == nullptr || safeThis->trackMarkerManager == nullptr)
                                      return;

                                  if (! safeThis->trackMarkerManager->removeMarker (markerIndex))
                                      return;

                                  safeThis->markProjectAsModified();
                                  safeThis->broadcastMarkerDeleted (markerIndex);
                                  safeThis->logActivity ("marker_deleted", "Deleted " + kind + ": " + name, {});
                                  safeThis->refreshMarkerStrips();
                              });
}

void MainComponent::addMarkerAtCurrentPosition()
{
    if (audioPlaybackManager != nullptr)
        showMarkerEditDialog (-1);
}

void MainComponent::showTrackGroupManager()
{
    if (trackGroupManager == nullptr)
    {
        userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Track Group Manager is not initialized.");
        return;
    }

    auto* dialog = new TrackGroupManagerDialog (trackGroupManager.get(), 500, [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis == nullptr)
            return;

        if (safeThis->playlistComponent != nullptr)
        {
            safeThis->playlistComponent->playlistPianoRoll.trackList.repaint();
            safeThis->playlistComponent->repaint();
        }

        safeThis->markProjectAsModified();
    });

    auto* window = new TrackGroupDialogWindow ("Track Group Manager", juce::Colours::lightgrey);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 700, 650);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int)
    {
        delete safeWindow.getComponent();
    }), false);
}

void MainComponent::showAutomationLaneManager (int trackIndex)
{
    if (automationManager == nullptr)
    {
        userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Automation system not initialized.");
        return;
    }

    const auto sampleRate = currentSampleRate > 0.0 ? currentSampleRate : 48000.0;
    const auto blockSize = currentBlockSize > 0 ? currentBlockSize : 512;
    auto* dialog = new lumivard::automation::AutomationLaneManagerDialog (automationManager.get(), trackIndex, vstIntegrationManager.get(),
                                                                           vstAutomationBinding.get(), sampleRate, blockSize,
                                                                           [safeThis = juce::Component::SafePointer<MainComponent> (this)] (const std::function<void()>& work)
    {
        if (safeThis != nullptr && safeThis->audioPlaybackManager != nullptr)
            safeThis->audioPlaybackManager->runWithPlaybackLock (work);
        else
            work();
    });
    dialog->onLanesChanged = [safeThis = juce::Component::SafePointer<MainComponent> (this), trackIndex]
    {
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
    options.dialogBackgroundColour = juce::Colours::lightgrey;
    options.content.setOwned (dialog);
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;

    if (auto* window = options.launchAsync())
    {
        window->setSize (500, 400);
        juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
        dialog->onClose = [safeWindow]
        {
            if (safeWindow != nullptr)
                safeWindow->exitModalState (0);
        };
    }
}

void MainComponent::showPluginChainManager (int trackIndex)
{
    if (pluginManager == nullptr || audioPlaybackManager == nullptr)
    {
        userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "Plugin system not initialized.");
        return;
    }

    auto& slot = trackPluginChains[trackIndex];

    if (slot == nullptr)
    {
        slot = std::make_unique<PluginChain>();

        if (currentSampleRate > 0.0 && currentBlockSize > 0)
            slot->initialize (currentSampleRate, currentBlockSize);

        audioPlaybackManager->setPluginChainForTrack (trackIndex, slot.get());
    }

    showPluginChainWindow (trackIndex, slot.get());
}

void MainComponent::showPluginChainWindow (int trackIndex, PluginChain* chain)
{
    auto* dialog = new PluginChainManagerDialog (trackIndex, chain, pluginManager.get(), currentSampleRate, currentBlockSize);
    auto* window = new PluginChainDialogWindow ("Plugin Chain Manager", juce::Colours::lightgrey);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);

    dialog->onChainChanged = [safeThis = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safeThis != nullptr)
            safeThis->markProjectAsModified();
    };
    dialog->onClose = [safeWindow]
    {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);
    };

    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    pluginChainWindows.erase (std::remove (pluginChainWindows.begin(), pluginChainWindows.end(), nullptr), pluginChainWindows.end());
    pluginChainWindows.push_back (safeWindow);
    ScreenPlacement::centreWithSize (*window, 500, 400);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int)
    {
        delete safeWindow.getComponent(); // the window deletes its dialog
    }), false);
}

void MainComponent::closePluginChainWindows()
{
    // The dialog, its effect windows and their sliders hold raw pointers into the chain.
    for (auto& window : pluginChainWindows)
        delete window.getComponent();

    pluginChainWindows.clear();
}

lumivard::VSTPluginChainDialog* MainComponent::getVSTChainDialog (int track) const
{
    const auto it = vstChainDialogs.find (track);
    return it != vstChainDialogs.end() ? it->second.getComponent() : nullptr;
}

void MainComponent::showVSTPluginChainManager (int trackIndex)
{
    if (vstIntegrationManager == nullptr || audioPlaybackManager == nullptr)
    {
        userDialogs->showMessage (juce::MessageBoxIconType::WarningIcon, "Error", "VST3 system not initialized.");
        return;
    }

    audioPlaybackManager->runWithPlaybackLock ([this, trackIndex]
    {
        if (! vstIntegrationManager->isPrepared())
            vstIntegrationManager->prepareToPlay (currentSampleRate > 0.0 ? currentSampleRate : 48000.0, currentBlockSize > 0 ? currentBlockSize : 512);

        vstIntegrationManager->createTrack (trackIndex);
    });

    auto* dialog = new lumivard::VSTPluginChainDialog (trackIndex, vstIntegrationManager.get(), currentSampleRate, currentBlockSize);
    auto* window = new VSTPluginChainDialogWindow ("VST3 Plugin Chain", juce::Colours::lightgrey);
    juce::Component::SafePointer<juce::DialogWindow> safeWindow (window);
    juce::Component::SafePointer<MainComponent> safeThis (this);

    dialog->onChainChanged = [safeThis]
    {
        if (safeThis == nullptr)
            return;

        safeThis->markProjectAsModified();

        if (safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->playlistPianoRoll.trackList.repaint();
    };
    dialog->onShareMessage = [safeThis] (const juce::var& message)
    {
        if (safeThis != nullptr)
            safeThis->sendPluginShareMessage (message);
    };
    dialog->isSocketConnected = [safeThis]
    {
        return safeThis != nullptr && safeThis->topBar != nullptr && safeThis->topBar->isShareSocketConnected();
    };
    dialog->onClose = [safeWindow, safeThis, trackIndex]
    {
        if (safeWindow != nullptr)
            safeWindow->exitModalState (0);

        if (safeThis != nullptr)
            safeThis->vstChainDialogs.erase (trackIndex);
    };

    dialog->startTimerHz (2);
    vstChainDialogs[trackIndex] = dialog;

    window->setContentOwned (dialog, true);
    window->setResizable (true, true);
    ScreenPlacement::centreWithSize (*window, 1400, 450);
    window->setVisible (true);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow] (int)
    {
        delete safeWindow.getComponent();
    }), false);
}

//======================================================================================================
// Collaboration

void MainComponent::broadcastCursorPosition (const juce::Point<float>& position, const juce::String& context)
{
    if (topBar == nullptr || activeProjectId.isEmpty() || userId.isEmpty())
        return;

    if (syncSettingsModal != nullptr && ! syncSettingsModal->isCursorSyncEnabled())
        return;

    const auto now = (juce::int64) juce::Time::getMillisecondCounterHiRes();

    if (now - lastCursorBroadcastTime < cursorBroadcastIntervalMs)
        return;

    lastCursorBroadcastTime = now;

    auto* point = new juce::DynamicObject();
    point->setProperty ("x", position.x);
    point->setProperty ("y", position.y);

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", activeProjectId);
    data->setProperty ("userId", userId);
    data->setProperty ("username", userId);
    data->setProperty ("context", context);
    data->setProperty ("position", juce::var (point));
    topBar->sendShareMessage ("cursorPosition", juce::var (data));
}

void MainComponent::broadcastPlaylistAction (const juce::String& action, const juce::var& payload)
{
    writeLog ("PLAYLIST ACTION: " + action + " - activeProjectId: " + (activeProjectId.isNotEmpty() ? activeProjectId : juce::String ("(EMPTY - no active project)")));

    if (activeProjectId.isEmpty() || userId.isEmpty() || topBar == nullptr)
    {
        writeLog ("PLAYLIST ACTION: Skipping broadcast - no active project or user");
        return;
    }

    if (isApplyingCloudState)
        return;

    juce::String kind;

    if (action == "ADD_PLAYLIST_NOTE")
        kind = "add";
    else if (action == "DELETE_PLAYLIST_NOTE")
        kind = "delete";
    else if (action == "UPDATE_PLAYLIST_NOTE")
        kind = "update";
    else
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", activeProjectId);
    data->setProperty ("userId", userId);
    data->setProperty ("action", kind);
    data->setProperty ("items", payload);
    data->setProperty ("timestamp", juce::Time::currentTimeMillis());

    auto* event = new juce::DynamicObject();
    event->setProperty ("event", "playlistSync");
    event->setProperty ("data", juce::var (data));
    topBar->sendSyncSocketMessage (juce::JSON::toString (juce::var (event)));
    writeLog ("PLAYLIST: Broadcasting " + kind + " action - project:" + activeProjectId);
}

void MainComponent::handlePatternAction (const juce::String& actionType, const juce::var& payload)
{
    // Adding, deleting or renaming a pattern changes the project like any other edit.
    markProjectAsModified();

    if (undoRedoManager == nullptr || userId.isEmpty())
        return;

    UndoRedoManager::Action record (actionType, userId, activeProjectId, payload);

    if (actionType == "UPDATE_PATTERN" && payload.getDynamicObject() != nullptr)
    {
        auto* reverse = new juce::DynamicObject();
        reverse->setProperty ("index", payload["index"]);
        reverse->setProperty ("oldName", payload["newName"]);
        reverse->setProperty ("newName", payload["oldName"]);
        undoRedoManager->pushActionWithReverse (userId, record, juce::var (reverse));
    }
    else
    {
        undoRedoManager->pushAction (userId, record);
    }

    if (activeProjectId.isEmpty())
        return;

    const auto isObject = payload.getDynamicObject() != nullptr;

    if (actionType == "ADD_PATTERN")
        logActivity ("pattern_created", isObject ? "Created pattern: " + payload["patternName"].toString() : juce::String ("Created pattern"), {});
    else if (actionType == "DELETE_PATTERN")
        logActivity ("pattern_deleted", isObject ? "Deleted pattern: " + payload["patternName"].toString() : juce::String ("Deleted pattern"), {});
    else if (actionType == "UPDATE_PATTERN")
        logActivity ("pattern_updated",
                     isObject ? "Renamed pattern: " + payload["oldName"].toString() + juce::String::fromUTF8 (" \xe2\x86\x92 ") + payload["newName"].toString()
                              : juce::String ("Updated pattern"),
                     {});
}

void MainComponent::handleNoteAction (const juce::String& actionType, const juce::var& payload)
{
    if (undoRedoManager == nullptr || userId.isEmpty())
        return;

    UndoRedoManager::Action record (actionType, userId, activeProjectId, payload);

    if (payload.getDynamicObject() != nullptr && payload["reverseData"].getDynamicObject() != nullptr)
        record.reverseData = payload["reverseData"];

    undoRedoManager->pushAction (userId, record);
    writeLog ("Undo/Redo: Recorded action - " + actionType + (activeProjectId.isEmpty() ? juce::String (" (local)") : " (project: " + activeProjectId + ")"));

    if (activeProjectId.isEmpty())
        return;

    if (actionType == "ADD_NOTE")
        logActivity ("note_added", "Added note", {});
    else if (actionType == "DELETE_NOTE")
        logActivity ("note_deleted", "Deleted note", {});
    else if (actionType == "UPDATE_NOTE")
        logActivity ("note_updated", "Updated note", {});
}

namespace
{
/** printf's %g: six significant digits, no trailing zeros. */
juce::String shortNumber (const juce::var& value)
{
    const auto number = value.isDouble() ? (float) (double) value : 0.0f;
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) number);
    return text;
}

int oneBasedTrack (const juce::var& value)
{
    return (value.isInt() || value.isInt64() ? (int) value : 0) + 1;
}

/** The activity entry of a clip edit; an empty type when the edit changed nothing worth logging. */
std::pair<juce::String, juce::String> describeClipAction (const juce::String& type, const juce::var& payload)
{
    const auto isObject = payload.getDynamicObject() != nullptr;
    const auto name = isObject ? payload["patternName"].toString() : juce::String();
    const auto track = juce::String (oneBasedTrack (payload["track"]));
    const auto start = shortNumber (payload["startBar"]);

    if (type == "ADD_PLAYLIST_NOTE")
    {
        if (! isObject)
            return { "playlist_pattern_added", "Added pattern to playlist" };

        return { "playlist_pattern_added", (name.isNotEmpty() ? "Added pattern '" + name + "' to track " : juce::String ("Added pattern to track "))
                                               + track + " at bar " + start };
    }

    if (type == "DELETE_PLAYLIST_NOTE")
    {
        if (! isObject)
            return { "playlist_pattern_deleted", "Removed pattern from playlist" };

        return { "playlist_pattern_deleted", (name.isNotEmpty() ? "Removed pattern '" + name + "' from track " : juce::String ("Removed pattern from track ")) + track };
    }

    if (type != "UPDATE_PLAYLIST_NOTE")
        return {};

    const auto old = payload["reverseData"];

    if (! isObject || old.getDynamicObject() == nullptr)
        return { "playlist_pattern_updated", "Updated pattern in playlist" };

    const auto newTrack = (int) payload["track"], oldTrack = (int) old["track"];
    const auto newStart = (double) payload["startBar"], oldStart = (double) old["startBar"];
    const auto newLength = (double) payload["lengthBars"], oldLength = (double) old["lengthBars"];
    const auto named = name.isNotEmpty();

    if (newTrack != oldTrack)
        return { "playlist_pattern_moved", (named ? "Moved pattern '" + name + "' to track " : juce::String ("Moved pattern to track ")) + track + " at bar " + start };

    if (std::abs (newLength - oldLength) > 0.001 && std::abs (newStart - oldStart) <= 0.001)
        return { "playlist_pattern_resized", (named ? "Resized pattern '" + name + "' from " : juce::String ("Resized pattern from "))
                                                 + shortNumber (old["lengthBars"]) + " to " + shortNumber (payload["lengthBars"]) + " bars" };

    if (std::abs (newStart - oldStart) > 0.001)
        return { "playlist_pattern_moved", (named ? "Moved pattern '" + name + "' to bar " : juce::String ("Moved pattern to bar ")) + start };

    return {};
}
} // namespace

void MainComponent::handleClipAction (const juce::String& actionType, const juce::var& payload)
{
    if (undoRedoManager != nullptr && userId.isNotEmpty())
    {
        UndoRedoManager::Action record (actionType, userId, activeProjectId, payload);

        if (actionType == "UPDATE_PLAYLIST_NOTE" && payload.getDynamicObject() != nullptr && payload.hasProperty ("reverseData"))
        {
            auto* withoutReverse = new juce::DynamicObject();

            for (const auto& member : payload.getDynamicObject()->getProperties())
                if (member.name.toString() != "reverseData")
                    withoutReverse->setProperty (member.name, member.value);

            record.actionData = juce::var (withoutReverse);
            undoRedoManager->pushActionWithReverse (userId, record, payload["reverseData"]);
        }
        else
        {
            undoRedoManager->pushAction (userId, record);
        }
    }

    broadcastPlaylistAction (actionType, payload);

    if (userId.isNotEmpty())
    {
        const auto [activityType, description] = describeClipAction (actionType, payload);

        if (activityType.isNotEmpty())
            logActivity (activityType, description, {});
    }
}

void MainComponent::handleUndoRedoAction (const UndoRedoManager::Action& action, bool isUndo)
{
    writeLog (juce::String ("Undo/Redo: ") + (isUndo ? "Undo " : "Redo ") + action.actionType);

    if (topBar == nullptr || activeProjectId.isEmpty())
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", activeProjectId);
    data->setProperty ("userId", userId);
    data->setProperty ("actionId", action.actionId);
    data->setProperty ("actionType", action.actionType);
    data->setProperty ("actionData", action.actionData);
    data->setProperty ("reverseData", action.reverseData);
    topBar->sendShareMessage (isUndo ? "undo" : "redo", juce::var (data));
}

void MainComponent::initializeCloudSync()
{
    auto& cloud = CloudSyncManager::getInstance();
    cloud.initialize (userId, authToken);
    cloudSyncInitialised = true;

    CloudSyncManager::SyncCallbacks callbacks;
    juce::Component::SafePointer<MainComponent> safeThis (this);

    callbacks.onConnectionChanged = [safeThis] (bool connected, const juce::String& status)
    {
        writeLog ("CLOUD SYNC: " + juce::String (connected ? "connected" : "disconnected") + " - " + status);

        if (safeThis != nullptr && safeThis->statusBar != nullptr)
            safeThis->statusBar->setConnectionStatus (connected);
    };
    callbacks.onAudioUploaded = [safeThis] (const juce::String& hash, const juce::String&)
    {
        if (safeThis != nullptr && safeThis->playlistComponent != nullptr)
            safeThis->playlistComponent->tryReloadPendingAudioPatterns (hash);
    };
    callbacks.onConflict = [] (const juce::String& message) { writeLog ("CLOUD SYNC: conflict - " + message); };
    cloud.setCallbacks (callbacks);
}

void MainComponent::joinCloudProject (const juce::String& projectId, bool asOwner)
{
    isCloudOwner = asOwner;
    auto& cloud = CloudSyncManager::getInstance();
    cloud.setOwner (asOwner);

    if (cloud.joinProject (projectId) && ! asOwner)
        cloud.requestProjectState();
}

void MainComponent::sendPluginShareMessage (const juce::var& message)
{
    if (topBar == nullptr)
        return;

    auto copy = message.getDynamicObject() != nullptr ? juce::JSON::parse (juce::JSON::toString (message)) : message;

    if (auto* object = copy.getDynamicObject(); object != nullptr && activeProjectId.isNotEmpty())
        object->setProperty ("projectId", activeProjectId);

    topBar->sendShareMessage ("plugin", copy);
}

void MainComponent::handleAutomationNetworkMessage (const juce::String& type, const juce::String& json)
{
    if (automationNetworkSync == nullptr)
    {
        writeLog ("AUTOMATION: Cannot handle network message - sync not initialized");
        return;
    }

    automationNetworkSync->handleNetworkMessage (type, json);
    writeLog ("AUTOMATION: Processed " + type + " from remote user");
}

void MainComponent::setAutomationSyncProject (const juce::String& projectId)
{
    if (automationNetworkSync != nullptr)
    {
        automationNetworkSync->projectId = projectId;
        automationNetworkSync->userId = userId;
    }
}

namespace
{
juce::var markerToJson (const TrackMarker& marker)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("name", marker.name);
    object->setProperty ("position", marker.position);
    object->setProperty ("isRegion", marker.isRegion);

    if (marker.isRegion)
        object->setProperty ("endPosition", marker.endPosition);

    object->setProperty ("colorR", (int) marker.colour.getRed());
    object->setProperty ("colorG", (int) marker.colour.getGreen());
    object->setProperty ("colorB", (int) marker.colour.getBlue());
    object->setProperty ("colorA", (int) marker.colour.getAlpha());
    return juce::var (object);
}

juce::Colour markerColourFrom (const juce::var& marker)
{
    auto channel = [&marker] (const char* key) { return (juce::uint8) juce::jlimit (0, 255, (int) marker[key]); };
    return juce::Colour (channel ("colorR"), channel ("colorG"), channel ("colorB"), channel ("colorA"));
}

double finiteOrZero (const juce::var& value)
{
    const auto number = (double) value;
    return std::isfinite (number) ? number : 0.0;
}
} // namespace

void MainComponent::sendMarkerEvent (const juce::String& event, int markerIndex, const TrackMarker* marker)
{
    if (activeProjectId.isEmpty() || userId.isEmpty() || topBar == nullptr)
        return;

    auto* data = new juce::DynamicObject();
    data->setProperty ("projectId", activeProjectId);
    data->setProperty ("userId", userId);

    if (event != "markerAdded")
        data->setProperty ("markerIndex", markerIndex);

    if (marker != nullptr)
        data->setProperty ("marker", markerToJson (*marker));

    auto* envelope = new juce::DynamicObject();
    envelope->setProperty ("event", event);
    envelope->setProperty ("data", juce::var (data));
    topBar->sendSyncSocketMessage (juce::JSON::toString (juce::var (envelope)));

    if (event == "markerDeleted")
        writeLog ("MARKER: Broadcasting marker deleted - index:" + juce::String (markerIndex) + " project:" + activeProjectId);
    else
        writeLog ("MARKER: Broadcasting marker " + juce::String (event == "markerAdded" ? "added" : "updated") + " - index:"
                  + juce::String (markerIndex) + " name:" + (marker != nullptr ? marker->name : juce::String()) + " project:" + activeProjectId);
}

void MainComponent::broadcastMarkerAdded (int markerIndex, const TrackMarker& marker)
{
    sendMarkerEvent ("markerAdded", markerIndex, &marker);
}

void MainComponent::broadcastMarkerUpdated (int markerIndex, const TrackMarker& marker)
{
    sendMarkerEvent ("markerUpdated", markerIndex, &marker);
}

void MainComponent::broadcastMarkerDeleted (int markerIndex)
{
    sendMarkerEvent ("markerDeleted", markerIndex, nullptr);
}

void MainComponent::updateRemoteMarkerAdded (const juce::var& marker)
{
    if (trackMarkerManager == nullptr || marker.getDynamicObject() == nullptr)
        return;

    const auto name = marker["name"].toString();
    const auto position = finiteOrZero (marker["position"]);

    if ((bool) marker["isRegion"])
        trackMarkerManager->addRegion (name, position, finiteOrZero (marker["endPosition"]), markerColourFrom (marker));
    else
        trackMarkerManager->addMarker (name, position, markerColourFrom (marker));

    refreshMarkerStrips();
}

void MainComponent::updateRemoteMarkerUpdated (int markerIndex, const juce::var& marker)
{
    if (trackMarkerManager == nullptr || marker.getDynamicObject() == nullptr || trackMarkerManager->getMarker (markerIndex) == nullptr)
        return;

    trackMarkerManager->updateMarkerName (markerIndex, marker["name"].toString());

    if ((bool) marker["isRegion"])
        trackMarkerManager->updateRegionPositions (markerIndex, finiteOrZero (marker["position"]), finiteOrZero (marker["endPosition"]));
    else
        trackMarkerManager->updateMarkerPosition (markerIndex, finiteOrZero (marker["position"]));

    refreshMarkerStrips();
}

void MainComponent::updateRemoteMarkerDeleted (int markerIndex)
{
    if (trackMarkerManager != nullptr && trackMarkerManager->removeMarker (markerIndex))
        refreshMarkerStrips();
}

void MainComponent::tempoAutomationChanged()
{
    writeLog (juce::String::repeatedString ("=", 64));
    writeLog ("TEMPO AUTOMATION: onTempoAutomationChanged CALLBACK TRIGGERED");
    writeLog (juce::String::repeatedString ("=", 64));
    writeLog ("  isApplyingRemoteTempoAutomation: " + juce::String (isApplyingRemoteTempoAutomation ? "true" : "false"));
    writeLog ("  topBar exists: " + juce::String (topBar != nullptr ? "yes" : "no"));
    writeLog ("  activeProjectId: " + activeProjectId);
    writeLog ("  tempoMap exists: " + juce::String (tempoMap != nullptr ? "yes" : "no"));

    if (isApplyingRemoteTempoAutomation)
    {
        writeLog ("  ACTION: SKIPPED (applying remote change, preventing feedback loop)");
        writeLog (juce::String::repeatedString ("=", 64));
        return;
    }

    // A tempo edit changes the project whether or not a server project is open.
    markProjectAsModified();

    if (topBar != nullptr && activeProjectId.isNotEmpty() && tempoMap != nullptr)
    {
        writeLog ("  ACTION: Preparing to send tempo automation update");
        writeLog ("  Tempo events count: " + juce::String ((int) tempoMap->getTempoEvents().size()));

        auto* data = new juce::DynamicObject();
        data->setProperty ("projectId", activeProjectId);
        data->setProperty ("tempoMap", tempoMap->toJson());
        data->setProperty ("userId", userId);
        auto* envelope = new juce::DynamicObject();
        envelope->setProperty ("event", "tempoAutomation");
        envelope->setProperty ("data", juce::var (data));
        const auto text = juce::JSON::toString (juce::var (envelope));
        writeLog ("  Message JSON length: " + juce::String (text.length()) + " bytes");
        writeLog ("  WebSocket connected: " + juce::String (topBar->isShareSocketConnected() ? "yes" : "no"));
        topBar->sendSyncSocketMessage (text);
        writeLog ("  ACTION: Message sent via sendSyncSocketMessage()");
    }
    else
    {
        writeLog ("  ACTION: SKIPPED (missing requirements)");
    }

    writeLog (juce::String::repeatedString ("=", 64));
}

void MainComponent::initializeInvitationWebSocket()
{
    // The notification socket comes with the social features; until then the label says so.
    writeLog ("Notification socket is not part of this build");
}

void MainComponent::closeInvitationWebSocket()
{
    invitationWsRunning = false;
}
