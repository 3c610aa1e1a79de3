#pragma once

#include "core/PendingRequests.h"
#include "core/UserDialogs.h"
#include "model/UserRole.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the notices of the notification socket do: the invitation and friend-request notices and
    their answers, the invitation status notices, the live-share forwards, the comment events, and
    the invitee whose live share is taken without asking. Message thread only; the workspace fills
    the hooks. The answers run on the request service and take effect once their replies arrive
    (none after the centre has gone); an answer to the same request is not sent twice meanwhile. */
class NotificationCenter
{
public:
    static constexpr int acceptedInviteeTrackingMs = 30000;
    static constexpr int duplicateNoticeWindowMs = 2000;
    static constexpr int maxShownMessageLength = 1000; // characters of an inviter's message in a notice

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
        /** Before an invitation's Accept opens its project: runs proceed once the user agrees to
            leave the open project (unsaved work asked about first); never when the user cancels,
            which leaves the invitation pending. Unset: proceeds at once. */
        std::function<void (const juce::String& projectId, std::function<void()> proceed)> beforeOpeningProject;
        /** The acceptance step: the accepted project with the invitation's role. */
        std::function<void (const juce::String& projectId, const juce::String& projectName, UserRole)> invitationAccepted;
        /** "permissionChanged" or "permissionRemoved" of a project member (this user's own, when it
            names this user). */
        std::function<void (const juce::String& event, const juce::var& data)> permissionNotice;
        /** An invitee accepted: the workspace's shared view takes their live share at once. */
        std::function<void (const juce::String& inviteeId)> inviteeAccepted;
        /** A live share of this project from the inviter asked the user about it already: the
            invitation's notice then only tells. */
        std::function<bool (const juce::String& projectId, const juce::String& inviterId)> isInvitationAskedElsewhere;
    };

    NotificationCenter() = default;
    void setHooks (Hooks newHooks) { hooks = std::move (newHooks); }

    /** A recognised event of the socket (not "error" or "subscribed"). */
    void handleEvent (const juce::String& name, const juce::var& data);
    /** Any other notice: a JSON object with "type" or "event" and "data". */
    void handleInvitationWebSocketMessage (const juce::String& text);

    void acceptFriendRequest (const juce::String& requestId, const juce::String& senderName);
    void rejectFriendRequest (const juce::String& requestId, const juce::String& senderName);
    /** Answers an invitation on the server and, on success, enters its project with its role. */
    void acceptProjectInvitation (const juce::String& invitationId, const juce::String& projectId, const juce::String& projectName);
    void rejectProjectInvitation (const juce::String& invitationId);
    void clearShownInvitationId (const juce::String& invitationId);

    /** Remembers an invitee who accepted (for 30 s); their live share is then taken at once. */
    void trackAcceptedInvitee (const juce::String& inviteeId);
    bool shouldAutoAcceptShareFrom (const juce::String& senderId) const;
    const juce::String& getRecentlyAcceptedInviteeId() const { return recentlyAcceptedInviteeId; }
    const juce::StringArray& getShownInvitationIds() const { return shownInvitationIds; }
    /** Whether an invitation notice asked the user about this project from this inviter. */
    bool hasAsked (const juce::String& projectId, const juce::String& inviterId) const { return askedInvitations.contains (projectId + ":" + inviterId); }

private:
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
    juce::StringArray askedInvitations; // "projectId:inviterId" of the notices that asked
    juce::String recentlyAcceptedInviteeId;
    juce::String lastNotificationKey;
    juce::int64 lastNotificationTime = 0;
    juce::StringArray answering;             // ids of the requests and invitations whose answer runs
    lumivard::net::PendingRequests requests; // last: replies stop before the rest goes

    JUCE_DECLARE_WEAK_REFERENCEABLE (NotificationCenter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationCenter)
};
