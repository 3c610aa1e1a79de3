#pragma once

#include "collab/ConflictDetector.h"
#include "collab/SharedProjectView.h"

class MainComponent;
struct SyncWorkspace;

/** The workspace's side of the collaboration pieces that live in Source/collab: the shared project
    view (and later the clip audio exchange, cloud project sync, conflicts and edit locks). It fills
    their host interfaces from the workspace's parts and plugs them into the sync socket.
    Message thread only. */
class WorkspaceSharing : private SharedProjectView::Host
{
public:
    explicit WorkspaceSharing (MainComponent& workspace);
    ~WorkspaceSharing() override;

    /** Puts the sync socket's hooks of these pieces into the table the socket is given. */
    void addSyncHooks (SyncWorkspace& hooks);

    SharedProjectView& getSharedProjectView() { return sharedView; }

    /** Fills the workspace's conflict dialog; the answer reaches the callback on the message thread,
        at once for the automatic strategies, after a button in the shown window for manual. */
    void handleConflict (ConflictType type, const juce::String& itemId, const juce::String& remoteUser, const juce::var& localData,
                         const juce::var& remoteData, std::function<void (const juce::var&)> callback);
    void leaveSharedProjectView() { sharedView.leaveSharedProjectView(); }

private:
    // SharedProjectView::Host
    juce::String getUserId() const override;
    juce::String getActiveProjectId() const override;
    bool hasUnsavedChanges() const override;
    void runAfterUnsavedChangesPrompt (std::function<void()> followUp) override;
    bool isLiveShareActive() const override;
    juce::StringArray getLiveShareCollaboratorIds() const override;
    UserRole getPendingInvitationRole() const override;
    void setPendingInvitationRole (UserRole role) override;
    UserRole getStoredRole (const juce::String& userId, const juce::String& projectId) const override;
    void resetTransport() override;
    void loadDocument (const juce::var& document, bool keepEditingLock) override;
    void markReceivedProjectUnchanged() override;
    void setActiveProject (const juce::String& projectId) override;
    void setProjectName (const juce::String& name) override;
    bool isEditingLocked() const override;
    juce::String getEditingLockReason() const override;
    void setEditingLocked (bool locked, const juce::String& reason) override;
    void enterSharedProject (const juce::String& projectId, UserRole role) override;
    void shareBackTo (const juce::String& senderId, const juce::String& displayName) override;
    void refreshAfterUpdate() override;
    void showWarning (const juce::String& title, const juce::String& text) override;

    MainComponent& workspace;
    SharedProjectView sharedView { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkspaceSharing)
};
