#pragma once

#include "EditStream.h"
#include "InvitationFlow.h"
#include "LiveShareSession.h"
#include "SyncConnection.h"
#include "SyncEventRouter.h"
#include "SyncWorkspace.h"
#include "core/UserDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The top bar's sync socket: its Socket.IO connection to the namespace "/sync", the user's
    registration and project room, the send API for collaboration events, the dispatch of received
    events to the workspace, and live project sharing.

    It owns no component: the top bar owns it and forwards to it, and the workspace plugs its
    handlers in through Workspace. The work is done by its parts, which this class wires together
    and forwards to: SyncConnection (connection, registration, project room, frames),
    SyncEventRouter (the table of received events, to which the workspace adds its collaboration
    handlers),
    LiveShareSession (live project sharing) and InvitationFlow (a shared project received).
    Everything runs on the message thread except the connection's worker, which only logs and posts.
*/
class SyncSocket
{
public:
    /** What the socket calls in the workspace (MainComponent sets these). */
    using Workspace = SyncWorkspace;

    /** The top bar's own half that the socket calls. */
    struct TopBarHooks
    {
        std::function<void()> updatePermissionStatus;
    };

    /** The invitation dialog's answer: 1 Accept, 2 Reject, 0 Cancel. */
    using InvitationPrompt = InvitationFlow::Prompt;
    using InvitationDialog = InvitationFlow::Dialog;

    SyncSocket();
    ~SyncSocket();

    void setWorkspace (Workspace hooks);
    void setTopBarHooks (TopBarHooks hooks) { topBar = std::move (hooks); }
    void setAlertSink (AlertSink sink) { alertSink = std::move (sink); }
    void setInvitationDialog (InvitationDialog dialog) { invitation.setDialog (std::move (dialog)); }
    const InvitationFlow& getInvitationFlow() const { return invitation; }

    //==================================================================================================
    // Connection
    void initializeShareSocket();
    void closeShareSocket();
    void sendShareMessage (const juce::String& event, const juce::var& data);
    void handleShareSocketMessage (const juce::String& text);

    bool isShareSocketRunning() const { return connection.isShareSocketRunning(); }
    bool isShareSocketConnected() const { return connection.isShareSocketConnected(); }
    bool isShareUserRegistered() const { return connection.isShareUserRegistered(); }
    bool isReconnecting() const { return connection.isReconnecting(); }
    int getSentEventCount() const { return connection.getSentEventCount(); }

    //==================================================================================================
    // Registration, project room, send API, dispatch
    void setAuthToken (const juce::String& token);
    void setUserId (const juce::String& id);
    void registerUserWithSocket();
    void joinProjectRoom (const juce::String& projectId);
    void leaveProjectRoom();
    void onShareSocketConnected();
    void handleRegisterUserResponse (const juce::var& reply);
    void sendSyncSocketMessage (const juce::String& json);
    void handleShareSocketEvent (const juce::String& event, const juce::var& data);

    /** The edits of this member and of the others in the server's order. The workspace sets what
        the stream calls in it (setOrderHooks); the socket fills in the transport. */
    EditStream& getEditStream() { return editStream; }
    const EditStream& getEditStream() const { return editStream; }
    void setOrderHooks (EditStream::Hooks hooks);

    /** The table of received events; a new event needs one line here. The socket registers the
        registration, sharing, join, plug-in, audio and playback events; the workspace adds the
        collaboration events it applies. */
    SyncEventRouter& getEventRouter() { return router; }

    const juce::String& getAuthToken() const { return connection.getAuthToken(); }
    const juce::String& getUserId() const { return connection.getUserId(); }
    const juce::String& getProjectRoomId() const { return connection.getProjectRoomId(); }

    //==================================================================================================
    // Live project sharing
    void loadFriendsFromAPI();
    juce::String findFriendNameById (const juce::String& id) const;
    void addTestFriends();
    void startSharingToUser (const juce::String& recipientId, const juce::String& recipientName, UserRole role);
    void sendPendingShareIfAny();
    void handleShareProjectEvent (const juce::var& payload);
    /** A "shareProjectUpdate" that the notification socket relayed. */
    void handleShareProjectUpdateEvent (const juce::var& payload);
    void handleShareProjectAckEvent (const juce::var& payload);
    void startLiveShareSession (const juce::String& collaboratorId, const juce::String& collaboratorName);
    void stopLiveShareSession();
    /** The open project was left: nothing of it is shared on (LiveShareSession::projectLeft). */
    void endSharingOfLeftProject() { liveShare.projectLeft(); }
    void endSharingWithRemovedMember (const juce::String& userId) { liveShare.collaboratorRemoved (userId); }
    bool isLiveShareActive() const { return liveShare.isLiveShareActive(); }
    void notifyProjectModified();
    void queueLiveShareUpdate();
    void sendLiveShareUpdateNow();
    void shareProjectToFriend();

    const juce::Array<FriendInfo>& getFriends() const { return liveShare.getFriends(); }
    /** The workspace's friend list, whenever it changes (the socket then loads none of its own). */
    void setFriends (const juce::Array<FriendInfo>& friends) { liveShare.setFriends (friends); }
    bool hasPendingShareWaiting() const { return liveShare.hasPendingShareWaiting(); }
    const juce::StringArray& getLiveShareCollaboratorIds() const { return liveShare.getLiveShareCollaboratorIds(); }
    bool isLiveShareUpdateScheduled() const { return liveShare.isLiveShareUpdateScheduled(); }
    bool isStaleUpdate (const juce::var& payload) const { return liveShare.isStaleUpdate (payload); }
    void adoptStateOf (const juce::var& payload) { liveShare.adoptStateOf (payload); }
    juce::int64 getStateRevision() const { return liveShare.getStateRevision(); }
    LiveShareSession& getLiveShare() { return liveShare; }

    static constexpr int liveShareMinIntervalMs = LiveShareSession::liveShareMinIntervalMs;
    static constexpr int rejoinDelayMs = SyncConnection::rejoinDelayMs;

private:
    void registerEventHandlers();
    void onPlugin (const SyncEventRouter::Event&);
    void onAudioUploaded (const SyncEventRouter::Event&);
    void onJoinProjectAck (const SyncEventRouter::Event&);
    void onPlaybackState (const SyncEventRouter::Event&);

    void showWarning (const juce::String& title, const juce::String& text);

    SyncConnection connection;
    SyncEventRouter router;
    EditStream editStream;

    LiveShareSession liveShare { connection };
    InvitationFlow invitation { connection };

    Workspace workspace;
    bool hasWorkspace = false;
    TopBarHooks topBar;
    AlertSink alertSink = makeDefaultAlertSink();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncSocket)
};
