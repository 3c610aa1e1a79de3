#include "CollabSession.h"
#include "app/ProjectFile.h"
#include "app/TopBar.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/ProjectSelectionDlg.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/UndoRedoManager.h"
#include "core/Json.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "social/CollaboratorListPanel.h"
#include "social/NotificationSocket.h"
#include "support/BackendWorkspaceTest.h"
#include "sync/SyncEventRouter.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <utility>

using namespace lumivard::test;

namespace
{
class LeftProjectTest : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        // The workspaces stopped and joined their transfer workers when they went.
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }
};

int linesContaining (const LogCapture& log, const juce::String& text)
{
    int n = 0;

    for (const auto& line : log.lines())
        if (line.contains (text))
            ++n;

    return n;
}

bool listsMember (const Collaborator& c, const juce::String& userId)
{
    for (const auto& member : c->getCollaboratorPanel()->getCollaborators())
        if (member.userId == userId)
            return true;

    return false;
}

/** One way of leaving the shared project: the member ends in another project or in none. */
struct Leaving
{
    const char* name;
    bool ownerSharesToo; // the owner shares live with the member as well
    std::function<void (Collaborator& member, Collaborator& owner, const juce::String& projectId, const juce::File& folder)> leave;
};

const Leaving ways[] = {
    { "ALocalFileOpened", false,
      [] (Collaborator& member, Collaborator&, const juce::String&, const juce::File& folder) {
          const auto file = folder.getChildFile ("Hand Made.lumivard");
          auto document = member->serializeProjectToJson();
          document.getDynamicObject()->removeProperty ("projectId");
          document.getDynamicObject()->setProperty ("name", "Hand Made");
          ASSERT_TRUE (ProjectFile::write (file, document));
          ASSERT_TRUE (member->loadProjectFromFile (file));
      } },
    { "ARemovalByTheOwner", true,
      [] (Collaborator& member, Collaborator& owner, const juce::String& projectId, const juce::File&) {
          int status = 0;
          backendCall ("DELETE", "/project/" + projectId + "/permissions/" + member.user.userId, owner.user.token, {}, &status);
          ASSERT_EQ (status, 200);
          ASSERT_TRUE (runMessageLoopUntil ([&] { return member->getActiveProjectId().isEmpty() && ! owner.socket().isLiveShareActive(); }, collabWaitMs));
          EXPECT_TRUE (owner.socket().getLiveShareCollaboratorIds().isEmpty());
      } },
    { "ANewProject", false,
      [] (Collaborator& member, Collaborator&, const juce::String& projectId, const juce::File&) {
          member->showNewProjectDialog();
          member.workspace.dialogs->answerPrompt (1, "Hand Made");
          ASSERT_TRUE (runMessageLoopUntil ([&] { return ! member->isCreatingProject(); }, collabWaitMs));
          ASSERT_TRUE (member->getActiveProjectId().isNotEmpty());
          ASSERT_NE (member->getActiveProjectId(), projectId);
      } },
    { "AnotherServerProjectOpened", false,
      [] (Collaborator& member, Collaborator&, const juce::String&, const juce::File&) {
          member->loadProject (createProject (member.user, uniqueName ("other")), "Hand Made");
      } },
    // Fault: a file naming a server project was opened without leaving the one open (only a file
    // without an id left it): the live share went on sending the file, and the panels listed the
    // project left.
    { "AFileOfAnotherServerProjectOpened", false,
      [] (Collaborator& member, Collaborator&, const juce::String& projectId, const juce::File& folder) {
          const auto other = createProject (member.user, uniqueName ("other"));
          const auto file = folder.getChildFile ("Hand Made.lumivard");
          auto document = member->serializeProjectToJson();
          document.getDynamicObject()->setProperty ("projectId", other);
          document.getDynamicObject()->setProperty ("name", "Hand Made");
          ASSERT_TRUE (ProjectFile::write (file, document));
          ASSERT_TRUE (member->loadProjectFromFile (file));
          ASSERT_EQ (member->getActiveProjectId(), other);
          ASSERT_NE (other, projectId);
      } },
};

void PrintTo (const Leaving& way, std::ostream* out)
{
    *out << way.name;
}

class LeavingAProject : public LeftProjectTest,
                        public ::testing::WithParamInterface<Leaving>
{
};

/** The project left holds something of its own in every section: a pattern with a note and a clip
    of it, a tempo of 93 with a ramp, a marker and a region, a group, a volume lane with a point, a
    comment, a built-in effect chain, a plug-in this machine cannot host and a track's mix (these
    three as its file brings them), and an undoable edit. */
void fillLastProject (Collaborator& c)
{
    using namespace lumivard::automation;
    c->deserializeProjectFromJson (lumivard::json::parse (R"({"name": "Left Song",
        "pluginChains": {"2": {"plugins": [{"name": "Gain", "state": {}}]}},
        "vstPlugins": {"3": [{"slotIndex": 0, "pluginTypeId": "VST3-LeftSynth-1234", "bypassed": false, "stateBase64": "3.gI1X"}]},
        "playlist": {"notes": [], "trackSettings": {"1": {"volume": 0.5, "pan": -0.25}}}})",
                                                          "the left project's file"),
                                   false);
    c.patternList().addPattern ("LeftBeat");
    c.saveNotes ("LeftBeat", { { 60, 0 } });
    c.addClip (1, 2.0f, "LeftBeat");
    c->getTopBar()->setTempo (93, true);
    c->getTempoMap()->addTempoEvent ({ 7680, 140.0, true });
    c->getTrackMarkerManager()->addMarker ("LeftVerse", 4.0, juce::Colours::red);
    c->getTrackMarkerManager()->addRegion ("LeftChorus", 8.0, 12.0, juce::Colours::blue);
    c->getTrackGroupManager()->addTrackToGroup (0, c->getTrackGroupManager()->createGroup ("LeftDrums"));
    const auto lane = c->getAutomationManager()->createLaneForTrack ("0", AutomationTargetType::TrackVolume, {});
    c->getAutomationManager()->addPointToLane (lane, 960, 0.5f, CurveShape::Linear);
    c->getPatternCommentManager()->deserializeCommentsFromJson (
        lumivard::json::parse (R"([{"id": "c1", "patternName": "LeftBeat", "commentText": "Too loud", "track": 1, "startBar": 2.0}])", "a comment"));
}

/** The sections in which a workspace still holds something of fillLastProject's project. */
juce::StringArray heldOfLastProject (const Collaborator& c)
{
    const auto& headers = c.arrangement().trackList;
    const auto* tempo = c->getTempoMap();
    const std::pair<const char*, bool> sections[] = {
        { "pattern", c.patternList().getPatternByName ("LeftBeat") != nullptr },
        { "clip", c.findClip (1, 2.0f, "LeftBeat") != nullptr },
        { "tempo", tempo->getDefaultTempo() != 120.0 || ! tempo->getTempoEvents().empty() || c->getTopBar()->getTempo() != 120 },
        { "markers", c->getTrackMarkerManager()->getNumMarkers() > 0 },
        { "groups", c->getTrackGroupManager()->getGroupForTrack (0) != -1 },
        { "lanes", ! c->getAutomationManager()->getAllLaneIds().isEmpty() },
        { "comments", c->getPatternCommentManager()->getNumComments() > 0 },
        { "effect chain", c->getTrackPluginChain (2) != nullptr },
        { "plug-ins", juce::JSON::toString (c->serializeProjectToJson()["vstPlugins"]).contains ("LeftSynth") },
        { "track mix", headers.getTrackVolume (1) != 1.0f || headers.getTrackPan (1) != 0.0f },
    };

    juce::StringArray held;

    for (const auto& [name, holds] : sections)
        if (holds)
            held.add (name);

    return held;
}

/** The cloud project picker's choice, handed over as its "Open" button hands it. */
void openFromProjectList (Collaborator& c, const juce::String& projectId)
{
    c->onLoadProject();
    ProjectSelectionDlg* picker = nullptr;
    const auto findPicker = [&picker] {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)); window != nullptr && window->getName() == "Projects")
                picker = dynamic_cast<ProjectSelectionDlg*> (window->getContentComponent());

        return picker != nullptr && ! picker->isLoading();
    };
    ASSERT_TRUE (runMessageLoopUntil (findPicker, collabWaitMs));

    for (int row = 0; row < picker->getNumProjects(); ++row)
        if (picker->getProject (row).id == projectId)
            picker->getListBox().selectRow (row);

    ASSERT_GE (picker->getListBox().getSelectedRow(), 0) << "the list lacks the project";
    picker->openProject();
}

/** One way of opening another server project than the one open. It returns once the project is
    open and before its state can have arrived: the owner starts the project only afterwards, or
    the way opens it within a call of the test's, after which no message was handled. */
struct Opening
{
    const char* name;
    bool startedBefore; // the project's owner started it before the member opens it
    std::function<void (Collaborator& member, Collaborator& owner, const juce::String& projectId)> open;
};

const Opening openings[] = {
    { "FromTheProjectList", true,
      [] (Collaborator& member, Collaborator& owner, const juce::String& projectId) {
          addMember (owner.user, projectId, member.user, "editor");
          ASSERT_NO_FATAL_FAILURE (openFromProjectList (member, projectId));
      } },
    // The owner starts the project only once the member is in it: nothing brings its state before.
    { "ByAcceptingAnInvitation", false,
      [] (Collaborator& member, Collaborator& owner, const juce::String& projectId) {
          ASSERT_TRUE (runMessageLoopUntil ([&] { return member->getNotificationSocket().isInvitationsSubscribed(); }, collabWaitMs));
          int status = 0;
          backendCall ("POST", "/project/invite", owner.user.token,
                       lumivard::json::makeObject ({ { "projectId", projectId }, { "inviteeId", member.user.userId }, { "role", "editor" } }), &status);
          ASSERT_EQ (status, 201);
          auto& asked = member.workspace.dialogs->questions;
          ASSERT_TRUE (runMessageLoopUntil ([&] { return ! asked.empty() && asked.back().title == "Project Invitation Received"; }, collabWaitMs));

          while (asked.front().title != "Project Invitation Received")
              member.workspace.dialogs->answerQuestion (0);

          member.workspace.dialogs->answerQuestion (1);

          // The last project's work is unsaved: it is asked about first.
          ASSERT_TRUE (runMessageLoopUntil ([&] { return ! asked.empty() && asked.back().title == "Unsaved Changes"; }, collabWaitMs));

          while (asked.front().title != "Unsaved Changes")
              member.workspace.dialogs->answerQuestion (0);

          member.workspace.dialogs->answerQuestion (2); // "Don't Save"
          // In the project's room, where nothing is ordered yet.
          ASSERT_TRUE (runMessageLoopUntil ([&] { return member->getActiveProjectId() == projectId && member.socket().getEditStream().getLastSeq() == 0 && settled (member); },
                                            collabWaitMs));
      } },
    // The share's question about the unsaved changes is answered last: the share opens in that
    // answer, before anything more arrives.
    { "ByOpeningAShare", true,
      [] (Collaborator& member, Collaborator& owner, const juce::String& projectId) {
          addMember (owner.user, projectId, member.user, "editor");
          member.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
          member->markProjectAsModified();
          owner->getTopBar()->startSharingToUser (member.user.userId, member.user.username, UserRole::Editor);
          auto& asked = member.workspace.dialogs->questions;
          ASSERT_TRUE (runMessageLoopUntil ([&] { return ! asked.empty() && asked.back().title == "Unsaved Changes"; }, collabWaitMs));

          while (asked.front().title != "Unsaved Changes")
              member.workspace.dialogs->answerQuestion (0);

          member.workspace.dialogs->answerQuestion (2); // "Don't Save"
          ASSERT_EQ (member->getActiveProjectId(), projectId);
      } },
};

void PrintTo (const Opening& way, std::ostream* out)
{
    *out << way.name;
}

class OpeningAnotherProject : public LeftProjectTest,
                              public ::testing::WithParamInterface<Opening>
{
};
} // namespace

// Fault: leaving a project took the member out of its room, but its live share went on: each
// later edit of the local project sent "shareProjectUpdate" and the server relayed it to the
// former collaborator; the Snapshots panel still listed the left project's snapshots (a restore
// there failed with "missing project ID or authentication"), the Activity Feed its entries and the
// collaborator list its members. Leaving now ends every channel and list that carried the project.
TEST_P (LeavingAProject, EndsItsLiveShareAndItsPanelLists)
{
    const auto& way = GetParam();

    Collaborator owner ("lpowner"), member ("lpmember");
    const auto projectId = openSharedProject ({ &owner, &member });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &owner, &member }));
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    int status = 0;
    backendCall ("POST", "/project/" + projectId + "/snapshot", owner.user.token, lumivard::json::makeObject ({ { "description", "Before" } }), &status);
    ASSERT_EQ (status, 201);

    // The member's panels list the project (opened again from the project list, which shows its
    // members); its live share carries it to the owner (and the owner's to the member).
    member->loadProject (projectId, "Shared");
    LogCapture log;               // after the workspaces, which set their own logger
    member->setSize (1920, 1080); // room for both side panels at once
    member->toggleSnapshotPanel();
    member->toggleActivityFeedPanel();
    member->getTopBar()->startLiveShareSession (owner.user.userId, owner.user.username);

    if (way.ownerSharesToo)
        owner->getTopBar()->startLiveShareSession (member.user.userId, member.user.username);

    member.addClip (0, 1.0f, "Pattern1");
    auto* snapshots = member->getSnapshotPanel();
    auto* activity = member->getActivityFeedPanel();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return snapshots->getNumSnapshots() == 1 && ! snapshots->isBusy(); }, collabWaitMs));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return listsMember (member, owner.user.userId); }, collabWaitMs));
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            return linesContaining (log, "applySharedProjectUpdate") > (way.ownerSharesToo ? 1 : 0) && ! member.socket().isLiveShareUpdateScheduled()
                   && ! owner.socket().isLiveShareUpdateScheduled();
        },
        collabWaitMs));
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            if (activity->getNumActivities() > 0)
                return true;

            if (! activity->isBusy())
                activity->loadActivities();

            return false;
        },
        collabWaitMs));

    const auto sentBefore = linesContaining (log, ">>> SENDING shareProjectUpdate");
    way.leave (member, owner, projectId, folder.getFile());

    EXPECT_FALSE (member.socket().isLiveShareActive());
    EXPECT_TRUE (member.socket().getLiveShareCollaboratorIds().isEmpty());
    EXPECT_NE (snapshots->projectId, projectId);
    EXPECT_EQ (snapshots->getNumSnapshots(), 0);
    EXPECT_FALSE (snapshots->getRestoreButton().isEnabled());
    EXPECT_EQ (activity->getNumActivities(), 0);
    EXPECT_FALSE (listsMember (member, owner.user.userId));

    // Edits of what is open now, and a whole send asked for: nothing goes to the owner (nor, after
    // a removal, from the owner to the member).
    member.addClip (3, 4.0f, "Pattern1");
    member->markProjectAsModified();
    member->getTopBar()->queueLiveShareUpdate();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! member.socket().isLiveShareUpdateScheduled(); }, collabWaitMs));
    EXPECT_EQ (linesContaining (log, ">>> SENDING shareProjectUpdate"), sentBefore) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (owner.findClip (3, 4.0f, "Pattern1"), nullptr) << owner.clips();
}

// Fault: the pointers of the left project's members stayed where they were last seen, with their
// names, over the project opened next (nothing of that room reaches the member any more to remove
// them). Leaving the project takes them away.
TEST_P (LeavingAProject, ShowsNoPointerOfItsMembersAfterwards)
{
    Collaborator owner ("ptowner"), member ("ptmember");
    const auto projectId = openSharedProject ({ &owner, &member });
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    // Each shows the other's pointer: the owner's is over the member's playlist.
    ASSERT_TRUE (waitUntilInRoomTogether ({ &owner, &member }));
    ASSERT_NE (member->getMultiCursorComponent()->getCursor (owner.user.userId), nullptr);

    GetParam().leave (member, owner, projectId, folder.getFile());

    EXPECT_EQ (member->getMultiCursorComponent()->getCursor (owner.user.userId), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Ways, LeavingAProject, ::testing::ValuesIn (ways), [] (const auto& way) { return std::string (way.param.name); });

// Fault: New Project kept the last project's lanes, tempo map, markers and regions and track
// groups, and the owner's first copy of the new server project carried them to every member who
// opened it. The new project's first state holds none of them.
TEST_F (LeftProjectTest, ANewProjectsFirstCopyHoldsNothingOfTheLastProject)
{
    using namespace lumivard::automation;
    Collaborator owner ("npowner"), member ("npmember");
    const auto first = openSharedProject ({ &owner });
    ASSERT_TRUE (waitUntilStarted ({ &owner }, first));

    // The project left holds something in each section.
    owner->getTopBar()->setTempo (90, true);
    owner->getTempoMap()->addTempoEvent ({ 7680, 140.0, true });
    owner->getTrackMarkerManager()->addMarker ("Verse", 4.0, juce::Colours::red);
    owner->getTrackMarkerManager()->addRegion ("Chorus", 8.0, 12.0, juce::Colours::blue);
    const auto group = owner->getTrackGroupManager()->createGroup ("Drums");
    owner->getTrackGroupManager()->addTrackToGroup (0, group);
    const auto lane = owner->getAutomationManager()->createLaneForTrack ("0", AutomationTargetType::TrackVolume, {});
    owner->getAutomationManager()->addPointToLane (lane, 960, 0.5f, CurveShape::Linear);
    const auto left = owner.everything();

    owner.workspace.createProject ("Fresh");
    const auto projectId = owner->getActiveProjectId();
    ASSERT_TRUE (projectId.isNotEmpty());
    ASSERT_NE (projectId, first);
    addMember (owner.user, projectId, member.user, "editor");
    member.open (projectId);
    ASSERT_TRUE (waitUntilStarted ({ &owner, &member }, projectId));

    // What a member who never saw the project left holds of a project that never had these.
    Collaborator stranger ("npstranger");
    EXPECT_EQ (member.markers(), stranger.markers());
    EXPECT_EQ (member.tempoMap(), stranger.tempoMap());
    EXPECT_EQ (member.automation(), stranger.automation());
    const auto groupsOf = [] (const Collaborator& c) { return juce::JSON::toString (c->serializeProjectToJson()["trackGroups"], true); };
    EXPECT_EQ (groupsOf (member), groupsOf (stranger));
    EXPECT_EQ (owner.everything(), member.everything()) << "left:\n"
                                                        << left;
}

// Fault: opening another server project from the project list, by accepting an invitation or from
// a share kept the workspace's data until the project's state arrived: the last project's
// patterns, clips, plug-ins, tempo map, markers, groups, lanes and comments were shown (and edited,
// into the new project's room) in the project opened, and those its state or share lacks (the
// plug-ins, the lanes, the comments, the markers and groups of an older state) stayed for good.
// The project opened starts empty, as a new project does, and then shows its own.
TEST_P (OpeningAnotherProject, ShowsNothingOfTheLastProjectBeforeOrAfterItsStateArrives)
{
    const auto& way = GetParam();
    Collaborator owner ("opowner"), member ("opmember");
    const auto projectId = createProject (owner.user, uniqueName ("theirs"));

    // The project's own content: a pattern and a clip of it.
    const auto start = [&] {
        owner.open (projectId);
        ASSERT_TRUE (waitUntilStarted ({ &owner }, projectId));
        owner.patternList().addPattern ("TheirBeat");
        owner.addClip (0, 1.0f, "TheirBeat");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (owner); }, collabWaitMs));
    };

    if (way.startedBefore)
    {
        ASSERT_NO_FATAL_FAILURE (start());
    }

    const auto left = openSharedProject ({ &member });
    ASSERT_TRUE (waitUntilStarted ({ &member }, left));
    fillLastProject (member);
    ASSERT_EQ (heldOfLastProject (member).size(), 10) << heldOfLastProject (member).joinIntoString (", ");
    ASSERT_TRUE (member->getUndoRedoManager()->canUndo (member.user.userId));

    ASSERT_NO_FATAL_FAILURE (way.open (member, owner, projectId));
    ASSERT_EQ (member->getActiveProjectId(), projectId);
    EXPECT_EQ (member.socket().getEditStream().getLastSeq(), way.startedBefore ? -1 : 0) << "the state arrived already";
    EXPECT_EQ (heldOfLastProject (member).joinIntoString (", "), "") << "before the state";
    EXPECT_FALSE (member->getUndoRedoManager()->canUndo (member.user.userId));
    EXPECT_FALSE (member->hasUnsavedChanges());

    if (! way.startedBefore)
    {
        ASSERT_NO_FATAL_FAILURE (start());
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (member) && settled (owner) && member.everything() == owner.everything(); }, collabWaitMs))
        << member.everything() << "\n--\n"
        << owner.everything();
    EXPECT_NE (member.findClip (0, 1.0f, "TheirBeat"), nullptr);
    EXPECT_EQ (heldOfLastProject (member).joinIntoString (", "), "") << "after the state";
}

INSTANTIATE_TEST_SUITE_P (Ways, OpeningAnotherProject, ::testing::ValuesIn (openings), [] (const auto& way) { return std::string (way.param.name); });

// Fault: an owner who opened from the project list a project of theirs that was never started kept
// the last project's data, and the owner's first copy (the project's start) carried all of it to
// the project's members. The first copy is now the empty project.
TEST_F (LeftProjectTest, AnOwnersFirstCopyOfAProjectOpenedFromTheListHoldsNothingOfTheLastProject)
{
    Collaborator owner ("fcowner"), member ("fcmember");
    const auto left = openSharedProject ({ &owner });
    ASSERT_TRUE (waitUntilStarted ({ &owner }, left));
    fillLastProject (owner);
    ASSERT_EQ (heldOfLastProject (owner).size(), 10) << heldOfLastProject (owner).joinIntoString (", ");

    // The member waits in the project, which nothing started yet: an editor's copy starts nothing.
    const auto projectId = createProject (owner.user, uniqueName ("never started"));
    addMember (owner.user, projectId, member.user, "editor");
    member.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (member) && member->getTopBar()->getCurrentUserRole() == UserRole::Editor; }, collabWaitMs));
    ASSERT_FALSE (serverHoldsAnEditOf (member, projectId));

    ASSERT_NO_FATAL_FAILURE (openFromProjectList (owner, projectId));
    ASSERT_TRUE (waitUntilStarted ({ &owner, &member }, projectId));

    // What the member holds is what a workspace that never saw the last project holds.
    Collaborator stranger ("fcstranger");
    EXPECT_EQ (heldOfLastProject (member).joinIntoString (", "), "");
    EXPECT_EQ (member.playlist(), stranger.playlist());
    EXPECT_EQ (member.markers(), stranger.markers());
    EXPECT_EQ (member.tempoMap(), stranger.tempoMap());
    EXPECT_EQ (member.automation(), stranger.automation());
    EXPECT_EQ (member.otherSections(), stranger.otherSections());
    EXPECT_EQ (member.workspace.playlist().patternPanel.getNumPatterns(), 1);
    EXPECT_EQ (owner.everything(), member.everything());
}

// Fault: a server project whose room the server refused (here a file of a project the user is no
// member of) showed as opened, and nothing said that its state and its members' edits would never
// come. The user is told, with the server's reason, and nothing of the last project is shown.
TEST_F (LeftProjectTest, AProjectWhoseRoomTheServerRefusesIsNamedWithTheServersReason)
{
    Collaborator owner ("rfowner"), member ("rfmember");
    const auto projectId = createProject (owner.user, uniqueName ("theirs"));
    owner.open (projectId);
    ASSERT_TRUE (waitUntilStarted ({ &owner }, projectId));
    owner.patternList().addPattern ("TheirBeat");
    owner.addClip (0, 1.0f, "TheirBeat");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (owner); }, collabWaitMs));

    const auto left = openSharedProject ({ &member });
    ASSERT_TRUE (waitUntilStarted ({ &member }, left));
    fillLastProject (member);

    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("Their Song.lumivard");
    ASSERT_TRUE (ProjectFile::write (file, lumivard::json::makeObject ({ { "name", "Their Song" }, { "projectId", projectId } })));
    ASSERT_TRUE (member->loadProjectFromFile (file));

    const auto& told = member.workspace.dialogs->messages;
    const auto refusals = [&told] {
        return (int) std::count_if (told.begin(), told.end(), [] (const auto& m) { return m.title == "Project Not Opened"; });
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return refusals() > 0; }, collabWaitMs));
    const auto notice = std::find_if (told.begin(), told.end(), [] (const auto& m) { return m.title == "Project Not Opened"; })->message;
    EXPECT_TRUE (notice.contains ("\"Their Song\"") && notice.contains ("You are not a member of this project")) << notice;
    EXPECT_EQ (refusals(), 1);
    EXPECT_EQ (member->getActiveProjectId(), projectId);
    EXPECT_EQ (heldOfLastProject (member).joinIntoString (", "), "");
    EXPECT_EQ (member.findClip (0, 1.0f, "TheirBeat"), nullptr);
}

// Fault: the state of the project left, asked for just before the member opened another and on its
// way then, was taken into the project opened (so were an edit and an acknowledgement of that
// room): the member showed the last project's pattern and clips there until the project's own
// state came, and had that room's answer come after the new room was joined, the project's own
// state would have been read as the events after the left one's revision. What a room left sends
// after the leave is dropped.
TEST_F (LeftProjectTest, AStateOfTheProjectLeftThatArrivesAfterTheSwitchIsNotTaken)
{
    Collaborator leftOwner ("lsleft"), owner ("lsowner"), member ("lsmember");
    const auto left = createProject (leftOwner.user, uniqueName ("left"));
    const auto next = createProject (owner.user, uniqueName ("next"));

    // Each holds a clip of its own, in its owner's workspace.
    for (auto [who, projectId, pattern] : { std::tuple<Collaborator*, juce::String, juce::String> { &leftOwner, left, "LeftBeat" }, { &owner, next, "TheirBeat" } })
    {
        who->open (projectId);
        ASSERT_TRUE (waitUntilStarted ({ who }, projectId));
        who->patternList().addPattern (pattern);
        who->addClip (0, 1.0f, pattern);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (*who); }, collabWaitMs));
        addMember (who->user, projectId, member.user, "editor");
    }

    member->setToken (member.user.token, member.user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return member.socket().isShareSocketConnected(); }, collabWaitMs));

    // The user opens the next project the moment the left one's room is joined: its state is asked
    // for and comes after the switch, before the next one's room is joined (the server answers in
    // order), and so before the next one's state.
    auto acks = 0;
    juce::StringArray shownBeforeItsState;
    member.socket().getEventRouter().add ("joinProjectAck", [&] (const SyncEventRouter::Event&) {
        if (++acks == 1)
        {
            EXPECT_TRUE (member.socket().getEditStream().isCatchingUp());
            member->loadProject (next, "Next");
        }
        else if (acks == 2)
        {
            shownBeforeItsState = member.patternList().getPatternByName ("LeftBeat") != nullptr ? juce::StringArray ("pattern") : juce::StringArray();

            if (member.findClip (0, 1.0f, "LeftBeat") != nullptr)
                shownBeforeItsState.add ("clip");
        }
    });
    member->loadProject (left, "Left");

    ASSERT_TRUE (runMessageLoopUntil ([&] { return acks >= 2 && settled (member) && member.everything() == owner.everything(); }, collabWaitMs))
        << member.everything() << "\n--\n"
        << owner.everything();
    EXPECT_EQ (shownBeforeItsState.joinIntoString (", "), "") << "the left project's, in the next one before its state";
    EXPECT_EQ (member.findClip (0, 1.0f, "LeftBeat"), nullptr);
    EXPECT_EQ (member.patternList().getPatternByName ("LeftBeat"), nullptr);
}
