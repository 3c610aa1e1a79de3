#include "WorkspaceCollaboration.h"

#include "MainComponent.h"
#include "ServerProject.h"
#include "StatusBar.h"
#include "SyncSettingsModal.h"
#include "TopBar.h"
#include "WindowLaunchers.h"
#include "WorkspaceNotifications.h"
#include "WorkspaceSharing.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/PermissionsManager.h"
#include "collab/ClipLocator.h"
#include "collab/MultiCursorComponent.h"
#include "collab/ProjectNotices.h"
#include "core/Json.h"
#include "core/Log.h"
#include "editors/PianoRollWindow.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "editors/TempoAutomationView.h"
#include "model/Pattern.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/AutomationNetworkSync.h"
#include "model/automation/TempoMap.h"
#include "social/CollaboratorListPanel.h"

#include <utility>

WorkspaceCollaboration::WorkspaceCollaboration (MainComponent& owner)
    : workspace (owner),
      ownActivity ([&owner] (const juce::String& type, const juce::String& description) { owner.logActivity (type, description, {}); })
{
    notificationCenter = std::make_unique<NotificationCenter>();
    notificationSocket = std::make_unique<NotificationSocket> (WorkspaceNotifications::makeSocketHandlers (owner, *notificationCenter));
    notificationCenter->setHooks (WorkspaceNotifications::makeCenterHooks (owner));
    context = makeContext();
    wireClipAudio();
    undoRedoApplier.patternSync = &patternSync;
    editLocks.showNotice = [&owner] (const juce::String& text) {
        if (owner.statusBar != nullptr)
            owner.statusBar->setNotice (text);
    };
}

void WorkspaceCollaboration::wireClipAudio()
{
    auto& w = workspace;

    // A local audio clip with audio: its audio goes up by content hash, announced by "audioUploaded".
    editPipeline.onLocalAudioClipAdded = [&w] (const PlaylistNoteComponent& clip, int) {
        const auto* pattern = clip.getAudioPattern();
        const auto audio = pattern != nullptr ? pattern->getAudioBuffer() : nullptr;

        // The stored audio's hash stays with the pattern, so a copy of the clip names it in its add.
        if (audio != nullptr && audio->getNumSamples() > 0)
            w.startClipAudioUpload (*audio, pattern->sampleRate, clip.patternName, clip.track, clip.startBar,
                                    [stored = std::weak_ptr<Pattern> (clip.audioPattern)] (const juce::String& hash) {
                                        if (auto p = stored.lock(); p != nullptr && p->cloudAudioHash.isEmpty())
                                            p->cloudAudioHash = hash;
                                    });
    };

    // A collaborator's audio clip that names a hash whose audio is not here: fetch it. Without a
    // hash the clip waits for the sender's "audioUploaded" notice.
    remoteEditApplier.onRemoteAudioClipAdded = [&w] (PlaylistNoteComponent&, const juce::String& audioHash) {
        if (audioHash.isNotEmpty())
            w.fetchAudioForAddedClip (audioHash);
    };

    // An undo that brings back an audio clip whose audio this machine no longer holds.
    undoRedoApplier.onAudioMissing = remoteEditApplier.onRemoteAudioClipAdded;
}

void WorkspaceCollaboration::applyProjectState (const juce::var& state)
{
    // A reply for another project (asked for before a project switch) is not this project's state.
    const auto projectId = state.getProperty ("projectId", {}).toString();

    if (projectId.isNotEmpty() && projectId != workspace.activeProjectId)
    {
        writeLog ("PROJECT STATE: Ignored the state of another project: " + projectId);
        return;
    }

    workspace.sharing->getCloudProjectSync().handleProjectState (state);
}

CollabContext WorkspaceCollaboration::makeContext()
{
    auto& w = workspace;
    CollabContext c;
    c.getUserId = [&w] { return w.userId; };
    c.getProjectId = [&w] { return w.activeProjectId; };
    c.send = [&w] (const juce::String& event, const juce::var& data) {
        if (w.topBar != nullptr)
            w.topBar->sendShareMessage (event, data);
    };
    c.isSocketConnected = [&w] { return w.topBar != nullptr && w.topBar->isShareSocketConnected(); };
    c.isOrdered = [&w] { return w.topBar != nullptr && w.topBar->getSyncSocket().getEditStream().isOrdered(); };
    // An entry of an edit waits for the server to take the edit; a refused edit gets none.
    c.logActivity = [this, &w] (const juce::String& type, const juce::String& description) {
        ownActivity.activity (type, description, w.topBar != nullptr && w.topBar->getSyncSocket().getEditStream().isOrdered());
    };
    c.markProjectAsModified = [&w] { w.markProjectAsModified(); };
    c.isApplyingCloudState = [&w] { return w.isApplyingCloudState(); };
    c.getHistory = [&w] { return w.undoRedoManager.get(); };
    c.getArrangement = [&w] { return w.playlistComponent != nullptr ? &w.playlistComponent->playlistPianoRoll : nullptr; };
    c.getPatternList = [&w] { return w.playlistComponent != nullptr ? &w.playlistComponent->patternPanel : nullptr; };
    c.getNoteGrid = [&w]() -> NoteGridComponent* {
        auto* window = w.windowLaunchers->getPianoRollWindow();
        return window != nullptr ? &window->getEditor().getNoteGrid() : nullptr;
    };
    c.getPianoRollPattern = [&w]() -> Pattern* { return w.windowLaunchers->getPianoRollWindow() != nullptr ? w.windowLaunchers->getPianoRollPattern() : nullptr; };
    c.getNoteGridViewport = [&w]() -> juce::Viewport* {
        auto* window = w.windowLaunchers->getPianoRollWindow();
        return window != nullptr ? &window->getEditor().getNoteGridViewport() : nullptr;
    };
    c.getMarkers = [&w] { return w.trackMarkerManager.get(); };
    c.refreshMarkerStrips = [&w] { w.windowLaunchers->refreshMarkerStrips(); };
    c.getTempoMap = [&w] { return w.tempoMap.get(); };
    c.getAutomationSync = [&w] { return w.automationNetworkSync.get(); };
    c.showRemoteTempo = [&w] (int bpm) {
        if (w.topBar != nullptr)
            w.topBar->setTempo (bpm, false);
    };
    c.isTempoLaneVisible = [&w] { return w.isTempoAutomationVisible(); };
    c.repaintTempoLane = [&w] {
        if (w.playlistComponent != nullptr && w.playlistComponent->playlistPianoRoll.tempoAutomationView != nullptr)
            w.playlistComponent->playlistPianoRoll.tempoAutomationView->repaint();
    };
    c.isCursorSyncEnabled = [&w] { return w.syncSettingsModal == nullptr || w.syncSettingsModal->isCursorSyncEnabled(); };
    c.getCursorOverlay = [&w] { return w.multiCursorComponent.get(); };
    c.getPianoRollCursorOverlay = [&w]() -> MultiCursorComponent* {
        auto* window = w.windowLaunchers->getPianoRollWindow();
        return window != nullptr ? dynamic_cast<MultiCursorComponent*> (window->getNoteGridOverlay()) : nullptr;
    };
    c.usernameFor = [&w] (const juce::String& id) { return w.collaboratorPanel != nullptr ? w.collaboratorPanel->getUsernameForUserId (id) : juce::String(); };
    return c;
}

void WorkspaceCollaboration::projectSwitched()
{
    if (workspace.undoRedoManager != nullptr)
        workspace.undoRedoManager->clearAllHistory();

    editLocks.projectSwitched();
    ownActivity.projectChanged();
    remoteCursors.removeAll();
    firstStateWaitsForRole.clear();
}

void WorkspaceCollaboration::roleKnown()
{
    if (firstStateWaitsForRole.isNotEmpty() && firstStateWaitsForRole == workspace.activeProjectId)
        pushFirstState();
}

WorkspaceCollaboration::~WorkspaceCollaboration() = default;

void WorkspaceCollaboration::patternActionReported (const juce::String& actionType, const juce::var& payload)
{
    // The event first: the activity entry the pipeline logs waits for it.
    patternSync.patternActionReported (actionType, payload);
    editPipeline.handlePatternAction (actionType, payload);
}

void WorkspaceCollaboration::wireSyncSocket()
{
    auto& socket = workspace.topBar->getSyncSocket();
    socket.setAlertSink (workspace.makeAlertSink());

    SyncSocket::Workspace hooks;
    hooks.updateStatusBar = [this] { workspace.updateStatusBar(); };
    hooks.showNotice = [this] (const juce::String& text) {
        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (text);
    };
    hooks.getActiveProjectId = [this] { return workspace.activeProjectId; };
    hooks.getProjectDataForSharing = [this] { return workspace.serializeProjectToJson(); };
    hooks.launchBackgroundTask = [this] (auto task) { return workspace.getBackgroundTasks().launch (std::move (task)); };
    hooks.reloadFriendList = [this] { workspace.friends->reload(); };
    hooks.isInvitationAskedElsewhere = [this] (const juce::String& projectId, const juce::String& senderId) {
        return notificationCenter->hasAsked (projectId, senderId);
    };
    workspace.sharing->addSyncHooks (hooks);
    hooks.updateRemotePlaybackState = [this] (const juce::String&, bool, double, const juce::String&) { remoteEditApplier.updateRemotePlaybackState(); };
    // Who came before we joined the room is in a fresh list; who comes after, in the room's notices.
    hooks.projectRoomJoined = [this] (const juce::String& projectId) {
        if (projectId == workspace.activeProjectId)
            workspace.serverProject->readMembers();
    };
    socket.setWorkspace (std::move (hooks));

    // The collaboration events go straight to the classes that apply them; an edit the server
    // ordered is first checked against this member's own edits still on their way.
    using Event = SyncEventRouter::Event;
    auto& router = socket.getEventRouter();
    router.add ("playlistSync", [this] (const Event& e) {
        if (e.seq > 0 && ! e.replay)
        {
            // Properties of the clip that an own edit still sets are left as they are here.
            remoteEditApplier.propertyFilter = [this] (const PlaylistNoteComponent& clip, RemoteEditApplier::ClipChange& change) {
                const auto prefix = "clip:" + clip.clipId + ":";
                change.position = change.position && editOrder.mayApply (prefix + "position");
                change.length = change.length && editOrder.mayApply (prefix + "length");
                change.velocity = change.velocity && editOrder.mayApply (prefix + "velocity");
                change.pattern = change.pattern && editOrder.mayApply (prefix + "pattern");
            };
        }

        // An add sets the whole clip, also one an earlier delete took away: the own edits of it still
        // on their way are ordered after it, so they are applied again after it.
        const auto& items = e.d.getProperty ("items", {});
        const auto clipId = items.getProperty ("clipId", {}).toString();
        const auto action = e.d.getProperty ("action", {}).toString();
        const auto isCollaborators = e.seq > 0 && ! e.replay && ! e.ownId;
        const auto isCollaboratorsAdd = isCollaborators && action == "add";
        // A delete takes the clip, but an own add of it still on its way (an undo of an own
        // delete) brings it back after it.
        const auto ownEditsFollow = clipId.isNotEmpty() && (isCollaboratorsAdd || (isCollaborators && action == "delete" && ownAddFollows ("clip:" + clipId)));

        if (isCollaboratorsAdd && ownPatternDeleteFollows (items))
        {
            writeLog ("ORDER: Left out a clip of a pattern this member deleted after it - " + clipId);
            remoteEditApplier.propertyFilter = nullptr;
            noteApplied (e);
            return;
        }

        remoteEditApplier.onPlaylistSync (e);
        remoteEditApplier.propertyFilter = nullptr;

        if (ownEditsFollow)
            replayOwnEdits ({ "clip:" + clipId });

        noteApplied (e);
    });
    router.add ("tempoAutomation", [this] (const Event& e) {
        if (admit (e))
        {
            remoteEditApplier.onTempoAutomation (e);
            noteApplied (e);
        }
    });
    router.add ("tempoChange", [this] (const Event& e) {
        if (admit (e))
        {
            remoteEditApplier.onTempoChange (e);
            noteApplied (e);
        }
    });
    router.add ({ "automationLaneCreate", "automationLaneDelete", "automationLaneUpdate", "automationPointAdd", "automationPointRemove", "automationPointMove" },
                [this] (const Event& e) {
                    if (admit (e))
                    {
                        remoteEditApplier.onAutomation (e);
                        noteApplied (e);
                    }
                });
    router.add ({ "undo", "redo" }, [this] (const Event& e) { undoRedoApplier.onUndoRedoEvent (e); });
    router.add ({ "markerAdded", "markerUpdated", "markerDeleted" }, [this] (const Event& e) {
        if (admit (e))
        {
            markerSync.onMarkerEvent (e);
            noteApplied (e);
        }
    });
    router.add (PatternSync::eventName, [this] (const Event& e) {
        if (! e.dIsObject || e.ownId)
            return;

        auto data = e.d;

        // Note edits: the notes an own edit still sets stay as they are; a delete goes through.
        if (e.seq > 0 && ! e.replay && data.getProperty ("action", {}).toString() == "notes")
        {
            data = lumivard::json::parse (lumivard::json::toText (e.d), "a pattern event");
            const auto patternId = data.getProperty ("patternId", {}).toString();
            juce::Array<juce::var> kept;

            if (const auto* notes = data.getProperty ("notes", {}).getArray())
                for (const auto& note : *notes)
                    if (note.getProperty ("action", {}).toString() == "delete" || editOrder.mayApply ("note:" + patternId + ":" + note.getProperty ("uuid", {}).toString()))
                        kept.add (note);

            data.getDynamicObject()->setProperty ("notes", kept);
        }
        else if (data.getProperty ("action", {}).toString() == "add")
        {
            // A whole pattern (one an undo brings back): own edits of it still on their way follow it.
            if (e.seq > 0 && ! e.replay && data.getProperty ("patternId", {}).toString().isNotEmpty())
                ownEditsAfter = { objectOf (e.name, data) };
        }
        else if (! admit (e))
        {
            return;
        }
        else if (e.seq > 0 && ! e.replay && data.getProperty ("action", {}).toString() == "delete")
        {
            // The pattern's clips go with it, but not the ones this member added after it in the
            // order; nor does the pattern, when this member brought it back after it.
            const auto patternId = data.getProperty ("patternId", {}).toString();
            auto* list = CollabContext::get (context.getPatternList);
            const auto* here = list != nullptr ? list->getPatternById (patternId) : nullptr;

            if (ownAddFollows ("pattern:" + patternId))
                ownEditsAfter.add ("pattern:" + patternId);

            ownEditsAfter.addArray (ownClipAddsOf (patternId, here != nullptr ? here->name : data.getProperty ("name", {}).toString()));
        }

        patternSync.apply (data);
        noteApplied (e);
    });
    router.add ("cursorPosition", [this] (const Event& e) { remoteCursors.onCursorEvent (e); });
    router.add ("projectState", [this] (const Event& e) { applyProjectState (e.data); });
    router.add ({ "lockAcquired", "lockDenied", "editQueued", "lockReleased" }, [this] (const Event& e) { editLocks.onLockAnswer (e); });

    // Every member hears of a conflict: with ordered edits the server's order settles it alike
    // everywhere; without, the member asks for the project's state, as the cloud sync does.
    router.add ("playlistSyncConflict", [this] (const Event& e) {
        const auto message = e.data.getProperty ("message", {}).toString();
        auto& stream = workspace.topBar->getSyncSocket().getEditStream();

        if (stream.isOrdered())
        {
            writeLog ("CONFLICT: " + message + " - the server's order settles it");
            return;
        }

        writeLog ("CONFLICT: " + message + " - asking for the project state");

        if (workspace.activeProjectId.isNotEmpty())
            workspace.topBar->sendShareMessage ("requestProjectState", lumivard::json::makeObject ({ { "projectId", workspace.activeProjectId } }));
    });

    router.add ({ "userJoinedProject", "userLeftProject" }, [this] (const Event& e) { memberPresenceChanged (e); });

    // The server would not take this member into the open project's room: its state never comes.
    router.add ("joinProjectError", [this] (const Event& e) {
        const auto textOf = [&e] (const char* member) { return e.d.getProperty (member, {}).isString() ? e.d.getProperty (member, {}).toString() : juce::String(); };
        workspace.serverProject->roomRefused (textOf ("projectId"), textOf ("message"));
    });

    // A role change or removal of this member reaches it in the project room too.
    router.add ({ "permissionChanged", "permissionRemoved" }, [this] (const Event& e) {
        if (e.dIsObject)
            workspace.serverProject->permissionNotice (e.name, e.d);
    });

    wireEditOrder();
}

bool WorkspaceCollaboration::admit (const SyncEventRouter::Event& e)
{
    if (e.seq <= 0 || e.replay || ! e.dIsObject)
        return true;

    const auto properties = EditOrder::propertiesOf (e.name, e.d);
    juce::StringArray kept;

    for (const auto& property : properties)
        if (! editOrder.mayApply (property))
            kept.add (property);

    if (kept.isEmpty())
        return true;

    writeLog ("ORDER: Kept this member's newer " + kept.joinIntoString (", ") + " over " + e.name + " " + juce::String (e.seq));

    // Only some of what the edit sets is this member's newer (a tempo map over a tempo change): the
    // rest is taken, and the own edits of the object are applied again after it.
    if (kept.size() < properties.size())
    {
        ownEditsAfter = { objectOf (e.name, e.d) };
        return true;
    }

    return false;
}

juce::String WorkspaceCollaboration::objectOf (const juce::String& event, const juce::var& data)
{
    if (event == "playlistSync")
        return "clip:" + data.getProperty ("items", {}).getProperty ("clipId", {}).toString();

    if (event == "patternSync")
        return "pattern:" + data.getProperty ("patternId", {}).toString();

    if (event == "tempoChange" || event == "tempoAutomation")
        return "tempo";

    return {};
}

void WorkspaceCollaboration::replayOwnEdits (const juce::StringArray& objects)
{
    if (workspace.topBar == nullptr)
        return;

    workspace.topBar->getSyncSocket().getEditStream().replayUnacknowledged ([&objects] (const juce::String& event, const juce::var& data) {
        if (! objects.contains (objectOf (event, data)))
            return false;

        writeLog ("ORDER: Applying again this member's " + event + " " + data.getProperty ("editId", {}).toString() + ", ordered after a collaborator's edit");
        return true;
    });
}

namespace
{
/** Whether a clip's edit names the pattern: by its id, or by its name when it names no id. */
bool namesPattern (const juce::var& clipItems, const juce::String& patternId, const juce::String& name)
{
    const auto clipsPattern = clipItems.getProperty ("patternId", {}).toString();
    return clipsPattern.isNotEmpty() ? clipsPattern == patternId : name.isNotEmpty() && clipItems.getProperty ("patternName", {}).toString() == name;
}
} // namespace

juce::StringArray WorkspaceCollaboration::ownClipAddsOf (const juce::String& patternId, const juce::String& name) const
{
    juce::StringArray clips;

    if (workspace.topBar == nullptr || patternId.isEmpty())
        return clips;

    workspace.topBar->getSyncSocket().getEditStream().forEachUnacknowledged ([&] (const juce::String& event, const juce::var& data) {
        const auto& items = data.getProperty ("items", {});

        if (event == "playlistSync" && data.getProperty ("action", {}).toString() == "add" && namesPattern (items, patternId, name))
            if (const auto clipId = items.getProperty ("clipId", {}).toString(); clipId.isNotEmpty())
                clips.addIfNotAlreadyThere ("clip:" + clipId);
    });

    return clips;
}

bool WorkspaceCollaboration::ownAddFollows (const juce::String& object) const
{
    auto follows = false;

    if (workspace.topBar != nullptr)
        workspace.topBar->getSyncSocket().getEditStream().forEachUnacknowledged ([&] (const juce::String& event, const juce::var& data) {
            follows = follows || (data.getProperty ("action", {}).toString() == "add" && objectOf (event, data) == object);
        });

    return follows;
}

bool WorkspaceCollaboration::ownPatternDeleteFollows (const juce::var& clipItems) const
{
    auto follows = false;

    if (workspace.topBar == nullptr)
        return false;

    workspace.topBar->getSyncSocket().getEditStream().forEachUnacknowledged ([&] (const juce::String& event, const juce::var& data) {
        if (event == "patternSync" && data.getProperty ("action", {}).toString() == "delete")
            follows = follows || namesPattern (clipItems, data.getProperty ("patternId", {}).toString(), data.getProperty ("name", {}).toString());
    });

    return follows;
}

void WorkspaceCollaboration::noteApplied (const SyncEventRouter::Event& e)
{
    if (! ownEditsAfter.isEmpty())
        replayOwnEdits (std::exchange (ownEditsAfter, {}));

    if (e.seq <= 0 || e.replay || ! e.dIsObject || e.ownId)
        return;

    // A delete of something this member brings back (an undo still on its way) replaces nothing.
    juce::StringArray deleted;

    for (const auto& object : EditOrder::objectsDeletedBy (e.name, e.d))
        if (! ownAddFollows (object))
            deleted.add (object);

    editOrder.applied (EditOrder::propertiesOf (e.name, e.d), e.seq, e.baseSeq, senderName (e), EditOrder::describe (e.name, e.d), deleted);
}

juce::String WorkspaceCollaboration::senderName (const SyncEventRouter::Event& e) const
{
    // The collaborator list's name; before it has loaded the sender, the name the server stamped
    // on the event (only the outer payload's, which the server vouches for); never the bare id.
    if (auto listed = context.usernameFor ? context.usernameFor (e.sender) : juce::String(); listed.isNotEmpty())
        return listed;

    const auto stamped = e.data.getProperty ("username", {});
    return stamped.isString() ? stamped.toString().substring (0, maxNameLength).trim() : juce::String();
}

juce::String WorkspaceCollaboration::memberName (const juce::String& userId) const
{
    if (auto listed = context.usernameFor ? context.usernameFor (userId) : juce::String(); listed.isNotEmpty())
        return listed;

    return workspace.permissionsManager != nullptr ? workspace.permissionsManager->getPermission (userId, workspace.activeProjectId).username : juce::String();
}

void WorkspaceCollaboration::wireEditOrder()
{
    auto& socket = workspace.topBar->getSyncSocket();
    EditStream::Hooks hooks;
    hooks.localEdit = [this] (const juce::String& event, const juce::var& data) {
        editOrder.localEdit (event, data);
        ownActivity.editMade (data.getProperty ("editId", {}).toString());
    };
    hooks.ownEditOrdered = [this] (const juce::String& event, const juce::var& data, juce::int64 seq) {
        editOrder.ownEditOrdered (event, data, seq);
        ownActivity.editTaken (data.getProperty ("editId", {}).toString());
    };
    hooks.ownEditRefused = [this] (const juce::String& event, const juce::var& data, const juce::String& message) {
        editOrder.ownEditRefused (event, data);
        ownActivity.editNotTaken (data.getProperty ("editId", {}).toString());

        // The edit is taken back (the stream takes the project's state again): the user hears why.
        const auto notice = "Edit refused: " + (message.isNotEmpty() ? message.substring (0, maxReasonLength) : juce::String ("the server did not take it"));
        writeLog ("ORDER: " + notice + " (" + event + ")");

        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (notice);
    };
    hooks.editDropped = [this] (const juce::String& event, const juce::var& data, int lostSoFar) {
        editOrder.ownEditRefused (event, data);
        ownActivity.editNotTaken (data.getProperty ("editId", {}).toString());

        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice ("Offline queue full: " + juce::String (lostSoFar) + (lostSoFar == 1 ? " edit" : " edits")
                                            + " will not reach the collaborators (this copy keeps them: save it)");
    };
    hooks.loadState = [this] (const juce::var& state, juce::int64 revision) { loadSyncState (state, revision); };
    hooks.restored = [this] (const juce::var& restore) {
        // The restorer's own panel told it; every other member hears who took its work back.
        const auto by = restore.getProperty ("userId", {}).toString();

        if (by.isEmpty() || by == workspace.userId)
        {
            // Its own restore took back its edits on their way: no collaborator deleted anything.
            if (workspace.statusBar != nullptr && stateLossNotice.isNotEmpty() && workspace.statusBar->getNoticeText() == stateLossNotice)
                workspace.statusBar->setNotice ({});

            return;
        }

        auto notice = ProjectNotices::restored (restore, memberName (by));

        // This notice takes the place of the piano roll's own: what it said is said here too.
        if (workspace.windowLaunchers->getPianoRollWindow() != nullptr && workspace.windowLaunchers->getPianoRollPattern() == nullptr)
            notice << "; the open piano roll keeps its notes";

        writeLog ("RESTORE: " + notice);

        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (notice);
    };
    hooks.joinedEmptyProject = [this] { pushFirstState(); };
    hooks.changed = [this] {
        workspace.updateStatusBar();
        workspace.sharing->getCloudProjectSync().orderMayBeKnown();
    };
    socket.setOrderHooks (std::move (hooks));

    editOrder.onReplaced = [this] (const juce::String& notice) {
        writeLog ("ORDER: " + notice);

        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (notice);
    };
}

void WorkspaceCollaboration::loadSyncState (const juce::var& state, juce::int64 revision)
{
    if (state.getDynamicObject() == nullptr)
        return;

    writeLog ("SYNC STATE: Loading the project's state at revision " + juce::String (revision));

    // The open piano roll stays: the loader has it hand its notes back first (this member's edits,
    // which follow the state like any other not yet ordered) and binds it again to its pattern.
    // The project's own id and name stay: the state is this project's. Its comments live on the
    // server, not in the state (which may hold a copy as old as the project's first push).
    auto document = lumivard::json::parse (lumivard::json::toText (state), "a project state");
    document.getDynamicObject()->removeProperty ("projectId");
    document.getDynamicObject()->removeProperty ("comments");
    document.getDynamicObject()->setProperty ("name", workspace.currentProjectName);
    workspace.sharing->getCloudProjectSync().applyDocument (document);
    repinComments();

    // The loader keeps the tempo map; the state's is applied as a collaborator's, not sent on.
    if (const auto& tempoMap = state["tempoMap"]; tempoMap.getDynamicObject() != nullptr)
        remoteEditApplier.handleTempoAutomationSync (tempoMap);

    applyAutomationSection (state["automation"]);
    editOrder.stateLoaded();

    // Own edits on their way of clips the state no longer holds will find nothing when they come,
    // as after a delete received on its own, and the member hears it alike.
    std::vector<std::pair<juce::String, juce::var>> onTheirWay;

    if (workspace.topBar != nullptr)
        workspace.topBar->getSyncSocket().getEditStream().forEachUnacknowledged ([&] (const juce::String& event, const juce::var& data) { onTheirWay.emplace_back (event, data); });

    auto* arrangement = CollabContext::get (context.getArrangement);
    stateLossNotice = EditOrder::lostInState (onTheirWay, [arrangement] (const juce::String& clipId) {
        return arrangement == nullptr || ClipLocator::findById (arrangement->grid.clips, clipId) >= 0;
    });

    if (stateLossNotice.isNotEmpty())
    {
        writeLog ("ORDER: " + stateLossNotice + " (in a loaded state)");

        if (workspace.statusBar != nullptr)
            workspace.statusBar->setNotice (stateLossNotice);
    }

    workspace.updateStatusBar();
}

void WorkspaceCollaboration::repinComments()
{
    auto* comments = workspace.patternCommentManager.get();

    if (comments == nullptr || workspace.playlistComponent == nullptr)
        return;

    // The clips are new: the comments are read again and pinned to the nearest clip of their
    // pattern, as a save pins them.
    comments->readProjectCommentsAgain ([safe = juce::Component::SafePointer<MainComponent> (&workspace)] {
        if (safe == nullptr || safe->playlistComponent == nullptr || safe->patternCommentManager == nullptr)
            return;

        auto& arrangement = safe->playlistComponent->playlistPianoRoll;
        safe->patternCommentManager->syncCommentPositionsWithNotes (arrangement.getAllNotePositions());
        arrangement.updateAllCommentAvatars();
    });
}

void WorkspaceCollaboration::applyAutomationSection (const juce::var& automation)
{
    // Applied as collaborators' automation events are: nothing is sent back. The state is the
    // whole project: one without lanes (no automation edit ordered yet) holds none, so the lanes
    // here go too; the lanes keep the settings the state holds (their updates folded in), as the
    // members who saw the updates hold them. This member's own lane edits not yet ordered follow
    // it, applied again as every own edit is.
    if (workspace.automationNetworkSync != nullptr)
        workspace.automationNetworkSync->replaceLanes (automation);
}

void WorkspaceCollaboration::pushFirstState()
{
    firstStateWaitsForRole.clear();

    if (workspace.activeProjectId.isEmpty() || workspace.playlistComponent == nullptr || workspace.topBar == nullptr)
        return;

    // Started while the copy waited for the role (by a restore): the state is there, and a first
    // copy now would be refused as stale, or put itself over the restore.
    if (workspace.topBar->getSyncSocket().getEditStream().isStarted())
    {
        writeLog ("SYNC STATE: The project was started meanwhile; this copy does not start it");
        return;
    }

    // Whose project this is, the server's permissions say (a restorer of any role reloads the
    // project as the cloud project's owner): an editor's copy would be relayed unordered and never
    // acknowledged. The room can answer before the permissions are read: the copy then waits
    // until they name the role, and goes only if it is the owner's.
    const auto role = workspace.topBar->getCurrentUserRole();

    if (role == UserRole::None)
    {
        firstStateWaitsForRole = workspace.activeProjectId;
        return;
    }

    if (role != UserRole::Owner)
        return;

    writeLog ("SYNC STATE: The server holds nothing of this project yet; its owner's copy starts it");

    // The clips' audio goes into object storage first, so that the state names it by hash.
    workspace.sharing->getCloudProjectSync().uploadAudioThen ([this] (const juce::var& playlist) {
        // The uploads take a while: a project started meanwhile takes no first copy either.
        if (workspace.topBar == nullptr || workspace.topBar->getSyncSocket().getEditStream().isStarted())
            return;

        auto project = workspace.serializeProjectToJson (true);
        project.getDynamicObject()->removeProperty ("projectId");
        project.getDynamicObject()->setProperty ("playlist", playlist);

        // The owner's lanes start the state with the rest: a state without them would take them
        // away from the owner too, the next time it loads one.
        if (! project.hasProperty ("automation") && workspace.automationNetworkSync != nullptr)
            project.getDynamicObject()->setProperty ("automation", workspace.automationNetworkSync->getLanesSection());

        auto* data = new juce::DynamicObject();
        data->setProperty ("projectId", workspace.activeProjectId);
        data->setProperty ("userId", workspace.userId);
        data->setProperty ("action", "fullSync");
        data->setProperty ("items", playlist);
        data->setProperty ("project", project);
        data->setProperty ("baseRevision", 0);
        data->setProperty ("timestamp", juce::Time::currentTimeMillis());

        workspace.topBar->sendShareMessage ("playlistSync", juce::var (data));
    });
}

void WorkspaceCollaboration::memberPresenceChanged (const SyncEventRouter::Event& e)
{
    // The project room tells who opens and leaves the open project; the own mark stays the workspace's.
    const auto projectId = e.d.getProperty ("projectId", {}).toString();

    if (! e.dIsObject || e.sender.isEmpty() || e.ownId || projectId.isEmpty() || projectId != workspace.activeProjectId)
        return;

    if (workspace.collaboratorPanel == nullptr)
        return;

    const auto joined = e.name == "userJoinedProject";

    // A member the list does not hold yet (one who accepted an invitation since it was read).
    if (joined && workspace.collaboratorPanel->findCollaboratorByUserId (e.sender) == nullptr)
        workspace.serverProject->readMembers();
    else
        workspace.collaboratorPanel->updateActiveStatus (e.sender, joined);
}

void WorkspaceCollaboration::sharePluginParameter (int trackIndex, size_t slot, int parameterIndex, float value)
{
    // A move of a server project's plug-in is an edit like any other: queued while disconnected
    // and sent after the reconnect. Without a project it goes only while connected, as before.
    if (workspace.topBar == nullptr || (workspace.activeProjectId.isEmpty() && ! workspace.topBar->isShareSocketConnected()))
        return;

    auto* message = new juce::DynamicObject();
    message->setProperty ("type", "setParam");
    message->setProperty ("trackIndex", trackIndex);
    message->setProperty ("slotIndex", (int) slot);
    message->setProperty ("paramIndex", parameterIndex);
    message->setProperty ("value", (double) value);
    sendPluginShareMessage (juce::var (message));
}

void WorkspaceCollaboration::sendPluginShareMessage (const juce::var& message)
{
    if (workspace.topBar == nullptr)
        return;

    auto copy = message.getDynamicObject() != nullptr ? lumivard::json::parse (lumivard::json::toText (message), "a plug-in message") : message;

    if (auto* object = copy.getDynamicObject(); object != nullptr && workspace.activeProjectId.isNotEmpty())
        object->setProperty ("projectId", workspace.activeProjectId);

    workspace.topBar->sendShareMessage ("plugin", copy);
}

void WorkspaceCollaboration::setAutomationSyncProject (const juce::String& projectId)
{
    if (workspace.automationNetworkSync != nullptr)
    {
        workspace.automationNetworkSync->projectId = projectId;
        workspace.automationNetworkSync->userId = workspace.userId;
    }
}

void WorkspaceCollaboration::initializeInvitationWebSocket()
{
    notificationSocket->setCredentials (workspace.authToken, workspace.userId);
    notificationSocket->initialize();
}

void WorkspaceCollaboration::closeInvitationWebSocket()
{
    notificationSocket->close();
}

bool WorkspaceCollaboration::isInvitationSocketRunning() const
{
    return notificationSocket->isRunning();
}

bool WorkspaceCollaboration::hasInvitationSocketClient() const
{
    return notificationSocket->hasClient();
}
