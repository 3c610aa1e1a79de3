#include "CollabSession.h"
#include "OwnBackendTest.h"
#include "app/ServerConfig.h"
#include "cloud/PatternCommentManager.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "core/Json.h"
#include "editors/PianoRollWindow.h"
#include "support/DelayProxy.h"
#include "sync/CloudSyncManager.h"
#include "sync/EditStream.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumivard::test;

namespace
{
/** Members whose project's whole state comes from the server: its first state, a restore. */
class ProjectStateTest : public OwnBackendTest
{
protected:
    static bool settledAndEqual (std::initializer_list<const Collaborator*> members)
    {
        for (const auto* m : members)
            if (! settled (*m) || m->everything() != (*members.begin())->everything())
                return false;

        return true;
    }

    /** The comment avatars on the member's clip at that place; -1 without the clip. */
    static int pinsOn (const Collaborator& c, int track, float startBar, const juce::String& pattern)
    {
        const auto* clip = c.findClip (track, startBar, pattern);
        return clip != nullptr ? (int) clip->getCommentAvatars().size() : -1;
    }

    /** Takes a snapshot through A's snapshot panel and waits until it is listed. */
    static ProjectSnapshotComponent* snapshot (const Collaborator& a, const juce::String& description)
    {
        if (! a->isSnapshotPanelVisible())
            a->toggleSnapshotPanel();

        auto* panel = a->getSnapshotPanel();
        panel->createSnapshot (description);
        return runMessageLoopUntil ([&] { return panel->selectSnapshot (description); }, collabWaitMs) ? panel : nullptr;
    }

    /** Restores the selected snapshot, answering the panel's question "Yes". */
    static void restore (const Collaborator& a, const Collaborator& b, ProjectSnapshotComponent& panel)
    {
        panel.restoreSelectedSnapshot();
        auto* asked = ! a.workspace.dialogs->questions.empty() ? a.workspace.dialogs : b.workspace.dialogs;
        ASSERT_FALSE (asked->questions.empty());
        ASSERT_EQ (asked->questions.front().title, "Restore Snapshot");
        asked->answerQuestion (1);
    }

    /** The member's snapshot panel, shown, with the snapshot of this description selected once its
        list holds it; null when it never does. */
    static ProjectSnapshotComponent* selectListed (const Collaborator& member, const juce::String& description)
    {
        if (! member->isSnapshotPanelVisible())
            member->toggleSnapshotPanel();

        auto* panel = member->getSnapshotPanel();
        return runMessageLoopUntil ([&] { return panel->selectSnapshot (description); }, collabWaitMs) ? panel : nullptr;
    }

    /** The restores the panels of either workspace reported done: the restorer's reload of the
        project has begun with each. */
    static int restoresDone (const Collaborator& a, const Collaborator& b)
    {
        int done = 0;

        for (const auto* c : { &a, &b })
            for (const auto& m : c->workspace.dialogs->messages)
                if (m.message.startsWith ("Project restored successfully"))
                    ++done;

        return done;
    }

    /** The restorer's reload is over: its permissions are read again and name this role, and the
        transfer worker of a push it made, if any, is done (what it sends has been posted). */
    static bool reloaded (const Collaborator& restorer, UserRole role)
    {
        return restorer->getTopBar()->getCurrentUserRole() == role && ! restorer->isReadingPermissions() && TransferWorkers::getInstance().getRunningCount() == 0;
    }

    /** What a failed wait shows of a member: its edit stream and its whole copy. */
    static juce::String describe (const Collaborator& c)
    {
        const auto& stream = c.socket().getEditStream();
        return c.user.username + ": unacknowledged " + juce::String (stream.getUnacknowledgedCount()) + ", catching up " + (stream.isCatchingUp() ? "yes" : "no")
               + ", seq " + juce::String (stream.getLastSeq()) + ", " + c->getStatusBar()->getSyncLabel().getText() + "\n" + c.everything();
    }

    /** The owner restores a snapshot taken before the editor's pattern and clip, while the editor's
        piano roll is open on that pattern; the editor then restores the server's backup, which
        holds them. Both members, through a server delayEachWayMs away (0: directly), end with
        the editor's work, settled and equal, the piano roll bound to the pattern again. */
    void restoreAndRestoreTheBackup (int delayEachWayMs)
    {
        std::unique_ptr<DelayProxy> proxy; // outlives the workspaces

        if (delayEachWayMs > 0)
        {
            proxy = std::make_unique<DelayProxy> (backendUrl(), delayEachWayMs);
            ::setenv (ServerConfig::environmentOverride, proxy->getUrl().toRawUTF8(), 1);
            ServerConfig::getInstance().loadConfig();
        }

        Collaborator a ("alice"), b ("bob");
        const auto projectId = openSharedProject ({ &a, &b });
        ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && settledAndEqual ({ &a, &b }); }, collabWaitMs));
        auto* panel = snapshot (a, "verse");
        ASSERT_NE (panel, nullptr);

        b.patternList().addPattern ("Keys");
        b.addClip (1, 3.0f, "Keys");
        b->showPianoRollWindow ("Keys");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (1, 3.0f, "Keys") != nullptr; }, collabWaitMs));

        restore (a, b, *panel);
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return restoresDone (a, b) == 1 && reloaded (a, UserRole::Owner) && settledAndEqual ({ &a, &b }) && b.findClip (1, 3.0f, "Keys") == nullptr; },
            collabWaitMs))
            << describe (a) << "\n--\n"
            << describe (b);

        auto* bobsPanel = selectListed (b, "Backup before restoring \"verse\"");
        ASSERT_NE (bobsPanel, nullptr);
        restore (b, a, *bobsPanel);
        ASSERT_TRUE (runMessageLoopUntil (
            [&] { return restoresDone (a, b) == 2 && reloaded (b, UserRole::Editor) && settledAndEqual ({ &a, &b }) && a.findClip (1, 3.0f, "Keys") != nullptr; },
            collabWaitMs))
            << describe (a) << "\n--\n"
            << describe (b);

        EXPECT_NE (b.findClip (1, 3.0f, "Keys"), nullptr);
        ASSERT_NE (b->getPianoRollWindow(), nullptr);
        EXPECT_EQ (b->getPianoRollWindow()->getName(), "Piano Roll Editor - Keys");

        for (const auto* c : { &a, &b })
            EXPECT_EQ ((*c)->getStatusBar()->getSyncLabel().getText(), "Idle") << c->user.username;
    }
};
} // namespace

// Fault: a restore took every comment pin off the clips of every member, though the comments were
// still on the server: the state's stale copy of the comments replaced the member's. Now a whole
// state leaves the comments to the server, reads them again and pins them to their clips.
TEST_F (ProjectStateTest, CommentPinsStayOnTheirClipsAcrossARestoreOnEveryMember)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.patternList().addPattern ("Keys");
    a.addClip (0, 1.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Keys") != nullptr; }, collabWaitMs));

    // A comments on the clip, as the comment dialog does; both members show the pin.
    a->getPatternCommentManager()->addComment ("Keys", "tighten this", 0, 1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return pinsOn (a, 0, 1.0f, "Keys") == 1 && pinsOn (b, 0, 1.0f, "Keys") == 1; }, collabWaitMs));

    auto* panel = snapshot (a, "with the comment");
    ASSERT_NE (panel, nullptr);
    b.addClip (3, 5.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (3, 5.0f, "Keys") != nullptr; }, collabWaitMs));

    restore (a, b, *panel);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (3, 5.0f, "Keys") == nullptr; }, collabWaitMs)) << b.clips();
    const auto comments = [] (const Collaborator& c) { return c->getPatternCommentManager()->getCommentsForPattern ("Keys").size(); };
    EXPECT_TRUE (runMessageLoopUntil ([&] { return comments (a) == 1 && comments (b) == 1 && pinsOn (a, 0, 1.0f, "Keys") == 1 && pinsOn (b, 0, 1.0f, "Keys") == 1; }, collabWaitMs))
        << comments (a) << " " << comments (b) << " " << pinsOn (a, 0, 1.0f, "Keys") << " " << pinsOn (b, 0, 1.0f, "Keys");
}

// Fault: in one of two runs the owner's first state ("Pattern1", its tempo) never reached the
// server or the other member: the cloud sync connection of the new project came up before the sync
// socket heard whether the server orders edits, pushed the playlist alone as the project's start,
// and the sync socket then found a project that had a state already and sent none of its own.
// Both members then differed for good. The cloud push now waits for the sync socket's answer, so
// the owner's whole copy starts the state whichever connection comes first.
TEST_F (ProjectStateTest, TheOwnersFirstStateStartsTheProjectWhicheverConnectionComesFirst)
{
    CloudSyncManager cloudA, cloudB;
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    LogCapture log; // after the workspaces, which open their own log
    const juce::String cloudWaits ("CLOUD SYNC: Connected - the playlist waits until the sync socket knows whether the server orders edits");
    a->setToken (a.user.token, a.user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected(); }, collabWaitMs));

    // The sync socket is away while the new project opens: the cloud sync connection comes first.
    a.socket().closeShareSocket();
    a.workspace.createProject ("First State");
    const auto projectId = a->getActiveProjectId();
    ASSERT_TRUE (projectId.isNotEmpty());
    a->getTopBar()->setTempo (133, true);
    ASSERT_NE (a.patternList().getPatternByName ("Pattern1"), nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cloudA.isConnected(); }, collabWaitMs));

    // Whatever the cloud connection does with the project on connecting has been done: pushed the
    // playlist, or left it to the sync socket.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains ("CLOUD SYNC: Playlist broadcast complete") || log.contains (cloudWaits); }, collabWaitMs));

    a.socket().initializeShareSocket();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a); }, collabWaitMs));

    addMember (a.user, projectId, b.user, "editor");
    b.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                   << b.everything();
    EXPECT_NE (b.patternList().getPatternByName ("Pattern1"), nullptr);
    EXPECT_EQ (b->getTopBar()->getTempo(), 133);
}

// The same fault by another path: a collaborator edited the new project before its owner's sync
// socket joined it (or before the owner's first state reached the server), so the owner found a
// project with edits and sent none of its first copy, or had it refused as stale. The owner's
// first copy now starts the state whenever it comes, with the edits made before it folded on top.
TEST_F (ProjectStateTest, TheOwnersFirstStateHoldsWhenACollaboratorEditedFirst)
{
    CloudSyncManager cloudA, cloudB;
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    a->setToken (a.user.token, a.user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected(); }, collabWaitMs));

    // The owner's sync socket is away while its new project opens; the collaborator edits first.
    a.socket().closeShareSocket();
    a.workspace.createProject ("Edited First");
    const auto projectId = a->getActiveProjectId();
    ASSERT_TRUE (projectId.isNotEmpty());
    a->getTopBar()->setTempo (133, true);

    addMember (a.user, projectId, b.user, "editor");
    b.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (b); }, collabWaitMs));
    auto* markers = b->getTrackMarkerManager();
    const auto verse = markers->addMarker ("Verse", 4.0, juce::Colours::blue);
    b->broadcastMarkerAdded (verse, *markers->getMarker (verse));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (b); }, collabWaitMs));

    a.socket().initializeShareSocket();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                   << b.everything();
    EXPECT_NE (b.patternList().getPatternByName ("Pattern1"), nullptr);
    EXPECT_EQ (b->getTopBar()->getTempo(), 133);
    EXPECT_EQ (a->getTrackMarkerManager()->getMarkers().size(), 1);
}

// The same fault by a third path: the owner's room was answered (a project not started) before
// the permissions read named the owner, so none of the owner's copy went (here a project file
// with the pattern "Intro" and tempo 133) and the collaborator kept a copy of its own. The
// owner's copy now goes once the permissions name the owner. Fault (seed 9435 of the convergence
// test, on a busy machine whose TLS handshake outlasted the server's time for it): a read that
// brought no answer was never made again, so the owner's role stayed unknown, its first copy
// never went and nobody was told. Such a read is now told and made again by itself.
TEST_F (ProjectStateTest, TheOwnersFirstStateGoesOnceAFailedPermissionsReadIsMadeAgain)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = createProject (a.user, uniqueName ("collab"));
    addMember (a.user, projectId, b.user, "editor");

    // The owner's file of the project, as saved on this computer.
    a.patternList().addPattern ("Intro");
    a->getTopBar()->setTempo (133, true);
    auto file = a->serializeProjectToJson();
    file.getDynamicObject()->setProperty ("name", "Shared");
    file.getDynamicObject()->setProperty ("projectId", projectId);

    // The owner's first two permissions reads fail: the room answers while the role is unknown.
    const auto permissions = "/project/" + projectId + "/permissions";
    const auto unavailable = lumivard::json::makeObject ({ { "status", 503 } });
    juce::Array<juce::var> replies { unavailable, unavailable };
    int status = 0;
    backendCall ("POST", "/test/replies", a.user.token, lumivard::json::makeObject ({ { "method", "GET" }, { "path", permissions }, { "replies", replies } }), &status);
    ASSERT_EQ (status, 201);
    a->setToken (a.user.token, a.user.userId);
    a->deserializeProjectFromJson (file, false);

    auto told = false;
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            told = told || a->getStatusBar()->getNoticeText().startsWith ("Your role in this project could not be read");
            return told && a->getTopBar()->getCurrentUserRole() == UserRole::Owner && settled (a);
        },
        collabWaitMs))
        << "told: " << (told ? "yes" : "no") << ", notice: " << a->getStatusBar()->getNoticeText();
    const auto log = backend->requestLog();
    auto failures = 0;

    for (auto at = log.indexOf ("GET " + permissions + " 503"); at >= 0; at = log.indexOf (at + 1, "GET " + permissions + " 503"))
        ++failures;

    EXPECT_EQ (failures, 2) << "read again after each failure";
    EXPECT_FALSE (a->getStatusBar()->getNoticeText().startsWith ("Your role in this project could not be read")) << "taken down once read";
    ASSERT_NE (a.patternList().getPatternByName ("Intro"), nullptr);

    b.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                   << b.everything();
    EXPECT_NE (b.patternList().getPatternByName ("Intro"), nullptr);
    EXPECT_EQ (b->getTopBar()->getTempo(), 133);
}

// Fault: an editor who joined the project's room before the owner's first copy had started it kept
// waiting to send that copy itself, and a snapshot restore (which reloads the project as the cloud
// project's owner, whatever the role) then sent the editor's whole playlist as the project's first
// copy. The server relays an editor's full push without ordering it, so it was never acknowledged:
// the editor showed "Syncing..." for good and never settled with the others. Only the member
// whom the permissions name owner sends the first copy.
TEST_F (ProjectStateTest, AnEditorWhoJoinedBeforeTheOwnersCopySettlesAfterItsOwnRestore)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = createProject (a.user, uniqueName ("collab"));
    addMember (a.user, projectId, b.user, "editor");

    // Bob's room answers before anything started the project, and his permissions name him editor.
    b.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (b) && b->getTopBar()->getCurrentUserRole() == UserRole::Editor && ! b->isReadingPermissions(); },
                                      collabWaitMs));
    ASSERT_FALSE (serverHoldsAnEditOf (b, projectId));

    a.open (projectId);
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && settledAndEqual ({ &a, &b }); }, collabWaitMs));
    auto* panel = snapshot (b, "start");
    ASSERT_NE (panel, nullptr);
    a.addClip (0, 2.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 2.0f, "Pattern1") != nullptr; }, collabWaitMs));

    // Bob restores; his reload reads the permissions again.
    restore (b, a, *panel);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return restoresDone (a, b) == 1 && reloaded (b, UserRole::Editor); }, collabWaitMs));

    // An edit of bob's after it reaches alice, and both settle with nothing of bob's unacknowledged.
    b.addClip (2, 4.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (2, 4.0f, "Pattern1") != nullptr; }, collabWaitMs))
        << describe (a) << "\n--\n"
        << describe (b);
    EXPECT_EQ (a.findClip (0, 2.0f, "Pattern1"), nullptr) << "the restore holds";
    EXPECT_EQ (b->getStatusBar()->getSyncLabel().getText(), "Idle");
}

// The owner restores a snapshot that lacks the editor's work, and the editor restores the backup
// the restore made: both members come back together with the editor's work, directly and through
// a distant server.
TEST_F (ProjectStateTest, AnEditorsRestoreOfTheBackupBringsBothMembersBackTogether)
{
    restoreAndRestoreTheBackup (0);
}

TEST_F (ProjectStateTest, AnEditorsRestoreOfTheBackupBringsBothMembersBackTogetherThroughADistantServer)
{
    restoreAndRestoreTheBackup (150);
}

// Fault: the owner's first copy, waiting for the permissions to name the owner, went out once they
// did even when a restore had started the project meanwhile: the server refused it as stale, and
// the owner read "Edit refused: Stale full push" of an edit she never made (had the restore been
// her own, the server would have taken the copy over it). A project started meanwhile takes no
// first copy.
TEST_F (ProjectStateTest, AFirstCopyWaitingForTheRoleStaysOutOfAProjectThatARestoreStarted)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = createProject (a.user, uniqueName ("collab"));
    addMember (a.user, projectId, b.user, "editor");

    // The owner's permissions reads fail (each made again a while later): her copy waits for her role.
    const auto permissions = "/project/" + projectId + "/permissions";
    juce::Array<juce::var> replies;

    for (int i = 0; i < 20; ++i)
        replies.add (lumivard::json::makeObject ({ { "status", 503 } }));

    int status = 0;
    backendCall ("POST", "/test/replies", a.user.token, lumivard::json::makeObject ({ { "method", "GET" }, { "path", permissions }, { "replies", replies } }), &status);
    ASSERT_EQ (status, 201);
    a.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && backend->requestLog().contains ("GET " + permissions + " 503"); }, collabWaitMs));
    ASSERT_NE (a->getTopBar()->getCurrentUserRole(), UserRole::Owner);

    // Meanwhile bob places a clip, takes a snapshot, moves the clip and restores the snapshot.
    b.open (projectId);
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    b.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));
    auto* panel = snapshot (b, "placed");
    ASSERT_NE (panel, nullptr);
    b.moveClip (b.findClip (0, 1.0f, "Pattern1"), 2, 5.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (2, 5.0f, "Pattern1") != nullptr; }, collabWaitMs));
    restore (b, a, *panel);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return restoresDone (a, b) == 1 && reloaded (b, UserRole::Editor) && settledAndEqual ({ &a, &b }) && a.findClip (0, 1.0f, "Pattern1") != nullptr; },
        collabWaitMs))
        << describe (a) << "\n--\n"
        << describe (b);

    // Her permissions are read again and name her the owner; an edit of hers after it reaches bob.
    backendCall ("POST", "/test/replies/clear", a.user.token, lumivard::json::makeObject ({ { "method", "GET" }, { "path", permissions } }), &status);
    ASSERT_EQ (status, 200);
    a->updatePermissions();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return reloaded (a, UserRole::Owner); }, collabWaitMs));
    a.addClip (3, 7.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (3, 7.0f, "Pattern1") != nullptr; }, collabWaitMs))
        << describe (a) << "\n--\n"
        << describe (b);
    EXPECT_FALSE (a->getStatusBar()->getNoticeText().startsWith ("Edit refused")) << a->getStatusBar()->getNoticeText();
    EXPECT_NE (b.findClip (0, 1.0f, "Pattern1"), nullptr) << "the restore holds: " << b.clips();
}

// Fault: a restore of a snapshot taken before any lane left every member's lanes in place (the
// state named none), and an automation point a member added as the restore was ordered was applied
// again on top once the server ordered it: that member held the point twice, and the lanes the
// project no longer had stayed on every member. A state without lanes now takes them away, and
// the point, applied again after it, finds no lane on either member.
TEST_F (ProjectStateTest, ARestoreBeforeAnyLaneTakesTheLanesAwayAndAnAddOnItsWayIsKeptOnce)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && settledAndEqual ({ &a, &b }); }, collabWaitMs));
    auto* panel = snapshot (a, "before the lanes");
    ASSERT_NE (panel, nullptr);

    auto* automation = a->getAutomationManager();
    const auto laneId = automation->createLaneForTrack ("1", lumivard::automation::AutomationTargetType::TrackVolume, "Volume");
    automation->addPointToLane (laneId, 960, 0.25f, lumivard::automation::CurveShape::Linear);
    automation->addPointToLane (laneId, 1920, 0.5f, lumivard::automation::CurveShape::Linear);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b->getAutomationManager()->getLane (laneId) != nullptr; }, collabWaitMs));

    // B restores (the server orders it at once); A adds a point before it hears of the restore.
    int status = 0;
    const auto snapshotId = panel->getSnapshot (0).id;
    backendCall ("POST", "/project/" + projectId + "/restore/" + snapshotId, b.user.token, lumivard::json::makeObject ({}), &status);
    ASSERT_EQ (status, 200);
    automation->addPointToLane (laneId, 2880, 0.75f, lumivard::automation::CurveShape::Linear);

    // Settled once both have applied the server's last edit: A's point, ordered after the restore.
    const auto serverSeq = [&] { return (juce::int64) backendCall ("GET", "/test/sync/seq/" + projectId, a.user.token).getProperty ("seq", -1); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && serverSeq() == a.socket().getEditStream().getLastSeq(); }, collabWaitMs))
        << a.automation() << "\n--\n"
        << b.automation();
    EXPECT_EQ (a->getAutomationManager()->getLane (laneId), nullptr) << a.automation();
    EXPECT_EQ (b->getAutomationManager()->getLane (laneId), nullptr) << b.automation();
}
