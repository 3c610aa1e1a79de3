#include "InvitationFlow.h"
#include "core/Json.h"

#include "InvitationMessageComponent.h"
#include "SyncSupport.h"
#include "core/BackendAddress.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"
#include "core/Redact.h"
#include "core/UserDialogs.h"

using namespace lumivard::syncsupport;

namespace
{
constexpr int invitationLookupTimeoutMs = 5000;
constexpr int invitationAnswerTimeoutMs = 10000;
} // namespace

void InvitationFlow::warn (const juce::String& title, const juce::String& text)
{
    if (showWarning)
        showWarning (title, text);
}

juce::var InvitationFlow::fetchInvitations (int timeoutMs, int* status) const
{
    const auto response = request ("GET", "/project/invitations", connection.getAuthToken(), timeoutMs);

    if (status != nullptr)
        *status = response.statusCode;

    if (! response.hasStream || response.statusCode != 200)
        return {};

    return lumivard::json::parse (response.body, "an invitation reply");
}

void InvitationFlow::onShareProject (const juce::var& d)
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

    if (workspace != nullptr && workspace->isViewingSharedProjectFrom && workspace->isViewingSharedProjectFrom (senderId))
    {
        log ("SHARE EVENT: Already viewing shared project from this sender - ignoring duplicate event");
        return;
    }

    log ("SHARE EVENT: Detected as RECEIVER - checking if auto-accept needed");
    const auto key = projectId + ":" + senderId;

    if (workspace != nullptr)
    {
        const auto autoAccept = workspace->shouldAutoAcceptShareFrom && workspace->shouldAutoAcceptShareFrom (senderId);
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

                        if (workspace->setRecentlyAcceptedInviteeId)
                            workspace->setRecentlyAcceptedInviteeId (senderId);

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

                    if (workspace != nullptr && workspace->displaySharedProject)
                        workspace->displaySharedProject (d);

                    return;
                }
            }
        }
    }

    processedShareKeys.add (key);
    log ("SHARE EVENT: Showing confirmation dialog for project invitation");
    showInvitationDialog (d, projectId, projectName, senderId, senderName);
}

void InvitationFlow::openSharedProject (const juce::var& d, const juce::String& key)
{
    log ("AUTO-ACCEPT: Automatically accepting shared project from accepted invitation");
    processedShareKeys.add (key);

    if (workspace->displaySharedProject)
        workspace->displaySharedProject (d);

    if (workspace->clearPendingInvitation)
        workspace->clearPendingInvitation();
}

void InvitationFlow::showInvitationDialog (const juce::var& d, const juce::String& projectId, const juce::String& projectName,
                                           const juce::String& senderId, const juce::String& senderName)
{
    log ("SHARE EVENT: Final extracted projectId: " + (projectId.isNotEmpty() ? projectId : juce::String ("EMPTY - WILL FAIL TO FIND INVITATION")));

    juce::WeakReference<InvitationFlow> weak (this);
    auto onResult = [weak, d, projectId, senderId] (int result) {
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
    text.append ("You received a project invitation for \"", plain, Palette::text);
    text.append (projectName, bold, Palette::text);
    text.append ("\" from ", plain, Palette::text);
    text.append (senderName, bold, Palette::invitationSender);
    text.append (".\n\n", plain, Palette::text);
    text.append ("Do you want to accept this invitation and load the project?\n\n", plain, Palette::text);
    text.append ("Note: Loading will replace your current project.", juce::Font (13.0f), Palette::neutralGrey);
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);

    auto message = std::make_shared<InvitationMessageComponent> (text);
    message->setSize (500, 150);

    UserDialogs::ButtonQuestion question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Project Invitation Confirmation";
    question.buttons = { "Accept", "Reject", "Cancel" };
    question.content = std::move (message);
    UserDialogs::current().askWithButtons (question, std::move (onResult));
}

void InvitationFlow::answerInvitation (int result, const juce::var& d, const juce::String& projectId, const juce::String& senderId)
{
    const auto canAsk = projectId.isNotEmpty() && senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty();

    // The matching pending invitation of this sender for this project, or empty.
    auto findPending = [this, &projectId, &senderId] (bool verbose) {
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
                log ("Calling accept invitation API: " + BackendAddress::get() + path);
                const auto response = request ("POST", path, connection.getAuthToken(), invitationAnswerTimeoutMs, "{}");

                if (response.hasStream && (response.statusCode == 200 || response.statusCode == 201))
                {
                    log ("SUCCESS: Invitation accepted - status updated from 'pending' to 'accepted' in database");
                    log ("Response: " + lumivard::redact (response.body));
                }
                else
                {
                    log ("WARNING: Failed to accept invitation"
                         + (response.hasStream ? " - Status: " + juce::String (response.statusCode) + ", Response: " + response.body
                                               : " - No response stream, Status: " + juce::String (response.statusCode)));
                    warn ("Error", "Failed to accept invitation. Status: " + juce::String (response.statusCode));
                }
            }
            else
            {
                log ("ERROR: Could not find matching pending invitation for projectId=" + projectId + ", senderId=" + senderId);
                warn ("Error", "Could not find the invitation to accept. Please try again.");
            }
        }

        if (workspace != nullptr && workspace->displaySharedProject)
            workspace->displaySharedProject (d);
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
