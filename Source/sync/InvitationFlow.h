#pragma once

#include "SyncConnection.h"
#include "SyncWorkspace.h"

/** The receiving side of a shared project: a shareProject event addressed to this user opens the
    project at once when the sender is known to have accepted our invitation, else asks the user
    through the invitation dialog and accepts or rejects the matching invitation on the backend.

    Runs on the message thread; its REST calls block it, bounded by their time-outs.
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

    /** The workspace, or null while there is none. */
    void setWorkspace (const SyncWorkspace* hooks) { workspace = hooks; }
    void setWarning (SyncWarning sink) { showWarning = std::move (sink); }
    /** Without a dialog, the process's UserDialogs seam asks (Accept, Reject, Cancel). */
    void setDialog (Dialog newDialog) { invitationDialog = std::move (newDialog); }

    /** A shareProject payload (its unwrapped data). */
    void onShareProject (const juce::var& d);

private:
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
    juce::StringArray processedShareKeys; // "projectId:senderId" already answered or opened

    JUCE_DECLARE_WEAK_REFERENCEABLE (InvitationFlow)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InvitationFlow)
};
