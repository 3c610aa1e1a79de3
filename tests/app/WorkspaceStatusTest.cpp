#include "app/MainComponent.h"
#include "app/StatusBar.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/Json.h"
#include "social/CollaboratorListPanel.h"
#include "social/NotificationSocket.h"
#include "support/BackendFixtures.h"
#include "support/BackendWorkspaceTest.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int waitMs = 60000;

using WorkspaceStatus = BackendWorkspaceTest;

juce::String collaboratorsShown (const TestWorkspace& w)
{
    return w->getStatusBar()->getCollaboratorsLabel().getText();
}

/** The owner invites the user to the project and the user accepts, both through the server. */
void makeMember (const BackendUser& owner, const juce::String& projectId, const BackendUser& user)
{
    int status = 0;
    const auto invitation = backendCall ("POST", "/project/invite", owner.token, lumivard::json::makeObject ({ { "projectId", projectId }, { "inviteeId", user.userId }, { "role", "editor" } }), &status);
    ASSERT_EQ (status, 201);
    backendCall ("POST", "/project/invitation/" + invitation["id"].toString() + "/accept", user.token, {}, &status);
    ASSERT_EQ (status, 200);
}

void signIn (TestWorkspace& w, const BackendUser& user)
{
    w->setToken (user.token, user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getNotificationSocket().isInvitationsSubscribed(); }, waitMs));
}

bool hasQuestion (const RecordingDialogs& d, const juce::String& title)
{
    for (const auto& q : d.questions)
        if (q.title == title)
            return true;

    return false;
}
} // namespace

// Fault: "Collaborators: 0" while a collaborator had the project open. The count was the rows of
// the collaborator panel, which a project reopened from its file never read unless the panel was
// opened (and which kept the rows of the project open before). Now the count is the open
// project's members, read on every path that opens one and read again when a member the list
// lacks opens it.
TEST_F (WorkspaceStatus, TheCollaboratorCountIsTheOpenProjectsMembersWhetherOrNotItsPanelWasOpened)
{
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto cat = registerAndSignIn ("cat");
    const auto file = temporaryHome().getChildFile ("First Song.lumivard");

    // Ann makes the project and keeps it in a file, the way a cloud project is opened again.
    juce::String projectId;
    {
        TestWorkspace first;
        first->setToken (ann.token, ann.userId);
        first.createProject ("First Song");
        projectId = first->getActiveProjectId();
        ASSERT_TRUE (projectId.isNotEmpty());
        ASSERT_TRUE (runMessageLoopUntil ([&] { return collaboratorsShown (first) == "Collaborators: 1"; }, waitMs)) << collaboratorsShown (first);
        ASSERT_TRUE (first->saveProjectToFile (file));
    }

    makeMember (ann, projectId, bob);

    // Bob has the project open.
    TestWorkspace bobs;
    bobs->setToken (bob.token, bob.userId);
    bobs->loadProject (projectId, "First Song");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return collaboratorsShown (bobs) == "Collaborators: 2"; }, waitMs)) << collaboratorsShown (bobs);

    // Ann, the next day: another project of hers first, then the song from its file.
    TestWorkspace anns;
    anns->setToken (ann.token, ann.userId);
    anns.createProject ("Sketch");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return collaboratorsShown (anns) == "Collaborators: 1"; }, waitMs)) << collaboratorsShown (anns);
    ASSERT_TRUE (anns->loadProjectFromFile (file));
    ASSERT_EQ (anns->getActiveProjectId(), projectId);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return collaboratorsShown (anns) == "Collaborators: 2"; }, waitMs)) << collaboratorsShown (anns);
    EXPECT_FALSE (anns->isCollaboratorPanelVisible());

    // Cat joins while both have it open: when cat opens it, both count cat.
    makeMember (ann, projectId, cat);
    TestWorkspace cats;
    cats->setToken (cat.token, cat.userId);
    cats->loadProject (projectId, "First Song");

    for (auto* w : { &anns, &bobs, &cats })
        EXPECT_TRUE (runMessageLoopUntil ([&] { return collaboratorsShown (*w) == "Collaborators: 3"; }, waitMs)) << collaboratorsShown (*w);

    // The rows the count comes from are this project's, and say who has it open.
    auto* rows = anns->getCollaboratorPanel();
    ASSERT_NE (rows->findCollaboratorByUserId (cat.userId), nullptr);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return rows->findCollaboratorByUserId (bob.userId)->isOnline && rows->findCollaboratorByUserId (cat.userId)->isOnline; }, waitMs));
}

// Fault: after an invitation was accepted into "First Song" the window title stayed "Untitled
// Project". The title names the open project on every path that opens one.
TEST_F (WorkspaceStatus, TheWindowTitleNamesTheProjectOnEveryPathThatOpensOne)
{
    const auto ann = registerAndSignIn ("ann");
    const auto bob = registerAndSignIn ("bob");
    const auto file = temporaryHome().getChildFile ("Filed Song.lumivard");

    struct Path
    {
        const char* name;
        std::function<void (TestWorkspace&)> open;
        juce::String projectName;
    };

    const Path paths[] = {
        { "invitation accepted", [&] (TestWorkspace& w) {
             // The owner is away: no live share brings the project's name.
             signIn (w, bob);
             int status = 0;
             const auto projectId = backendCall ("POST", "/project", ann.token, lumivard::json::makeObject ({ { "name", "First Song" } }), &status)["id"].toString();
             ASSERT_EQ (status, 201);
             backendCall ("POST", "/project/invite", ann.token, lumivard::json::makeObject ({ { "projectId", projectId }, { "inviteeId", bob.userId }, { "role", "editor" } }), &status);
             ASSERT_EQ (status, 201);
             ASSERT_TRUE (runMessageLoopUntil ([&] { return hasQuestion (*w.dialogs, "Project Invitation Received"); }, waitMs));

             while (w.dialogs->questions.front().title != "Project Invitation Received")
                 w.dialogs->answerQuestion (0);

             w.dialogs->answerQuestion (1);
             ASSERT_TRUE (runMessageLoopUntil ([&] { return w->getActiveProjectId() == projectId; }, waitMs));
         },
          "First Song" },
        { "cloud project created", [&] (TestWorkspace& w) {
             w->setToken (ann.token, ann.userId);
             w.createProject ("Cloud Song");
             ASSERT_TRUE (w->getActiveProjectId().isNotEmpty());
         },
          "Cloud Song" },
        { "snapshot restore reload", [&] (TestWorkspace& w) {
             w->setToken (ann.token, ann.userId);
             w.createProject ("Restored Song");
             auto* panel = w->getSnapshotPanel();
             w->toggleSnapshotPanel();
             ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy(); }, waitMs));
             panel->createSnapshot ("Take");
             ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isBusy() && panel->selectSnapshot ("Take"); }, waitMs));
             panel->restoreSelectedSnapshot();
             ASSERT_TRUE (hasQuestion (*w.dialogs, "Restore Snapshot"));
             w.dialogs->answerQuestion (1);
             ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel->isRestoring(); }, waitMs));
             ASSERT_TRUE (w.dialogs->messageTitles().contains ("Success")) << w.dialogs->messageLog();
         },
          "Restored Song" },
        { "file open", [&] (TestWorkspace& w) {
             w->setToken (ann.token, ann.userId);
             w.createProject ("Filed Song");
             ASSERT_TRUE (w->saveProjectToFile (file));
             w.createProject ("Other Song");
             ASSERT_TRUE (w->loadProjectFromFile (file));
         },
          "Filed Song" },
        { "new project without a sign-in", [&] (TestWorkspace& w) {
             w.createProject ("Local Song");
         },
          "Local Song" },
    };

    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        TestWorkspace w;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! w.titles.isEmpty(); }, waitMs));
        ASSERT_NO_FATAL_FAILURE (path.open (w));

        EXPECT_TRUE (runMessageLoopUntil ([&] { return w.titles.strings.getLast() == "Lumivard - " + path.projectName; }, waitMs)) << w.titles.joinIntoString (" | ");
        EXPECT_EQ (w->getStatusBar()->getProjectLabel().getText(), "Project: " + path.projectName);
    }
}
