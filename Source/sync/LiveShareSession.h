#pragma once

#include "LiveShareHistory.h"
#include "SyncConnection.h"
#include "SyncWorkspace.h"
#include "core/PendingRequests.h"
#include "model/FriendInfo.h"
#include "model/UserRole.h"

#include <atomic>

/** Live project sharing over the sync socket: the friend list, the pending share that waits for
    the registration, the delivery acknowledgements that start and stop a session, and the session's
    updates of the project document, sent at most once per 1200 ms.

    Runs on the message thread; the deferred update is a one-shot delayed call. The friend list
    and the recipient's name are asked for on the request service: the pending share goes out once
    that reply is there.
*/
class LiveShareSession
{
public:
    explicit LiveShareSession (SyncConnection& connectionToUse) : connection (connectionToUse) {}

    /** The workspace, or null while there is none. */
    void setWorkspace (const SyncWorkspace* hooks) { workspace = hooks; }
    void setWarning (SyncWarning sink) { showWarning = std::move (sink); }

    /** Asks the server for the friend list; its reply replaces the friends known. */
    void loadFriendsFromAPI();
    juce::String findFriendNameById (const juce::String& id) const;
    void addTestFriends();

    void startSharingToUser (const juce::String& recipientId, const juce::String& recipientName, UserRole role);
    void sendPendingShareIfAny();
    void onShareAck (const juce::var& top, bool viaNotificationSocket);

    /** The connection was registered (again): a share not yet acknowledged is sent once more, and
        a live session sends its current state, since what went out into a connection that then
        dropped may never have arrived. The recipient drops a share it already has. */
    void connectionRegistered();

    /** A share went out and its acknowledgement has not come back yet. */
    bool hasUnacknowledgedShare() const { return unacknowledgedShare.isObject(); }
    void onShareError (const juce::var& top);
    void onShareUpdate (const juce::var& d);

    void startLiveShareSession (const juce::String& collaboratorId, const juce::String& collaboratorName);
    void stopLiveShareSession();

    /** The open project was left (a local file opened, a removal, another or a new project): the
        session that carried it ends, a share of it still waiting or unacknowledged is never sent
        again, and a late acknowledgement of such a share starts no session with what is open now. */
    void projectLeft();

    /** The collaborator was removed from the project: the session and a share not yet
        acknowledged carry nothing more to them; the session ends when nobody else is left. */
    void collaboratorRemoved (const juce::String& collaboratorId);
    bool isLiveShareActive() const { return liveShareActive.load(); }
    void notifyProjectModified();
    void queueLiveShareUpdate();
    void sendLiveShareUpdateNow();

    const juce::Array<FriendInfo>& getFriends() const { return friends; }
    /** The workspace's friend list, whenever it changes. */
    void setFriends (const juce::Array<FriendInfo>& newFriends) { friends = newFriends; }
    bool hasPendingShareWaiting() const { return hasPendingShare; }
    /** The friend list, or the recipient's name for the pending share, is on its way. */
    bool isLookingUpFriends() const { return friendRequests.isBusy() || lookupRequests.isBusy(); }
    const juce::StringArray& getLiveShareCollaboratorIds() const { return liveShareCollaboratorIds; }
    bool isLiveShareUpdateScheduled() const { return liveShareUpdateScheduled; }

    /** The project state's stamp travels with every share and update as the members
        "stateRevision" (a counter) and "stateAuthor" (who made that revision), and the stamp of the
        last state taken from the partner as "baseRevision" and "baseAuthor"; older peers ignore
        them. A local change advances the counter and names this user; a taken share or update
        adopts the sender's stamp. An update whose stamp is not newer than this state (the copy a
        session start sends back, or one that crossed a later local edit) is stale: without a
        common ancestor it is dropped, with one it is merged (LiveShareHistory). */
    bool isStaleUpdate (const juce::var& payload) const;
    /** The sender's state was loaded: the open project holds it now. */
    void adoptStateOf (const juce::var& payload);
    /** The sender's state brought nothing the open project lacks: it stays as it is. */
    void keepStateAgainst (const juce::var& payload);
    /** The sender's state was merged into the open project, which now differs from what the sender
        holds: the result gets a new stamp and goes out through the update queue. */
    void shareMergedState (const juce::var& payload, const juce::var& mergedDocument);
    juce::var findMergeBase (const juce::var& payload) const { return history.findBase (payload); }
    bool isSupersededUpdate (const juce::var& payload) const { return history.isSuperseded (payload); }
    juce::int64 getStateRevision() const { return history.getStamp().revision; }
    const LiveShareHistory::Stamp& getStateStamp() const { return history.getStamp(); }

    static constexpr int liveShareMinIntervalMs = 1200;

private:
    void warn (const juce::String& title, const juce::String& text);
    /** Stamps the payload whose "projectData" goes to recipientId, and remembers what was sent. */
    juce::var withStateStamp (juce::var payload, const juce::String& recipientId);
    /** Sends the pending share to the recipient found under that name. */
    void sendPendingShare (const juce::String& name);

    SyncConnection& connection;
    const SyncWorkspace* workspace = nullptr;
    SyncWarning showWarning;

    juce::Array<FriendInfo> friends;
    bool hasPendingShare = false;
    juce::var pendingSharePayload;
    juce::String pendingShareRecipientId, pendingShareRecipientName;
    juce::var unacknowledgedShare; // the last share sent, until the server acknowledged it
    juce::String unacknowledgedRecipientId, unacknowledgedRecipientName;
    // Recipients of shares this user just started: their acknowledgement shows no alert. One entry
    // each, since acknowledgements of two shares started close together can arrive in any order.
    juce::StringArray sharesStartedFor;
    // Recipients of shares of a project left since, whose acknowledgement may still come.
    juce::StringArray leftShareRecipients;
    std::atomic<bool> liveShareActive { false };
    juce::StringArray liveShareCollaboratorIds, liveShareCollaboratorNames;
    juce::uint32 lastLiveShareSendMs = 0;
    bool liveShareUpdateScheduled = false;
    juce::uint32 deferredSendGeneration = 0; // a deferred send of an earlier session start does nothing
    LiveShareHistory history;
    // Last: their replies stop before the rest goes.
    lumivard::net::PendingRequests friendRequests, lookupRequests;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LiveShareSession)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveShareSession)
};
