/*
 * Decides what happens to a project that another member shares: ignore it, open it at once, or ask
 * the user. onShareProject settles what the event and the workspace alone can answer; otherwise
 * lookUpInvitations fetches the invitation lists on a worker and decide finishes on the message
 * thread. A share is identified by project and sender, and two collections use that key:
 * awaitingLookUp holds shares whose look-up is running, processedShareKeys those already opened or
 * asked about. Callbacks that come later reach the flow through a weak reference, so they do
 * nothing once it is gone.
 */
#include "InvitationFlow.h"
#include "core/Json.h"

#include "InvitationMessageComponent.h"
#include "SyncSupport.h"
#include "TransferWorkers.h"
#include "core/HttpRequest.h"
#include "core/Palette.h"
#include "core/UserDialogs.h"

using namespace lumivard::syncsupport;

namespace
{
// Bounds how long the share waits for the invitation lists; without them decide can still fall
// back to asking the user.
constexpr int invitationLookupTimeoutMs = 5000;
} // namespace

void InvitationFlow::warn (const juce::String& title, const juce::String& text)
{
    if (showWarning)
        showWarning (title, text);
}

InvitationFlow::~InvitationFlow()
{
    // A look-up or answer still running ends now; what it brings back finds no flow and is dropped.
    requestCanceller->cancel();
}

// The workspace's launcher is preferred and supplies the canceller that work receives. The
// fallback captures requestCanceller itself rather than this, so the task does not reach into the
// flow to find it. False means the work was not started and its callback will not come.
bool InvitationFlow::startWorker (std::function<void (lumivard::net::RequestCanceller&)> work)
{
    if (workspace != nullptr && workspace->launchBackgroundTask)
        return workspace->launchBackgroundTask (std::move (work));

    return TransferWorkers::getInstance().start ([canceller = requestCanceller, task = std::move (work)] { task (*canceller); });
}

void InvitationFlow::onShareProject (const juce::var& d)
{
    if (! isObject (d))
    {
        collab ("<<< shareProject: FAILED - missing data payload");
        return;
    }

    Share share;
    share.data = d;
    share.senderId = textOf (d, "senderId");
    share.projectName = textOf (d, "projectName");
    share.recipientId = textOf (d, "recipientId");
    share.projectId = textOf (d, "projectId");
    const auto senderUsername = textOf (d, "senderUsername");
    const auto projectData = d.getProperty ("projectData", {});

    // The project id is taken from the event first, then from projectData's "projectId", then from
    // its "id". With none of them it stays empty, which rules out the look-up further down.
    if (share.projectId.isEmpty() && isObject (projectData))
    {
        share.projectId = textOf (projectData, "projectId");

        if (share.projectId.isEmpty())
            share.projectId = textOf (projectData, "id");
    }

    collab ("<<< shareProject: from=" + share.senderId + ", project=" + share.projectName + ", recipient=" + share.recipientId
            + ", myUserId=" + connection.getUserId());

    // A username that is merely an id is not kept as a name. senderName then stays empty, which is
    // what makes decide search the invitations for a better one.
    if (senderUsername.isNotEmpty() && ! isIdLike (senderUsername, share.senderId))
        share.senderName = senderUsername;

    log ("SHARE EVENT: senderId=" + share.senderId + ", userId=" + connection.getUserId() + ", recipientId=" + share.recipientId
         + ", projectId=" + share.projectId);

    // Decided before any look-up: a share for someone else costs no request.
    if (share.recipientId.isEmpty() || connection.getUserId().isEmpty() || share.recipientId != connection.getUserId())
    {
        // The empty checks matter because two empty ids would compare equal, and a signed-out
        // client would then pass as the recipient.
        log ("SHARE EVENT: Not the recipient - ignoring shareProject event (userId=" + connection.getUserId() + ", recipientId=" + share.recipientId
             + ", senderId=" + share.senderId + ")");
        return;
    }

    // Tested here to spare the request, and again in decide because the user may open the share
    // while the look-up runs.
    if (workspace != nullptr && workspace->isViewingSharedProjectFrom && workspace->isViewingSharedProjectFrom (share.senderId))
    {
        log ("SHARE EVENT: Already viewing shared project from this sender - ignoring duplicate event");
        return;
    }

    log ("SHARE EVENT: Detected as RECEIVER - checking if auto-accept needed");
    // Project "p1" from sender "u2" gives "p1:u2", so the same project from another sender counts
    // as a separate share.
    share.key = share.projectId + ":" + share.senderId;

    if (workspace != nullptr)
    {
        const auto autoAccept = workspace->shouldAutoAcceptShareFrom && workspace->shouldAutoAcceptShareFrom (share.senderId);
        log ("AUTO-ACCEPT CHECK: shouldAutoAcceptShareFrom(" + share.senderId + ") = " + (autoAccept ? "TRUE" : "FALSE"));

        // Opens without consulting processedShareKeys, so a repeated share from a sender the
        // workspace accepts is opened again unless it is already being viewed.
        if (autoAccept)
        {
            log ("AUTO-ACCEPT: Sender recently accepted our invitation - auto-accepting their shareProject (no dialog)");
            openSharedProject (d, share.key);
            return;
        }

        log ("AUTO-ACCEPT FAILED: recentlyAcceptedInviteeId is not set for senderId=" + share.senderId);
    }

    if (share.projectId.isNotEmpty() && share.senderId.isNotEmpty() && connection.getAuthToken().isNotEmpty())
    {
        lookUpInvitations (std::move (share));
        return;
    }

    // Without a project id, sender id or token there is nothing to look up. The void lists and
    // status 0 make decide skip the invitation checks and reach the dialog, unless this key was
    // handled before.
    decide (std::move (share), {}, 0);
}

void InvitationFlow::lookUpInvitations (Share share)
{
    // The same share again while its look-up runs: the answer to the first decides for both.
    if (awaitingLookUp.count (share.key) != 0)
    {
        log ("SHARE EVENT: Invitation look-up for " + share.key + " already running - skipping duplicate event");
        return;
    }

    log ("SHARE EVENT: Looking up invitations off the message thread for " + share.key);
    // Copied before the share is moved into the map, since the worker and the error path below
    // both need the key afterwards.
    const auto key = share.key;
    // Stored before the worker starts, so the reply finds its entry however quickly it comes.
    awaitingLookUp.emplace (key, std::move (share));

    // The worker holds texts only (token, key, reply); the share stays here on the message thread.
    auto work = [weak = juce::WeakReference<InvitationFlow> (this), token = connection.getAuthToken(), key] (lumivard::net::RequestCanceller& canceller) {
        const auto response = request ("GET", "/project/invitations", token, invitationLookupTimeoutMs, {}, &canceller);
        const auto status = response.statusCode;
        // Any status other than 200 yields an empty body, which becomes void invitations below;
        // the status travels along so that decide can log it.
        const auto body = response.hasStream && status == 200 ? response.body : juce::String();

        juce::MessageManager::callAsync ([weak, key, body, status] {
            auto* self = weak.get();

            if (self == nullptr)
                return;

            const auto found = self->awaitingLookUp.find (key);

            // No entry means the share is no longer waiting, and the reply is dropped.
            if (found == self->awaitingLookUp.end())
                return;

            auto waiting = std::move (found->second);
            // Erased before decide runs, so a later share with the same key can start a look-up of
            // its own instead of being skipped as already running.
            self->awaitingLookUp.erase (found);
            self->decide (std::move (waiting), body.isNotEmpty() ? lumivard::json::parse (body, "an invitation reply") : juce::var(), status);
        });
    };

    if (! startWorker (std::move (work)))
    {
        // Only while shutting down: the share is left unanswered, as the closing app would leave it.
        awaitingLookUp.erase (key);
        log ("SHARE EVENT: Could not start the invitation look-up for " + key + " (shutting down)");
    }
}

// The order of the checks matters. An accepted invitation among the sent ones opens the project
// even when its key was processed before, while one among the received ones is tested after the
// duplicate check and opens once. The dialog is the last resort. Invitations may be void, and
// status is 0 when no request was made.
void InvitationFlow::decide (Share share, const juce::var& invitations, int status)
{
    // These refer into share, so it must stay whole until the function returns; filling in
    // senderName leaves them valid.
    const auto& d = share.data;
    const auto& projectId = share.projectId;
    const auto& senderId = share.senderId;

    // Time has passed since the event: a new sign-in or a share opened meanwhile decides again.
    if (share.recipientId != connection.getUserId())
    {
        log ("SHARE EVENT: Signed in as another user since the share arrived - ignoring it");
        return;
    }

    if (workspace != nullptr && workspace->isViewingSharedProjectFrom && workspace->isViewingSharedProjectFrom (senderId))
    {
        log ("SHARE EVENT: Already viewing shared project from this sender - ignoring duplicate event");
        return;
    }

    if (share.senderName.isEmpty() && senderId.isNotEmpty())
    {
        // Searches the invitations this user received for the one that matches both project and
        // sender. The username is preferred, then the email.
        if (const auto* received = isObject (invitations) ? invitations.getProperty ("received", {}).getArray() : nullptr)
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
                    share.senderName = found;
                    log ("Found username from invitation: " + share.senderName);
                }
                // The first matching invitation ends the search even if it has neither name, and
                // the id is used below.
                break;
            }
        }
        else if (status != 0 || isObject (invitations))
        {
            log ("Failed to fetch invitations for username lookup - status: " + juce::String (status));
        }
    }

    if (share.senderName.isEmpty())
    {
        share.senderName = senderId.isNotEmpty() ? senderId : juce::String ("Unknown User");
        log ("Using senderId as display name: " + share.senderName);
    }

    if (workspace != nullptr && isObject (invitations))
    {
        // Covers the case where this user did the inviting. If an invitation to "u2" for "p1" was
        // sent and its status is "accepted", then "p1" shared by "u2" is the expected answer and
        // needs no dialog. All three values must match; a pending invitation or another project
        // falls through.
        if (const auto* sent = invitations.getProperty ("sent", {}).getArray())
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

                    // Recorded before opening, because openSharedProject ends by calling the
                    // workspace's clearPendingInvitation.
                    if (workspace->setRecentlyAcceptedInviteeId)
                        workspace->setRecentlyAcceptedInviteeId (senderId);

                    openSharedProject (d, share.key);
                    return;
                }
            }
        }
    }
    else if (workspace != nullptr && status != 200 && status != 0)
    {
        log ("FALLBACK CHECK FAILED: Could not fetch invitations - status: " + juce::String (status));
    }

    // Keys are added before the user answers, so the same share arriving while its dialog is open
    // does not raise a second one.
    if (processedShareKeys.contains (share.key))
    {
        log ("SHARE EVENT: Already processed shareProject for " + share.key + " - skipping duplicate dialog");
        return;
    }

    if (const auto* received = isObject (invitations) ? invitations.getProperty ("received", {}).getArray() : nullptr)
    {
        for (const auto& entry : *received)
        {
            const auto inviter = entry.getProperty ("inviter", {});

            // Here the sender invited this user, who has already accepted, so asking again would
            // be redundant. The project is displayed directly rather than through
            // openSharedProject: clearPendingInvitation is not called, and a null workspace is
            // tolerated.
            if (textOf (entry, "projectId") == projectId && isObject (inviter) && textOf (inviter, "id") == senderId && textOf (entry, "status") == "accepted")
            {
                log ("SHARE EVENT: Already accepted invitation for this project - auto-accepting shareProject (no dialog)");
                processedShareKeys.add (share.key);

                if (workspace != nullptr && workspace->displaySharedProject)
                    workspace->displaySharedProject (d);

                return;
            }
        }
    }

    processedShareKeys.add (share.key);
    log ("SHARE EVENT: Showing confirmation dialog for project invitation");
    showInvitationDialog (d, projectId, share.projectName, senderId, share.senderName);
}

// The workspace must not be null; both callers have tested it. Its individual hooks may still be
// unset and are checked one by one.
void InvitationFlow::openSharedProject (const juce::var& d, const juce::String& key)
{
    log ("AUTO-ACCEPT: Automatically accepting shared project from accepted invitation");
    // Marked before the workspace is called, so the key is already known if displaying the project
    // leads to the same share being handled again.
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
    // The answer can come long after decide has returned and its share is gone, so the data and
    // ids are captured by value.
    auto onResult = [weak, d, projectId, senderId] (int result) {
        if (auto* self = weak.get())
            self->answerInvitation (result, d, projectId, senderId);
    };

    // When set, this hook replaces the built-in dialog. It receives the same callback, so either
    // way the result ends in answerInvitation.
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
    const auto alertBackground = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::AlertWindow::backgroundColourId);
    text.append ("Note: Loading will replace your current project.", juce::Font (13.0f), Palette::readableOn (alertBackground, Palette::neutralGrey));
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);

    // Shared ownership lets the question keep the component after this function returns. Its size
    // is set here, before it is handed over as the dialog's content.
    auto message = std::make_shared<InvitationMessageComponent> (text);
    message->setSize (500, 150);

    UserDialogs::ButtonQuestion question;
    question.icon = juce::MessageBoxIconType::QuestionIcon;
    question.title = "Project Invitation Confirmation";
    question.buttons = { "Accept", "Reject", "Cancel" };
    question.content = std::move (message);
    UserDialogs::current().askWithButtons (question, std::move (onResult));
}
