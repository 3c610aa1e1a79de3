#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "support/BackendWorkspaceTest.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class LiveShareMergeSession : public BackendWorkspaceTest
{
protected:
};
} // namespace

// Fault: when both members of a live share edited inside one update window, the receiver kept
// only the newer whole-project copy, so the other member's edit vanished on both machines. A
// project kept on this machine only sends no edit events: the shared documents carry every edit.
TEST_F (LiveShareMergeSession, EditsBothMembersMakeInOneUpdateWindowSurviveOnBothSides)
{
    Collaborator a ("alice"), b ("bob");
    befriend (a.user, b.user);
    a->setToken (a.user.token, a.user.userId);
    b->setToken (b.user.token, b.user.userId);

    // B accepts A's share; A leaves B's share back of the same copy unopened.
    b.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
    a.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (0); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    a.addClip (1, 1.0f, "Base1");
    a.addClip (2, 2.0f, "Base2");

    LogCapture log; // after the workspaces, which set their own logger
    const auto updatesSentBy = [&] (const Collaborator& c) { return log.count ("update from " + c.user.userId) + log.count ("got=" + c.user.userId + ")"); };
    const auto quiet = [&] { return ! a.socket().isLiveShareUpdateScheduled() && ! b.socket().isLiveShareUpdateScheduled(); };
    const auto started = juce::Time::getMillisecondCounterHiRes();

    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            return a.socket().getLiveShareCollaboratorIds().contains (b.user.userId) && b.socket().getLiveShareCollaboratorIds().contains (a.user.userId)
                   && updatesSentBy (a) >= 1 && updatesSentBy (b) >= 1 && quiet() && b.findClip (2, 2.0f, "Base2") != nullptr;
        },
        collabWaitMs))
        << log.lines().joinIntoString ("\n");
    ASSERT_TRUE (a->getActiveProjectId().isEmpty()) << "a project with a server id would also send edit events";

    const auto hasEverything = [] (const Collaborator& c, std::initializer_list<std::tuple<int, float, const char*>> clips, const char* marker, double tempo) {
        for (const auto& [track, start, name] : clips)
            if (c.findClip (track, start, name) == nullptr)
                return false;

        return c.markers().contains ("\"" + juce::String (marker) + "\"") && std::abs (c->getTempoMap()->getDefaultTempo() - tempo) < 0.001;
    };

    struct Round
    {
        const char* name;
        std::function<void()> edits;
        std::initializer_list<std::tuple<int, float, const char*>> present;
        std::tuple<int, float, const char*> gone;
        const char* marker;
        double tempo;
    };

    const Round rounds[] = {
        { "A adds a clip; B moves another, adds a marker and changes the tempo",
          [&] {
              a.addClip (3, 4.0f, "FromAlice");
              b.moveClip (b.findClip (2, 2.0f, "Base2"), 5, 6.0f);
              b->getTrackMarkerManager()->addMarker ("Bridge", 8.0, juce::Colours::green);
              b->markProjectAsModified();
              b->getTopBar()->setTempo (140, true);
          },
          { { 1, 1.0f, "Base1" }, { 3, 4.0f, "FromAlice" }, { 5, 6.0f, "Base2" } },
          { 2, 2.0f, "Base2" },
          "Bridge",
          140.0 },
        { "B adds a clip; A deletes one and adds a marker",
          [&] {
              b.addClip (6, 3.0f, "FromBob");
              a.deleteClip (a.findClip (1, 1.0f, "Base1"));
              a->getTrackMarkerManager()->addMarker ("Outro", 12.0, juce::Colours::blue);
              a->markProjectAsModified();
          },
          { { 3, 4.0f, "FromAlice" }, { 5, 6.0f, "Base2" }, { 6, 3.0f, "FromBob" } },
          { 1, 1.0f, "Base1" },
          "Outro",
          140.0 },
    };

    for (const auto& round : rounds)
    {
        const auto mergesBefore = log.count ("MERGED update from");

        // Both edit before either hears of the other's edit: the updates cross.
        round.edits();

        const auto settled = runMessageLoopUntil (
            [&] { return quiet() && a.everything() == b.everything() && hasEverything (a, round.present, round.marker, round.tempo); }, collabWaitMs);
        ASSERT_TRUE (settled) << round.name << "\n"
                              << a.everything() << "\n---\n"
                              << b.everything() << "\n"
                              << log.lines().joinIntoString ("\n");

        EXPECT_TRUE (hasEverything (b, round.present, round.marker, round.tempo)) << round.name;
        EXPECT_EQ (a.findClip (std::get<0> (round.gone), std::get<1> (round.gone), std::get<2> (round.gone)), nullptr) << round.name;
        EXPECT_EQ (b.findClip (std::get<0> (round.gone), std::get<1> (round.gone), std::get<2> (round.gone)), nullptr) << round.name;
        EXPECT_GT (log.count ("MERGED update from"), mergesBefore) << round.name << ": the crossing updates were not merged";
    }

    // No storm: each sender sends at most one update per 1200 ms window, plus one.
    const auto windows = (int) ((juce::Time::getMillisecondCounterHiRes() - started) / SyncSocket::liveShareMinIntervalMs);
    EXPECT_LE (updatesSentBy (a), windows + 1) << log.lines().joinIntoString ("\n");
    EXPECT_LE (updatesSentBy (b), windows + 1) << log.lines().joinIntoString ("\n");

    // Fault: a session started again while the first start's update was still deferred sent two
    // updates back to back. The later start's deferred send is the only one. Counted from rest:
    // the last round's merged updates may still be on their way when both documents agree.
    const auto delivered = [&] { return log.count ("SEND EVENT: shareProjectUpdate") == updatesSentBy (a) + updatesSentBy (b); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return quiet() && delivered(); }, collabWaitMs)) << log.lines().joinIntoString ("\n");
    const auto sentBefore = updatesSentBy (a);
    a.socket().startLiveShareSession (b.user.userId, b.user.username);
    a.socket().startLiveShareSession (b.user.userId, b.user.username);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return updatesSentBy (a) > sentBefore && quiet(); }, collabWaitMs));
    pumpMessages (2 * SyncSocket::liveShareMinIntervalMs); // room for a second update to arrive
    EXPECT_EQ (updatesSentBy (a), sentBefore + 1) << log.lines().joinIntoString ("\n");
}

// Fault: when both members edited one pattern in the same update window, the pattern came out as
// the newer copy whole, so the other member's note edits vanished; a rename on one side with note
// edits on the other left the edited notes in a pattern of the old name beside the renamed one.
// Patterns now merge by id and their notes note by note, by uuid.
TEST_F (LiveShareMergeSession, NoteEditsOfOnePatternFromBothMembersMergeNoteByNote)
{
    Collaborator a ("alice"), b ("bob");
    befriend (a.user, b.user);
    a->setToken (a.user.token, a.user.userId);
    b->setToken (b.user.token, b.user.userId);
    b.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
    a.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (0); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    CrossingNoteEdits::begin (a);

    LogCapture log; // after the workspaces, which set their own logger
    const auto quiet = [&] { return ! a.socket().isLiveShareUpdateScheduled() && ! b.socket().isLiveShareUpdateScheduled(); };
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            return a.socket().getLiveShareCollaboratorIds().contains (b.user.userId) && b.socket().getLiveShareCollaboratorIds().contains (a.user.userId) && quiet()
                   && b.notesOf ("Keys") == CrossingNoteEdits::startingNotes && a.everything() == b.everything();
        },
        collabWaitMs))
        << a.everything() << "\n---\n"
        << b.everything() << "\n"
        << log.lines().joinIntoString ("\n");
    const auto patternCount = a.patternList().getNumPatterns();

    const auto rounds = CrossingNoteEdits::rounds (a, b);

    for (const auto& round : rounds)
    {
        const auto mergesBefore = log.count ("MERGED update from");

        // Both edit before either hears of the other's edit: the updates cross.
        round.edits();

        const auto settled = runMessageLoopUntil (
            [&] { return quiet() && a.everything() == b.everything() && round.acceptedNotes.contains (a.notesOf (round.pattern)); }, collabWaitMs);
        ASSERT_TRUE (settled) << round.name << "\nA: " << a.notesOf (round.pattern) << "\nB: " << b.notesOf (round.pattern) << "\n"
                              << a.everything() << "\n---\n"
                              << b.everything() << "\n"
                              << log.lines().joinIntoString ("\n");

        EXPECT_EQ (b.notesOf (round.pattern), a.notesOf (round.pattern)) << round.name;
        if (round.bothKept)
        {
            EXPECT_GT (log.count ("MERGED update from"), mergesBefore) << round.name << ": the crossing updates were not merged";
        }

        for (const auto* member : { &a, &b })
            round.expectOnePatternPlayedByTheClip (*member, patternCount);
    }
}
