#pragma once

#include "core/LoadFailureNote.h"
#include "core/PendingRequests.h"
#include "model/UserRole.h"
#include "sync/EventSocket.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** One project invitation as the backend lists it. */
struct ProjectInvitation
{
    juce::String id, projectId, projectName, inviterId, inviterName, inviteeId, inviteeName;
    UserRole role = UserRole::None;
    juce::String message, status;
    juce::Time createdAt; // zero when absent

    /** Reads the nested ("inviter", "invitee") or the flat forms; anything but an object leaves it empty. */
    void fromJson (const juce::var& json);
};

/** The "Project Invitations" panel: the invitations the user received (to accept or reject) and
    sent (to cancel), with an event socket that refreshes them when one arrives or changes. An
    accepted invitation's project, name and role go to onInvitationAccepted.

    Message thread only; the socket posts what it hears there. Delayed and posted steps reach the
    panel through a SafePointer. The requests run on the request service: while one runs, the
    summary reads "Loading…", the rows are hidden and take no clicks and "Refresh" is disabled; a
    panel closed meanwhile gets no reply.
*/
class ProjectInvitationComponent : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::ListBoxModel,
                                   public juce::ChangeListener
{
public:
    ProjectInvitationComponent();
    ~ProjectInvitationComponent() override;

    std::function<void()> onInvitationsChanged;
    std::function<void (const juce::String& projectId, const juce::String& projectName, UserRole role)> onInvitationAccepted;
    /** Before an Accept answers the invitation (its project opens then): runs accept once the user
        agrees to leave the open project; never when the user cancels, which leaves the invitation
        pending. Unset: accepts at once. */
    std::function<void (const juce::String& projectId, std::function<void()> accept)> beforeAccepting;

    /** Stores the token; a non-empty one fetches the lists and opens the event socket. */
    void setAuthToken (const juce::String& token);
    void setCurrentUserId (const juce::String& userId) { currentUserId = userId; }
    void loadInvitations() { fetchInvitations(); }

    /** 600 ms later, fetches again unless a fetch or an answer is under way then. */
    void refreshInvitations();

    int getPendingInvitationCount() const;

    /** A click at (x, y) in the row's own coordinates: the drawn Accept, Reject and Cancel buttons. */
    void handleRowClick (int row, int x, int y);

    /** One received event socket frame. */
    void handleWebSocketMessage (const juce::String& text);

    void setCurrentTab (int tab) { tabs.setCurrentTabIndex (tab); }
    int getCurrentTab() const { return currentTab; }
    std::vector<ProjectInvitation> getCurrentList() const;
    bool isLoading() const { return loading; }
    bool isBusy() const { return busy; }
    juce::String getSummaryText() const { return summaryLabel.getText(); }
    juce::String getStatusText() const { return statusLabel.getText(); }
    bool isSocketOpen() const { return socket != nullptr && socket->isOpen(); }
    juce::ListBox& getListBox() { return listBox; }

    /** Shown instead of the lists when they could not be read, with Retry. */
    LoadFailureNote& getFailureNote() { return failureNote; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    static constexpr int rowHeight = 80;
    static constexpr int answerRefetchDelayMs = 300;
    static constexpr int refreshDelayMs = 600;

private:
    void fetchInvitations();
    void fetchEnded (const lumivard::net::HttpResponse& response, const juce::var& reply);
    void acceptEnded (const lumivard::net::HttpResponse& response, const ProjectInvitation& invitation);
    void rejectEnded (const lumivard::net::HttpResponse& response, const ProjectInvitation& invitation);
    void cancelEnded (const lumivard::net::HttpResponse& response, const ProjectInvitation& invitation);
    void setLoading (bool isLoading, bool isBusy);
    void acceptInvitation (ProjectInvitation invitation);
    void rejectInvitation (ProjectInvitation invitation);
    void cancelInvitation (ProjectInvitation invitation);
    void showAcceptDialog (ProjectInvitation invitation);
    void showCancelDialog (ProjectInvitation invitation);
    void postFinishOperation();
    void finishOperation();
    void fetchLater (int delayMs);
    void updateInvitationList();
    void initializeWebSocket();
    void closeWebSocket();
    void sendWebSocketMessage (const juce::String& eventName, const juce::var& data);
    void handleWebSocketEvent (const juce::String& eventName, const juce::var& data);
    bool copyRow (int row, ProjectInvitation& invitation) const;

    mutable juce::CriticalSection lock;
    std::vector<ProjectInvitation> received, sent;
    int currentTab = 0;
    bool loading = false;
    bool busy = false;
    bool loadFailed = false; // the last read failed: no list is shown as the empty one
    juce::StringArray inProgressIds, openDialogIds;
    juce::String authToken, currentUserId;
    std::unique_ptr<lumivard::net::EventSocket> socket;

    juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
    juce::TextButton refreshButton { "Refresh" };
    juce::Label summaryLabel { "summary", "No invitations" };
    juce::Label statusLabel { "status", {} };
    juce::ListBox listBox { "invitations", this };
    LoadFailureNote failureNote;
    lumivard::net::PendingRequests requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProjectInvitationComponent)
};
