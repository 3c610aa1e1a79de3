#pragma once

#include "model/UserRole.h"
#include "sync/LiveShareHistory.h"

#include <juce_events/juce_events.h>

#include <set>

/** The receiving side of live project sharing: opens a project another user shared, with the role
    that user granted, takes the whole-project updates that follow (only from the sender of the open
    share, or from the users this user shares with), and keeps the invitation state that lets a
    share open without asking. Message thread only. */
class SharedProjectView
{
public:
    /** What the view needs of the workspace. loadDocument may throw on a document it cannot take. */
    class Host
    {
    public:
        virtual ~Host() = default;

        virtual juce::String getUserId() const = 0;
        virtual juce::String getActiveProjectId() const = 0;
        virtual bool hasUnsavedChanges() const = 0;
        /** Asks "Unsaved Changes" when there are any; runs the follow-up unless the user cancels. */
        virtual void runAfterUnsavedChangesPrompt (std::function<void()> followUp) = 0;

        virtual bool isLiveShareActive() const = 0;
        virtual juce::StringArray getLiveShareCollaboratorIds() const = 0;
        /** True when the share's state stamp is not newer than the open project's state. */
        virtual bool isStaleUpdate (const juce::var& payload) const = 0;
        /** The open project now holds the share's state: its stamp becomes this user's. */
        virtual void adoptStateOf (const juce::var& payload) = 0;
        /** The open project's document, as an update would carry it. */
        virtual juce::var getLocalDocument() const = 0;
        /** The nearest document that both the update and the open project grew from; void when
            nothing was exchanged with the sender yet. */
        virtual juce::var findMergeBase (const juce::var& payload) const = 0;
        /** True when the update is older than one already taken from its sender. */
        virtual bool isSupersededUpdate (const juce::var& payload) const = 0;
        virtual LiveShareHistory::Stamp getLocalStamp() const = 0;
        /** The update brought nothing the open project lacks: the project stays as it is. */
        virtual void keepStateAgainst (const juce::var& payload) = 0;
        /** The update was merged into the open project, which now differs from what the sender
            holds: the result gets a new stamp and goes out through the update queue. */
        virtual void shareMergedState (const juce::var& payload, const juce::var& mergedDocument) = 0;

        virtual UserRole getPendingInvitationRole() const = 0;
        virtual void setPendingInvitationRole (UserRole role) = 0;
        /** The role stored for the user on the project, None when there is none or no store. */
        virtual UserRole getStoredRole (const juce::String& userId, const juce::String& projectId) const = 0;

        virtual void resetTransport() = 0;
        virtual void loadDocument (const juce::var& document, bool keepEditingLock) = 0;
        /** Clears the unsaved-changes flag and refreshes the menu bar. */
        virtual void markReceivedProjectUnchanged() = 0;
        /** Opens the project (empty: a local one, which is never the one open); another than the
            one open starts with an empty workspace. */
        virtual void setActiveProject (const juce::String& projectId) = 0;
        virtual void setProjectName (const juce::String& name) = 0;

        virtual bool isEditingLocked() const = 0;
        virtual juce::String getEditingLockReason() const = 0;
        virtual void setEditingLocked (bool locked, const juce::String& reason) = 0;

        /** Collaborator panel, project room, role badge, comment manager, status bar. */
        virtual void enterSharedProject (const juce::String& projectId, UserRole role) = 0;
        /** Shares the project back to the sender as Editor and live-shares with the sender alone. */
        virtual void shareBackTo (const juce::String& senderId, const juce::String& displayName) = 0;
        /** The plug-in tracks waiting for a refresh, and the comments 50 ms after an update. */
        virtual void refreshAfterUpdate() = 0;

        virtual void showWarning (const juce::String& title, const juce::String& text) = 0;
    };

    explicit SharedProjectView (Host& hostToUse) : host (hostToUse) {}

    void displaySharedProject (const juce::var& payload);
    void applySharedProjectUpdate (const juce::var& payload);

    bool isPendingInvitationFrom (const juce::String& id) const { return pendingInvitationFrom.isNotEmpty() && pendingInvitationFrom == id; }
    void setPendingInvitationFrom (const juce::String& id) { pendingInvitationFrom = id; }
    void clearPendingInvitation();
    bool shouldAutoAcceptShareFrom (const juce::String& senderId) const;
    void setRecentlyAcceptedInviteeId (const juce::String& id);
    const juce::String& getRecentlyAcceptedInviteeId() const { return recentlyAcceptedInviteeId; }

    /** The editing lock was released: the view of a shared project ends. */
    void leaveSharedProjectView();
    bool isViewingSharedProjectFrom (const juce::String& senderId) const { return sharedProjectViewActive && sharedProjectSenderId == senderId; }
    bool isSharedProjectViewActive() const { return sharedProjectViewActive; }
    const juce::String& getSharedProjectSenderId() const { return sharedProjectSenderId; }

    /** The role an opened share takes: the accepted invitation's, the payload's, the stored one,
        else Editor. */
    UserRole chooseRole (const juce::var& payload) const;
    static juce::String lockReasonFor (const juce::String& displayName, UserRole role);

    static constexpr int recentlyAcceptedLifetimeMs = 30000;

private:
    void openShare (const juce::var& payload);
    /** Runs the loader; false (logged, alerted at most once per sender) when it throws. */
    bool loadGuarded (const juce::var& document, bool keepEditingLock, const juce::String& senderId, const juce::String& context);
    /** Loads an update's document, or the merge of it with the open project (merged), keeping the
        editing lock and the view's state. */
    void loadUpdate (const juce::var& payload, const juce::var& document, bool merged);

    Host& host;
    bool sharedProjectViewActive = false;
    juce::String sharedProjectSenderId;
    juce::String pendingInvitationFrom;
    juce::String recentlyAcceptedInviteeId;
    std::set<juce::String> sendersAlertedForLoadErrors;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedProjectView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SharedProjectView)
};
