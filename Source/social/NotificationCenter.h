#pragma once

#include "core/PendingRequests.h"
#include "core/UserDialogs.h"
#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the notices of the notification socket do: the invitation and friend-request notices and
    their answers, the invitation status notices, the live-share forwards, the comment events, and
    the invitee whose live share is taken without asking. Message thread only; the workspace fills
    the hooks. */
class NotificationCenter
{
public:
    static constexpr int acceptedInviteeTrackingMs = 30000;
    static constexpr int duplicateNoticeWindowMs = 2000;
    static constexpr int maxShownMessageLength = 1000; // characters of an inviter's message in a notice
    static constexpr int answerTimeoutMs = 10000;

    struct Hooks
    {
        std::function<juce::String()> getAuthToken, getUserId, getActiveProjectId;
        /** Where the notices go (the process's seam when unset). */
        std::function<UserDialogs&()> dialogs;
        std::function<void()> reloadInvitationsPanel;
        /** A friendship began or ended: the workspace's friend list loads again. */
        std::function<void()> reloadFriendList;
        std::function<void (const juce::var&)> shareProject, shareProjectAck, shareProjectUpdate, registerUserReply;
        std::function<void (const juce::String& userId, const juce::String& name, UserRole)> startSharingToUser;
        /** A comment event ("patternCommentCreated", "patternCommentUpdated", "patternCommentDeleted"). */
        std::function<void (const juce::String& event, const juce::var& data)> commentEvent;
        /** The acceptance step: the accepted project with the invitation's role. */
        std::function<void (const juce::String& projectId, const juce::String& projectName, UserRole)> invitationAccepted;
        /** An invitee accepted: the workspace's shared view takes their live share at once. */
        std::function<void (const juce::String& inviteeId)> inviteeAccepted;
    };

    NotificationCenter() = default;
    void setHooks (Hooks newHooks) { hooks = std::move (newHooks); }

    /** A recognised event of the socket (not "error" or "subscribed"). */
    void handleEvent (const juce::String& name, const juce::var& data);
    /** Any other notice: a JSON object with "type" or "event" and "data". */
    void handleInvitationWebSocketMessage (const juce::String& text);

    /** The answers below go to the server through the request service; what follows a reply runs
        when it arrives (nothing once this object is gone). */
    void acceptFriendRequest (const juce::String& requestId, const juce::String& senderName);
    void rejectFriendRequest (const juce::String& requestId, const juce::String& senderName);
    /** Answers an invitation on the server and, on success, enters its project with its role. */
    void acceptProjectInvitation (const juce::String& invitationId, const juce::String& projectId, const juce::String& projectName);
    void rejectProjectInvitation (const juce::String& invitationId);
    void clearShownInvitationId (const juce::String& invitationId);

    /** True while an answer waits for the server. */
    bool isAnswering() const { return answers.isBusy(); }

    /** Remembers an invitee who accepted (for 30 s); their live share is then taken at once. */
    void trackAcceptedInvitee (const juce::String& inviteeId);
    bool shouldAutoAcceptShareFrom (const juce::String& senderId) const;
    const juce::String& getRecentlyAcceptedInviteeId() const { return recentlyAcceptedInviteeId; }
    const juce::StringArray& getShownInvitationIds() const { return shownInvitationIds; }

private:
    struct Reply
    {
        bool hasStream = false;
        int status = 0;
        juce::String body;
        juce::var json; // void when the body is not JSON

        juce::String messageOr (const juce::String& fallback) const;
    };

    void post (const juce::String& path, const juce::String& token, bool withEmptyObject, std::function<void (const Reply&)> onReply);
    void invitationReceived (const juce::var& payload, bool askToAccept);
    void friendRequestReceived (const juce::String& requestId, const juce::String& name);
    void invitationAccepted (const juce::var& data);
    juce::String otherPartyOfRequest (const juce::var& payload) const;
    void friendshipMayHaveChanged (const juce::var& payload);
    juce::String text (std::function<juce::String()> getter) const { return getter ? getter() : juce::String(); }
    UserDialogs& ui() const { return hooks.dialogs ? hooks.dialogs() : UserDialogs::current(); }
    void notice (const juce::String& title, const juce::String& message) const { ui().showMessage (juce::MessageBoxIconType::InfoIcon, title, message); }
    void warning (const juce::String& title, const juce::String& message) const { ui().showMessage (juce::MessageBoxIconType::WarningIcon, title, message); }

    Hooks hooks;
    juce::StringArray shownInvitationIds;
    juce::String recentlyAcceptedInviteeId;
    juce::String lastNotificationKey;
    juce::int64 lastNotificationTime = 0;
    lumivard::net::PendingRequests answers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NotificationCenter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationCenter)
};
