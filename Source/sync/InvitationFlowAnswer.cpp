#include "InvitationFlow.h"
#include "core/Json.h"

#include "SyncSupport.h"
#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Redact.h"

// The invitation dialog's answer: its two requests (find the pending invitation, then accept or
// reject it) run on a worker; what the answer does with their replies runs here on the message
// thread once they come back.

using namespace lumivard::syncsupport;

namespace
{
constexpr int invitationAnswerTimeoutMs = 10000;

/** The id of this user's pending invitation from the sender for the project in an invitations
    reply, or empty. Runs on the answer's worker, so its log lines are collected, not written. */
juce::String findPendingInvitation (int status, const juce::String& body, const juce::String& projectId, const juce::String& senderId,
                                    juce::StringArray& lines)
{
    if (status != 200)
    {
        lines.add ("ERROR: Failed to fetch invitations - status: " + juce::String (status));
        return {};
    }

    lines.add ("Fetched invitations - Response status: " + juce::String (status));
    lines.add ("Looking for invitation: projectId=" + projectId + ", senderId=" + senderId);
    const auto invitations = body.isNotEmpty() ? lumivard::json::parse (body, "an invitation reply") : juce::var();

    if (! isObject (invitations))
    {
        lines.add ("WARNING: Failed to parse invitations response as JSON object");
        return {};
    }

    const auto* received = invitations.getProperty ("received", {}).getArray();

    if (received == nullptr)
    {
        lines.add ("WARNING: No 'received' array in invitations response");
        return {};
    }

    lines.add ("Found " + juce::String (received->size()) + " received invitations");

    for (const auto& entry : *received)
    {
        if (! isObject (entry))
            continue;

        const auto inviterId = textOf (entry.getProperty ("inviter", {}), "id");
        lines.add ("Checking invitation " + textOf (entry, "id") + ": projectId=" + textOf (entry, "projectId") + ", inviterId=" + inviterId
                   + ", status=" + textOf (entry, "status"));

        if (textOf (entry, "projectId") == projectId && inviterId == senderId && textOf (entry, "status") == "pending")
        {
            lines.add (juce::String (juce::CharPointer_UTF8 ("\xe2\x9c\x93 MATCH FOUND: invitationId=")) + textOf (entry, "id"));
            return textOf (entry, "id");
        }
    }

    return {};
}

juce::String answerPath (const juce::String& invitationId, bool accept)
{
    return "/project/invitation/" + lumivard::net::encodePathSegment (invitationId) + (accept ? "/accept" : "/reject");
}
} // namespace

juce::String InvitationFlow::activeProjectId() const
{
    return workspace != nullptr && workspace->getActiveProjectId ? workspace->getActiveProjectId() : juce::String();
}

void InvitationFlow::answerInvitation (int result, const juce::var& d, const juce::String& projectId, const juce::String& senderId)
{
    const auto canAsk = projectId.isNotEmpty() && senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty();
    const auto accept = result == 1;

    if (! canAsk || (result != 1 && result != 2))
    {
        // Nothing to tell the backend: Accept opens at once, Reject and Cancel do nothing.
        if (accept)
            openAcceptedShare (d);

        return;
    }

    const auto key = projectId + ":" + senderId;

    if (answersRunning.count (key) != 0)
    {
        log ("INVITATION ANSWER: An answer for " + key + " is already running - ignoring this one");
        return;
    }

    if (accept)
    {
        log ("=== ACCEPT BUTTON CLICKED ===");
        log ("projectId: " + projectId);
        log ("senderId: " + senderId);
    }

    RunningAnswer answer;
    answer.result = result;
    answer.data = d;
    answer.projectId = projectId;
    answer.senderId = senderId;
    answer.userId = connection.getUserId();
    answer.activeProjectId = activeProjectId();
    answersRunning.emplace (key, std::move (answer));

    // The worker holds texts only (token, ids, replies); the share stays here on the message thread.
    auto work = [weak = juce::WeakReference<InvitationFlow> (this), token = connection.getAuthToken(), key, projectId, senderId,
                 accept] (lumivard::net::RequestCanceller& canceller) {
        AnswerReply reply;
        const auto fetched = request ("GET", "/project/invitations", token, invitationAnswerTimeoutMs, {}, &canceller);
        reply.invitationId = findPendingInvitation (fetched.statusCode, fetched.hasStream && fetched.statusCode == 200 ? fetched.body : juce::String(),
                                                    projectId, senderId, reply.matchLog);

        if (reply.invitationId.isNotEmpty() && ! canceller.isCancelled())
        {
            const auto answered = request ("POST", answerPath (reply.invitationId, accept), token, invitationAnswerTimeoutMs, "{}", &canceller);
            reply.answerHasStream = answered.hasStream;
            reply.answerStatus = answered.statusCode;
            reply.answerBody = answered.body;
        }

        // A shut-down broke the requests off: their failures mean nothing and decide nothing.
        reply.cancelled = canceller.isCancelled();

        juce::MessageManager::callAsync ([weak, key, reply] {
            if (auto* self = weak.get())
                self->finishAnswer (key, reply);
        });
    };

    if (! startWorker (std::move (work)))
    {
        // Only while shutting down: the invitation stays as it is, as the closing app would leave it.
        answersRunning.erase (key);
        log ("INVITATION ANSWER: Could not start the answer for " + key + " (shutting down)");
    }
}

void InvitationFlow::finishAnswer (const juce::String& key, const AnswerReply& reply)
{
    const auto found = answersRunning.find (key);

    if (found == answersRunning.end())
        return;

    const auto answer = std::move (found->second);
    answersRunning.erase (found);

    if (reply.cancelled)
    {
        log ("INVITATION ANSWER: The answer for " + key + " was stopped by the shut-down - nothing decided");
        return;
    }

    // Time has passed since the click: what it decided no longer fits another user or project.
    if (answer.userId != connection.getUserId())
    {
        log ("INVITATION ANSWER: Signed in as another user since the answer for " + key + " was given - dropping its result");
        return;
    }

    if (answer.activeProjectId != activeProjectId())
    {
        log ("INVITATION ANSWER: Another project was opened since the answer for " + key + " was given - dropping its result");
        return;
    }

    if (answer.result == 1)
        takeAcceptReply (answer, reply);
    else
        takeRejectReply (reply);
}

void InvitationFlow::takeAcceptReply (const RunningAnswer& answer, const AnswerReply& reply)
{
    for (const auto& line : reply.matchLog)
        log (line);

    if (reply.invitationId.isNotEmpty())
    {
        log ("Found matching pending invitation: " + reply.invitationId + " - accepting it to update status");
        log ("Calling accept invitation API: " + BackendAddress::get() + answerPath (reply.invitationId, true));

        if (reply.answerHasStream && (reply.answerStatus == 200 || reply.answerStatus == 201))
        {
            log ("SUCCESS: Invitation accepted - status updated from 'pending' to 'accepted' in database");
            log ("Response: " + lumivard::redact (reply.answerBody));
        }
        else
        {
            log ("WARNING: Failed to accept invitation"
                 + (reply.answerHasStream ? " - Status: " + juce::String (reply.answerStatus) + ", Response: " + reply.answerBody
                                          : " - No response stream, Status: " + juce::String (reply.answerStatus)));
            warn ("Error", "Failed to accept invitation. Status: " + juce::String (reply.answerStatus));
        }
    }
    else
    {
        log ("ERROR: Could not find matching pending invitation for projectId=" + answer.projectId + ", senderId=" + answer.senderId);
        warn ("Error", "Could not find the invitation to accept. Please try again.");
    }

    openAcceptedShare (answer.data);
}

void InvitationFlow::takeRejectReply (const AnswerReply& reply)
{
    if (reply.invitationId.isEmpty())
        return;

    log ("Found matching pending invitation: " + reply.invitationId + " - rejecting it to update status");

    if (reply.answerHasStream && reply.answerStatus == 200)
        log ("SUCCESS: Invitation rejected - status updated from 'pending' to 'rejected' in database");
    else
        log ("WARNING: Failed to reject invitation - status: " + juce::String (reply.answerStatus));
}

void InvitationFlow::openAcceptedShare (const juce::var& data)
{
    // The project opens whether or not the backend's invitation could be updated.
    if (workspace != nullptr && workspace->displaySharedProject)
        workspace->displaySharedProject (data);

    // This open is no change behind the back of another answer still running.
    for (auto& [key, running] : answersRunning)
        running.activeProjectId = activeProjectId();
}
