/*
 * Exercises the invitations panel with two real users on a test backend, and its message parsing
 * without one. Invitations are sent through the backend, the panel lists them, and clicks at
 * computed positions in a row accept, reject or cancel them. A result is checked in the panel's
 * list and, for accept and reject, also as the invitee's role on the backend. The tests wait on
 * the panel's state in the message loop, because requests and socket notices arrive there.
 */
#include "CloudTestSupport.h"
#include "cloud/ProjectInvitationComponent.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
/** A user's invitations panel as the collaboration menu opens it. */
struct OpenPanel
{
    explicit OpenPanel (const BackendUser& user)
    {
        useTestBackend();
        panel.setSize (700, 500);
        // The callbacks are in place before the token and the user id are handed over, so nothing
        // the panel reports from then on is missed.
        panel.onInvitationsChanged = [this] { ++changes; };
        panel.onInvitationAccepted = [this] (const juce::String& projectId, const juce::String& name, UserRole role) {
            accepted.push_back ({ projectId, name, role });
        };
        panel.setAuthToken (user.token);
        panel.setCurrentUserId (user.userId);
    }

    /** Waits until the lists were read and the rows are shown. */
    bool waitUntilIdle (int timeoutMs = 20000)
    {
        return runMessageLoopUntil ([this] { return ! panel.isLoading() && ! panel.isBusy(); }, timeoutMs);
    }

    // Stays false while the invitation is not listed yet, and also while a load is running, so
    // that the rows are settled when a test goes on to click one.
    bool waitForStatus (const juce::String& id, const juce::String& status, int timeoutMs = 20000)
    {
        return runMessageLoopUntil (
            [&] {
                for (const auto& invitation : panel.getCurrentList())
                    if (invitation.id == id)
                        return invitation.status == status && ! panel.isLoading();

                return false;
            },
            timeoutMs);
    }

    struct Accepted
    {
        juce::String projectId, name;
        UserRole role;
    };

    ProjectInvitationComponent panel;
    int changes = 0;
    std::vector<Accepted> accepted;
};

// Measured from the top of the row, whatever its index: 15 pixels above the lower edge hits the
// buttons. Ten pixels further down is already below them, which the cancel test uses.
constexpr int buttonRowY = ProjectInvitationComponent::rowHeight - 15;

int acceptX (const ProjectInvitationComponent& panel)
{
    // The list box getter is not const, hence the cast. The accept button lies left of the other
    // one: in a list 600 wide the click lands at x 460, and rightButtonX() gives 550.
    return const_cast<ProjectInvitationComponent&> (panel).getListBox().getWidth() - 140;
}

int rightButtonX (const ProjectInvitationComponent& panel)
{
    return const_cast<ProjectInvitationComponent&> (panel).getListBox().getWidth() - 50;
}
} // namespace

TEST (ProjectInvitationComponent, AcceptingJoinsTheProjectWithTheInvitationsRole)
{
    ScopedRecordingDialogs dialogs;
    ScopedNetworkWaitCheck check;
    const auto owner = registerAndSignIn ("owner");
    const auto invitee = registerAndSignIn ("invitee");
    OpenPanel open (invitee);
    const auto projectId = createServerProject (owner, "Song");
    const auto invitationId = sendInvitation (owner, projectId, invitee, "commenter");
    ASSERT_TRUE (invitationId.isNotEmpty());

    // Lets the first read finish, so that the explicit load below is a new one that can find the
    // invitation sent meanwhile.
    ASSERT_TRUE (open.waitUntilIdle());
    open.panel.loadInvitations();
    ASSERT_TRUE (open.waitForStatus (invitationId, "pending"));
    EXPECT_EQ (open.panel.getSummaryText(), "1 invitation(s) (1 pending)");
    EXPECT_EQ (open.panel.getPendingInvitationCount(), 1);
    // Taken as a copy, so it stays valid when the list is read again. The new invitee has a single
    // invitation, which makes it row 0 for the click too.
    const auto shown = open.panel.getCurrentList().at (0);
    EXPECT_EQ (shown.projectName, "Song");
    EXPECT_EQ (shown.inviterName, owner.username);
    EXPECT_EQ (shown.role, UserRole::Commenter);
    saveSnapshotImage (open.panel, "invitations_panel_received");

    open.panel.handleRowClick (0, acceptX (open.panel), buttonRowY);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    EXPECT_EQ (dialogs.questions[0].title, "Project Invitation");
    EXPECT_EQ (dialogs.questions[0].message, "Accept invitation to \"Song\"?\n\nRole: Commenter\nFrom: " + owner.username);
    open.panel.handleRowClick (0, acceptX (open.panel), buttonRowY); // the box is open: nothing more
    EXPECT_EQ (dialogs.questions.size(), 1u);

    // The click alone only asks. Answer 1 sends the acceptance.
    dialogs.answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! open.accepted.empty(); }, 30000));
    ASSERT_EQ (open.accepted.size(), 1u);
    EXPECT_EQ (open.accepted[0].projectId, projectId);
    EXPECT_EQ (open.accepted[0].name, "Song");
    EXPECT_EQ (open.accepted[0].role, UserRole::Commenter);
    EXPECT_EQ (open.panel.getStatusText(), "Accepted: Song as commenter");
    // The panel's callback reports what it believes. This asks the backend whether the invitee
    // really joined, and with which role.
    EXPECT_EQ (backendRole (owner, projectId, invitee.userId), "commenter");
    EXPECT_TRUE (open.waitForStatus (invitationId, "accepted"));
    EXPECT_TRUE (dialogs.messages.empty());
}

TEST (ProjectInvitationComponent, RejectAndCancelAnswerTheBackend)
{
    ScopedRecordingDialogs dialogs;
    ScopedNetworkWaitCheck check;
    const auto owner = registerAndSignIn ("owner");
    const auto invitee = registerAndSignIn ("invitee");
    const auto first = createServerProject (owner, "First");
    const auto second = createServerProject (owner, "Second");
    // One project for each invitation, so that rejecting the first leaves the second pending for
    // the cancel.
    const auto rejected = sendInvitation (owner, first, invitee, "viewer");
    const auto cancelled = sendInvitation (owner, second, invitee, "editor");

    OpenPanel inviteePanel (invitee);
    ASSERT_TRUE (inviteePanel.waitForStatus (rejected, "pending"));
    int row = 0;

    // The order of the list is not assumed, so the row is found by id. The wait above has shown
    // that the invitation is there, so the search ends on a valid row.
    for (const auto& invitation : inviteePanel.panel.getCurrentList())
    {
        if (invitation.id == rejected)
            break;

        ++row;
    }

    // In a received, pending row the right button rejects. No question has to be answered for it.
    inviteePanel.panel.handleRowClick (row, rightButtonX (inviteePanel.panel), buttonRowY);
    EXPECT_TRUE (inviteePanel.waitForStatus (rejected, "rejected"));
    EXPECT_EQ (backendRole (owner, first, invitee.userId), "");

    // The invitee's list must be listening before the cancel it is to hear of.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return inviteePanel.panel.isSocketOpen(); }, 20000));
    OpenPanel ownerPanel (owner);
    // Tab 1 lists the invitations this user sent. There the same right button cancels instead of
    // rejecting.
    ownerPanel.panel.setCurrentTab (1);
    ASSERT_TRUE (ownerPanel.waitForStatus (cancelled, "pending"));
    row = 0;

    for (const auto& invitation : ownerPanel.panel.getCurrentList())
    {
        if (invitation.id == cancelled)
            break;

        ++row;
    }

    saveSnapshotImage (ownerPanel.panel, "invitations_panel_sent");
    ownerPanel.panel.handleRowClick (row, rightButtonX (ownerPanel.panel), buttonRowY + 10); // below the buttons: nothing
    pumpMessages (100);
    // After the pumped messages, a cancel started by mistake would show as a load under way.
    EXPECT_FALSE (ownerPanel.panel.isLoading());
    ownerPanel.panel.handleRowClick (row, rightButtonX (ownerPanel.panel), buttonRowY);
    EXPECT_TRUE (ownerPanel.waitForStatus (cancelled, "cancelled"));
    EXPECT_TRUE (dialogs.messages.empty());

    // The invitee's list hears of the cancel through its event socket.
    EXPECT_TRUE (inviteePanel.waitForStatus (cancelled, "cancelled"));
}

TEST (ProjectInvitationComponent, TheEventSocketRefreshesTheListWhenAnInvitationArrives)
{
    ScopedNetworkWaitCheck check;
    const auto owner = registerAndSignIn ("owner");
    const auto invitee = registerAndSignIn ("invitee");
    OpenPanel open (invitee);
    ASSERT_TRUE (open.waitUntilIdle());
    EXPECT_EQ (open.panel.getSummaryText(), "No invitations");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return open.panel.isSocketOpen(); }, 20000));

    juce::String invitationId;

    // The subscription may still be on its way when the first invitation is sent: invite again
    // (to another project) until a notice arrives.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            // The count goes up when a notice about this user is handled, so the loop ends without
            // another invitation being sent.
            if (open.changes > 0)
                return true;

            invitationId = sendInvitation (owner, createServerProject (owner, "Live"), invitee, "viewer");
            pumpMessages (300);
            return false;
        },
        20000));

    // The id is that of the last invitation sent, but the notice that ended the loop may belong to
    // an earlier one. Waiting by id covers the time until the last one is listed.
    EXPECT_TRUE (open.waitForStatus (invitationId, "pending"));
}

TEST (ProjectInvitationComponent, ReadsTheNestedAndTheFlatForms)
{
    struct Case
    {
        const char* json;
        const char* inviterId;
        const char* inviterName;
        UserRole role;
        const char* createdAt;
    };

    // In i1 the username is empty, so the name is built from first and last name, "Bo" and "B"
    // giving "Bo B", and the role is trimmed and matched in any case. In i2 the same facts come as
    // flat keys. In i3 nothing but the ids is given: the name stays empty, the role falls back to
    // Editor and the date to a default time.
    const Case cases[] = {
        { R"({"id":"i1","inviter":{"id":"u2","username":"","first_name":"Bo","last_name":"B"},"role":" Viewer ","created_at":"2024-03-05T14:07:09.000Z"})", "u2", "Bo B", UserRole::Viewer, "2024-03-05T14:07:09.000Z" },
        { R"({"id":"i2","fromUserId":"u3","fromUsername":"cat","invitedRole":"commenter","createdAt":"2024-03-06T00:00:00.000Z"})", "u3", "cat", UserRole::Commenter, "2024-03-06T00:00:00.000Z" },
        { R"({"id":"i3","inviterId":"u4"})", "u4", "", UserRole::Editor, "" },
    };

    for (const auto& c : cases)
    {
        ProjectInvitation invitation;
        invitation.fromJson (juce::JSON::parse (c.json));
        EXPECT_EQ (invitation.inviterId, c.inviterId) << c.json;
        EXPECT_EQ (invitation.inviterName, c.inviterName) << c.json;
        EXPECT_EQ (invitation.role, c.role) << c.json;
        EXPECT_EQ (invitation.createdAt, juce::String (c.createdAt).isEmpty() ? juce::Time() : juce::Time::fromISO8601 (c.createdAt)) << c.json;
    }
}

TEST (ProjectInvitationComponent, OnlyNoticesAboutThisUserCount)
{
    ProjectInvitationComponent panel;
    int changes = 0;
    panel.onInvitationsChanged = [&] { ++changes; };
    panel.setCurrentUserId ("me");

    // Both people named are strangers to "me", so it is ignored. The next three fail in other
    // ways: a capital letter in the event name, an event of another kind, and text that is not
    // JSON.
    panel.handleWebSocketMessage (R"({"event":"projectInvitationReceived","data":{"inviter":{"id":"a"},"invitee":{"id":"b"}}})");
    panel.handleWebSocketMessage (R"({"event":"ProjectInvitationReceived","data":{}})");
    panel.handleWebSocketMessage (R"({"event":"friendRequestReceived","data":{}})");
    panel.handleWebSocketMessage ("not json");
    EXPECT_EQ (changes, 0);

    // The snake case name is understood as well, and being the invitee is enough to count.
    panel.handleWebSocketMessage (R"({"event":"project_invitation_status_changed","data":{"inviter":{"id":"a"},"invitee":{"id":"me"}}})");
    panel.handleWebSocketMessage (R"({"event":"projectInvitationStatusChanged","data":{}})");
    // The second message names nobody and still counts, as it does not rule this user out. The
    // callback runs inside handleWebSocketMessage(), so no message loop is needed before the
    // check.
    EXPECT_EQ (changes, 2);
}
