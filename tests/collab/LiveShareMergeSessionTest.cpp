#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "model/PRESequence.h"
#include "model/Pattern.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/BackendWorkspaceTest.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class LiveShareMergeSession : public BackendWorkspaceTest
{
protected:
    static PlaylistDragDropComponent& patterns (const Collaborator& c) { return c.workspace.playlist().patternPanel; }

    /** A note of a pattern changed in the piano roll, handed back as the piano roll hands it back
        when it closes. */
    static void editNote (const Collaborator& c, const juce::String& pattern, int pitch, const std::function<void (NoteModel&)>& change)
    {
        auto* edited = patterns (c).getPatternByName (pattern);
        ASSERT_NE (edited, nullptr) << pattern;
        PRESequence sequence;
        sequence.notes = edited->notes;
        sequence.tsLow = edited->tsLow;
        sequence.tsHight = edited->tsHight;
        sequence.lowNote = edited->lowNote;
        sequence.highNote = edited->highNote;

        for (auto& note : sequence.notes)
            if (note.note == pitch)
                change (note);

        c.workspace.playlist().savePianoNotesToPattern (*edited, sequence, 1.0f);
    }

    /** The pattern's notes, "pitch@start v velocity" in time order; "missing" without the pattern. */
    static juce::String notesOf (const Collaborator& c, const juce::String& pattern)
    {
        const auto* found = patterns (c).getPatternByName (pattern);

        if (found == nullptr)
            return "missing";

        juce::StringArray lines;

        for (const auto& note : found->notes)
            lines.add (juce::String (note.note) + "@" + juce::String (note.startTime) + " v" + juce::String (note.velocity));

        return lines.joinIntoString (", ");
    }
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

    patterns (a).addPattern ("Keys");
    PRESequence start;

    for (const auto& [pitch, tick] : { std::pair { 60, 0 }, std::pair { 62, 480 }, std::pair { 64, 960 } })
        start.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) pitch, (juce::uint8) 100, (juce::uint32) tick, (juce::uint32) 480, NoteModel::Flags());

    a.workspace.playlist().savePianoNotesToPattern (*patterns (a).getPatternByName ("Keys"), start, 1.0f);
    a.addClip (0, 1.0f, "Keys");

    LogCapture log; // after the workspaces, which set their own logger
    const auto quiet = [&] { return ! a.socket().isLiveShareUpdateScheduled() && ! b.socket().isLiveShareUpdateScheduled(); };
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            return a.socket().getLiveShareCollaboratorIds().contains (b.user.userId) && b.socket().getLiveShareCollaboratorIds().contains (a.user.userId) && quiet()
                   && notesOf (b, "Keys") == "60@0 v100, 62@480 v100, 64@960 v100" && a.everything() == b.everything();
        },
        collabWaitMs))
        << a.everything() << "\n---\n"
        << b.everything() << "\n"
        << log.lines().joinIntoString ("\n");
    const auto patternCount = patterns (a).getNumPatterns();

    struct Round
    {
        const char* name;
        std::function<void()> edits;
        const char* pattern;             // the pattern's name after the round
        juce::StringArray acceptedNotes; // its notes on both members: one of these
        bool bothKept;                   // a merge keeps both edits (else one side's update is taken whole)
    };

    const Round rounds[] = {
        { "A changes one note, B another",
          [&] {
              editNote (a, "Keys", 60, [] (NoteModel& n) { n.setVelocity (50); });
              editNote (b, "Keys", 64, [] (NoteModel& n) { n.setStartTime (1440); });
          },
          "Keys",
          { "60@0 v50, 62@480 v100, 64@1440 v100" },
          true },
        { "A renames the pattern while B edits its notes",
          [&] {
              patterns (a).editPattern (patterns (a).indexOfPatternId (patterns (a).getPatternByName ("Keys")->patternId), "Piano");
              editNote (b, "Keys", 62, [] (NoteModel& n) { n.setVelocity (90); });
          },
          "Piano",
          { "60@0 v50, 62@480 v90, 64@1440 v100" },
          true },
        { "both change one note",
          [&] {
              editNote (a, "Piano", 60, [] (NoteModel& n) { n.setVelocity (30); });
              editNote (b, "Piano", 60, [] (NoteModel& n) { n.setVelocity (110); });
          },
          "Piano",
          { "60@0 v30, 62@480 v90, 64@1440 v100", "60@0 v110, 62@480 v90, 64@1440 v100" },
          false },
    };

    for (const auto& round : rounds)
    {
        const auto mergesBefore = log.count ("MERGED update from");

        // Both edit before either hears of the other's edit: the updates cross.
        round.edits();

        const auto settled = runMessageLoopUntil (
            [&] { return quiet() && a.everything() == b.everything() && round.acceptedNotes.contains (notesOf (a, round.pattern)); }, collabWaitMs);
        ASSERT_TRUE (settled) << round.name << "\nA: " << notesOf (a, round.pattern) << "\nB: " << notesOf (b, round.pattern) << "\n"
                              << a.everything() << "\n---\n"
                              << b.everything() << "\n"
                              << log.lines().joinIntoString ("\n");

        EXPECT_EQ (notesOf (b, round.pattern), notesOf (a, round.pattern)) << round.name;
        if (round.bothKept)
        {
            EXPECT_GT (log.count ("MERGED update from"), mergesBefore) << round.name << ": the crossing updates were not merged";
        }

        // One pattern, under its one name, and the clip plays it on both.
        for (const auto* member : { &a, &b })
        {
            EXPECT_EQ (patterns (*member).getNumPatterns(), patternCount) << round.name;
            const auto* clip = member->findClip (0, 1.0f, round.pattern);
            ASSERT_NE (clip, nullptr) << round.name << "\n"
                                      << member->playlist();
            EXPECT_EQ (clip->getPianoPattern(), patterns (*member).getPatternByName (round.pattern)) << round.name;
        }
    }

    EXPECT_EQ (notesOf (a, "Keys"), "missing") << "no pattern is left under the old name";
    EXPECT_EQ (notesOf (b, "Keys"), "missing") << "no pattern is left under the old name";
}
