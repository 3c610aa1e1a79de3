#include "app/CollaborationMenu.h"
#include "app/ProjectBelongings.h"
#include "app/ProjectFile.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/ProjectInvitationComponent.h"
#include "collab/CollabSession.h"
#include "social/CollaboratorListPanel.h"
#include "social/NotificationSocket.h"
#include "social/UserAvatar.h"
#include "support/BackendWorkspaceTest.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

#include <map>

using namespace lumivard::test;

namespace
{
/** Answers the first open question of this title once it is asked; false when none comes. */
bool answer (RecordingDialogs& dialogs, const juce::String& title, int result)
{
    auto& asked = dialogs.questions;
    const auto find = [&] { return std::find_if (asked.begin(), asked.end(), [&title] (const auto& q) { return q.title == title; }); };

    if (! runMessageLoopUntil ([&] { return find() != asked.end(); }, collabWaitMs))
        return false;

    const auto found = find();
    auto question = std::move (*found);
    asked.erase (found);
    question.answer (result);
    return true;
}

/** A share's "Unsaved Changes", answered "Don't Save" when it is asked before the share opens:
    a live-share update of the project left, taken whole, may have marked it saved just before. */
bool dontSaveIfAskedUntil (RecordingDialogs& dialogs, const std::function<bool()>& opened)
{
    const auto asked = [&dialogs] {
        return std::any_of (dialogs.questions.begin(), dialogs.questions.end(), [] (const auto& q) { return q.title == "Unsaved Changes"; });
    };

    if (! runMessageLoopUntil ([&] { return asked() || opened(); }, collabWaitMs))
        return false;

    return (opened() || answer (dialogs, "Unsaved Changes", 2)) && runMessageLoopUntil (opened, collabWaitMs);
}

/** Runs the item of a workspace menu ("File" 0, "Edit" 1, "Collaboration" 3) as a click does;
    false when it is missing or disabled. */
bool runMenuItem (const Collaborator& c, int menuIndex, const juce::String& text)
{
    auto menu = c->getMenuForIndex (menuIndex, {});

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().text == text && it.getItem().isEnabled && it.getItem().action)
        {
            it.getItem().action();
            return true;
        }
    }

    return false;
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members) { return lumivard::json::makeObject (members); }

/** The titles among these of the windows on the screen. */
juce::StringArray openWindows (const juce::StringArray& titles)
{
    juce::StringArray open;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && titles.contains (window->getName()))
            open.add (window->getName());

    return open;
}

bool listsMember (const Collaborator& c, const juce::String& userId)
{
    for (const auto& member : c->getCollaboratorPanel()->getCollaborators())
        if (member.userId == userId)
            return true;

    return false;
}

/** The member's invitation to the project, accepted in the Project Invitations window: its row's
    Accept, and the window's question answered with Accept. */
void acceptInTheInvitationsWindow (Collaborator& member, const juce::String& projectId)
{
    ASSERT_TRUE (runMenuItem (member, 3, "Project Invitations"));
    auto* window = member->getCollaborationMenu().getOpenWindow ("Project Invitations");
    ASSERT_NE (window, nullptr);
    auto* panel = dynamic_cast<ProjectInvitationComponent*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);

    int row = -1;
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto listed = panel->getCurrentList();

            for (size_t i = 0; i < listed.size() && ! panel->isLoading(); ++i)
                if (listed[i].projectId == projectId && listed[i].status == "pending")
                    row = (int) i;

            return row >= 0;
        },
        collabWaitMs));

    panel->handleRowClick (row, panel->getListBox().getWidth() - 140, ProjectInvitationComponent::rowHeight - 15);
    ASSERT_TRUE (answer (*member.workspace.dialogs, "Project Invitation", 1));
}

/** A project of its owner to which the member is invited, with this role; returns its id. */
juce::String inviteTo (const Collaborator& owner, const Collaborator& member, const juce::String& role)
{
    const auto projectId = createProject (owner.user, uniqueName ("next"));
    int status = 0;
    backendCall ("POST", "/project/invite", owner.user.token, object ({ { "projectId", projectId }, { "inviteeId", member.user.userId }, { "role", role } }), &status);
    EXPECT_EQ (status, 201);
    return projectId;
}

/** Three signed-in users: the member leaves a server project of its owner for a project of the
    other user's (or of its own). */
struct World
{
    Collaborator owner { "pbowner" }, other { "pbother" };
    Collaborator member { "pbmember" }; // made last: the process's dialogs are the member's
    juce::String left;
    juce::TemporaryFile folder;

    RecordingDialogs& dialogs() { return *member.workspace.dialogs; }

    /** What belongs to the project left, held by the member, one check for each belonging: what
        the member still holds of it, in words; empty when it ended. */
    std::map<juce::String, std::function<juce::String()>> checks()
    {
        return {
            { "the piano roll", [this] { return juce::String (member->getPianoRollWindow() != nullptr ? "its piano roll" : ""); } },
            { "the answers awaited for it and the retries of its role's read",
              [this] { return juce::String (member->isPermissionReadRetryScheduled() ? "a read of its role, to try again" : ""); } },
            { "its undo history, edit locks and members' pointers",
              [this] {
                  juce::StringArray held;

                  if (member->getUndoRedoManager()->canUndo (member.user.userId))
                      held.add ("its undo history");

                  if (member->getMultiCursorComponent()->getCursor (owner.user.userId) != nullptr)
                      held.add ("its owner's pointer");

                  return held.joinIntoString (", ");
              } },
            { "its room and cloud project", [this] { return juce::String (member.socket().getProjectRoomId() == left ? "its room" : ""); } },
            { "its live share", [this] { return juce::String (member.socket().getLiveShareCollaboratorIds().contains (owner.user.userId) ? "a live share with its owner" : ""); } },
            { "its role: the badge, the editing lock and an invitation's role",
              [this] {
                  juce::StringArray held;

                  if (member->getPendingInvitationRole() == UserRole::Editor)
                      held.add ("its invitation's role");

                  if (member->getTopBar()->getCurrentUserRole() == UserRole::Editor)
                      held.add ("its role's badge");

                  return held.joinIntoString (", ");
              } },
            { "its notices", [this] { return member->getStatusBar()->getNoticeText().contains ("could not be read") ? member->getStatusBar()->getNoticeText() : juce::String(); } },
            { "its panel lists", [this] { return juce::String (listsMember (member, owner.user.userId) ? "its members in the collaborator list" : ""); } },
            { "its windows and dialogs",
              [] {
                  return openWindows ({ "New Marker", "Track Group Manager", "Automation Lanes - Track 1", "Plugin Chain Manager", "VST3 Plugin Chain", "Add New Pattern",
                                        "Comments for LeftBeat" })
                      .joinIntoString (", ");
              } },
            { "its server windows",
              [this] {
                  juce::StringArray open;

                  for (const auto* title : { "Project Permissions", "Invite Collaborator" })
                      if (member->getCollaborationMenu().getOpenWindow (title) != nullptr)
                          open.add (title);

                  return open.joinIntoString (", ");
              } },
            { "the clip clipboards",
              [] {
                  using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;
                  return juce::String (Grid::hasClipboardStamp() || ! Grid::getClipboard().empty() ? "a copied clip" : "");
              } },
            { "its contents", [this] { return juce::String (member.patternList().getPatternByName ("LeftBeat") != nullptr ? "its pattern" : ""); } },
        };
    }
};

/** One way of opening another project than the server project open. */
struct Opening
{
    const char* name;
    bool contentsReplaced; // else what is open goes on as the next project
    std::function<void (World&)> open;
};

const Opening openings[] = {
    { "ANewProject", true,
      [] (World& w) {
          w.member->markProjectAsModified();
          ASSERT_TRUE (runMenuItem (w.member, 0, "New Project"));
          ASSERT_TRUE (answer (w.dialogs(), "Unsaved Changes", 2));
          ASSERT_TRUE (runMessageLoopUntil ([&w] { return ! w.dialogs().prompts.empty(); }, collabWaitMs));
          w.dialogs().answerPrompt (1, "Fresh");
          ASSERT_TRUE (runMessageLoopUntil ([&w] { return ! w.member->isCreatingProject() && w.member->getActiveProjectId().isNotEmpty(); }, collabWaitMs));
      } },
    { "ALoadedProjectFile", true,
      [] (World& w) {
          ASSERT_TRUE (w.folder.getFile().createDirectory());
          const auto file = w.folder.getFile().getChildFile ("Hand Made.lumivard");
          ASSERT_TRUE (ProjectFile::write (file, object ({ { "name", "Hand Made" } })));
          w.member->markProjectAsModified();
          ASSERT_TRUE (runMenuItem (w.member, 0, "Load Project"));
          ASSERT_TRUE (answer (w.dialogs(), "Unsaved Changes", 2));
          ASSERT_TRUE (runMessageLoopUntil ([&w] { return ! w.dialogs().choosers.empty(); }, collabWaitMs));
          w.dialogs().answerChooser (file);
          ASSERT_EQ (w.member->getCurrentProjectName(), "Hand Made");
      } },
    // Fault: Accept in the notice dropped the unsaved work without asking.
    { "AnInvitationAcceptedInItsNotice", true,
      [] (World& w) {
          const auto next = inviteTo (w.other, w.member, "viewer");
          w.member->markProjectAsModified();
          ASSERT_TRUE (answer (w.dialogs(), "Project Invitation Received", 1));
          ASSERT_TRUE (answer (w.dialogs(), "Unsaved Changes", 2));
          ASSERT_TRUE (runMessageLoopUntil ([&] { return w.member->getActiveProjectId() == next; }, collabWaitMs));
      } },
    { "AnInvitationAcceptedInTheInvitationsWindow", true,
      [] (World& w) {
          const auto next = inviteTo (w.other, w.member, "viewer");
          ASSERT_TRUE (answer (w.dialogs(), "Project Invitation Received", 0)); // "Later"
          w.member->markProjectAsModified();
          ASSERT_NO_FATAL_FAILURE (acceptInTheInvitationsWindow (w.member, next));
          ASSERT_TRUE (answer (w.dialogs(), "Unsaved Changes", 2));
          ASSERT_TRUE (runMessageLoopUntil ([&] { return w.member->getActiveProjectId() == next; }, collabWaitMs));
      } },
    { "AShareOfAServerProject", true,
      [] (World& w) {
          // A member without an invitation: its notice would keep the share from asking.
          const auto next = createProject (w.other.user, uniqueName ("shared"));
          ASSERT_TRUE (addProjectMember (next, w.member.user.userId, "viewer", w.other.user.userId));
          // Opened as its file would open it; a sign-in again would empty the process's clipboards.
          w.other->deserializeProjectFromJson (object ({ { "name", "Shared" }, { "projectId", next } }), false);
          ASSERT_TRUE (waitUntilStarted ({ &w.other }, next));
          w.member.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> reply) { reply (1); });
          w.member->markProjectAsModified();
          w.other->getTopBar()->startSharingToUser (w.member.user.userId, w.member.user.username, UserRole::Viewer);
          ASSERT_TRUE (dontSaveIfAskedUntil (w.dialogs(), [&] { return w.member->getActiveProjectId() == next; }));
      } },
    // Fault: the friend's project was shown in the server project left, whose room and id stayed:
    // the next edit went to its members, and the share back carried its id to the friend.
    { "AShareOfALocalProject", true,
      [] (World& w) {
          befriend (w.other.user, w.member.user);
          w.other->deserializeProjectFromJson (object ({ { "name", "Their Song" } }), false);
          ASSERT_TRUE (runMessageLoopUntil ([&] { return w.other.socket().isShareUserRegistered(); }, collabWaitMs));
          w.member.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> reply) { reply (1); });
          w.member->markProjectAsModified();
          w.other->getTopBar()->startSharingToUser (w.member.user.userId, w.member.user.username, UserRole::Viewer);
          ASSERT_TRUE (dontSaveIfAskedUntil (w.dialogs(), [&] { return w.member->getCurrentProjectName() == "Their Song"; }));
          EXPECT_EQ (w.member->getActiveProjectId(), "");
          EXPECT_EQ (w.member->getProjectDataForSharing()["projectId"].toString(), "") << "the share back names the project left";
      } },
    { "ARemoval", false,
      [] (World& w) {
          int status = 0;
          backendCall ("DELETE", "/project/" + w.left + "/permissions/" + w.member.user.userId, w.owner.user.token, {}, &status);
          ASSERT_EQ (status, 200);
          ASSERT_TRUE (runMessageLoopUntil ([&] { return w.member->getActiveProjectId().isEmpty(); }, collabWaitMs));
      } },
};

void PrintTo (const Opening& way, std::ostream* out)
{
    *out << way.name;
}

class ProjectBelongingsTest : public BackendWorkspaceTest,
                              public ::testing::WithParamInterface<Opening>
{
protected:
    void TearDown() override
    {
        // The workspaces stopped and joined their transfer workers when they went.
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }

    /** The member in the owner's project, accepted by invitation as Editor, holding something of
        every belonging: its room and a live share with its owner, the invitation's role (its read
        fails and is tried again, which the status bar says), a pattern and a clip (undoable) and
        the clip copied, its members listed, and every window of the project open. */
    static void enterTheProjectLeft (World& w)
    {
        auto& member = w.member;
        member->setToken (member.user.token, member.user.userId);
        w.other->setToken (w.other.user.token, w.other.user.userId);
        w.left = createProject (w.owner.user, uniqueName ("left"));
        w.owner.open (w.left);
        ASSERT_TRUE (waitUntilStarted ({ &w.owner }, w.left));

        juce::Array<juce::var> failures;

        for (int i = 0; i < 20; ++i)
            failures.add (object ({ { "status", 503 } }));

        int status = 0;
        backendCall ("POST", "/test/replies", member.user.token, object ({ { "method", "GET" }, { "path", "/project/" + w.left + "/permissions" }, { "replies", failures } }), &status);
        ASSERT_EQ (status, 201);

        // Both hear the invitation's notices: the owner shares the project once it is accepted.
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return member->getNotificationSocket().isInvitationsSubscribed() && w.owner->getNotificationSocket().isInvitationsSubscribed(); },
            collabWaitMs));
        backendCall ("POST", "/project/invite", w.owner.user.token, object ({ { "projectId", w.left }, { "inviteeId", member.user.userId }, { "role", "editor" } }), &status);
        ASSERT_EQ (status, 201);
        ASSERT_TRUE (answer (w.dialogs(), "Project Invitation Received", 1));

        // The owner shares the project live with the member who accepted, who shares it back.
        const auto missing = [&] {
            juce::StringArray what;
            const std::pair<const char*, bool> states[] = {
                { "open", member->getActiveProjectId() == w.left },
                { "settled", settled (member) },
                { "notice", member->getStatusBar()->getNoticeText().contains ("could not be read") },
                { "shares back", member.socket().getLiveShareCollaboratorIds().contains (w.owner.user.userId) },
                { "shared with", w.owner.socket().getLiveShareCollaboratorIds().contains (member.user.userId) },
            };

            for (const auto& [name, holds] : states)
                if (! holds)
                    what.add (name);

            return what.joinIntoString (", ");
        };
        ASSERT_TRUE (runMessageLoopUntil ([&] { return missing().isEmpty(); }, collabWaitMs))
            << missing() << "; notice: " << member->getStatusBar()->getNoticeText() << "; asked: " << w.dialogs().questions.size();

        member.patternList().addPattern ("LeftBeat");
        member.addClip (1, 2.0f, "LeftBeat");
        auto* clip = member.findClip (1, 2.0f, "LeftBeat");
        ASSERT_NE (clip, nullptr);
        member.grid().copyClipToClipboard (clip);
        ASSERT_TRUE (waitUntilInRoomTogether ({ &w.owner, &member }));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return listsMember (member, w.owner.user.userId); }, collabWaitMs));

        member->showPianoRollWindow ("LeftBeat");
        ASSERT_TRUE (runMenuItem (member, 1, "Add Marker at Current Position"));
        ASSERT_TRUE (runMenuItem (member, 1, "Manage Track Groups..."));
        member->showAutomationLaneManager (0);
        member->showPluginChainManager (0);
        member->showVSTPluginChainManager (0);
        member.patternList().showAddPatternDialog();
        ASSERT_TRUE (runMenuItem (member, 3, "Manage Permissions"));
        ASSERT_TRUE (runMenuItem (member, 3, "Invite Collaborators"));
        member->getPatternCommentManager()->deserializeCommentsFromJson (lumivard::json::parse (
            R"([{"id": "c1", "patternName": "LeftBeat", "commentText": "Too loud", "track": 1, "startBar": 2.0, "userId": "u1", "username": "ann"}])", "a comment"));
        clip->updateCommentAvatars();
        ASSERT_FALSE (clip->getCommentAvatars().empty());
        clip->getCommentAvatars()[0]->onClick();
    }
};
} // namespace

// Fault: the switch ended the document, and what else belonged to the project left stayed and acted
// on the next one: a friend's share of a local project stayed in the server project's room and id;
// an invitation was accepted over unsaved work without asking; a copied clip was pasted into the
// next project; a dialog left open (Add Marker) added to the next project and relayed it; the
// invitation's role stood for the next project's; and the notice of the role's failed read stayed.
// Each way of opening another project ends everything of the list the switch walks.
TEST_P (ProjectBelongingsTest, EveryWayOfOpeningAnotherProjectEndsWhatBelongsToTheProjectLeft)
{
    const auto& way = GetParam();
    World w;
    ASSERT_NO_FATAL_FAILURE (enterTheProjectLeft (w));

    const auto checks = w.checks();
    const auto holds = [&checks] (const char* belonging) {
        const auto found = checks.find (belonging);
        return found != checks.end() ? found->second() : juce::String ("(nothing checks it)");
    };

    // Each belonging holds something of the project; a failed read of its role waits to be tried
    // again most of the time (not while the read runs).
    const auto empty = [&holds] {
        juce::StringArray names;

        for (const auto& belonging : ProjectBelongings::all())
            if (holds (belonging.name).isEmpty())
                names.add (belonging.name);

        return names.joinIntoString ("; ");
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return empty().isEmpty(); }, collabWaitMs)) << "holding nothing before the switch: " << empty();

    ASSERT_NO_FATAL_FAILURE (way.open (w));

    for (const auto& belonging : ProjectBelongings::all())
    {
        const auto held = holds (belonging.name);

        // Every way leaves the server project; only a removal keeps what is open.
        if (belonging.ends != ProjectBelongings::Ends::withItsContents || way.contentsReplaced)
            EXPECT_EQ (held, "") << belonging.name;
        else
            EXPECT_NE (held, "") << belonging.name << " is kept by this way";
    }

    EXPECT_EQ (checks.size(), ProjectBelongings::all().size()) << "a check of a belonging the switch does not know of";
}

INSTANTIATE_TEST_SUITE_P (Ways, ProjectBelongingsTest, ::testing::ValuesIn (openings), [] (const auto& way) { return std::string (way.param.name); });

namespace
{
/** Where the user accepts an invitation. */
struct AcceptingPlace
{
    const char* name;
    std::function<void (World&, const juce::String& projectId)> accept;
};

const AcceptingPlace places[] = {
    { "InItsNotice", [] (World& w, const juce::String&) { ASSERT_TRUE (answer (w.dialogs(), "Project Invitation Received", 1)); } },
    { "InTheInvitationsWindow",
      [] (World& w, const juce::String& projectId) {
          ASSERT_TRUE (answer (w.dialogs(), "Project Invitation Received", 0)); // "Later"
          acceptInTheInvitationsWindow (w.member, projectId);
      } },
};

void PrintTo (const AcceptingPlace& place, std::ostream* out)
{
    *out << place.name;
}

class AcceptingAnInvitationIn : public BackendWorkspaceTest,
                                public ::testing::WithParamInterface<AcceptingPlace>
{
protected:
    void TearDown() override
    {
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }
};

juce::String invitationStatus (const Collaborator& member, const juce::String& projectId)
{
    const auto received = backendCall ("GET", "/project/invitations", member.user.token)["received"];

    for (int i = 0; i < received.size(); ++i)
        if (received[i]["projectId"].toString() == projectId)
            return received[i]["status"].toString();

    return "none";
}
} // namespace

// Fault: Accept in the invitation's notice or in the Project Invitations window emptied a modified
// local project and its undo history at once. It asks "Unsaved Changes" first: "Cancel" keeps the
// project open and the invitation pending, to be accepted later; "Save" writes the project first.
TEST_P (AcceptingAnInvitationIn, AsksAboutUnsavedWorkAndCancelLeavesTheInvitationPending)
{
    World w;
    auto& member = w.member;
    member->setToken (member.user.token, member.user.userId);
    member->deserializeProjectFromJson (object ({ { "name", "Mine" } }), false);
    member.patternList().addPattern ("MyBeat");
    member.addClip (0, 1.0f, "MyBeat");
    ASSERT_TRUE (member->hasUnsavedChanges());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return member->getNotificationSocket().isInvitationsSubscribed(); }, collabWaitMs));

    const auto next = inviteTo (w.other, member, "editor");
    ASSERT_NO_FATAL_FAILURE (GetParam().accept (w, next));
    ASSERT_TRUE (answer (w.dialogs(), "Unsaved Changes", 0)); // "Cancel"

    EXPECT_EQ (member->getActiveProjectId(), "");
    EXPECT_EQ (member->getCurrentProjectName(), "Mine");
    EXPECT_NE (member.findClip (0, 1.0f, "MyBeat"), nullptr);
    EXPECT_TRUE (member->hasUnsavedChanges());
    EXPECT_TRUE (member->getUndoRedoManager()->canUndo (member.user.userId));
    EXPECT_EQ (invitationStatus (member, next), "pending");

    // Accepted later: asked again, and saved first.
    ASSERT_TRUE (w.folder.getFile().createDirectory());
    const auto file = w.folder.getFile().getChildFile ("Mine.lumivard");
    ASSERT_NO_FATAL_FAILURE (acceptInTheInvitationsWindow (member, next));
    ASSERT_TRUE (answer (w.dialogs(), "Unsaved Changes", 1)); // "Save"
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w.dialogs().choosers.empty(); }, collabWaitMs));
    w.dialogs().answerChooser (file);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return member->getActiveProjectId() == next; }, collabWaitMs));

    EXPECT_EQ (invitationStatus (member, next), "accepted");
    EXPECT_TRUE (juce::JSON::toString (ProjectFile::read (file).document).contains ("MyBeat")) << file.loadFileAsString().substring (0, 3000);
    EXPECT_EQ (member.findClip (0, 1.0f, "MyBeat"), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Places, AcceptingAnInvitationIn, ::testing::ValuesIn (places), [] (const auto& place) { return std::string (place.param.name); });
