#pragma once

#include "SyncConnection.h"
#include "SyncWorkspace.h"

#include <map>

/** The receiving side of a shared project: a shareProject event addressed to this user opens the
    project at once when the sender is known to have accepted our invitation, else asks the user
    through the invitation dialog and accepts or rejects the matching invitation on the backend.

    Runs on the message thread. Its backend requests run on a worker (the workspace's background
    tasks, or the transfer-worker registry without a workspace; both are stopped and joined at
    shut-down): the invitation look-up that decides between opening and asking (and finds the
    sender's name), and the dialog's answer (accepting or rejecting the invitation). Their replies
    come back to the message thread, where the decision is taken and the project opened.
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

    /** Whether this flow's question asked the user about a share of the project from the sender
        (open or answered): the invitation's notice then asks nothing more. */
    bool hasAsked (const juce::String& projectId, const juce::String& senderId) const { return askedKeys.contains (projectId + ":" + senderId); }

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
    bool startWorker (std::function<void (lumivard::net::RequestCanceller&)> work);

    /** A dialog answer whose requests run, kept on the message thread until they come back. */
    struct RunningAnswer
    {
        int result = 0;
        juce::var data;
        juce::String projectId, senderId, userId, activeProjectId;
    };

    /** What an answer's worker brings back: reply texts and statuses only. */
    struct AnswerReply
    {
        juce::StringArray matchLog; // the look-up's lines, written when the reply is taken
        juce::String invitationId;  // the matching pending invitation, or empty
        bool answerHasStream = false;
        int answerStatus = 0;
        juce::String answerBody;
        bool cancelled = false;
    };

    void answerInvitation (int result, const juce::var& data, const juce::String& projectId, const juce::String& senderId);
    void finishAnswer (const juce::String& key, const AnswerReply& reply);
    void takeAcceptReply (const RunningAnswer& answer, const AnswerReply& reply);
    void takeRejectReply (const AnswerReply& reply);
    void openAcceptedShare (const juce::var& data);
    juce::String activeProjectId() const;

    SyncConnection& connection;
    const SyncWorkspace* workspace = nullptr;
    SyncWarning showWarning;
    Dialog invitationDialog;
    juce::StringArray processedShareKeys;                 // "projectId:senderId" already answered or opened
    juce::StringArray askedKeys;                          // "projectId:senderId" whose question was shown
    std::map<juce::String, Share> awaitingLookUp;         // by "projectId:senderId", until its look-up comes back
    std::map<juce::String, RunningAnswer> answersRunning; // by "projectId:senderId", until its requests come back
    // Ends the requests of workers from the transfer-worker registry when the flow goes.
    std::shared_ptr<lumivard::net::RequestCanceller> requestCanceller = std::make_shared<lumivard::net::RequestCanceller>();

    JUCE_DECLARE_WEAK_REFERENCEABLE (InvitationFlow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvitationFlow)
};
