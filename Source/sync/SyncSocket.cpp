#include "SyncSocket.h"

#include "../app/HttpRequest.h"
#include "../app/ServerConfig.h"
#include "CloudSyncManager.h"
#include "InvitationMessageComponent.h"
#include "SyncSupport.h"

using namespace lumivard::syncsupport;

namespace
{
constexpr int invitationLookupTimeoutMs = 5000;
constexpr int invitationAnswerTimeoutMs = 10000;
} // namespace

SyncSocket::SyncSocket()
{
    SyncConnection::Hooks hooks;
    hooks.onEvent = [this] (const juce::String& event, const juce::var& data) { handleShareSocketEvent (event, data); };
    hooks.updateStatusBar = [this]
    {
        if (hasWorkspace && workspace.updateStatusBar)
            workspace.updateStatusBar();
    };
    hooks.sendPendingShare = [this] { liveShare.sendPendingShareIfAny(); };
    hooks.showWarning = [this] (const juce::String& title, const juce::String& text) { showWarning (title, text); };
    connection.setHooks (std::move (hooks));
    liveShare.setWarning ([this] (const juce::String& title, const juce::String& text) { showWarning (title, text); });
    registerEventHandlers();
}

SyncSocket::~SyncSocket()
{
    closeShareSocket();
}

void SyncSocket::setWorkspace (Workspace hooks)
{
    workspace = std::move (hooks);
    hasWorkspace = true;
    liveShare.setWorkspace (&workspace);
}

void SyncSocket::showWarning (const juce::String& title, const juce::String& text)
{
    if (alertSink)
        alertSink (juce::MessageBoxIconType::WarningIcon, title, text);
}

//==============================================================================================
// Connection, registration, project room, send API

void SyncSocket::initializeShareSocket() { connection.initializeShareSocket(); }
void SyncSocket::closeShareSocket() { connection.closeShareSocket(); }
void SyncSocket::sendShareMessage (const juce::String& event, const juce::var& data) { connection.sendShareMessage (event, data); }
void SyncSocket::handleShareSocketMessage (const juce::String& text) { connection.handleShareSocketMessage (text); }
void SyncSocket::registerUserWithSocket() { connection.registerUserWithSocket(); }
void SyncSocket::joinProjectRoom (const juce::String& projectId) { connection.joinProjectRoom (projectId); }
void SyncSocket::onShareSocketConnected() { connection.onShareSocketConnected(); }
void SyncSocket::sendSyncSocketMessage (const juce::String& json) { connection.sendSyncSocketMessage (json); }

void SyncSocket::setAuthToken (const juce::String& token)
{
    log ("[TOPBAR] setAuthToken called, token empty: " + juce::String (token.isEmpty() ? "YES" : "NO"));
    connection.setAuthToken (token);

    if (token.isEmpty())
    {
        closeShareSocket();
        return;
    }

    log ("[TOPBAR] Token is set, loading friends and initializing share socket...");
    loadFriendsFromAPI();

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
    connection.onRegisterReply (reply, true);
}

//==============================================================================================
// Dispatch

void SyncSocket::registerEventHandlers()
{
    using Event = SyncEventRouter::Event;

    router.add ("registerUser", [this] (const Event& e) { connection.onRegisterReply (e.data, false); });
    router.add ("shareProjectAck", [this] (const Event& e) { liveShare.onShareAck (e.data, false); });
    router.add ("shareProjectError", [this] (const Event& e) { liveShare.onShareError (e.data); });
    router.add ({ "undo", "redo" }, [this] (const Event& e) { onUndoRedo (e); });
    router.add ("plugin", [this] (const Event& e) { onPlugin (e); });
    router.add ("playlistSync", [this] (const Event& e) { onPlaylistSync (e); });
    router.add ("audioUploaded", [this] (const Event& e) { onAudioUploaded (e); });
    router.add ({ "joinProjectAck", "projectJoined" }, [] (const Event& e) { onJoinProjectAck (e); });
    router.add ("tempoChange", [this] (const Event& e) { onTempoChange (e); });
    router.add ("tempoAutomation", [this] (const Event& e) { onTempoAutomation (e); });
    router.add ("cursorPosition", [this] (const Event& e) { onCursorPosition (e); });
    router.add ("playbackState", [this] (const Event& e) { onPlaybackState (e); });
    router.add ({ "markerAdded", "markerUpdated", "markerDeleted" }, [this] (const Event& e) { onMarker (e); });
    router.add ({ "automationLaneCreate", "automationLaneDelete", "automationLaneUpdate", "automationPointAdd", "automationPointRemove",
                  "automationPointMove" },
                [this] (const Event& e) { onAutomation (e); });
    router.add ("shareProject", [this] (const Event& e) { onShareProject (e.d); });
    router.add ("shareProjectUpdate", [this] (const Event& e) { liveShare.onShareUpdate (e.d); });
}

void SyncSocket::handleShareSocketEvent (const juce::String& event, const juce::var& data)
{
    router.dispatch (event, data, connection.getUserId());
}

void SyncSocket::onUndoRedo (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;

    if (! dIsObject)
    {
        log ("TopBar: " + event + " event missing data payload");
        return;
    }

    if (ownId || ! hasWorkspace)
        return;

    const auto projectId = textOf (d, "projectId");
    const auto actionType = textOf (d, "actionType");
    log ("TopBar: Received " + event + " action from user " + sender + " for project " + projectId + ", actionType: " + actionType);

    if (workspace.handleRemoteUndoRedoAction)
        workspace.handleRemoteUndoRedoAction (textOf (d, "actionId"), actionType, sender, projectId, d.getProperty ("actionData", {}),
                                              d.getProperty ("reverseData", {}), event == "undo");
}

void SyncSocket::onPlugin (const SyncEventRouter::Event& e)
{
    if (hasWorkspace && workspace.handlePluginShareMessage)
        workspace.handlePluginShareMessage (e.d);
}

void SyncSocket::onPlaylistSync (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;

    if (! dIsObject || ! hasWorkspace)
        return;

    const auto action = textOf (d, "action");
    collab ("<<< playlistSync: action=" + action + " from user=" + sender);

    if (workspace.handleRemotePlaylistAction)
        workspace.handleRemotePlaylistAction (sender, action, d.getProperty ("items", {}));
}

void SyncSocket::onAudioUploaded (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;

    if (! dIsObject || ! hasWorkspace)
        return;

    const auto hash = textOf (d, "audioHash");
    const auto patternName = textOf (d, "patternName");
    const auto track = intOr (d.getProperty ("track", {}), -1);
    const auto startBarValue = d.getProperty ("startBar", {});
    const auto startBar = (startBarValue.isDouble() || startBarValue.isInt() || startBarValue.isInt64()) ? static_cast<float> (static_cast<double> (startBarValue)) : -1.0f;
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
    log ("JOIN PROJECT: Server acknowledged join for project: " + (e.dIsObject ? textOf (e.d, "projectId") : juce::String()));
}

void SyncSocket::onTempoChange (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;

    if (! dIsObject)
        return;

    const auto tempo = d.getProperty ("tempo", {}).toString().getIntValue();

    if (tempo < 30 || tempo > 300)
        return;

    log ("TEMPO RECV: project=" + textOf (d, "projectId") + " user=" + sender + " bpm=" + juce::String (tempo));
    log ("TEMPO: Received tempo change from remote: " + juce::String (tempo) + " BPM");

    if (topBar.setTempoFromRemote)
        topBar.setTempoFromRemote (tempo);
}

void SyncSocket::onTempoAutomation (const SyncEventRouter::Event& e)
{
    const auto tempoMap = e.d.getProperty ("tempoMap", {});

    if (! e.dIsObject || ! hasWorkspace || ! isObject (tempoMap))
        return;

    if (workspace.handleTempoAutomationSync)
        workspace.handleTempoAutomationSync (tempoMap);
}

void SyncSocket::onCursorPosition (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;
    log ("CURSOR: Received cursorPosition event");

    if (! hasWorkspace)
    {
        log ("CURSOR: ERROR - mainComponent is null");
        return;
    }

    if (! dIsObject)
    {
        log ("CURSOR: ERROR - data is not an object");
        return;
    }

    const auto username = textOf (d, "username");
    log ("CURSOR: Parsing cursor data - userId:" + sender + " username:" + username);
    const auto position = d.getProperty ("position", {});

    if (! isObject (position))
    {
        log ("CURSOR: ERROR - position is not an object");
        return;
    }

    const auto x = static_cast<float> (static_cast<double> (position.getProperty ("x", 0.0)));
    const auto y = static_cast<float> (static_cast<double> (position.getProperty ("y", 0.0)));
    auto context = textOf (d, "context");

    if (context.isEmpty())
        context = "playlist";

    log ("CURSOR: Updating remote cursor - normalized x:" + juce::String (x) + " y:" + juce::String (y) + " context:" + context);

    if (workspace.updateRemoteCursorPosition)
        workspace.updateRemoteCursorPosition (sender, username.isNotEmpty() ? username : sender, { x, y }, context);
}

void SyncSocket::onPlaybackState (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;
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

    const auto isPlaying = static_cast<bool> (d.getProperty ("isPlaying", false));
    const auto currentTime = static_cast<double> (d.getProperty ("currentTime", 0.0));
    const auto action = textOf (d, "action");
    log ("PLAYBACK: Parsing playback state - userId:" + sender + " isPlaying:" + (isPlaying ? "true" : "false")
         + " currentTime:" + juce::String (currentTime) + " action:" + action);

    if (workspace.updateRemotePlaybackState)
        workspace.updateRemotePlaybackState (sender, isPlaying, currentTime, action);
}

void SyncSocket::onMarker (const SyncEventRouter::Event& e)
{
    const auto& [event, data, d, dIsObject, sender, ownId] = e;
    log ("MARKER: Received " + event + " event");

    if (! hasWorkspace || ! dIsObject || ownId)
        return;

    const auto markerIndex = intOr (d.getProperty ("markerIndex", {}), -1);

    if (event == "markerAdded" && workspace.updateRemoteMarkerAdded)
        workspace.updateRemoteMarkerAdded (sender, d.getProperty ("marker", {}));
    else if (event == "markerUpdated" && workspace.updateRemoteMarkerUpdated)
        workspace.updateRemoteMarkerUpdated (sender, markerIndex, d.getProperty ("marker", {}));
    else if (event == "markerDeleted" && workspace.updateRemoteMarkerDeleted)
        workspace.updateRemoteMarkerDeleted (sender, markerIndex);
}

void SyncSocket::onAutomation (const SyncEventRouter::Event& e)
{
    log ("AUTOMATION: Received " + e.name + " event");

    if (! hasWorkspace || ! e.dIsObject || e.ownId)
        return;

    if (workspace.handleAutomationNetworkMessage)
        workspace.handleAutomationNetworkMessage (e.name, toJsonText (e.d));
}

//==============================================================================================
// Live project sharing

void SyncSocket::loadFriendsFromAPI() { liveShare.loadFriendsFromAPI(); }
juce::String SyncSocket::findFriendNameById (const juce::String& id) const { return liveShare.findFriendNameById (id); }
void SyncSocket::addTestFriends() { liveShare.addTestFriends(); }
void SyncSocket::startSharingToUser (const juce::String& recipientId, const juce::String& recipientName, UserRole role)
{
    liveShare.startSharingToUser (recipientId, recipientName, role);
}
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
    liveShare.onShareAck (payload, true);
}

juce::var SyncSocket::fetchInvitations (int timeoutMs, int* status) const
{
    const auto response = request ("GET", "/project/invitations", connection.getAuthToken(), timeoutMs);

    if (status != nullptr)
        *status = response.statusCode;

    if (! response.hasStream || response.statusCode != 200)
        return {};

    return juce::JSON::parse (response.body);
}

void SyncSocket::handleShareProjectEvent (const juce::var& payload)
{
    log ("[TOPBAR] handleShareProjectEvent called");
    onShareProject (SyncEventRouter::unwrap (payload).data);
}

void SyncSocket::onShareProject (const juce::var& d)
{
    if (! isObject (d))
    {
        collab ("<<< shareProject: FAILED - missing data payload");
        return;
    }

    const auto senderId = textOf (d, "senderId");
    const auto senderUsername = textOf (d, "senderUsername");
    const auto projectName = textOf (d, "projectName");
    const auto recipientId = textOf (d, "recipientId");
    auto projectId = textOf (d, "projectId");
    const auto projectData = d.getProperty ("projectData", {});

    if (projectId.isEmpty() && isObject (projectData))
    {
        projectId = textOf (projectData, "projectId");

        if (projectId.isEmpty())
            projectId = textOf (projectData, "id");
    }

    collab ("<<< shareProject: from=" + senderId + ", project=" + projectName + ", recipient=" + recipientId + ", myUserId=" + connection.getUserId());

    juce::String senderName;

    if (senderUsername.isNotEmpty() && ! isIdLike (senderUsername, senderId))
    {
        senderName = senderUsername;
    }
    else if (senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty() && projectId.isNotEmpty())
    {
        int status = 0;
        const auto invitations = fetchInvitations (invitationLookupTimeoutMs, &status);

        if (isObject (invitations))
        {
            if (const auto* received = invitations.getProperty ("received", {}).getArray())
            {
                for (const auto& entry : *received)
                {
                    const auto inviter = entry.getProperty ("inviter", {});

                    if (textOf (entry, "projectId") != projectId || ! isObject (inviter) || textOf (inviter, "id") != senderId)
                        continue;

                    auto found = textOf (inviter, "username");

                    if (found.isEmpty())
                        found = textOf (inviter, "email");

                    if (found.isNotEmpty())
                    {
                        senderName = found;
                        log ("Found username from invitation: " + senderName);
                    }
                    break;
                }
            }
        }
        else
        {
            log ("Failed to fetch invitations for username lookup - status: " + juce::String (status));
        }
    }

    if (senderName.isEmpty())
    {
        senderName = senderId.isNotEmpty() ? senderId : juce::String ("Unknown User");
        log ("Using senderId as display name: " + senderName);
    }

    log ("SHARE EVENT: senderId=" + senderId + ", userId=" + connection.getUserId() + ", recipientId=" + recipientId + ", projectId=" + projectId);

    if (recipientId.isEmpty() || connection.getUserId().isEmpty() || recipientId != connection.getUserId())
    {
        log ("SHARE EVENT: Not the recipient - ignoring shareProject event (userId=" + connection.getUserId() + ", recipientId=" + recipientId + ", senderId=" + senderId + ")");
        return;
    }

    if (hasWorkspace && workspace.isViewingSharedProjectFrom && workspace.isViewingSharedProjectFrom (senderId))
    {
        log ("SHARE EVENT: Already viewing shared project from this sender - ignoring duplicate event");
        return;
    }

    log ("SHARE EVENT: Detected as RECEIVER - checking if auto-accept needed");
    const auto key = projectId + ":" + senderId;

    if (hasWorkspace)
    {
        const auto autoAccept = workspace.shouldAutoAcceptShareFrom && workspace.shouldAutoAcceptShareFrom (senderId);
        log ("AUTO-ACCEPT CHECK: shouldAutoAcceptShareFrom(" + senderId + ") = " + (autoAccept ? "TRUE" : "FALSE"));

        if (autoAccept)
        {
            log ("AUTO-ACCEPT: Sender recently accepted our invitation - auto-accepting their shareProject (no dialog)");
            openSharedProject (d, key);
            return;
        }

        log ("AUTO-ACCEPT FAILED: recentlyAcceptedInviteeId is not set for senderId=" + senderId);

        if (projectId.isNotEmpty() && senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty())
        {
            log ("SHARE EVENT: Fallback check - querying invitation status to determine if auto-accept needed");
            int status = 0;
            const auto invitations = fetchInvitations (invitationLookupTimeoutMs, &status);

            if (status != 200)
                log ("FALLBACK CHECK FAILED: Could not fetch invitations - status: " + juce::String (status));

            if (const auto* sent = isObject (invitations) ? invitations.getProperty ("sent", {}).getArray() : nullptr)
            {
                for (const auto& entry : *sent)
                {
                    if (! isObject (entry))
                        continue;

                    const auto invitee = entry.getProperty ("invitee", {});
                    const auto inviteeId = isObject (invitee) ? textOf (invitee, "id") : juce::String();
                    const auto entryStatus = textOf (entry, "status");
                    log ("FALLBACK CHECK: invitation projectId=" + textOf (entry, "projectId") + ", inviteeId=" + inviteeId + ", status=" + entryStatus);

                    if (textOf (entry, "projectId") == projectId && inviteeId == senderId && entryStatus == "accepted")
                    {
                        log ("AUTO-ACCEPT (FALLBACK): Found accepted invitation for projectId=" + projectId + ", inviteeId=" + senderId
                             + " - auto-accepting shareProject (no dialog)");

                        if (workspace.setRecentlyAcceptedInviteeId)
                            workspace.setRecentlyAcceptedInviteeId (senderId);

                        openSharedProject (d, key);
                        return;
                    }
                }
            }
        }
    }

    if (processedShareKeys.contains (key))
    {
        log ("SHARE EVENT: Already processed shareProject for " + key + " - skipping duplicate dialog");
        return;
    }

    if (projectId.isNotEmpty() && senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty())
    {
        const auto invitations = fetchInvitations (invitationLookupTimeoutMs, nullptr);

        if (const auto* received = isObject (invitations) ? invitations.getProperty ("received", {}).getArray() : nullptr)
        {
            for (const auto& entry : *received)
            {
                const auto inviter = entry.getProperty ("inviter", {});

                if (textOf (entry, "projectId") == projectId && isObject (inviter) && textOf (inviter, "id") == senderId
                    && textOf (entry, "status") == "accepted")
                {
                    log ("SHARE EVENT: Already accepted invitation for this project - auto-accepting shareProject (no dialog)");
                    processedShareKeys.add (key);

                    if (hasWorkspace && workspace.displaySharedProject)
                        workspace.displaySharedProject (d);

                    return;
                }
            }
        }
    }

    processedShareKeys.add (key);
    log ("SHARE EVENT: Showing confirmation dialog for project invitation");
    showInvitationDialog (d, projectId, projectName, senderId, senderName);
}

void SyncSocket::openSharedProject (const juce::var& d, const juce::String& key)
{
    log ("AUTO-ACCEPT: Automatically accepting shared project from accepted invitation");
    processedShareKeys.add (key);

    if (workspace.displaySharedProject)
        workspace.displaySharedProject (d);

    if (workspace.clearPendingInvitation)
        workspace.clearPendingInvitation();
}

void SyncSocket::showInvitationDialog (const juce::var& d, const juce::String& projectId, const juce::String& projectName,
                                       const juce::String& senderId, const juce::String& senderName)
{
    log ("SHARE EVENT: Final extracted projectId: " + (projectId.isNotEmpty() ? projectId : juce::String ("EMPTY - WILL FAIL TO FIND INVITATION")));

    juce::WeakReference<SyncSocket> weak (this);
    auto onResult = [weak, d, projectId, senderId] (int result)
    {
        if (auto* self = weak.get())
            self->answerInvitation (result, d, projectId, senderId);
    };

    if (invitationDialog)
    {
        invitationDialog ({ projectName, senderName }, std::move (onResult));
        return;
    }

    juce::AttributedString text;
    const auto plain = juce::Font (14.0f);
    const auto bold = juce::Font (14.0f, juce::Font::bold);
    text.append ("You received a project invitation for \"", plain, juce::Colours::white);
    text.append (projectName, bold, juce::Colours::white);
    text.append ("\" from ", plain, juce::Colours::white);
    text.append (senderName, bold, juce::Colour (78, 205, 196));
    text.append (".\n\n", plain, juce::Colours::white);
    text.append ("Do you want to accept this invitation and load the project?\n\n", plain, juce::Colours::white);
    text.append ("Note: Loading will replace your current project.", juce::Font (13.0f), juce::Colours::grey);
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);

    auto message = std::make_unique<InvitationMessageComponent> (text);
    message->setSize (500, 150);

    auto* window = new juce::AlertWindow ("Project Invitation Confirmation", {}, juce::MessageBoxIconType::QuestionIcon);
    window->addCustomComponent (message.get());
    window->addButton ("Accept", 1);
    window->addButton ("Reject", 2);
    window->addButton ("Cancel", 0);

    // The window deletes itself once answered; its message area goes with it.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([messageArea = message.release(), onResult] (int result)
    {
        onResult (result);
        delete messageArea;
    }), true);
}

void SyncSocket::answerInvitation (int result, const juce::var& d, const juce::String& projectId, const juce::String& senderId)
{
    const auto canAsk = projectId.isNotEmpty() && senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty();

    // The matching pending invitation of this sender for this project, or empty.
    auto findPending = [this, &projectId, &senderId] (bool verbose)
    {
        int status = 0;
        const auto invitations = fetchInvitations (invitationAnswerTimeoutMs, &status);

        if (status != 200)
        {
            if (verbose)
                log ("ERROR: Failed to fetch invitations - status: " + juce::String (status));
            return juce::String();
        }

        if (verbose)
        {
            log ("Fetched invitations - Response status: " + juce::String (status));
            log ("Looking for invitation: projectId=" + projectId + ", senderId=" + senderId);
        }

        if (! isObject (invitations))
        {
            if (verbose)
                log ("WARNING: Failed to parse invitations response as JSON object");
            return juce::String();
        }

        const auto* received = invitations.getProperty ("received", {}).getArray();

        if (received == nullptr)
        {
            if (verbose)
                log ("WARNING: No 'received' array in invitations response");
            return juce::String();
        }

        if (verbose)
            log ("Found " + juce::String (received->size()) + " received invitations");

        for (const auto& entry : *received)
        {
            if (! isObject (entry))
                continue;

            const auto inviterId = textOf (entry.getProperty ("inviter", {}), "id");

            if (verbose)
                log ("Checking invitation " + textOf (entry, "id") + ": projectId=" + textOf (entry, "projectId") + ", inviterId=" + inviterId
                     + ", status=" + textOf (entry, "status"));

            if (textOf (entry, "projectId") == projectId && inviterId == senderId && textOf (entry, "status") == "pending")
            {
                if (verbose)
                    log (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93 MATCH FOUND: invitationId=")) + textOf (entry, "id"));
                return textOf (entry, "id");
            }
        }

        return juce::String();
    };

    if (result == 1)
    {
        if (canAsk)
        {
            log ("=== ACCEPT BUTTON CLICKED ===");
            log ("projectId: " + projectId);
            log ("senderId: " + senderId);
            const auto invitationId = findPending (true);

            if (invitationId.isNotEmpty())
            {
                const auto path = "/project/invitation/" + lumivard::net::encodePathSegment (invitationId) + "/accept";
                log ("Found matching pending invitation: " + invitationId + " - accepting it to update status");
                log ("Calling accept invitation API: " + ServerConfig::getInstance().getServerUrl() + path);
                const auto response = request ("POST", path, connection.getAuthToken(), invitationAnswerTimeoutMs, "{}");

                if (response.hasStream && (response.statusCode == 200 || response.statusCode == 201))
                {
                    log ("SUCCESS: Invitation accepted - status updated from 'pending' to 'accepted' in database");
                    log ("Response: " + response.body);
                }
                else
                {
                    log ("WARNING: Failed to accept invitation"
                         + (response.hasStream ? " - Status: " + juce::String (response.statusCode) + ", Response: " + response.body
                                               : " - No response stream, Status: " + juce::String (response.statusCode)));
                    showWarning ("Error", "Failed to accept invitation. Status: " + juce::String (response.statusCode));
                }
            }
            else
            {
                log ("ERROR: Could not find matching pending invitation for projectId=" + projectId + ", senderId=" + senderId);
                showWarning ("Error", "Could not find the invitation to accept. Please try again.");
            }
        }

        if (hasWorkspace && workspace.displaySharedProject)
            workspace.displaySharedProject (d);
    }
    else if (result == 2 && canAsk)
    {
        const auto invitationId = findPending (false);

        if (invitationId.isNotEmpty())
        {
            log ("Found matching pending invitation: " + invitationId + " - rejecting it to update status");
            const auto response = request ("POST", "/project/invitation/" + lumivard::net::encodePathSegment (invitationId) + "/reject", connection.getAuthToken(),
                                           invitationAnswerTimeoutMs, "{}");

            if (response.hasStream && response.statusCode == 200)
                log ("SUCCESS: Invitation rejected - status updated from 'pending' to 'rejected' in database");
            else
                log ("WARNING: Failed to reject invitation - status: " + juce::String (response.statusCode));
        }
    }
}

void SyncSocket::shareProjectToFriend()
{
    log ("=== SHARE BUTTON CLICKED ===");
    log ("SHARE ERROR: No friend selected");
    showWarning ("No Friend Selected", "Please select a friend from the dropdown to share the project.");
}
