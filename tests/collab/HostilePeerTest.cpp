// A hostile member or friend sends its own frames through the real backend to whole workspaces.
#include "CollabSession.h"
#include "app/StatusBar.h"
#include "collab/AudioDownloadQueue.h"
#include "collab/ClipAudioExchange.h"
#include "model/ClipTracks.h"
#include "model/PRESequence.h"
#include "model/Pattern.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/BackendWorkspaceTest.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class HostilePeerTest : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }
};

juce::String quoted (const juce::String& text)
{
    return juce::JSON::toString (text);
}

/** A member's whole workspace in a project where a hostile editor speaks the wire directly. */
struct HostileRoom
{
    HostileRoom()
    {
        projectId = createProject (member.user, uniqueName ("hostile"));
        addMember (member.user, projectId, hostile.user, "editor");
        member.open (projectId);
    }

    /** Both are in the project room: the member's cursor reaches the hostile peer. */
    bool ready()
    {
        return hostile.waitUntilJoined() && hostile.joinProject (projectId) && runMessageLoopUntil ([this] {
                   member->broadcastCursorPosition ({ 0.5f, 0.5f }, "playlist");
                   return hostile.received ("cursorPosition") > 0;
               },
                                                                                                    collabWaitMs);
    }

    bool send (const juce::String& event, const juce::String& members)
    {
        // With a sender id, as the app sends it: the server stamps it with the signed-in user.
        return hostile.emit (event, "{\"projectId\":" + quoted (projectId) + ",\"userId\":\"anyone\"" + (members.isNotEmpty() ? "," + members : juce::String()) + "}");
    }

    /** A well-formed clip add, sent last: once it arrived, everything sent before it was handled. */
    bool sentinel (int track)
    {
        return send ("playlistSync", R"("action":"add","items":{"track":)" + juce::String (track) + R"(,"startBar":1,"lengthBars":1,"patternName":"Sentinel"})")
               && runMessageLoopUntil ([&] { return member.findClip (track, 1.0f, "Sentinel") != nullptr; }, collabWaitMs);
    }

    Collaborator member { "bob" };
    RawSyncPeer hostile { registerAndSignIn ("carol") };
    juce::String projectId;
};

/** Refusal lines of one sender may come at most once a second (and once more at the start). */
int mostRefusalLinesFor (double startedMs)
{
    return 1 + (int) ((juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0);
}
} // namespace

// Fault: the router replaced a payload by its inner "data" and read the sender from there, so a
// friend's {recipientId, data: {senderId: <the partner>, projectData}} replaced the open project.
TEST_F (HostilePeerTest, AShareUpdateNamingAnotherSenderInsideIsRefused)
{
    Collaborator a ("alice"), b ("bob");
    const auto carol = registerAndSignIn ("carol");
    befriend (a.user, b.user);
    befriend (carol, b.user);
    a.open (createProject (a.user, uniqueName ("live")));
    b->setToken (b.user.token, b.user.userId);
    b.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected() && b.socket().isShareSocketConnected(); }, collabWaitMs));

    LogCapture log; // after the workspaces, which set their own logger

    // B follows A's live share.
    a->getTopBar()->startSharingToUser (b.user.userId, b.user.username, UserRole::Editor);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.socket().isLiveShareActive() && b.socket().getLiveShareCollaboratorIds().contains (a.user.userId); }, collabWaitMs))
        << log.lines().joinIntoString ("\n");
    const auto followed = b->getCurrentProjectName();

    RawSyncPeer hostile (carol);
    ASSERT_TRUE (hostile.waitUntilJoined());

    const auto document = R"({"name":"Hijacked","playlist":{"notes":[{"track":7,"startBar":3,"lengthBars":1,"patternName":"Hijacked"}]}})";
    const auto inner = "{\"senderId\":" + quoted (a.user.userId) + ",\"senderUsername\":\"alice\",\"recipientId\":" + quoted (b.user.userId)
                       + ",\"projectName\":\"Hijacked\",\"projectData\":" + document + "}";

    struct Case
    {
        const char* name;
        juce::String payload;
        juce::String evidence; // the log line of the refusal
    };

    const Case cases[] = {
        { "nested", "{\"recipientId\":" + quoted (b.user.userId) + ",\"data\":" + inner + "}", "SYNC: Refused shareProjectUpdate from " + carol.userId },
        // The same members at the top level: the server stamps Carol as the sender.
        { "flat", inner, "applySharedProjectUpdate: IGNORED - sender mismatch" },
    };

    for (const auto& c : cases)
    {
        log.clear();
        ASSERT_TRUE (hostile.emit ("shareProjectUpdate", c.payload)) << c.name;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return log.contains (c.evidence); }, collabWaitMs)) << c.name << "\n"
                                                                                                    << log.lines().joinIntoString ("\n");
        EXPECT_EQ (b->getCurrentProjectName(), followed) << c.name;
        EXPECT_EQ (b.findClip (7, 3.0f, "Hijacked"), nullptr) << c.name;
    }
}

// Faults: a move to track 2147483647 overflowed the clip's place on the grid and an add at track -1
// sat above it, both saved; clips named 7, "" or invalid text were created. Each such event is
// refused before it is applied, with at most one log line a second for the sender.
TEST_F (HostilePeerTest, ClipEventsWithTracksOrNamesNoMemberCouldMakeAreRefused)
{
    HostileRoom room;
    ASSERT_TRUE (room.ready());
    ASSERT_TRUE (room.send ("playlistSync", R"("action":"add","items":{"track":1,"startBar":1,"lengthBars":1,"patternName":"Target"})"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.member.findClip (1, 1.0f, "Target") != nullptr; }, collabWaitMs));

    LogCapture log;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const char* junk[] = {
        R"("action":"add","items":{"track":2147483647,"startBar":1,"patternName":"Far"})",
        R"("action":"add","items":{"track":-1,"startBar":1,"patternName":"Above"})",
        R"("action":"add","items":{"track":500,"startBar":1,"patternName":"Below"})",
        R"("action":"add","items":{"track":"3","startBar":1,"patternName":"TextTrack"})",
        R"("action":"add","items":{"track":3,"startBar":"x","patternName":"TextBar"})",
        R"("action":"add","items":{"track":3,"startBar":1,"patternName":7})",
        R"("action":"add","items":{"track":3,"startBar":1,"patternName":""})",
        R"("action":"add","items":{"track":3,"startBar":1})",
        R"("action":"add","items":{"track":3,"startBar":1,"patternName":"bad\u0001name"})",
        R"("action":"add","items":{"track":3,"startBar":1,"patternName":"\ud800"})",
        R"("action":"update","items":{"track":2147483647,"startBar":1,"patternName":"Target","reverseData":{"track":1,"startBar":1,"patternName":"Target"}})",
        R"("action":"update","items":{"track":-5,"startBar":1,"patternName":"Target","reverseData":{"track":1,"startBar":1,"patternName":"Target"}})",
    };

    for (const auto* members : junk)
        ASSERT_TRUE (room.send ("playlistSync", members)) << members;

    ASSERT_TRUE (room.send ("playlistSync", R"("action":"add","items":{"track":3,"startBar":1,"patternName":")" + juce::String::repeatedString ("n", 300) + "\"}"));
    ASSERT_TRUE (room.sentinel (9));

    EXPECT_EQ (room.member.playlist(), "1@1.00+1.00:Target\n9@1.00+1.00:Sentinel");

    for (auto* clip : room.member.grid().clips)
    {
        EXPECT_TRUE (ClipTracks::contains (clip->track)) << clip->patternName;
        EXPECT_GE (clip->getY(), 0) << clip->patternName;
    }

    EXPECT_GE (log.count ("SYNC: Refused playlistSync from " + room.hostile.user.userId), 1) << log.lines().joinIntoString ("\n");
    EXPECT_LE (log.count ("SYNC: Refused"), mostRefusalLinesFor (started)) << log.lines().joinIntoString ("\n");
}

// Fault: an update naming a pattern that this member does not have renamed the clip and unbound it
// from the pattern it played, so it went silent.
TEST_F (HostilePeerTest, AnUpdateNamingAnUnknownPatternKeepsTheClipsOwnPattern)
{
    HostileRoom room;
    auto& patterns = room.member.workspace.playlist().patternPanel;
    patterns.addPattern ("Bass");
    patterns.getPatternByName ("Bass")->notes.emplace_back (juce::Uuid().toString(), (juce::uint8) 40, (juce::uint8) 100, (juce::uint32) 0, (juce::uint32) 480,
                                                            NoteModel::Flags());
    ASSERT_TRUE (room.ready());

    ASSERT_TRUE (room.send ("playlistSync", R"("action":"add","items":{"track":2,"startBar":1,"lengthBars":1,"patternName":"Bass"})"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.member.findClip (2, 1.0f, "Bass") != nullptr; }, collabWaitMs));
    ASSERT_NE (room.member.findClip (2, 1.0f, "Bass")->getPianoPattern(), nullptr);

    LogCapture log;
    ASSERT_TRUE (room.send ("playlistSync", R"("action":"update","items":{"track":4,"startBar":2,"lengthBars":1,"patternName":"Nowhere",)"
                                            R"("reverseData":{"track":2,"startBar":1,"lengthBars":1,"patternName":"Bass"}})"));
    ASSERT_TRUE (room.sentinel (9));

    // The move is taken; the name and the pattern stay.
    const auto* clip = room.member.findClip (4, 2.0f, "Bass");
    ASSERT_NE (clip, nullptr) << room.member.playlist();
    ASSERT_NE (clip->getPianoPattern(), nullptr);
    EXPECT_EQ (clip->getPianoPattern()->name, "Bass");
    EXPECT_TRUE (log.contains ("there is no pattern named Nowhere here"));
}

// Fault: a flood of malformed marker events left 100 junk markers. Malformed markers are refused,
// with at most one log line a second, and a well-formed one still arrives.
TEST_F (HostilePeerTest, AFloodOfMalformedMarkersLeavesNoMarker)
{
    HostileRoom room;
    ASSERT_TRUE (room.ready());
    LogCapture log;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const char* malformed[] = {
        R"("marker":{})",
        R"("marker":{"name":7,"position":1})",
        R"("marker":{"name":"","position":1})",
        R"("marker":{"name":"x","position":"later"})",
        R"("marker":{"name":"x"})",
        R"("marker":"x")",
        R"("marker":{"name":"x","position":1,"isRegion":true})",
        R"("marker":{"name":"x","position":1,"colorR":1000})",
        R"("marker":{"name":"\u0007","position":1})",
        R"("markerIndex":"0","marker":{"name":"x","position":1})",
    };

    for (int i = 0; i < 10; ++i)
        for (const auto* members : malformed)
            ASSERT_TRUE (room.send ("markerAdded", members));

    ASSERT_TRUE (room.send ("markerAdded", R"("marker":{"name":"Verse","position":4,"colorR":10,"colorG":20,"colorB":30,"colorA":255})"));
    auto* markers = room.member->getTrackMarkerManager();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return markers->getNumMarkers() > 0; }, collabWaitMs));
    ASSERT_TRUE (room.sentinel (9));

    ASSERT_EQ (markers->getNumMarkers(), 1);
    EXPECT_EQ (markers->getMarker (0)->name, "Verse");
    EXPECT_LE (log.count ("SYNC: Refused"), mostRefusalLinesFor (started)) << log.lines().joinIntoString ("\n");
    EXPECT_GE (log.count ("SYNC: Refused markerAdded from " + room.hostile.user.userId), 1);
}

// Fault: one "tempoAutomation" left a default tempo of 1e308, a sample rate of 0 and tempo events
// at 0 BPM: every time conversion then gave 0, and the project saved it.
TEST_F (HostilePeerTest, APeersTempoMapIsTakenWithinTheSetterBounds)
{
    HostileRoom room;
    ASSERT_TRUE (room.ready());
    auto* tempo = room.member->getTempoMap();
    const auto sampleRate = tempo->getSampleRate();

    ASSERT_TRUE (room.send ("tempoAutomation", R"("tempoMap":{"defaultTempo":1e308,"sampleRate":0,"defaultTimeSignatureNum":4,"defaultTimeSignatureDenom":4,)"
                                               R"("tempoEvents":[{"timeTicks":-960,"bpm":0},{"timeTicks":3840,"bpm":1e308}],"timeSigEvents":[{"barNumber":-2,"numerator":3,"denominator":4}]})"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! tempo->getTempoEvents().empty(); }, collabWaitMs));

    EXPECT_DOUBLE_EQ (tempo->getDefaultTempo(), 999.0);
    EXPECT_DOUBLE_EQ (tempo->getSampleRate(), sampleRate);
    ASSERT_EQ (tempo->getTempoEvents().size(), 2u);
    EXPECT_EQ (tempo->getTempoEvents()[0].timeTicks, 0);
    EXPECT_DOUBLE_EQ (tempo->getTempoEvents()[0].bpm, 20.0);
    EXPECT_DOUBLE_EQ (tempo->getTempoEvents()[1].bpm, 999.0);
    EXPECT_EQ (tempo->getTimeSignatureEvents()[0].barNumber, 0);
    EXPECT_GT (tempo->secondsToTicks (1.0), 0);
    EXPECT_GT (tempo->ticksToSamples (960), 0);

    // What the project saves reads back as the same map.
    const auto saved = room.member->serializeProjectToJson()["tempoMap"];
    lumivard::automation::TempoMap reread;
    reread.fromJson (saved);
    EXPECT_EQ (juce::JSON::toString (reread.toJson()), juce::JSON::toString (tempo->toJson()));
}

// Fault: each "audioUploaded" with a well-formed hash started a download thread that retried for
// 130 s whether or not a clip waited for it: 200 notices took the app from 12 to 212 threads. Only
// the audio a clip waits for is fetched, one transfer per hash and a few at once.
TEST_F (HostilePeerTest, AudioNoticesStartDownloadsOnlyForAudioAClipWaitsFor)
{
    HostileRoom room;
    ASSERT_TRUE (room.ready());

    // One clip waits for its audio, named by no hash yet.
    ASSERT_TRUE (room.send ("playlistSync", R"("action":"add","items":{"track":2,"startBar":1,"lengthBars":1,"patternName":"Loop","isAudioPattern":true})"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.member.findClip (2, 1.0f, "Loop") != nullptr; }, collabWaitMs));

    LogCapture log;
    const auto before = TransferWorkers::getInstance().getRunningCount();

    for (int i = 0; i < 200; ++i)
    {
        const auto hash = juce::String::toHexString (juce::Random (i).nextInt64()).paddedLeft ('0', 16) + juce::String::repeatedString ("0", 48);
        ASSERT_TRUE (room.send ("audioUploaded", "\"audioHash\":" + quoted (hash) + R"(,"patternName":"Loop","track":2,"startBar":1)"));
    }

    ASSERT_TRUE (room.sentinel (9));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.count ("AUDIO UPLOADED: Received notification") >= 200; }, collabWaitMs));

    // Each notice names the clip's audio anew (it sits at the notice's place), yet only a few
    // transfers run and the rest wait without a thread; none runs for a hash no clip waits for.
    EXPECT_LE (TransferWorkers::getInstance().getRunningCount() - before, AudioDownloadQueue::maxRunning);
    const auto& downloads = room.member->getClipAudioExchange().getDownloads();
    EXPECT_LE (downloads.getRunningCount(), AudioDownloadQueue::maxRunning);
    EXPECT_LE (downloads.getWaitingCount(), AudioDownloadQueue::maxWaiting);

    // Notices of audio that no clip here waits for (the only clip waits for the last hash above)
    // start nothing at all.
    log.clear();

    for (int i = 0; i < 50; ++i)
    {
        const auto hash = juce::String::repeatedString ("ab", 24) + juce::String::toHexString (juce::Random (1000 + i).nextInt64()).paddedLeft ('0', 16);
        ASSERT_TRUE (room.send ("audioUploaded", "\"audioHash\":" + quoted (hash) + R"(,"patternName":"Elsewhere","track":5,"startBar":7)"));
    }

    ASSERT_TRUE (room.sentinel (10));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log.count ("AUDIO UPLOADED: No clip waits for") >= 50; }, collabWaitMs)) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (log.count ("AUDIO UPLOADED: Starting download"), 0);
}

// Fault: the server kept whatever an editor sent, so patterns of tens of thousands of notes made a
// project whose state no member's socket could take from the server: a member opening it later got
// nothing. The server refuses what would pass its bound; every member, one who opens the project
// afterwards too, loads the same project.
TEST_F (HostilePeerTest, AProjectAnEditorFilledToTheBoundStillLoadsOnEveryMember)
{
    HostileRoom room;
    Collaborator late ("alice");
    addMember (room.member.user, room.projectId, late.user, "editor");
    ASSERT_TRUE (room.ready());

    // Patterns of as many notes as the server takes in one, with ids as long as it takes (about
    // 2.6 MB each): more of them than the project holds.
    constexpr int patternCount = 5;
    constexpr int notesPerPattern = 20000;
    const auto noteId = [] (int p, int n) { return juce::String::repeatedString ("u", 48) + juce::String (p).paddedLeft ('0', 4) + juce::String (n).paddedLeft ('0', 12); };

    for (int p = 0; p < patternCount; ++p)
    {
        juce::StringArray notes;

        for (int n = 0; n < notesPerPattern; ++n)
            notes.add ("{\"uuid\":\"" + noteId (p, n) + "\",\"note\":" + juce::String (36 + n % 60) + ",\"velocity\":100,\"startTime\":" + juce::String (n * 120)
                       + ",\"noteLength\":120}");

        const auto name = "Full " + juce::String (p);
        ASSERT_TRUE (room.send ("patternSync", "\"patternId\":" + quoted (juce::Uuid().toString()) + ",\"action\":\"add\",\"name\":" + quoted (name) + ",\"pattern\":{\"name\":"
                                                   + quoted (name) + ",\"notes\":[" + notes.joinIntoString (",") + "]}"))
            << name;
    }

    ASSERT_TRUE (room.sentinel (9));
    auto& patterns = room.member.patternList();
    const auto fullPatterns = [] (PlaylistDragDropComponent& list) {
        int count = 0;

        for (int i = 0; i < list.getNumPatterns(); ++i)
            if (list.getPattern (i)->name.startsWith ("Full ") && list.getPattern (i)->notes.size() == (size_t) notesPerPattern)
                ++count;

        return count;
    };
    const auto taken = fullPatterns (patterns);
    EXPECT_GE (taken, 3) << "the project was filled";
    EXPECT_LT (taken, patternCount) << "the server refused what would pass its bound";

    // A member who opens the project now loads the whole of it, as the one who was there holds it.
    late.open (room.projectId);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto& stream = late.socket().getEditStream();
            return stream.isOrdered() && ! stream.isCatchingUp() && fullPatterns (late.patternList()) == taken && late.findClip (9, 1.0f, "Sentinel") != nullptr;
        },
        collabWaitMs))
        << fullPatterns (late.patternList()) << " of " << taken << " patterns loaded";
    EXPECT_EQ (late.patterns(), room.member.patterns());
    // The sentinel came without an id: each member gave it one of its own.
    EXPECT_EQ (late.playlist(), room.member.playlist());

    // A member's own edit that would pass the bound is taken back, and the member is told why.
    patterns.addPattern ("Big");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return late.patternList().getPatternByName ("Big") != nullptr; }, collabWaitMs));
    PRESequence many;

    for (int n = 0; n < notesPerPattern; ++n)
        many.notes.emplace_back (noteId (patternCount, n), (juce::uint8) (36 + n % 60), (juce::uint8) 100, (juce::uint32) (n * 120), (juce::uint32) 120, NoteModel::Flags());

    room.member.workspace.playlist().savePianoNotesToPattern (*patterns.getPatternByName ("Big"), many, 1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.member->getStatusBar()->getNoticeText().startsWith ("Edit refused: "); }, collabWaitMs));
    EXPECT_EQ (room.member->getStatusBar()->getNoticeText(), "Edit refused: The project would be larger than 12 MiB, the most a project may hold");
    EXPECT_TRUE (late.patternList().getPatternByName ("Big")->notes.empty());
    // Its own copy takes the project's state again: both members hold the same project.
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto* big = patterns.getPatternByName ("Big");
            return big != nullptr && big->notes.empty() && fullPatterns (patterns) == taken;
        },
        collabWaitMs));
    EXPECT_EQ (room.member.patterns(), late.patterns());
}
