#include "CollabSession.h"
#include "HeldBackEdit.h"
#include "OwnBackendTest.h"
#include "app/ServerConfig.h"
#include "app/StatusBar.h"
#include "cloud/ProjectSnapshotComponent.h"
#include "collab/UndoRedoManager.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "social/CollaboratorListPanel.h"
#include "support/BackendWorkspaceTest.h"
#include "support/DelayProxy.h"
#include "support/OwnBackend.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace lumivard::test;

namespace
{
/** Two (or three) members on a backend of the test's own, which it may end and start again. */
class SyncOrderTest : public OwnBackendTest
{
protected:
    static PlaylistDragDropComponent& patterns (const Collaborator& c) { return c.workspace.playlist().patternPanel; }

    /** Connected, caught up and with nothing of its own on its way. */
    static bool settledAndEqual (std::initializer_list<const Collaborator*> members)
    {
        for (const auto* m : members)
            if (! settled (*m) || m->everything() != (*members.begin())->everything())
                return false;

        return true;
    }

    static juce::String connectionText (const Collaborator& c) { return c->getStatusBar()->getConnectionLabel().getText(); }
};

/** The same, on a backend whose clients notice within seconds that their connection went silent. */
class SyncOrderQuickPingsTest : public SyncOrderTest
{
protected:
    OwnBackend::PingTimes pingTimes() const override { return OwnBackend::quickPings; }
};

/** An edit of a member held back by a restore (made before it, ordered after it), and his later
    edit of the same thing, made on top of the restored state while the first one waits. */
struct LaterOwnEdit
{
    const char* name;
    std::function<void (const Collaborator& owner)> prepare; // before the snapshot
    std::function<void (const Collaborator&member)> waiting, later;
    std::function<juce::String (const Collaborator&)> value; // what the later edit sets, as a member shows it
    juce::String expected;
};

void PrintTo (const LaterOwnEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

void moveTheClip (const Collaborator& c, int track, float startBar)
{
    if (c.grid().clips.size() == 1)
        c.moveClip (c.grid().clips[0], track, startBar);
    else
        ADD_FAILURE() << "not one clip: " << c.clips();
}

void setTheNotesVelocity (const Collaborator& c, int velocity)
{
    c.editNote ("Keys", 60, [velocity] (NoteModel& n) { n.setVelocity ((juce::uint8) velocity); });
}

const LaterOwnEdit laterOwnEdits[] = {
    { "clipMovedTwice",
      [] (const Collaborator& a) { a.addClip (0, 1.0f, "Pattern1"); },
      [] (const Collaborator& b) { moveTheClip (b, 2, 5.0f); },
      [] (const Collaborator& b) { moveTheClip (b, 3, 9.0f); },
      [] (const Collaborator& c) { return c.grid().clips.size() == 1 ? juce::String (c.grid().clips[0]->track) + "@" + juce::String (c.grid().clips[0]->startBar, 1) : c.clips(); },
      "3@9.0" },
    { "noteChangedTwice",
      [] (const Collaborator& a) {
          a.patternList().addPattern ("Keys");
          a.saveNotes ("Keys", { { 60, 0 } });
      },
      [] (const Collaborator& b) { setTheNotesVelocity (b, 50); },
      [] (const Collaborator& b) { setTheNotesVelocity (b, 90); },
      [] (const Collaborator& c) { return c.notesOf ("Keys"); },
      "60@0 v90" },
    { "tempoChangedTwice",
      [] (const Collaborator&) {},
      [] (const Collaborator& b) { b->getTopBar()->setTempo (100, true); },
      [] (const Collaborator& b) { b->getTopBar()->setTempo (150, true); },
      [] (const Collaborator& c) { return juce::String (c->getTopBar()->getTempo()) + " bpm, map at " + juce::String (c->getTempoMap()->getDefaultTempo()); },
      "150 bpm, map at 150" },
    { "tempoMapThenTempo",
      [] (const Collaborator&) {},
      [] (const Collaborator& b) {
          b->getTempoMap()->addTempoEvent ({ (juce::int64) 3840, 90.0, false });
          b->tempoAutomationChanged();
      },
      [] (const Collaborator& b) { b->getTopBar()->setTempo (150, true); },
      [] (const Collaborator& c) {
          return juce::String (c->getTopBar()->getTempo()) + " bpm, " + juce::String ((int) c->getTempoMap()->getTempoEvents().size()) + " tempo event";
      },
      "150 bpm, 1 tempo event" },
};

std::string nameOf (const ::testing::TestParamInfo<LaterOwnEdit>& edit)
{
    return edit.param.name;
}

class LaterOwnEditTest : public SyncOrderQuickPingsTest,
                         public ::testing::WithParamInterface<LaterOwnEdit>
{
};
} // namespace

// Fault: edits made while the backend was down were lost for good (0 of 13 and 0 of 25 reached the
// other member), so were edits made between its restart and a member's rejoin, and a member who
// only listened never came back. Now edits wait (counted beside "Disconnected"), both members
// reconnect by themselves and catch up, and nothing is lost.
TEST_F (SyncOrderTest, EditsMadeDuringAnOutageReachEveryoneAndAListenerComesBackByItself)
{
    CloudSyncManager cloudA, cloudB;
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    // Both follow the cloud project too, as after creating it and accepting its invitation.
    a->initializeCloudSync();
    a->joinCloudProject (projectId, true);
    b->initializeCloudSync();
    b->joinCloudProject (projectId, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cloudA.isConnected() && cloudB.isConnected(); }, collabWaitMs));
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                   << b.clips();

    // The server goes; A edits meanwhile. B only listens.
    backend->restart();
    a.addClip (1, 2.0f, "Pattern1");
    a.addClip (2, 3.0f, "Pattern1");
    a.moveClip (a.findClip (0, 1.0f, "Pattern1"), 3, 4.0f);
    EXPECT_GE (a.socket().getEditStream().getUnacknowledgedCount(), 1);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                   << b.clips();
    EXPECT_NE (b.findClip (3, 4.0f, "Pattern1"), nullptr);
    EXPECT_NE (b.findClip (2, 3.0f, "Pattern1"), nullptr);
    EXPECT_EQ (connectionText (b), "Connected");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return cloudA.isConnected() && cloudB.isConnected(); }, collabWaitMs)) << "the cloud sync connections came back too";

    // While A is cut off, its edits are counted beside "Disconnected", then they go.
    int status = 0;
    backendCall ("POST", "/test/sync/disconnect", a.user.token, {}, &status);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! a.socket().isShareSocketConnected(); }, collabWaitMs));
    a.addClip (4, 5.0f, "Pattern1");
    a.addClip (5, 6.0f, "Pattern1");
    EXPECT_EQ (connectionText (a), "Disconnected (2)");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                   << b.clips();
    EXPECT_NE (b.findClip (5, 6.0f, "Pattern1"), nullptr);
}

// Fault: both members moving one clip ended with it in two places for good, and both changing the
// tempo at once swapped the values; members without a cloud sync connection logged "Unhandled event
// type: playlistSyncConflict". The edit the server ordered last now wins on every member, and the
// member whose edit was replaced hears who replaced what.
TEST_F (SyncOrderTest, CrossingEditsOfOneThingEndTheSameOnBothAndTheReplacedOneIsTold)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b }, { &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));
    LogCapture log;

    // Both before either hears of the other's.
    a.moveClip (a.findClip (0, 1.0f, "Pattern1"), 3, 4.0f);
    b.moveClip (b.findClip (0, 1.0f, "Pattern1"), 5, 6.0f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                   << b.clips();
    EXPECT_EQ (a.grid().clips.size(), 1);
    EXPECT_EQ (b.grid().clips.size(), 1);

    // The move the server ordered first was replaced: its member is told, the other is not.
    const auto bWon = a.findClip (5, 6.0f, "Pattern1") != nullptr;
    ASSERT_TRUE (bWon || a.findClip (3, 4.0f, "Pattern1") != nullptr) << a.clips();
    const auto& loser = bWon ? a : b;
    const auto& winner = bWon ? b : a;
    // By the name the server stamped on the edit: neither member has read a collaborator list.
    EXPECT_TRUE (loser->getCollaboratorPanel()->getUsernameForUserId (winner.user.userId).isEmpty());
    EXPECT_EQ (loser->getStatusBar()->getNoticeText(), winner.user.username + " replaced your edit of clip 'Pattern1'");
    EXPECT_FALSE (winner->getStatusBar()->getNoticeText().contains ("replaced your edit")) << winner->getStatusBar()->getNoticeText();

    a->getTopBar()->setTempo (140, true);
    b->getTopBar()->setTempo (130, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.tempoMap() << "\n--\n"
                                                                                                   << b.tempoMap();
    EXPECT_EQ (a->getTopBar()->getTempo(), b->getTopBar()->getTempo());
    EXPECT_FALSE (log.contains ("Unhandled event type: playlistSyncConflict"));
}

// Fault: a snapshot restore reported success and changed nothing (a non-empty playlist kept its
// clips, and the restorer's rejoin as owner pushed the old playlist back), and snapshots held only
// the owner's last push. A restore now reaches every member at once, whole.
TEST_F (SyncOrderTest, ARestoreThroughTheAppBringsEveryMemberBackToTheSnapshot)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    // The owner's first copy (its "Pattern1") is on the server before anyone edits: on a busy
    // machine it may come after the snapshot otherwise, which would then rightly lack it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId); }, collabWaitMs));

    patterns (a).addPattern ("Keys");
    PRESequence notes;
    notes.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 60, (juce::uint8) 90, 0u, 480u, NoteModel::Flags());
    a.workspace.playlist().savePianoNotesToPattern (*patterns (a).getPatternByName ("Keys"), notes, 1.0f);
    a.addClip (0, 1.0f, "Keys");
    b.addClip (1, 2.0f, "Keys");
    b->getTopBar()->setTempo (100, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                   << b.everything();
    const auto snapshotted = a.everything();

    // Through the snapshot panel, as the user takes one.
    a->toggleSnapshotPanel();
    auto* panel = a->getSnapshotPanel();
    ASSERT_NE (panel, nullptr);
    panel->createSnapshot ("before the changes");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->getNumSnapshots() > 0; }, collabWaitMs));

    // Clips, patterns, notes and tempo change on both members.
    ASSERT_NE (b.findClip (1, 2.0f, "Keys"), nullptr) << b.clips();
    ASSERT_NE (a.findClip (0, 1.0f, "Keys"), nullptr) << a.clips();
    b.moveClip (b.findClip (1, 2.0f, "Keys"), 4, 8.0f);
    a.deleteClip (a.findClip (0, 1.0f, "Keys"));
    patterns (b).editPattern (patterns (b).indexOfPatternId (patterns (b).getPatternByName ("Keys")->patternId), "Piano");
    notes.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 67, (juce::uint8) 90, 480u, 480u, NoteModel::Flags());
    a.workspace.playlist().savePianoNotesToPattern (*patterns (a).getPattern (patterns (a).getNumPatterns() - 1), notes, 1.0f);
    a->getTopBar()->setTempo (150, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));
    ASSERT_NE (a.everything(), snapshotted);

    ASSERT_TRUE (panel->selectSnapshot ("before the changes"));
    panel->restoreSelectedSnapshot();

    // The panel asks through the dialog seam in use (the last workspace made sets it): "Yes".
    auto* asked = ! a.workspace.dialogs->questions.empty() ? a.workspace.dialogs : b.workspace.dialogs;
    ASSERT_FALSE (asked->questions.empty());
    EXPECT_EQ (asked->questions.front().title, "Restore Snapshot");
    asked->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.everything() == snapshotted; }, collabWaitMs))
        << snapshotted << "\n--\n"
        << a.everything() << "\n--\n"
        << b.everything();
    EXPECT_EQ (b.everything(), snapshotted);
}

/** Cuts a member off through the server and waits until it sees it; it comes back by itself. */
static void cutOff (const Collaborator& member)
{
    int status = 0;
    backendCall ("POST", "/test/sync/disconnect", member.user.token, {}, &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! member.socket().isShareSocketConnected(); }, collabWaitMs));
}

// Fault: a collaborator's delete and undo of a clip (an add of the same clip, ordered before this
// member's move of it) put the clip back at its old place on this member only; everyone else had
// the move, which the server ordered last.
TEST_F (SyncOrderTest, AMoveMadeOfflineOutlastsACollaboratorsDeleteAndUndoOfTheClip)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));

    cutOff (b);
    b.moveClip (b.findClip (0, 1.0f, "Pattern1"), 3, 4.0f);
    a.deleteClip (a.findClip (0, 1.0f, "Pattern1"));
    a->getUndoRedoManager()->undo (a.user.userId);
    ASSERT_NE (a.findClip (0, 1.0f, "Pattern1"), nullptr);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                   << b.clips();
    EXPECT_NE (b.findClip (3, 4.0f, "Pattern1"), nullptr) << b.clips();
    EXPECT_EQ (b.grid().clips.size(), 1);
}

// Fault: a member's tempo change made offline kept the whole of a collaborator's tempo map that the
// server ordered before it, so that member alone lacked the map's tempo events.
TEST_F (SyncOrderTest, ATempoChangeMadeOfflineKeepsACollaboratorsEarlierTempoEvents)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));

    cutOff (b);
    b->getTopBar()->setTempo (90, true);
    a->getTempoMap()->addTempoEvent ({ 4 * 3840, 150.0, false });
    a->tempoAutomationChanged();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.tempoMap() << "\n--\n"
                                                                                                   << b.tempoMap();
    EXPECT_EQ (b->getTempoMap()->getTempoEvents().size(), a->getTempoMap()->getTempoEvents().size());
    EXPECT_EQ (b->getTopBar()->getTempo(), 90);
}

// Fault: a clip dropped from a pattern without notes named no pattern id (only patterns with notes
// were bound), so whether a rename crossing it renamed it depended on each member's timing, and the
// members' clips ended with different patterns.
TEST_F (SyncOrderTest, AClipOfAPatternWithoutNotesNamesItAndFollowsItsRenameEverywhere)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));
    const auto* pattern = patterns (a).getPatternByName ("Pattern1");
    ASSERT_NE (pattern, nullptr);
    ASSERT_TRUE (pattern->notes.empty());
    const auto patternId = pattern->patternId;

    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));
    EXPECT_EQ (a.findClip (0, 1.0f, "Pattern1")->getPatternId(), patternId);
    EXPECT_EQ (b.findClip (0, 1.0f, "Pattern1")->getPatternId(), patternId);

    // A rename on one member while the other gives the pattern its first notes.
    patterns (b).editPattern (patterns (b).indexOfPatternId (patternId), "Bass");
    PRESequence notes;
    notes.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 40, (juce::uint8) 90, 0u, 480u, NoteModel::Flags());
    a.workspace.playlist().savePianoNotesToPattern (*patterns (a).getPatternByName ("Pattern1"), notes, 1.0f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                   << b.everything();
    EXPECT_NE (a.findClip (0, 1.0f, "Bass"), nullptr) << a.clips();
}

// Fault: a pattern's delete takes its clips on every member, and each member took those it held
// when the delete arrived. A clip added offline of a pattern a collaborator deleted meanwhile (the
// add ordered after the delete, so everyone else keeps it) went on its own member's delete; a
// pattern deleted offline while a collaborator added a clip of it (the add ordered first, so the
// delete takes it everywhere else) kept that clip on its own member.
TEST_F (SyncOrderTest, APatternDeleteCrossingAClipAddOfItEndsTheSameOnBoth)
{
    struct Case
    {
        const char* name;
        bool offlineMemberDeletes; // else the offline member adds the clip
        bool clipStays;
    };

    const Case cases[] = {
        { "a clip added offline outlasts an earlier delete of its pattern", false, true },
        { "a pattern deleted offline takes a clip added before it", true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A pattern of its own: the workspaces of one process keep their patterns in one file.
        const juce::String lead (c.offlineMemberDeletes ? "Lead-deleted" : "Lead-added");
        Collaborator a ("alice"), b ("bob");
        openSharedProject ({ &a, &b });
        ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
        patterns (a).addPattern (lead);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && patterns (b).getPatternByName (lead) != nullptr; }, collabWaitMs));

        cutOff (b);
        auto& deleter = c.offlineMemberDeletes ? b : a;
        auto& adder = c.offlineMemberDeletes ? a : b;
        adder.addClip (2, 3.0f, lead);
        patterns (deleter).removePattern (patterns (deleter).indexOfPatternId (patterns (deleter).getPatternByName (lead)->patternId));

        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                       << b.everything();
        EXPECT_EQ (a.findClip (2, 3.0f, lead) != nullptr, c.clipStays) << a.clips();
        EXPECT_EQ (patterns (b).getPatternByName (lead), nullptr);
    }
}

// Fault: a clip or pattern deleted and brought back by an undo while its member was offline stayed
// deleted on that member when a collaborator's delete of it came first in the order; everyone else
// had it back, as the undo came last.
TEST_F (SyncOrderTest, AnUndoOfADeleteMadeOfflineOutlastsACollaboratorsEarlierDelete)
{
    struct Case
    {
        const char* name;
        bool clip; // else the pattern
    };

    const Case cases[] = { { "a clip", true }, { "a pattern", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A pattern of its own: the workspaces of one process keep their patterns in one file.
        const juce::String lead (c.clip ? "Lead-clip" : "Lead-pattern");
        Collaborator a ("alice"), b ("bob");
        openSharedProject ({ &a, &b });
        ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
        patterns (a).addPattern (lead);
        a.addClip (0, 1.0f, "Pattern1");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));

        const auto remove = [&] (Collaborator& member) {
            if (c.clip)
                member.deleteClip (member.findClip (0, 1.0f, "Pattern1"));
            else
                patterns (member).removePattern (patterns (member).indexOfPatternId (patterns (member).getPatternByName (lead)->patternId));
        };

        cutOff (b);
        remove (b);
        b->getUndoRedoManager()->undo (b.user.userId);
        remove (a);

        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs)) << a.everything() << "\n--\n"
                                                                                                       << b.everything();
        if (c.clip)
            EXPECT_NE (b.findClip (0, 1.0f, "Pattern1"), nullptr) << b.clips();
        else
            EXPECT_NE (patterns (b).getPatternByName (lead), nullptr) << b.patterns();
    }
}

// Fault: undoing a clip edit set the whole clip back on its own member, so a collaborator's later
// edit of another property (here a resize after a velocity change) was undone there only; every
// other member applied the undo to the velocity alone.
TEST_F (SyncOrderTest, AnUndoOfAClipEditLeavesACollaboratorsLaterEditOfAnotherProperty)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));

    auto* clip = a.findClip (0, 1.0f, "Pattern1");
    const auto velocity = clip->velocity;
    clip->velocity = 30;
    a.grid().noteCompVelocityChanged (clip, velocity);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));

    b.resizeClip (b.findClip (0, 1.0f, "Pattern1"), 3);
    const auto resized = b.findClip (0, 1.0f, "Pattern1")->lengthBars;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));

    a->getUndoRedoManager()->undo (a.user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1")->velocity == velocity; }, collabWaitMs))
        << a.clips() << "\n--\n"
        << b.clips();
    EXPECT_FLOAT_EQ (a.findClip (0, 1.0f, "Pattern1")->lengthBars, resized);
    EXPECT_EQ (a.findClip (0, 1.0f, "Pattern1")->velocity, velocity);
}

// Fault: a member's undo of a clip delete, made after a restore had brought the clip back, sent
// the add of the clip where it had been deleted, which every other member applied (a clip that is
// there takes the add's values), but left the clip where the restore had put it on the member
// itself. The member's undo gives the clip the add's values too.
TEST_F (SyncOrderTest, AnUndoOfADeleteThatARestoreTookBackPutsTheClipInOnePlaceEverywhere)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && settledAndEqual ({ &a, &b }); }, collabWaitMs)) << "the owner's first copy";
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));

    b->toggleSnapshotPanel();
    auto* panel = b->getSnapshotPanel();
    panel->createSnapshot ("first place");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return panel->selectSnapshot ("first place"); }, collabWaitMs));

    // Alice moves the clip and deletes it; bob restores it at its first place.
    a.moveClip (a.findClip (0, 1.0f, "Pattern1"), 2, 5.0f);
    a.deleteClip (a.findClip (2, 5.0f, "Pattern1"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.grid().clips.isEmpty(); }, collabWaitMs)) << b.clips();
    panel->restoreSelectedSnapshot();
    auto* asked = ! a.workspace.dialogs->questions.empty() ? a.workspace.dialogs : b.workspace.dialogs;
    ASSERT_FALSE (asked->questions.empty());
    asked->answerQuestion (1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs)) << a.clips();

    // Alice undoes her delete: the clip goes where she deleted it, on both.
    ASSERT_TRUE (a->getUndoRedoManager()->canUndo (a.user.userId));
    a->getUndoRedoManager()->undo (a.user.userId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (2, 5.0f, "Pattern1") != nullptr; }, collabWaitMs))
        << a.clips() << "\n--\n"
        << b.clips();
    EXPECT_NE (a.findClip (2, 5.0f, "Pattern1"), nullptr) << a.clips();
    EXPECT_EQ (a.grid().clips.size(), 1);
}

// Fault: an edit sent into a connection that had died without a word was held back when its member
// caught up with a state (here a restore made meanwhile) and applied once the server ordered it;
// applied then, it put its older value over the member's later edit of the same clip, made while
// disconnected and ordered after it. That member kept the clip where its first move had put it,
// everyone else where its last did. A held-back edit applied in its place now has the member's
// later edits of the same object applied again on top of it.
TEST_F (SyncOrderQuickPingsTest, AnEditHeldBackByARestoreLeavesTheMembersLaterEditOfTheClipOnTop)
{
    Collaborator a ("alice"), b ("bob");
    const auto projectId = createProject (a.user, uniqueName ("collab"));
    addMember (a.user, projectId, b.user, "editor");
    a.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && serverHoldsAnEditOf (a, projectId); }, collabWaitMs));
    a.addClip (0, 1.0f, "Pattern1");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a); }, collabWaitMs)) << "the clip is in the server's state";
    a->toggleSnapshotPanel();
    auto* panel = a->getSnapshotPanel();
    panel->createSnapshot ("with the clip");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && panel->selectSnapshot ("with the clip"); }, collabWaitMs));
    const auto listed = backendCall ("GET", "/project/" + projectId + "/snapshots", a.user.token);
    ASSERT_EQ (listed.size(), 1);

    // Only bob's connections pass the proxy (the workspaces' requests from now on too).
    DelayProxy proxy (backendUrl(), 0);
    ::setenv (ServerConfig::environmentOverride, proxy.getUrl().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();
    b.open (projectId);
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && b.findClip (0, 1.0f, "Pattern1") != nullptr; }, collabWaitMs));

    // Bob's first move goes into a connection that carries nothing more; alice restores meanwhile
    // (from another client of hers: the proxy carries nothing of what was open).
    proxy.holdOpenConnections();
    b.moveClip (b.findClip (0, 1.0f, "Pattern1"), 2, 5.0f);
    const auto seqBefore = a.socket().getEditStream().getLastSeq();
    int status = 0;
    backendCall ("POST", "/project/" + projectId + "/restore/" + listed[0]["id"].toString(), a.user.token, {}, &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && a.socket().getEditStream().getLastSeq() > seqBefore; }, collabWaitMs));

    // Bob sees the connection gone and moves the clip again; he comes back by himself.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! b.socket().isShareSocketConnected(); }, collabWaitMs));
    b.moveClip (b.findClip (2, 5.0f, "Pattern1"), 3, 9.0f);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }) && a.findClip (3, 9.0f, "Pattern1") != nullptr; }, collabWaitMs))
        << a.clips() << "\n--\n"
        << b.clips();
    EXPECT_NE (b.findClip (3, 9.0f, "Pattern1"), nullptr) << b.clips();
    EXPECT_EQ (b.grid().clips.size(), 1);
}

// An edit of bob's held back by a restore (sent before it, ordered after it) is applied in its place
// over what he made since on top of the restored state, which the order puts after it: what the
// later edit sets stays as it is, else he kept the older value and everyone else the later one
// (seen with the later edit's second application taken out, which only a chain edit goes without).
TEST_P (LaterOwnEditTest, AnEditHeldBackByARestoreLeavesTheLaterEditMadeOnTheRestoredStateOnTop)
{
    const auto& edit = GetParam();
    Collaborator a ("alice"), b ("bob");
    const auto projectId = openSharedProject ({ &a });
    addMember (a.user, projectId, b.user, "editor");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a) && serverHoldsAnEditOf (a, projectId); }, collabWaitMs));
    edit.prepare (a);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settled (a); }, collabWaitMs));
    const auto snapshotId = takeSnapshot (a, projectId);
    ASSERT_TRUE (snapshotId.isNotEmpty());

    // Bob's connections pass a proxy that delays every byte: an acknowledgement is a round trip away.
    DelayProxy proxy (backendUrl(), 250);
    ::setenv (ServerConfig::environmentOverride, proxy.getUrl().toRawUTF8(), 1);
    ServerConfig::getInstance().loadConfig();
    b.open (projectId);
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual ({ &a, &b }); }, collabWaitMs));

    ASSERT_TRUE (editWhileAnEditWaitsBehindARestore (
        proxy, a, b, projectId, snapshotId, [&] { edit.waiting (b); }, [&] { edit.later (b); }));
    ASSERT_TRUE (runMessageLoopUntil (
        [&] { return settled (a) && settled (b) && a.socket().getEditStream().getLastSeq() == b.socket().getEditStream().getLastSeq() && edit.value (a) == edit.expected; },
        collabWaitMs))
        << edit.value (a);
    EXPECT_EQ (edit.value (b), edit.expected);
    EXPECT_EQ (b.everything(), a.everything());
}

INSTANTIATE_TEST_SUITE_P (Edits, LaterOwnEditTest, ::testing::ValuesIn (laterOwnEdits), nameOf);
