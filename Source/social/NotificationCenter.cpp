/*
 * Turns social events into notices, hook calls and backend answers. Named events enter through
 * handleEvent, while handleInvitationWebSocketMessage takes raw JSON text, finds the event's name
 * and data in it and then picks a branch. Questions put to the user lead to the accept and reject
 * methods, which post the answer and act on the reply. The id lists tie these steps together:
 * shownInvitationIds stops an invitation from being asked about again, and answering blocks a
 * second post while the first is running. An accepted invitee is remembered for a while, so that
 * shouldAutoAcceptShareFrom can recognise a share from them.
 */
#include "NotificationCenter.h"

#include "SocialApi.h"
#include "core/HttpRequest.h"
#include "core/Json.h"
#include "core/Redact.h"

namespace
{
void logLine (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// Accepts both a wrapped and a flat event: {"data":{"id":"7"}} yields the inner object, while
// {"id":"7"} has no inner object and is returned as it is.
juce::var payloadOf (const juce::var& data)
{
    const auto inner = data.getProperty ("data", {});
    return inner.getDynamicObject() != nullptr ? inner : data;
}

// A missing member, or one that is not an object, gives an empty string, so callers can chain
// alternatives through firstNonEmpty without testing each level.
juce::String nested (const juce::var& object, const char* member, const char* key)
{
    const auto child = object.getProperty (member, {});
    return child.getDynamicObject() != nullptr ? child.getProperty (key, {}).toString() : juce::String();
}

// The order of the list is the order of preference, and the fallback is used only when every entry
// is empty.
juce::String firstNonEmpty (std::initializer_list<juce::String> texts, const juce::String& fallback)
{
    for (const auto& t : texts)
        if (t.isNotEmpty())
            return t;

    return fallback;
}

juce::String capitalised (const juce::String& word)
{
    return word.substring (0, 1).toUpperCase() + word.substring (1);
}

// Maps the snake-case spellings to the names the branches compare with. A name outside the table
// passes through unchanged, so a further snake-case event needs an entry here to reach its
// camel-case branch.
juce::String withoutSnake (const juce::String& name)
{
    static const juce::StringPairArray aliases = [] {
        juce::StringPairArray map;
        map.set ("project_invitation_received", "projectInvitationReceived");
        map.set ("project_invitation_accepted", "projectInvitationAccepted");
        map.set ("friend_request_received", "friendRequestReceived");
        map.set ("project_invitation_status_changed", "projectInvitationStatusChanged");
        map.set ("friend_request_status_changed", "friendRequestStatusChanged");
        map.set ("pattern_comment_created", "patternCommentCreated");
        map.set ("pattern_comment_updated", "patternCommentUpdated");
        map.set ("pattern_comment_deleted", "patternCommentDeleted");
        return map;
    }();
    return aliases.containsKey (name) ? aliases[name] : name;
}
} // namespace

void NotificationCenter::handleEvent (const juce::String& name, const juce::var& data)
{
    if (name == "shareProject")
    {
        logLine ("[SHARE] Forwarding shareProject to TopBar");
        // Both arms return void, so an unset hook leaves only a log line.
        return hooks.shareProject ? hooks.shareProject (data) : logLine ("[SHARE] ERROR: topBar is null, cannot handle shareProject");
    }

    if (name == "shareProjectAck")
    {
        if (hooks.shareProjectAck)
        {
            logLine ("[SHARE] Forwarding shareProjectAck to TopBar");
            hooks.shareProjectAck (data);
        }
        return;
    }

    if (name == "shareProjectUpdate")
    {
        logLine ("[SHARE] Applying shareProjectUpdate directly");

        if (hooks.shareProjectUpdate)
            hooks.shareProjectUpdate (data);

        return;
    }

    if (name == "registerUser")
    {
        if (hooks.registerUserReply)
            hooks.registerUserReply (data);

        return;
    }

    // The share and registration branches above hand their data on in whatever form it came;
    // everything below reads named properties and needs an object.
    if (data.getDynamicObject() == nullptr)
        return;

    const auto payload = payloadOf (data);

    if (name == "permissionChanged" || name == "permissionRemoved")
    {
        if (hooks.permissionNotice && payload.getDynamicObject() != nullptr)
            hooks.permissionNotice (name, payload);

        return;
    }

    if (name == "projectInvitationReceived")
        return invitationReceived (payload, true);

    if (name == "friendRequestReceived")
    {
        const auto requestId = payload.getProperty ("id", {}).toString();
        return friendRequestReceived (requestId, firstNonEmpty ({ nested (payload, "sender", "username"), nested (payload, "sender", "id") }, "Unknown User"));
    }

    if (name == "projectInvitationStatusChanged")
    {
        const auto status = payload.getProperty ("status", {}).toString();
        // Any status other than "accepted" and "rejected" is worded as cancelled, including an
        // empty one.
        const auto word = status == "accepted" ? juce::String ("accepted") : status == "rejected" ? juce::String ("rejected")
                                                                                                  : juce::String ("cancelled");
        const auto projectName = firstNonEmpty ({ payload.getProperty ("projectName", {}).toString() }, "Unknown Project");
        // The notice names the other party: the inviter hears who answered, the invitee who cancelled.
        const auto inviter = nested (payload, "inviter", "username"), invitee = nested (payload, "invitee", "username");
        const auto me = text (hooks.getUserId);
        // Without the isNotEmpty test, an unknown own id would equal a missing inviter id, and the
        // user would be taken for the inviter.
        const auto iInvited = me.isNotEmpty() && nested (payload, "inviter", "id") == me;
        // If this user is inviter "u1", the invitee's name comes first; on the invitee's side the
        // inviter's does. The second name only fills in when the first is missing.
        const auto user = iInvited ? firstNonEmpty ({ invitee, inviter }, "Unknown User") : firstNonEmpty ({ inviter, invitee }, "Unknown User");
        return notice ("Project Invitation " + capitalised (word),
                       "Project invitation " + word + "!\n\nProject: " + projectName + "\nUser: " + user + "\nStatus: " + word);
    }

    if (name == "friendRequestStatusChanged")
    {
        // Only two outcomes are worded here: every status but "accepted" reads as rejected.
        const auto word = payload.getProperty ("status", {}).toString() == "accepted" ? juce::String ("accepted") : juce::String ("rejected");
        notice ("Friend Request " + capitalised (word), "Friend request " + word + "!\n\nUser: " + otherPartyOfRequest (payload) + "\nStatus: " + word);
        friendshipMayHaveChanged (payload);
    }
}

juce::String NotificationCenter::otherPartyOfRequest (const juce::var& payload) const
{
    // The notice names the other party: the sender hears who answered.
    const auto sender = nested (payload, "sender", "username"), receiver = nested (payload, "receiver", "username");
    const auto me = text (hooks.getUserId);
    // The isNotEmpty test keeps an empty own id from matching a payload without a sender id.
    const auto iSent = me.isNotEmpty() && nested (payload, "sender", "id") == me;
    return iSent ? firstNonEmpty ({ receiver, sender }, "Unknown User") : firstNonEmpty ({ sender, receiver }, "Unknown User");
}

void NotificationCenter::friendshipMayHaveChanged (const juce::var& payload)
{
    // Only an acceptance creates a friendship, so other statuses leave the friend list alone.
    if (payload.getProperty ("status", {}).toString() == "accepted" && hooks.reloadFriendList)
        hooks.reloadFriendList();
}

void NotificationCenter::invitationReceived (const juce::var& payload, bool askToAccept)
{
    const auto id = payload.getProperty ("id", {}).toString();
    const auto projectId = payload.getProperty ("projectId", {}).toString();
    const auto projectName = firstNonEmpty ({ payload.getProperty ("projectName", {}).toString() }, "Unknown Project");
    const auto inviter = firstNonEmpty ({ nested (payload, "inviter", "username"), nested (payload, "inviter", "id") }, "Unknown User");

    // An invitation without an id cannot be tracked or answered, so it brings up no question; the
    // panel still reloads at the end.
    if (id.isNotEmpty())
    {
        if (shownInvitationIds.contains (id))
        {
            logLine ("Skipping duplicate dialog for invitation ID: " + id);
        }
        else
        {
            // Recorded before any question is asked, so a repeat that arrives while the box is
            // open is skipped. "Later" leaves the id in the list, while accepting or rejecting the
            // invitation removes it.
            shownInvitationIds.add (id);
            logLine ("Project invitation received from " + inviter + " for project " + projectName + " (ID: " + id + ")");

            const auto inviterId = nested (payload, "inviter", "id");
            // With the hook unset this is false, and the question is asked here.
            const auto askedElsewhere = hooks.isInvitationAskedElsewhere && hooks.isInvitationAskedElsewhere (projectId, inviterId);

            // One question per invitation: a live share of the project from the inviter asked already.
            if (askToAccept && askedElsewhere)
            {
                logLine ("The invitation's live share asked about project " + projectName + " already - no second question");
            }
            else if (askToAccept)
            {
                // hasAsked builds the same "projectId:inviterId" key, so the format must stay
                // equal in both places. Project "p1" from inviter "u2" is stored as "p1:u2".
                askedInvitations.addIfNotAlreadyThere (projectId + ":" + inviterId);
                // The inviter's personal message, bounded: the box is sized by its text.
                auto text = "You received invitation from " + inviter + ".";

                // Cut first and trimmed afterwards, so a message whose first 1000 characters are
                // blank adds nothing to the box.
                if (const auto message = payload.getProperty ("message", {}).toString().substring (0, maxShownMessageLength).trim(); message.isNotEmpty())
                    text << "\n\nMessage: " << message;

                // The notice answers the invitation too: "Accept" enters the project, once the
                // user has agreed to leave the open one.
                juce::WeakReference<NotificationCenter> weak (this);
                // The answer may come after the centre has gone, so the callback holds a weak
                // reference and copies of the ids instead of this.
                ui().askOkCancel (juce::MessageBoxIconType::InfoIcon, "Project Invitation Received",
                                  text, "Accept", "Later",
                                  [weak, id, projectId, projectName] (int result) {
                                      auto* self = weak.get();

                                      // Result 1 is "Accept"; any other result sends nothing and
                                      // leaves the invitation unanswered.
                                      if (self == nullptr || result != 1)
                                          return;

                                      // Looks the centre up again, because beforeOpeningProject
                                      // may run this step much later, after further questions to
                                      // the user.
                                      auto accept = [weak, id, projectId, projectName] {
                                          if (auto* centre = weak.get())
                                              centre->acceptProjectInvitation (id, projectId, projectName);
                                      };

                                      if (self->hooks.beforeOpeningProject)
                                          self->hooks.beforeOpeningProject (projectId, std::move (accept));
                                      else
                                          accept();
                                  });
            }
        }
    }

    // Runs for duplicates and for invitations without an id as well, so the panel follows every
    // delivery.
    if (hooks.reloadInvitationsPanel)
        hooks.reloadInvitationsPanel();
}

void NotificationCenter::friendRequestReceived (const juce::String& requestId, const juce::String& name)
{
    logLine ("Showing notification for friend request from " + name + " (ID: " + requestId + ")");
    juce::WeakReference<NotificationCenter> weak (this);
    // Results 1 and 2 accept and reject. Cancel matches neither, so no answer is posted. The weak
    // reference covers a box that outlives the centre.
    ui().askYesNoCancel (juce::MessageBoxIconType::QuestionIcon, "New Friend Request",
                         "You received a friend request!\n\nFrom: " + name + "\n\nWould you like to accept this friend request?",
                         "Accept", "Reject", "Cancel", [weak, requestId, name] (int result) {
                             if (auto* self = weak.get())
                             {
                                 if (result == 1)
                                     self->acceptFriendRequest (requestId, name);
                                 else if (result == 2)
                                     self->rejectFriendRequest (requestId, name);
                             }
                         });
}

void NotificationCenter::handleInvitationWebSocketMessage (const juce::String& message)
{
    // The text is cut to 2000 characters before redaction, which bounds the size of a log line.
    logLine ("Received WebSocket message: " + lumivard::redact (message.substring (0, 2000)));
    const auto parsed = lumivard::json::parse (message, "notification");

    if (parsed.getDynamicObject() == nullptr)
        return logLine ("WARNING: WebSocket message is not a valid JSON object");

    // "event" takes precedence; "type" is read only when "event" is missing or empty.
    auto name = parsed.getProperty ("event", {}).toString();

    if (name.isEmpty())
        name = parsed.getProperty ("type", {}).toString();

    auto data = parsed.getProperty ("data", {});

    // In a flat message the fields sit beside the name, so the whole message serves as the data:
    // {"type":"friendRemoved","id":"5"} is then read directly. An array is kept as it came.
    if (data.getDynamicObject() == nullptr && ! data.isArray())
        data = parsed;

    // Removes one further wrapper: {"event":"x","data":{"type":"x","data":{"id":"7"}}} ends as
    // {"id":"7"}. The event name stays the outer one. The "type" test leaves alone an ordinary
    // payload that merely has a member called "data".
    if (data.getDynamicObject() != nullptr && data.hasProperty ("type") && data.getProperty ("data", {}).getDynamicObject() != nullptr)
    {
        logLine ("Unwrapping nested data structure - extracting inner data from: " + data.getProperty ("type", {}).toString());
        data = data.getProperty ("data", {});
    }

    const auto event = withoutSnake (name);
    const auto isObject = data.getDynamicObject() != nullptr;

    // Ends here without a box, since the question is asked by handleEvent's branch for the same
    // event.
    if (event == "projectInvitationReceived")
        return logLine ("Processing projectInvitationReceived event - Socket.IO handler will show Accept/Reject dialog");

    if (event == "projectInvitationAccepted")
        return isObject ? invitationAccepted (data) : void();

    if (event == "friendRequestReceived" || event == "projectInvitationStatusChanged" || event == "friendRequestStatusChanged")
    {
        if (! isObject)
            return logLine ("WARNING: data is not an object in " + event + " event");
    }

    if (event == "friendRequestReceived")
    {
        // The sender may come as an object or only as a flat senderId, which is the last choice
        // before the fallback.
        const auto user = firstNonEmpty ({ nested (data, "sender", "username"), nested (data, "sender", "email"), nested (data, "sender", "id"),
                                           data.getProperty ("senderId", {}).toString() },
                                         "Unknown User");
        return friendRequestReceived (data.getProperty ("id", {}).toString(), user);
    }

    if (event == "projectInvitationStatusChanged")
    {
        const auto status = data.getProperty ("status", {}).toString();
        const auto projectName = firstNonEmpty ({ data.getProperty ("projectName", {}).toString() }, "Unknown Project");
        // Only the inviter is told: the notice names who answered.
        const auto user = firstNonEmpty ({ nested (data, "invitee", "username"), nested (data, "inviter", "username") }, "Unknown User");
        const auto inviterId = nested (data, "inviter", "id");
        const auto inviteeId = nested (data, "invitee", "id");

        // The empty test matters when nobody is signed in: an empty own id would otherwise match a
        // payload without an inviter id.
        if (inviterId.isEmpty() || inviterId != text (hooks.getUserId))
            return logLine ("Project invitation status changed (as invitee) - no notification needed");

        // Comes before the duplicate check, so an acceptance is tracked even when its notice is
        // suppressed.
        if (status == "accepted" && inviteeId.isNotEmpty())
            trackAcceptedInvitee (inviteeId);
        else
            logLine ("NOT SETTING recentlyAcceptedInviteeId: status=" + status + ", inviteeId=" + inviteeId);

        // The key holds everything that makes two notices the same, so a different status or
        // project for the same pair is shown at once.
        const auto key = inviterId + "_" + inviteeId + "_" + status + "_" + projectName;
        const auto now = juce::Time::currentTimeMillis();

        // A repeat exactly 2000 ms later is still dropped, and one at 2001 ms is shown. A dropped
        // repeat does not renew the time: after a notice at 0, repeats at 1500 and 2500 ms are
        // dropped and shown. Only the latest key is remembered.
        if (key == lastNotificationKey && now - lastNotificationTime <= duplicateNoticeWindowMs)
            return logLine ("Suppressing duplicate projectInvitationStatusChanged notification");

        lastNotificationKey = key;
        lastNotificationTime = now;
        const auto textOf = status == "accepted"   ? user + " accepted invitation."
                            : status == "rejected" ? user + " rejected invitation."
                                                   : "Project invitation " + status + ".";
        return notice ("Project Invitation", textOf);
    }

    if (event == "friendRequestStatusChanged")
    {
        // The status is shown here as the message states it, unlike in handleEvent, which reduces
        // it to two words.
        notice ("Friend Request Update", "Friend request status updated!\n\nUser: " + otherPartyOfRequest (data) + "\nStatus: " + data.getProperty ("status", {}).toString());
        return friendshipMayHaveChanged (data);
    }

    // A friendship ended, by either side: the friend list loads again.
    if (event == "friendRemoved")
    {
        if (hooks.reloadFriendList)
            hooks.reloadFriendList();

        return;
    }

    if (event == "patternCommentCreated" || event == "patternCommentUpdated" || event == "patternCommentDeleted")
    {
        if (event == "patternCommentCreated")
            logLine ("REAL-TIME: Processing patternCommentCreated event");

        // The hook receives the camel-case name, whichever spelling arrived. Data that is not an
        // object is dropped.
        if (isObject && hooks.commentEvent)
            hooks.commentEvent (event, data);

        return;
    }

    // A nameless message matches no branch above and ends here, with its text logged in redacted
    // form; an unknown name is logged alone.
    if (name.isEmpty())
        return logLine ("WARNING: WebSocket message has no 'event' or 'type' field. Full message: " + lumivard::redact (message.substring (0, 2000)));

    logLine ("WARNING: Received unknown WebSocket event: " + name);
}

void NotificationCenter::invitationAccepted (const juce::var& data)
{
    auto inviteeId = data.getProperty ("inviteeId", {}).toString();
    auto inviteeName = data.getProperty ("inviteeName", {}).toString();
    auto roleText = data.getProperty ("role", {}).toString();

    // The nested invitee is used only when the flat id is missing, and then replaces id and name
    // together, so the two come from the same source.
    if (inviteeId.isEmpty() && data.getProperty ("invitee", {}).getDynamicObject() != nullptr)
    {
        inviteeId = nested (data, "invitee", "id");
        inviteeName = nested (data, "invitee", "username");
    }

    // The role is looked for at the top level, then in "collaborator", then in "invitation". If
    // none has it, stringToRole gets an empty string.
    if (roleText.isEmpty())
        roleText = firstNonEmpty ({ nested (data, "collaborator", "role"), nested (data, "invitation", "role") }, {});

    const auto role = stringToRole (roleText);

    // The server sends this event, from its own records, only to the inviter; still, a project
    // that is not the open one is never shared because of it.
    const auto projectId = data.getProperty ("projectId", {}).toString();

    if (projectId.isNotEmpty() && projectId != text (hooks.getActiveProjectId))
        return logLine ("AUTO-SHARE: Ignoring an acceptance for project " + projectId + ", which is not open");

    // Placed after the project check, so an acceptance for another project leaves no trace, and
    // before the share starts, so the invitee is already known by then.
    if (inviteeId.isNotEmpty())
        trackAcceptedInvitee (inviteeId);

    if (hooks.startSharingToUser && inviteeId.isNotEmpty())
    {
        logLine ("AUTO-SHARE: Starting share to " + inviteeName + " (Role: " + roleToString (role) + ")");
        hooks.startSharingToUser (inviteeId, inviteeName, role);
    }
    else
    {
        logLine ("AUTO-SHARE ERROR: TopBar is null or recipient ID is empty");
    }
}

void NotificationCenter::trackAcceptedInvitee (const juce::String& inviteeId)
{
    // There is a single slot: a newer acceptance replaces the earlier invitee at once.
    recentlyAcceptedInviteeId = inviteeId;
    logLine ("TRACKING: Set recentlyAcceptedInviteeId to " + inviteeId + " (will auto-accept their shareProject)");

    if (hooks.inviteeAccepted)
        hooks.inviteeAccepted (inviteeId);
    juce::WeakReference<NotificationCenter> weak (this);
    // The delayed call cannot be cancelled, so it checks that the centre still exists and that the
    // slot still holds its own invitee. If A accepts at 0 s and B at 10 s, A's call at 30 s finds
    // B and leaves it in place.
    juce::Timer::callAfterDelay (acceptedInviteeTrackingMs, [weak, inviteeId] {
        if (auto* self = weak.get(); self != nullptr && self->recentlyAcceptedInviteeId == inviteeId)
        {
            self->recentlyAcceptedInviteeId.clear();
            logLine ("CLEARED: Removed " + inviteeId + " from recentlyAcceptedInviteeId");
        }
    });
}

// The slot is empty when nobody is tracked, so an empty sender id has to be refused before the
// comparison, or it would match.
bool NotificationCenter::shouldAutoAcceptShareFrom (const juce::String& senderId) const
{
    // The sender id of a delivered share is stamped by the server with the sender's account.
    return senderId.isNotEmpty() && senderId == recentlyAcceptedInviteeId;
}

void NotificationCenter::acceptFriendRequest (const juce::String& requestId, const juce::String& senderName)
{
    const auto token = text (hooks.getAuthToken);

    // An unset getAuthToken hook also yields an empty token and so ends in this warning.
    if (token.isEmpty() || requestId.isEmpty())
    {
        logLine ("ERROR: Cannot accept friend request - missing auth token or request ID");
        return warning ("Error", "Cannot accept friend request. Please try again.");
    }

    // The first answer is still running, so a second click is dropped without a message.
    if (answering.contains (requestId))
        return;

    answering.add (requestId);
    logLine ("Accepting friend request: " + requestId);
    // The id is encoded so that a character such as a slash in it cannot alter the path.
    const auto path = "/friend/request/" + lumivard::net::encodePathSegment (requestId) + "/accept";
    // The callback uses plain this, which relies on requests being the last member: it is
    // destroyed first, and its replies stop before the other members go. Moving it up in the class
    // would break that.
    lumivard::social::callBackend (requests, "POST", path, token, {}, [this, requestId, senderName] (const lumivard::social::ApiReply& reply) {
        // Released before the outcome is examined, so the user can try again after a failure.
        answering.removeString (requestId);

        // Both 200 and 201 count as success; without hasStream the reply is a failure whatever its
        // status.
        if (reply.hasStream && (reply.status == 200 || reply.status == 201))
        {
            logLine ("Friend request accepted - Response: " + lumivard::redact (reply.body));

            if (hooks.reloadFriendList)
                hooks.reloadFriendList();

            return notice ("Success", "Friend request accepted! You are now friends with \"" + senderName + "\".");
        }

        logLine ("ERROR: Failed to accept friend request - Status: " + juce::String (reply.status));
        warning ("Error", reply.messageOr ("Failed to accept friend request."));
    });
}

// Follows the same steps as acceptFriendRequest, but only status 200 counts as success, and the
// friend list is not reloaded because no friendship began.
void NotificationCenter::rejectFriendRequest (const juce::String& requestId, const juce::String& senderName)
{
    const auto token = text (hooks.getAuthToken);

    if (token.isEmpty() || requestId.isEmpty())
    {
        logLine ("ERROR: Cannot reject friend request - missing auth token or request ID");
        return warning ("Error", "Cannot reject friend request. Please try again.");
    }

    if (answering.contains (requestId))
        return;

    answering.add (requestId);
    logLine ("Rejecting friend request: " + requestId);
    const auto path = "/friend/request/" + lumivard::net::encodePathSegment (requestId) + "/reject";
    lumivard::social::callBackend (requests, "POST", path, token, {}, [this, requestId, senderName] (const lumivard::social::ApiReply& reply) {
        answering.removeString (requestId);

        if (reply.hasStream && reply.status == 200)
        {
            logLine ("Friend request rejected successfully");
            return notice ("Friend Request Rejected", "You have rejected the friend request from \"" + senderName + "\".");
        }

        logLine ("ERROR: Failed to reject friend request - Status: " + juce::String (reply.status));
        warning ("Error", reply.messageOr ("Failed to reject friend request."));
    });
}

void NotificationCenter::acceptProjectInvitation (const juce::String& invitationId, const juce::String& projectId, const juce::String& projectName)
{
    // Cleared before anything can fail, so the invitation can be asked about again if it is
    // delivered after an unsuccessful attempt.
    clearShownInvitationId (invitationId);
    const auto token = text (hooks.getAuthToken);

    if (token.isEmpty() || invitationId.isEmpty())
        return warning ("Error", "Cannot accept project invitation. Please try again.");

    // Friend requests and invitations share this list, so equal ids of the two kinds would block
    // each other while an answer runs.
    if (answering.contains (invitationId))
        return;

    answering.add (invitationId);
    const auto path = "/project/invitation/" + lumivard::net::encodePathSegment (invitationId) + "/accept";
    lumivard::social::callBackend (requests, "POST", path, token, lumivard::social::makeObject ({}), [this, invitationId, projectId, projectName] (const lumivard::social::ApiReply& reply) {
        answering.removeString (invitationId);

        if (! reply.hasStream || (reply.status != 200 && reply.status != 201))
            return warning ("Error", reply.messageOr ("Failed to accept project invitation."));

        // The role is the one the server granted, as its reply states it.
        auto roleText = reply.json.getProperty ("role", {}).toString();

        // The same places are searched, in the same order, as in invitationAccepted.
        if (roleText.isEmpty())
            roleText = firstNonEmpty ({ nested (reply.json, "collaborator", "role"), nested (reply.json, "invitation", "role") }, {});

        // The reply's project id and name are preferred; those from the notice fill in when the
        // reply leaves them out.
        const auto acceptedProject = firstNonEmpty ({ reply.json.getProperty ("projectId", {}).toString() }, projectId);
        const auto acceptedName = firstNonEmpty ({ reply.json.getProperty ("projectName", {}).toString() }, projectName);

        // A successful answer shows no notice of its own; what follows is up to this hook.
        if (hooks.invitationAccepted)
            hooks.invitationAccepted (acceptedProject, acceptedName, stringToRole (roleText));
    });
}

// Rejecting is silent throughout: a missing token or id and an answer already running just return,
// and the reply serves only to release the id, whatever its status.
void NotificationCenter::rejectProjectInvitation (const juce::String& invitationId)
{
    clearShownInvitationId (invitationId);
    const auto token = text (hooks.getAuthToken);

    if (token.isEmpty() || invitationId.isEmpty() || answering.contains (invitationId))
        return;

    answering.add (invitationId);
    const auto path = "/project/invitation/" + lumivard::net::encodePathSegment (invitationId) + "/reject";
    lumivard::social::callBackend (requests, "POST", path, token, {}, [this, invitationId] (const lumivard::social::ApiReply&) { answering.removeString (invitationId); });
}

void NotificationCenter::clearShownInvitationId (const juce::String& invitationId)
{
    if (invitationId.isEmpty())
        return;

    // Once removed, the id counts as new to invitationReceived, so another delivery may bring up
    // the question again.
    shownInvitationIds.removeString (invitationId);
    logLine ("Cleared invitation ID from tracking: " + invitationId);
}
