/*
 * Sends the open project to another user and, once its delivery is acknowledged, follows it with
 * whole-project updates at a limited rate. A share goes from pending (waiting for the socket, the
 * registration and the recipient's name) to unacknowledged (sent, but kept for sending again),
 * until onShareAck starts or stops the live session. Outgoing payloads get their stamp from the
 * same history that judges, adopts and merges arriving states, so a state taken in must be
 * recorded before the next send. Leaving the project or removing a collaborator marks the shares
 * still under way, so that a late acknowledgement starts no session.
 */
#include "LiveShareSession.h"
#include "core/Json.h"

#include "SyncSupport.h"

using namespace lumivard::syncsupport;

namespace
{
constexpr int friendListTimeoutMs = 10000;
// A pending share waits until this look-up has ended, so the timeout also bounds how long the
// share is held back.
constexpr int friendLookupTimeoutMs = 3000;
constexpr int minimumDeferredSendMs = 100;
} // namespace

// Writes the stamp into the payload's own object, which a juce::var shares by reference, and hands
// the same payload back. A payload that is no object passes through unstamped and unrecorded.
juce::var LiveShareSession::withStateStamp (juce::var payload, const juce::String& recipientId)
{
    if (auto* object = payload.getDynamicObject())
    {
        const auto document = object->getProperty ("projectData");
        // An unchanged document keeps its stamp, so sending it twice does not make a newer state;
        // changed content raises the revision by one under this user's id.
        const auto stamp = history.stampForSending (document, connection.getUserId());
        object->setProperty ("stateRevision", stamp.revision);
        object->setProperty ("stateAuthor", stamp.author);

        // The partner finds the common ancestor of this state and its own by this stamp.
        if (history.hasTaken())
        {
            object->setProperty ("baseRevision", history.getTakenStamp().revision);
            object->setProperty ("baseAuthor", history.getTakenStamp().author);
        }

        // Keeps the document under its stamp: when the partner's next update names that stamp as
        // its base, findBase can return this document for the merge.
        history.recordSent (recipientId, stamp, document);
    }

    return payload;
}

// With our stamp at revision 5 by "b", an update stamped 5 by "a" or 5 by "b" is stale, while 5 by
// "c" or 6 by anyone is not.
bool LiveShareSession::isStaleUpdate (const juce::var& payload) const
{
    // A peer that stamps nothing is taken as before. The same revision: the same state coming
    // back, or two edits made at once, which the author's id orders the same way on both machines.
    return LiveShareHistory::hasStamp (payload) && ! LiveShareHistory::stampOf (payload).isNewerThan (history.getStamp());
}

// For a payload whose content was loaded here. Our stamp becomes theirs, unless ours was newer:
// ours 4 and theirs 6 gives 6, ours 7 and theirs 6 gives 8 under this user's id.
void LiveShareSession::adoptStateOf (const juce::var& payload)
{
    if (LiveShareHistory::hasStamp (payload))
        history.recordTaken (textOf (payload, "senderId"), payload, true, connection.getUserId());
}

// For a payload that brought nothing new, so our content stays. Our stamp moves past theirs only
// when theirs is newer: ours 4 and theirs 6 gives 7, ours 7 and theirs 6 stays 7.
void LiveShareSession::keepStateAgainst (const juce::var& payload)
{
    if (LiveShareHistory::hasStamp (payload))
        history.recordTaken (textOf (payload, "senderId"), payload, false, connection.getUserId());
}

// The merge gets a stamp above both sides, so revisions 4 and 6 give 7. There is no check for a
// stamp here: a payload without one counts as revision 0.
void LiveShareSession::shareMergedState (const juce::var& payload, const juce::var& mergedDocument)
{
    // Must come before the queueing, which may send at once: that update has to carry the merged
    // stamp and name the partner's state just merged as its base.
    history.recordMerged (textOf (payload, "senderId"), payload, mergedDocument, connection.getUserId());
    queueLiveShareUpdate();
}

void LiveShareSession::warn (const juce::String& title, const juce::String& text)
{
    if (showWarning)
        showWarning (title, text);
}

// Replaces the friend list when the reply arrives; until then the old list answers name look-ups.
// A failed request empties the list, while a successful reply that is no array leaves it as it
// was.
void LiveShareSession::loadFriendsFromAPI()
{
    // The latest list wins: one asked for earlier may predate a friendship.
    friendRequests.cancelAll();

    // The earlier requests are already cancelled here, so no late reply can fill the list again
    // after it was emptied for want of a token.
    if (connection.getAuthToken().isEmpty())
    {
        friends.clear();
        return;
    }

    friendRequests.sendForJson (makeRequest ("GET", "/friend/list", connection.getAuthToken(), friendListTimeoutMs), "a live-share reply",
                                [this] (const lumivard::net::HttpResponse& response, const juce::var& parsed) {
                                    if (! response.hasStream || response.statusCode != 200)
                                    {
                                        friends.clear();
                                        return;
                                    }

                                    if (! parsed.isArray())
                                        return;

                                    friends.clear();

                                    for (const auto& element : *parsed.getArray())
                                        if (isObject (element))
                                            friends.add (FriendInfo::fromJson (element));
                                });
}

// Matches either of a friend's two ids and returns the first hit. Empty means unknown, and the
// callers then fall back to the id or ask the backend.
juce::String LiveShareSession::findFriendNameById (const juce::String& id) const
{
    for (const auto& friendInfo : friends)
        if (friendInfo.user_id == id || friendInfo.id == id)
            return friendInfo.getDisplayName();

    return {};
}

// Replaces the whole list with three fixed entries; both ids are set alike, so findFriendNameById
// finds them by either one.
void LiveShareSession::addTestFriends()
{
    friends.clear();

    for (const auto& [id, first, last, name] : { std::tuple<const char*, const char*, const char*, const char*> { "1", "Ada", "Lovelace", "ada" },
                                                 { "2", "Alan", "Turing", "alan" },
                                                 { "3", "Grace", "Hopper", "grace" } })
    {
        FriendInfo info;
        info.id = info.user_id = id;
        info.first_name = first;
        info.last_name = last;
        info.username = name;
        friends.add (info);
    }
}

// Ends the current live session, builds the payload from the project as it is now and leaves it
// pending. Later edits are not added to this payload; they reach the recipient through the updates
// of the session that the acknowledgement starts.
void LiveShareSession::startSharingToUser (const juce::String& recipientId, const juce::String& recipientName, UserRole role)
{
    if (connection.getUserId().isEmpty() || recipientId.isEmpty())
    {
        log ("AUTO-SHARE ERROR: Missing user ID or recipient ID");
        return;
    }

    log ("=== AUTO-SHARE: Starting share to " + recipientName + " (Role: " + roleToString (role) + ") ===");
    stopLiveShareSession();
    // A new share to this recipient is wanted again: with the old mark still set, onShareAck would
    // take its acknowledgement for one of a project left earlier.
    leftShareRecipients.removeString (recipientId);
    unacknowledgedShare = juce::var(); // this share takes the place of one still on its way
    unacknowledgedRecipientId.clear();
    unacknowledgedRecipientName.clear();
    // Lets onShareAck tell the answer to this share from an acknowledgement nobody here is waiting
    // for, which is the case that shows the offline warning.
    sharesStartedFor.addIfNotAlreadyThere (recipientId);

    if (workspace == nullptr)
    {
        log ("AUTO-SHARE ERROR: MainComponent is null");
        return;
    }

    const auto document = workspace->getProjectDataForSharing ? workspace->getProjectDataForSharing() : juce::var();

    if (! isObject (document))
    {
        log ("AUTO-SHARE ERROR: Failed to serialize project data");
        return;
    }

    pendingSharePayload = withStateStamp (makeObject ({ { "senderId", connection.getUserId() },
                                                        { "senderUsername", connection.getUserId() },
                                                        { "recipientId", recipientId },
                                                        { "recipientUsername", recipientName },
                                                        { "projectName", textOf (document, "name") },
                                                        { "projectData", document },
                                                        { "recipientRole", roleToString (role) } }),
                                          recipientId);
    // The recipient is also kept beside the payload, because the name look-up, projectLeft and
    // collaboratorRemoved match shares by it.
    pendingShareRecipientId = recipientId;
    pendingShareRecipientName = recipientName;
    hasPendingShare = true;

    if (connection.isShareSocketRunning())
    {
        sendPendingShareIfAny();
    }
    else
    {
        log ("AUTO-SHARE: Initializing socket connection...");
        // The share stays pending while the socket comes up; another call of sendPendingShareIfAny
        // has to send it.
        connection.initializeShareSocket();
    }
}

// Runs the checks in order and sends only when all of them pass. Each early return leaves the
// pending share untouched, so the method can be called again whenever the connection has moved on.
void LiveShareSession::sendPendingShareIfAny()
{
    log ("SHARE PENDING: Checking for pending share...");

    if (! hasPendingShare || ! isObject (pendingSharePayload))
    {
        log ("SHARE PENDING: No pending share - hasPendingShare: " + juce::String (hasPendingShare ? "yes" : "no")
             + ", payload is object: " + (isObject (pendingSharePayload) ? "yes" : "no"));
        return;
    }

    if (! connection.isShareSocketRunning() || ! connection.isShareSocketConnected() || ! connection.hasConnection())
    {
        log ("SHARE PENDING: Cannot send - Running: " + juce::String (connection.isShareSocketRunning() ? "yes" : "no")
             + ", Connected: " + (connection.isShareSocketConnected() ? "yes" : "no") + ", Connection: " + (connection.hasConnection() ? "exists" : "null"));
        return;
    }

    if (! connection.isShareUserRegistered())
    {
        log ("SHARE PENDING: User not registered, registering now...");
        // Registering does not send the share: it waits for a later call that finds the user
        // registered.
        connection.registerUserWithSocket();
        return;
    }

    // The share goes out once the recipient's name asked for is there.
    if (lookupRequests.isBusy())
        return;

    auto name = pendingShareRecipientName.isNotEmpty() ? pendingShareRecipientName : findFriendNameById (pendingShareRecipientId);

    // An empty name or one that looks like an id is no name to show, so the friend list is tried
    // once more and then, with a token, the backend.
    if (name.isEmpty() || isIdLike (name, pendingShareRecipientId))
    {
        name = findFriendNameById (pendingShareRecipientId);

        if (connection.getAuthToken().isNotEmpty() && pendingShareRecipientId.isNotEmpty())
        {
            // Copied for the callback, which compares it with the recipient pending at that time
            // to notice that the share was replaced or dropped meanwhile.
            const auto recipientId = pendingShareRecipientId;
            lookupRequests.sendForJson (makeRequest ("GET", "/friend", connection.getAuthToken(), friendLookupTimeoutMs), "a live-share reply",
                                        [this, name, recipientId] (const lumivard::net::HttpResponse& response, const juce::var& reply) {
                                            // Another share, or none, may have taken its place meanwhile: that one is sent as it is.
                                            if (! hasPendingShare || pendingShareRecipientId != recipientId)
                                                return sendPendingShareIfAny();

                                            // The name from the friend list, possibly empty, stays
                                            // in use when the request fails or no entry matches: a
                                            // failed look-up does not hold the share back.
                                            auto found = name;
                                            const auto parsed = response.hasStream && response.statusCode == 200 ? reply : juce::var();

                                            if (parsed.isArray())
                                            {
                                                for (const auto& entry : *parsed.getArray())
                                                {
                                                    if (! isObject (entry) || textOf (entry, "user_id") != recipientId)
                                                        continue;

                                                    // The username is preferred to the e-mail address;
                                                    // if the entry has neither, the earlier name stays.
                                                    // Either way the search ends at the first entry with
                                                    // this user's id.
                                                    auto username = textOf (entry, "username");

                                                    if (username.isEmpty())
                                                        username = textOf (entry, "email");

                                                    if (username.isNotEmpty())
                                                    {
                                                        found = username;
                                                        log ("Found username from friends API: " + found);
                                                    }
                                                    break;
                                                }
                                            }

                                            // The socket may have gone meanwhile: the checks run again.
                                            if (connection.isShareSocketRunning() && connection.isShareSocketConnected() && connection.hasConnection() && connection.isShareUserRegistered())
                                                sendPendingShare (found);
                                            else
                                                sendPendingShareIfAny();
                                        });
            return;
        }
    }

    sendPendingShare (name);
}

// Expects the caller to have checked the socket and the registration. The name serves the log and
// the copy kept for sending again; the payload keeps the recipientUsername it was built with.
void LiveShareSession::sendPendingShare (const juce::String& name)
{
    log ("SHARE PENDING: All conditions met! Sending shareProject event...");
    log ("SHARE PENDING: Project: " + textOf (pendingSharePayload, "projectName") + ", Recipient: " + name);

    // Kept until the server acknowledges it: a connection that drops right after may lose it.
    if (connection.sendShareMessage ("shareProject", pendingSharePayload))
    {
        // Copied before the pending fields are cleared below, since connectionRegistered rebuilds
        // a pending share from these three.
        unacknowledgedShare = pendingSharePayload;
        unacknowledgedRecipientId = pendingShareRecipientId;
        unacknowledgedRecipientName = name;
    }

    hasPendingShare = false;
    pendingSharePayload = juce::var();
    pendingShareRecipientId.clear();
    pendingShareRecipientName.clear();
    // A name of an id's length with a hyphen in it is taken for an id, and the log shows the word
    // "recipient" in its place.
    const auto shownName = name.isEmpty() || (name.length() == idLikeLength && name.containsChar ('-')) ? juce::String ("recipient") : name;
    log ("SHARE PENDING: Share sent to " + shownName + " - Share Sent dialog suppressed, cleared pending state");
}

// Puts an unacknowledged share back as the pending one, unless a newer share is already waiting.
// It only restores the state: sendPendingShareIfAny does the sending.
void LiveShareSession::connectionRegistered()
{
    if (! hasPendingShare && unacknowledgedShare.isObject())
    {
        log ("SHARE PENDING: The last share was not acknowledged before the connection was made again - sending it once more");
        pendingSharePayload = unacknowledgedShare;
        pendingShareRecipientId = unacknowledgedRecipientId;
        pendingShareRecipientName = unacknowledgedRecipientName;
        hasPendingShare = true;
    }

    // Edits made while the connection was down may not have reached the partner; one update makes
    // up for them, as it carries the whole project.
    if (liveShareActive.load())
        queueLiveShareUpdate();
}

// Settles a share in a fixed order: forget the copy kept for sending again, drop the answer if the
// project was left, then start or stop the live session. A missing "delivered" member counts as
// not delivered.
void LiveShareSession::onShareAck (const juce::var& top, bool viaNotificationSocket)
{
    const auto delivered = isObject (top) && static_cast<bool> (top.getProperty ("delivered", false));
    const auto recipientId = textOf (top, "recipientId");
    const auto projectName = textOf (top, "projectName");
    auto name = findFriendNameById (recipientId);

    if (name.isEmpty())
        name = recipientId;

    collab (juce::String (viaNotificationSocket ? "<<< shareProjectAck (via MainComponent): delivered=" : "<<< shareProjectAck: delivered=")
            + (delivered ? "YES" : "NO") + ", recipient=" + name + ", project=" + projectName);

    // An acknowledgement for some other recipient leaves the kept copy alone, so that share can
    // still be sent again.
    if (recipientId.isEmpty() || recipientId == unacknowledgedRecipientId)
    {
        unacknowledgedShare = juce::var();
        unacknowledgedRecipientId.clear();
        unacknowledgedRecipientName.clear();
    }

    // The share was of a project left since: its recipient gets nothing of what is open now.
    if (recipientId.isNotEmpty() ? leftShareRecipients.contains (recipientId) : sharesStartedFor.isEmpty() && ! leftShareRecipients.isEmpty())
    {
        collab ("  shareProjectAck of a project left since - no live session");

        // The mark is used up by this acknowledgement, so the next one for the same recipient is
        // judged afresh.
        if (recipientId.isNotEmpty())
            leftShareRecipients.removeString (recipientId);
        else
            leftShareRecipients.clear();

        return;
    }

    // An acknowledgement without a recipient cannot be matched: it stands for every share started.
    const auto justStarted = recipientId.isNotEmpty() ? sharesStartedFor.contains (recipientId) : ! sharesStartedFor.isEmpty();

    // Removed only after justStarted was read above; the other way round, every acknowledgement
    // would look unexpected. A second one for the same share no longer counts as just started.
    if (recipientId.isNotEmpty())
        sharesStartedFor.removeString (recipientId);
    else
        sharesStartedFor.clear();

    if (delivered)
    {
        startLiveShareSession (recipientId, name);
    }
    else
    {
        stopLiveShareSession();

        // A share just started from here fails without a dialog; the warning is for an undelivered
        // acknowledgement that matches no share on record.
        if (! justStarted)
            warn ("Share Status", "Project \"" + projectName + "\" could not be delivered to " + name + " (recipient offline).");
    }
}

// Only tells the user: the pending and unacknowledged shares and the live session stay as they
// are.
void LiveShareSession::onShareError (const juce::var& top)
{
    auto message = textOf (top, "message");
    warn ("Share Failed", message.isNotEmpty() ? message : juce::String ("Unknown error while sharing project."));
}

// Hands the update to the workspace whole. No stamp is compared or recorded here; isStaleUpdate,
// adoptStateOf, keepStateAgainst and shareMergedState do that.
void LiveShareSession::onShareUpdate (const juce::var& d)
{
    if (! isObject (d))
    {
        collab ("<<< shareProjectUpdate: FAILED - missing data");
        return;
    }

    collab ("<<< shareProjectUpdate: received - applying to project");

    if (workspace != nullptr && workspace->applySharedProjectUpdate)
        workspace->applySharedProjectUpdate (d);
}

// Adds a collaborator, or finds them already listed, and restarts the send timing. The id and name
// arrays run in parallel, so both are changed together at the same index.
void LiveShareSession::startLiveShareSession (const juce::String& collaboratorId, const juce::String& collaboratorName)
{
    const auto name = collaboratorName.isNotEmpty() ? collaboratorName : collaboratorId;

    if (! liveShareCollaboratorIds.contains (collaboratorId))
    {
        liveShareCollaboratorIds.add (collaboratorId);
        liveShareCollaboratorNames.add (name);
    }

    liveShareActive = true;
    // Cleared together with the new generation below: the outdated timer does nothing when it
    // fires, so a flag left set would make queueLiveShareUpdate refuse every later update.
    liveShareUpdateScheduled = false;
    ++deferredSendGeneration; // a send deferred before this start would follow the next one at once
    // Counts the start as a send, so the update queued at the end finds almost no time elapsed and
    // is deferred instead of following the share at once.
    lastLiveShareSendMs = juce::Time::getMillisecondCounter();

    collab ("=== LIVE SHARE SESSION STARTED ===");
    collab ("  Collaborator: " + name + " (ID: " + collaboratorId + ")");
    collab ("  Total collaborators: " + juce::String (liveShareCollaboratorIds.size()));
    collab ("  liveShareActive: TRUE");

    if (workspace != nullptr && workspace->getActiveProjectId)
    {
        if (const auto projectId = workspace->getActiveProjectId(); projectId.isNotEmpty())
        {
            connection.joinProjectRoom (projectId);
            collab ("  Joined project room: " + projectId);
        }
    }

    queueLiveShareUpdate();
}

// Keeps the stamps and exchanged states, which a later session goes on from. A deferred send may
// still fire, but it finds the session inactive and aborts.
void LiveShareSession::stopLiveShareSession()
{
    if (! liveShareActive.load() && liveShareCollaboratorIds.isEmpty())
        return;

    collab ("=== LIVE SHARE SESSION STOPPED ===");
    liveShareActive = false;
    liveShareCollaboratorIds.clear();
    liveShareCollaboratorNames.clear();
    liveShareUpdateScheduled = false;
}

// Call this when the open project changes: nothing pending, unacknowledged or live may then go out
// with the next project's content. Recipients still owed an acknowledgement are marked first,
// because the clearing below loses their ids.
void LiveShareSession::projectLeft()
{
    for (const auto& recipient : { pendingShareRecipientId, unacknowledgedRecipientId })
        if (recipient.isNotEmpty())
            leftShareRecipients.addIfNotAlreadyThere (recipient);

    for (const auto& recipient : sharesStartedFor)
        leftShareRecipients.addIfNotAlreadyThere (recipient);

    if (hasPendingShare || unacknowledgedShare.isObject() || liveShareActive.load())
        collab ("=== PROJECT LEFT: its live share and its shares not yet acknowledged end ===");

    stopLiveShareSession();
    // Raised here as well because stopLiveShareSession leaves the generation alone: a timer from
    // the old project must not send in a session started for the next one.
    ++deferredSendGeneration;
    hasPendingShare = false;
    pendingSharePayload = juce::var();
    pendingShareRecipientId.clear();
    pendingShareRecipientName.clear();
    unacknowledgedShare = juce::var();
    unacknowledgedRecipientId.clear();
    unacknowledgedRecipientName.clear();
    sharesStartedFor.clear();
}

// Takes one user out of each stage a share can be in: pending, unacknowledged, started and live.
// Shares to other users go on.
void LiveShareSession::collaboratorRemoved (const juce::String& collaboratorId)
{
    if (collaboratorId.isEmpty())
        return;

    // Has to run before the fields it tests are cleared below. A collaborator who is merely live
    // has no acknowledgement outstanding and gets no mark.
    if (pendingShareRecipientId == collaboratorId || unacknowledgedRecipientId == collaboratorId || sharesStartedFor.contains (collaboratorId))
        leftShareRecipients.addIfNotAlreadyThere (collaboratorId);

    if (pendingShareRecipientId == collaboratorId)
    {
        hasPendingShare = false;
        pendingSharePayload = juce::var();
        pendingShareRecipientId.clear();
        pendingShareRecipientName.clear();
    }

    if (unacknowledgedRecipientId == collaboratorId)
    {
        unacknowledgedShare = juce::var();
        unacknowledgedRecipientId.clear();
        unacknowledgedRecipientName.clear();
    }

    sharesStartedFor.removeString (collaboratorId);

    if (const auto index = liveShareCollaboratorIds.indexOf (collaboratorId); index >= 0)
    {
        collab ("Live share: " + collaboratorId + " was removed from the project - nothing more goes to them");
        liveShareCollaboratorIds.remove (index);
        liveShareCollaboratorNames.remove (index);

        // A session without collaborators has nobody to send to, so it ends with the last one.
        if (liveShareCollaboratorIds.isEmpty())
            stopLiveShareSession();
    }
}

// Each call raises the revision, but one update may stand for several: edits that take it from 5
// to 8 within one interval go out as a single update stamped 8.
void LiveShareSession::notifyProjectModified()
{
    // Every local change makes a newer state, shared live or not: a session started later
    // carries it, and copies from before it are stale.
    history.localChange (connection.getUserId());

    if (! liveShareActive.load())
    {
        collab ("notifyProjectModified: liveShareActive=FALSE - skipping");
        return;
    }

    if (liveShareCollaboratorIds.isEmpty())
    {
        collab ("notifyProjectModified: no collaborators - skipping");
        return;
    }

    if (workspace == nullptr)
        return;

    collab ("notifyProjectModified: queuing update for " + juce::String (liveShareCollaboratorIds.size()) + " collaborator(s)");
    queueLiveShareUpdate();
}

// Sends at once when the last send is at least the minimum interval ago; otherwise sets one timer
// for the rest of it. Calls made while that timer runs add nothing.
void LiveShareSession::queueLiveShareUpdate()
{
    if (! liveShareActive.load() || workspace == nullptr || connection.getUserId().isEmpty() || liveShareCollaboratorIds.isEmpty())
        return;

    // The deferred send carries this change too, as every update carries the whole project; it
    // is due within the interval, and a send now as well would follow it or precede it closely.
    if (liveShareUpdateScheduled)
        return;

    // Unsigned arithmetic keeps the difference right when the millisecond counter wraps: from
    // 4294967200 to 104 gives 200.
    const auto elapsed = juce::Time::getMillisecondCounter() - lastLiveShareSendMs;

    if (elapsed >= static_cast<juce::uint32> (liveShareMinIntervalMs))
    {
        sendLiveShareUpdateNow();
        return;
    }

    liveShareUpdateScheduled = true;
    // With an interval of 1000, for example, 300 elapsed gives a delay of 700, while 950 elapsed
    // would leave 50 and is raised to 100.
    const auto delay = juce::jmax (minimumDeferredSendMs, liveShareMinIntervalMs - static_cast<int> (elapsed));
    juce::WeakReference<LiveShareSession> weak (this);

    // The weak reference covers a session object destroyed before the timer fires, the generation
    // a live session restarted or a project left in the meantime.
    juce::Timer::callAfterDelay (delay, [weak, generation = deferredSendGeneration] {
        if (auto* self = weak.get(); self != nullptr && self->deferredSendGeneration == generation)
            self->sendLiveShareUpdateNow();
    });
}

// Reads the project at the moment of sending, so a deferred update carries the edits made while it
// waited. The checks are repeated because the session may have changed since the update was
// queued.
void LiveShareSession::sendLiveShareUpdateNow()
{
    // Cleared before any early return; if it stayed set after an aborted send, no further update
    // would be queued.
    liveShareUpdateScheduled = false;

    if (! liveShareActive.load())
    {
        collab ("sendLiveShareUpdateNow: liveShareActive=FALSE - aborting");
        return;
    }

    if (workspace == nullptr || connection.getUserId().isEmpty() || liveShareCollaboratorIds.isEmpty())
    {
        collab ("sendLiveShareUpdateNow: missing requirements - mainComponent=" + juce::String (workspace != nullptr ? "OK" : "NULL")
                + ", userId=" + (connection.getUserId().isNotEmpty() ? "OK" : "EMPTY") + ", collaborators=" + juce::String (liveShareCollaboratorIds.size()));
        return;
    }

    const auto document = workspace->getProjectDataForSharing ? workspace->getProjectDataForSharing() : juce::var();

    if (! isObject (document))
    {
        collab ("sendLiveShareUpdateNow: project data invalid");
        return;
    }

    // The document's "projectId" goes first and "id" is the fallback; with neither, the update is
    // still sent, but no room is joined.
    auto projectId = textOf (document, "projectId");

    if (projectId.isEmpty())
        projectId = textOf (document, "id");

    if (projectId.isNotEmpty())
        connection.joinProjectRoom (projectId);

    const auto projectName = textOf (document, "name");
    // The check above guarantees a first entry. The payload and the history both follow this first
    // collaborator; when they are removed, the next in the list takes the place.
    const auto recipientId = liveShareCollaboratorIds[0];
    const auto recipientName = liveShareCollaboratorNames.isEmpty() ? recipientId : liveShareCollaboratorNames[0];
    const auto payload = withStateStamp (makeObject ({ { "senderId", connection.getUserId() },
                                                       { "senderUsername", connection.getUserId() },
                                                       { "recipientId", recipientId },
                                                       { "recipientUsername", recipientName },
                                                       { "projectName", projectName },
                                                       { "projectData", document } }),
                                         recipientId);

    collab (">>> SENDING shareProjectUpdate - project: " + projectName + ", to: " + juce::String (liveShareCollaboratorIds.size()) + " collaborator(s)");
    // Set whether or not the send succeeds, so a failing connection is not tried again faster than
    // the interval. A lost update is made good by the next one, which holds the whole project.
    lastLiveShareSendMs = juce::Time::getMillisecondCounter();
    connection.sendShareMessage ("shareProjectUpdate", payload);
}
