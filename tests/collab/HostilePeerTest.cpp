// A hostile member or friend sends its own frames through the real backend to whole workspaces.
#include "HostileRoom.h"
#include "app/StatusBar.h"
#include "collab/AudioDownloadQueue.h"
#include "collab/ClipAudioExchange.h"
#include "model/ClipTracks.h"
#include "model/PRESequence.h"
#include "model/Pattern.h"
#include "model/PatternListJson.h"
#include "model/ProjectBounds.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class HostilePeerTest : public HostilePeerFixture
{
};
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
// refused before it is applied: by the server, which tells its sender and relays it to nobody (and
// by the member, with at most one log line a second for the sender, were it relayed).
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

    auto refused = 0;

    for (const auto* members : junk)
        ASSERT_TRUE (room.sendNamed ("playlistSync", "junk" + juce::String (refused++), members)) << members;

    ASSERT_TRUE (room.sendNamed ("playlistSync", "junk" + juce::String (refused++),
                                 R"("action":"add","items":{"track":3,"startBar":1,"patternName":")" + juce::String::repeatedString ("n", 300) + "\"}"));
    ASSERT_TRUE (room.sentinel (9));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.hostile.received ("editAck") == refused; }, collabWaitMs)) << room.hostile.received ("editAck");

    EXPECT_EQ (room.member.playlist(), "1@1.00+1.00:Target\n9@1.00+1.00:Sentinel");

    for (auto* clip : room.member.grid().clips)
    {
        EXPECT_TRUE (ClipTracks::contains (clip->track)) << clip->patternName;
        EXPECT_GE (clip->getY(), 0) << clip->patternName;
    }

    EXPECT_EQ (log.count ("SYNC: Refused playlistSync from " + room.hostile.user.userId), 0) << "the server relayed what it refused";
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

// Fault: a flood of malformed marker events left 100 junk markers. Malformed markers are refused
// (by the server, which tells the sender and relays none; by a member, with at most one log line a
// second), and a well-formed one still arrives.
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

    auto refused = 0;

    for (int i = 0; i < 10; ++i)
        for (const auto* members : malformed)
            ASSERT_TRUE (room.sendNamed ("markerAdded", "junk" + juce::String (refused++), members));

    ASSERT_TRUE (room.send ("markerAdded", R"("marker":{"name":"Verse","position":4,"colorR":10,"colorG":20,"colorB":30,"colorA":255})"));
    auto* markers = room.member->getTrackMarkerManager();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return markers->getNumMarkers() > 0; }, collabWaitMs));
    ASSERT_TRUE (room.sentinel (9));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.hostile.received ("editAck") == refused; }, collabWaitMs)) << room.hostile.received ("editAck");

    ASSERT_EQ (markers->getNumMarkers(), 1);
    EXPECT_EQ (markers->getMarker (0)->name, "Verse");
    EXPECT_LE (log.count ("SYNC: Refused"), mostRefusalLinesFor (started)) << log.lines().joinIntoString ("\n");
    EXPECT_EQ (log.count ("SYNC: Refused markerAdded from " + room.hostile.user.userId), 0) << "the server relayed what it refused";
}

// Fault: one "tempoAutomation" left a default tempo of 1e308, a sample rate of 0 and tempo events
// at 0 BPM: every time conversion then gave 0, and the project saved it. The server now refuses a
// number that large, so the peer sends the largest it passes on.
TEST_F (HostilePeerTest, APeersTempoMapIsTakenWithinTheSetterBounds)
{
    HostileRoom room;
    ASSERT_TRUE (room.ready());
    auto* tempo = room.member->getTempoMap();
    const auto sampleRate = tempo->getSampleRate();

    ASSERT_TRUE (room.send ("tempoAutomation", R"("tempoMap":{"defaultTempo":1e15,"sampleRate":0,"defaultTimeSignatureNum":4,"defaultTimeSignatureDenom":4,)"
                                               R"("tempoEvents":[{"timeTicks":-960,"bpm":0},{"timeTicks":3840,"bpm":1e15}],"timeSigEvents":[{"barNumber":-2,"numerator":3,"denominator":4}]})"));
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

// Fault: a peer's "tempoAutomation" of 60 000 events was taken up to its first 10 000 (default
// tempo 121) while the server left it out of the project, so a member who opened the project
// afterwards held 120 BPM and no events. A map of more events than a map holds is refused whole,
// by the server's rule, and every member holds the same map.
TEST_F (HostilePeerTest, ATempoMapOfMoreEventsThanAMapHoldsIsRefusedWholeLikeTheServerRefusesIt)
{
    HostileRoom room;
    Collaborator late ("alice");
    addMember (room.member.user, room.projectId, late.user, "editor");
    ASSERT_TRUE (room.ready());

    const auto most = (int) lumivard::automation::TempoMap::maxEvents;
    const auto list = [] (int count, const std::function<juce::String (int)>& element) {
        juce::StringArray elements;

        for (int i = 0; i < count; ++i)
            elements.add (element (i));

        return "[" + elements.joinIntoString (",") + "]";
    };
    const auto tempoEvents = [&] (int count) { return list (count, [] (int i) { return "{\"timeTicks\":" + juce::String (i * 960) + ",\"bpm\":" + juce::String (100 + i % 50) + "}"; }); };
    const auto signatureEvents = [&] (int count) { return list (count, [] (int i) { return "{\"barNumber\":" + juce::String (i) + ",\"numerator\":3,\"denominator\":4}"; }); };
    const auto map = [] (int tempo, const juce::String& members) { return "\"tempoMap\":{\"defaultTempo\":" + juce::String (tempo) + "," + members + "}"; };

    struct Case
    {
        const char* name;
        juce::String members;
    };

    const Case refused[] = {
        { "60 000 tempo events", map (121, "\"tempoEvents\":" + tempoEvents (60000)) },
        { "one signature event too many", map (122, "\"tempoEvents\":[],\"timeSigEvents\":" + signatureEvents (most + 1)) },
        { "tempo events that are no list", map (123, R"("tempoEvents":{"0":{"timeTicks":0,"bpm":90}})") },
    };

    LogCapture log;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto* tempo = room.member->getTempoMap();
    const auto describe = [] (const lumivard::automation::TempoMap& m) {
        return juce::String (m.getDefaultTempo()) + " BPM, " + juce::String ((int) m.getTempoEvents().size()) + " tempo and "
               + juce::String ((int) m.getTimeSignatureEvents().size()) + " signature events";
    };
    const auto untouched = describe (*tempo);

    for (int i = 0; i < (int) std::size (refused); ++i)
    {
        ASSERT_TRUE (room.sendNamed ("tempoAutomation", "map" + juce::String (i), refused[i].members)) << refused[i].name;
        ASSERT_TRUE (room.sentinel (20 + i)) << refused[i].name; // handled after the map
        EXPECT_EQ (describe (*tempo), untouched) << refused[i].name;
    }

    // The server tells the sender and relays none of them; a member's own rule is the router's test.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return room.hostile.received ("editAck") == (int) std::size (refused); }, collabWaitMs))
        << room.hostile.received ("editAck");
    EXPECT_EQ (log.count ("SYNC: Refused tempoAutomation from " + room.hostile.user.userId), 0) << "the server relayed what it refused";
    EXPECT_LE (log.count ("SYNC: Refused"), mostRefusalLinesFor (started));

    // A member who opens the project now holds what the member who was there holds.
    late.open (room.projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return late.findClip (20 + (int) std::size (refused) - 1, 1.0f, "Sentinel") != nullptr; }, collabWaitMs));
    EXPECT_EQ (describe (*late->getTempoMap()), untouched);

    // A map of as many events as a map holds reaches both.
    ASSERT_TRUE (room.send ("tempoAutomation", map (90, "\"tempoEvents\":" + tempoEvents (most) + ",\"timeSigEvents\":" + signatureEvents (most))));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tempo->getTempoEvents().size() == (size_t) most && late->getTempoMap()->getTempoEvents().size() == (size_t) most; }, collabWaitMs));
    EXPECT_EQ (tempo->getDefaultTempo(), 90.0);
    EXPECT_EQ (tempo->getTimeSignatureEvents().size(), (size_t) most);
    EXPECT_TRUE (juce::JSON::toString (late->getTempoMap()->toJson()) == juce::JSON::toString (tempo->toJson())) << "both hold the same map";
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
