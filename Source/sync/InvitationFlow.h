#pragma once

#include "SyncConnection.h"
#include "SyncWorkspace.h"

#include <map>

/** The receiving side of a shared project: a shareProject event addressed to this user opens the
    project at once when the sender is known to have accepted our invitation, else asks the user
    through the invitation dialog and accepts or rejects the matching invitation on the backend.

    Runs on the message thread. The invitation look-up that decides between opening and asking
    (and finds the sender's name) runs on a worker: the workspace's background tasks, or the
    transfer-worker registry without a workspace; both are stopped and joined at shut-down. Its
    answer comes back to the message thread, where the decision is taken. The dialog's own answer
    (accepting or rejecting on the backend) blocks the message thread, bounded by its time-out.
*/
class InvitationFlow
{
public:
    /** The invitation dialog's answer: 1 Accept, 2 Reject, 0 Cancel. */
    struct Prompt
    {
        juce::String projectName, senderName;
    };
    using Dialog = std::function<void (const Prompt&, std::function<void (int result)> onResult)>;

    explicit InvitationFlow (SyncConnection& connectionToUse) : connection (connectionToUse) {}
    ~InvitationFlow();

    /** The workspace, or null while there is none. */
    void setWorkspace (const SyncWorkspace* hooks) { workspace = hooks; }
    void setWarning (SyncWarning sink) { showWarning = std::move (sink); }
    /** Without a dialog, the process's UserDialogs seam asks (Accept, Reject, Cancel). */
    void setDialog (Dialog newDialog) { invitationDialog = std::move (newDialog); }

    /** A shareProject payload (its unwrapped data). */
    void onShareProject (const juce::var& d);

private:
    /** A share addressed to this user, as read from its event. */
    struct Share
    {
        juce::var data;
        juce::String projectId, projectName, senderId, senderName, recipientId, key;
    };

    void lookUpInvitations (Share share);
    void decide (Share share, const juce::var& invitations, int status);
    void warn (const juce::String& title, const juce::String& text);
    void openSharedProject (const juce::var& data, const juce::String& key);
    void showInvitationDialog (const juce::var& data, const juce::String& projectId, const juce::String& projectName,
                               const juce::String& senderId, const juce::String& senderName);
    void answerInvitation (int result, const juce::var& data, const juce::String& projectId, const juce::String& senderId);
    juce::var fetchInvitations (int timeoutMs, int* status) const;

    SyncConnection& connection;
    const SyncWorkspace* workspace = nullptr;
    SyncWarning showWarning;
    Dialog invitationDialog;
    juce::StringArray processedShareKeys;         // "projectId:senderId" already answered or opened
    std::map<juce::String, Share> awaitingLookUp; // by "projectId:senderId", until its look-up comes back
    std::shared_ptr<lumivard::net::RequestCanceller> lookupCanceller = std::make_shared<lumivard::net::RequestCanceller>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (InvitationFlow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvitationFlow)
};
