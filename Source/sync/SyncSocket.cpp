/*
 * Joins the sync connection, the ordered edit stream, the event router and the two sharing parts,
 * live share and invitation. A received event comes from the connection to handleShareSocketEvent;
 * the edit stream may take it, and what it leaves goes to the router. Events the stream delivers
 * later reach the same router through its deliver hook. Outgoing edits take the opposite road,
 * through the stream and then the connection, while other messages go straight to the connection.
 * The workspace's callbacks are optional and looked up at the moment of use, so setWorkspace can
 * come after construction.
 */
#include "SyncSocket.h"

#include "CloudSyncManager.h"
#include "SyncSupport.h"
#include "model/ClipBars.h"

using namespace lumivard::syncsupport;

// The hooks capture this, so the object has to stay at one address for as long as its parts hold
// them. No workspace is set yet at this point, which is why the lambdas test for it when they run
// and not here.
SyncSocket::SyncSocket()
{
    SyncConnection::Hooks hooks;
    hooks.onEvent = [this] (const juce::String& event, const juce::var& data) { handleShareSocketEvent (event, data); };
    hooks.updateStatusBar = [this] {
        if (hasWorkspace && workspace.updateStatusBar)
            workspace.updateStatusBar();
    };
    hooks.sendPendingShare = [this] { liveShare.sendPendingShareIfAny(); };
    hooks.registered = [this] { liveShare.connectionRegistered(); };
    hooks.connectionClosed = [this] { editStream.connectionLost(); };
    hooks.ordersEdits = [this] { return editStream.isOrdered(); };
    hooks.showNotice = [this] (const juce::String& text) {
        if (hasWorkspace && workspace.showNotice)
            workspace.showNotice (text);
    };
    // One callable is copied to the connection and to both sharing parts, so a warning from any of
    // them ends in showWarning and the alert sink.
    const SyncWarning warn = [this] (const juce::String& title, const juce::String& text) { showWarning (title, text); };
    hooks.showWarning = warn;
    connection.setHooks (std::move (hooks));
    // Empty hooks are enough to let the stream send, deliver and replay from the start, because
    // setOrderHooks fills in what it needs. The workspace can call it again later with its own
    // set.
    setOrderHooks ({});
    liveShare.setWarning (warn);
    invitation.setWarning (warn);
    registerEventHandlers();
}

// The destructor body runs before any member is destroyed. Closing here means that hooks called
// during the close still find the stream, the sharing parts and the workspace alive.
SyncSocket::~SyncSocket()
{
    closeShareSocket();
}

// The emit, isConnected, getProjectId and deliver hooks are overwritten whatever the caller put
// there, since they belong to this object's connection and router. Only replay and changed are
// left to the caller, with a default for each when it is empty.
void SyncSocket::setOrderHooks (EditStream::Hooks hooks)
{
    hooks.emit = [this] (const juce::String& event, const juce::var& data) { connection.sendShareMessage (event, data); };
    hooks.isConnected = [this] { return connection.hasConnection() && connection.isShareSocketConnected(); };
    hooks.getProjectId = [this] { return connection.getProjectRoomId(); };
    // The user id is read at each delivery, not when the hook is set, so an event that waited in
    // the stream is compared with the user set at the time it is delivered.
    hooks.deliver = [this] (const juce::String& event, const juce::var& data, juce::int64 seq) { router.dispatch (event, data, connection.getUserId(), seq); };

    // The default replay goes through the router, so a replayed event passes the same sender and
    // member checks as a new one, but is never marked as our own echo.
    if (! hooks.replay)
        hooks.replay = [this] (const juce::String& event, const juce::var& data) { router.replay (event, data); };

    if (! hooks.changed)
        hooks.changed = [this] {
            if (hasWorkspace && workspace.updateStatusBar)
                workspace.updateStatusBar();
        };

    editStream.setHooks (std::move (hooks));
}

// The sharing parts get a pointer to the member, not to the argument, which has been moved from. A
// second call therefore changes what they see without the pointer changing.
void SyncSocket::setWorkspace (Workspace hooks)
{
    workspace = std::move (hooks);
    hasWorkspace = true;
    liveShare.setWorkspace (&workspace);
    invitation.setWorkspace (&workspace);
}

void SyncSocket::showWarning (const juce::String& title, const juce::String& text)
{
    // Without an alert sink the warning is dropped and not kept for later.
    if (alertSink)
        alertSink (juce::MessageBoxIconType::WarningIcon, title, text);
}

//==============================================================================================
// Connection, registration, project room, send API

void SyncSocket::initializeShareSocket() { connection.initializeShareSocket(); }
void SyncSocket::closeShareSocket() { connection.closeShareSocket(); }
void SyncSocket::sendShareMessage (const juce::String& event, const juce::var& data)
{
    // An edit goes through the stream, which keeps it until the server has it in its order.
    if (EditStream::isEdit (event))
        editStream.send (event, data);
    else
        connection.sendShareMessage (event, data);
}
void SyncSocket::handleShareSocketMessage (const juce::String& text) { connection.handleShareSocketMessage (text); }
void SyncSocket::registerUserWithSocket() { connection.registerUserWithSocket(); }
void SyncSocket::joinProjectRoom (const juce::String& projectId) { connection.joinProjectRoom (projectId); }

void SyncSocket::leaveProjectRoom()
{
    // The stream learns its project from the connection, through the getProjectId hook, so the
    // room is left before the stream is told of the change.
    connection.leaveProjectRoom();
    editStream.projectChanged(); // nothing of the project left is kept or sent
}
void SyncSocket::onShareSocketConnected() { connection.onShareSocketConnected(); }
void SyncSocket::sendSyncSocketMessage (const juce::String& json)
{
    // A frame goes to the stream only if it parses to an object, names an edit and a project room
    // is set; otherwise the text is sent on unchanged. The stream gets just the "event" and "data"
    // members, so other top-level members of an edit frame do not travel with it.
    const auto parsed = lumivard::json::parse (json, "a sync socket frame");

    // An edit of the open project is kept (and queued while disconnected); anything else goes as before.
    if (isObject (parsed) && EditStream::isEdit (parsed.getProperty ("event", {}).toString()) && connection.getProjectRoomId().isNotEmpty())
        editStream.send (parsed.getProperty ("event", {}).toString(), parsed.getProperty ("data", {}));
    else
        connection.sendSyncSocketMessage (json);
}

void SyncSocket::setAuthToken (const juce::String& token)
{
    log ("[TOPBAR] setAuthToken called, token empty: " + juce::String (token.isEmpty() ? "YES" : "NO"));
    // Compared before the new token is stored, because afterwards the two would be equal. Passing
    // the same non-empty token again keeps the connection open and goes on to register once more.
    const auto anotherSignIn = token != connection.getAuthToken();
    connection.setAuthToken (token);

    // The server binds a connection to the user of the token it opened with: another sign-in (or
    // none) ends it, so that nothing more is sent or heard as the last user, presence included.
    if (token.isEmpty() || anotherSignIn)
        closeShareSocket();

    if (token.isEmpty())
        return;

    log ("[TOPBAR] Token is set, loading friends and initializing share socket...");

    // A workspace that keeps one friend list loads it itself and hands it over.
    if (! hasWorkspace || ! workspace.reloadFriendList)
        loadFriendsFromAPI();

    // An existing client is kept: it is registered again if connected and otherwise left alone. A
    // new socket is opened only when there is no client.
    if (connection.hasClient())
    {
        if (connection.isShareSocketConnected())
        {
            log ("[TOPBAR] shareSocket exists and connected, calling registerUserWithSocket()");
            registerUserWithSocket();
        }
        else
        {
            log ("[TOPBAR] shareSocket exists but NOT connected");
        }
        return;
    }

    log ("[TOPBAR] shareSocket is null, calling initializeShareSocket()");
    initializeShareSocket();
}

// Registration belongs to the previous id, so the registered mark is cleared before anything else
// happens. An empty id stops after the status refresh and opens nothing. With a new id, a missing
// client is created and a connected one registers at once; one that is still connecting gets no
// call from here.
void SyncSocket::setUserId (const juce::String& id)
{
    connection.setUserId (id);
    connection.clearRegistered();

    if (hasWorkspace && topBar.updatePermissionStatus)
        topBar.updatePermissionStatus();

    if (id.isEmpty())
        return;

    if (! connection.hasClient())
        initializeShareSocket();
    else if (connection.isShareSocketConnected())
        registerUserWithSocket();
}

void SyncSocket::handleRegisterUserResponse (const juce::var& reply)
{
    log ("[TOPBAR] handleRegisterUserResponse called");
    // The flag tells this road from the router's "registerUser" handler, which passes false for
    // the same reply.
    connection.onRegisterReply (reply, true);
}

//==============================================================================================
// Dispatch

void SyncSocket::registerEventHandlers()
{
    using Event = SyncEventRouter::Event;

    // The collaboration events (edits, undo and redo, tempo, markers, automation, cursors) are the
    // workspace's: it registers their handlers on this router.
    router.add ("registerUser", [this] (const Event& e) { connection.onRegisterReply (e.data, false); });
    router.add ("shareProjectAck", [this] (const Event& e) { liveShare.onShareAck (e.data, false); });
    router.add ("shareProjectError", [this] (const Event& e) { liveShare.onShareError (e.data); });
    router.add ("plugin", [this] (const Event& e) { onPlugin (e); });
    router.add ("audioUploaded", [this] (const Event& e) { onAudioUploaded (e); });
    // Either name may report the join. Nothing here remembers an earlier one, so projectRoomJoined
    // runs twice if both arrive for one project.
    router.add ({ "joinProjectAck", "projectJoined" }, [this] (const Event& e) { onJoinProjectAck (e); });
    router.add ("playbackState", [this] (const Event& e) { onPlaybackState (e); });
    router.add ("shareProject", [this] (const Event& e) { invitation.onShareProject (e.d); });
    router.add ("shareProjectUpdate", [this] (const Event& e) { liveShare.onShareUpdate (e.d); });
}

// When receive returns true the event is the stream's, which hands it to the router itself when it
// delivers it. Dispatching it here as well could apply one edit twice.
void SyncSocket::handleShareSocketEvent (const juce::String& event, const juce::var& data)
{
    // Ordered edits, acknowledgements and catch-up replies go through the stream first.
    if (editStream.receive (event, data))
        return;

    router.dispatch (event, data, connection.getUserId());
}

void SyncSocket::onPlugin (const SyncEventRouter::Event& e)
{
    // There is no dIsObject test here: the workspace callback gets D whole, whatever its type.
    if (hasWorkspace && workspace.handlePluginShareMessage)
        workspace.handlePluginShareMessage (e.d);
}

void SyncSocket::onAudioUploaded (const SyncEventRouter::Event& e)
{
    const auto& d = e.d;
    const auto& sender = e.sender;

    if (! e.dIsObject || ! hasWorkspace)
        return;

    const auto hash = textOf (d, "audioHash");
    const auto patternName = textOf (d, "patternName");
    const auto track = intOr (d.getProperty ("track", {}), -1);
    // Only real number types are converted. Text such as "4" counts as absent and gives -1, the
    // same value that stands for a missing track, and the notice is still passed on with it.
    const auto startBarValue = d.getProperty ("startBar", {});
    // Bounded in double before it becomes a float (1e308 would be infinite); -1 when absent.
    const auto startBar = (startBarValue.isDouble() || startBarValue.isInt() || startBarValue.isInt64()) ? ClipBars::start (static_cast<double> (startBarValue)) : -1.0f;
    collab ("<<< audioUploaded: hash=" + hash + " pattern=" + patternName + " track=" + juce::String (track) + " startBar=" + juce::String (startBar)
            + " from user=" + sender);

    // The hash names a cache file and a request path later: nothing but 64 hex digits passes.
    if (! CloudSyncManager::isValidAudioHash (hash))
    {
        log ("AUDIO UPLOADED: Dropped a notice with an invalid audio hash");
        return;
    }

    if (workspace.handleAudioUploadedNotification)
        workspace.handleAudioUploadedNotification (sender, hash, patternName, track, startBar);
}

void SyncSocket::onJoinProjectAck (const SyncEventRouter::Event& e)
{
    // If D is not an object the id is empty; the reply is then logged, but the workspace is not
    // told that a room was joined.
    const auto projectId = e.dIsObject ? textOf (e.d, "projectId") : juce::String();
    log ("JOIN PROJECT: Server acknowledged join for project: " + projectId);

    if (hasWorkspace && workspace.projectRoomJoined && projectId.isNotEmpty())
        workspace.projectRoomJoined (projectId);
}

void SyncSocket::onPlaybackState (const SyncEventRouter::Event& e)
{
    const auto& d = e.d;
    const auto& sender = e.sender;
    const auto dIsObject = e.dIsObject;
    log ("PLAYBACK: Received playbackState event");

    if (! hasWorkspace)
    {
        log ("PLAYBACK: ERROR - mainComponent is null");
        return;
    }

    if (! dIsObject)
    {
        log ("PLAYBACK: ERROR - data is not an object");
        return;
    }

    // Missing members read as stopped at time 0: a D of {action: "x"} reaches the workspace as
    // false, 0.0 and "x". The sender id goes along because ownId is not tested here.
    const auto isPlaying = static_cast<bool> (d.getProperty ("isPlaying", false));
    const auto currentTime = static_cast<double> (d.getProperty ("currentTime", 0.0));
    const auto action = textOf (d, "action");
    log ("PLAYBACK: Parsing playback state - userId:" + sender + " isPlaying:" + (isPlaying ? "true" : "false")
         + " currentTime:" + juce::String (currentTime) + " action:" + action);

    if (workspace.updateRemotePlaybackState)
        workspace.updateRemotePlaybackState (sender, isPlaying, currentTime, action);
}

//==============================================================================================
// Live project sharing

void SyncSocket::loadFriendsFromAPI()
{
    // The workspace's own list comes first when it offers one. At sign-in setAuthToken calls this
    // only when it does not, so that call ends in the live share branch.
    if (hasWorkspace && workspace.reloadFriendList)
        workspace.reloadFriendList();
    else
        liveShare.loadFriendsFromAPI();
}
juce::String SyncSocket::findFriendNameById (const juce::String& id) const { return liveShare.findFriendNameById (id); }
void SyncSocket::addTestFriends() { liveShare.addTestFriends(); }
void SyncSocket::startSharingToUser (const juce::String& recipientId, const juce::String& recipientName, UserRole role)
{
    liveShare.startSharingToUser (recipientId, recipientName, role);
}
// The connection reaches the same call through its sendPendingShare hook, so a pending share can
// be sent from either side.
void SyncSocket::sendPendingShareIfAny() { liveShare.sendPendingShareIfAny(); }
void SyncSocket::startLiveShareSession (const juce::String& collaboratorId, const juce::String& collaboratorName)
{
    liveShare.startLiveShareSession (collaboratorId, collaboratorName);
}
void SyncSocket::stopLiveShareSession() { liveShare.stopLiveShareSession(); }
void SyncSocket::notifyProjectModified() { liveShare.notifyProjectModified(); }
void SyncSocket::queueLiveShareUpdate() { liveShare.queueLiveShareUpdate(); }
void SyncSocket::sendLiveShareUpdateNow() { liveShare.sendLiveShareUpdateNow(); }

void SyncSocket::handleShareProjectAckEvent (const juce::var& payload)
{
    log ("[TOPBAR] handleShareProjectAckEvent called");
    // This payload does not pass through the router, and the flag says so: the router's
    // "shareProjectAck" handler calls the same method with false.
    liveShare.onShareAck (payload, true);
}

void SyncSocket::handleShareProjectEvent (const juce::var& payload)
{
    log ("[TOPBAR] handleShareProjectEvent called");
    juce::var d;

    // The same sender gate as on the sync socket: the relay stamps the outer sender only.
    if (router.takeStampedPayload ("shareProject", payload, d))
        invitation.onShareProject (d);
}

void SyncSocket::handleShareProjectUpdateEvent (const juce::var& payload)
{
    juce::var d;

    // On refusal the router has already logged why, and live share sees nothing of the update. On
    // success d carries the outer sender, just as it does for the router's own
    // "shareProjectUpdate" handler.
    if (router.takeStampedPayload ("shareProjectUpdate", payload, d))
        liveShare.onShareUpdate (d);
}

void SyncSocket::shareProjectToFriend()
{
    log ("=== SHARE BUTTON CLICKED ===");
    log ("SHARE ERROR: No friend selected");
    showWarning ("No Friend Selected", "Please select a friend from the dropdown to share the project.");
}
