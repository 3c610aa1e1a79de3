#include "CollabSession.h"
#include "app/ProjectFile.h"
#include "app/TopBar.h"
#include "cloud/ActivityFeedComponent.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/Json.h"
#include "model/TrackGroupManager.h"
#include "model/TrackMarkerManager.h"
#include "model/automation/AutomationManager.h"
#include "model/automation/TempoMap.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendWorkspaceTest.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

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
