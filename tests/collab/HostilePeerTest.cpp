// A hostile member or friend sends its own frames through the real backend to whole workspaces.
#include "CollabSession.h"
#include "app/StatusBar.h"
#include "collab/AudioDownloadQueue.h"
#include "collab/ClipAudioExchange.h"
#include "core/Json.h"
#include "model/ClipTracks.h"
#include "model/PRESequence.h"
#include "model/Pattern.h"
#include "model/PatternListJson.h"
#include "model/ProjectBounds.h"
#include "model/ui/PlaylistDragDropComponent.h"
#include "support/BackendWorkspaceTest.h"
#include "support/StrictJson.h"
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
    return lumivard::json::toCompactText (text);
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

    /** An edit named by the sender, as the app names its own: the server acknowledges it, or tells why it refused it. */
    bool sendNamed (const juce::String& event, const juce::String& editId, const juce::String& members)
    {
        return send (event, "\"editId\":" + quoted (editId) + "," + members);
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

namespace
{
/** An automation lane object of that many points, in reverse time order, each made by point (i). */
juce::String laneJson (const juce::String& id, int points, const std::function<juce::String (int)>& point)
{
    juce::String text;
    text.preallocateBytes ((size_t) points * 96 + 256);
    text << "{\"id\":" << quoted (id) << ",\"targetType\":0,\"ownerTrackId\":\"1\",\"displayName\":\"Hostile\",\"points\":[";

    for (int i = 0; i < points; ++i)
        text << (i > 0 ? "," : "") << point (i);

    return text + "]}";
}

juce::String pointJson (int i, juce::int64 ticks, const juce::String& value = "0.5", int shape = 0)
{
    return "{\"id\":\"p" + juce::String (i) + "\",\"timeTicks\":" + juce::String (ticks) + ",\"value\":" + value + ",\"shape\":" + juce::String (shape) + ",\"tension\":0}";
}

/** A point with its place only (the rest takes its defaults): large lanes that a loaded backend
    relays at once. */
juce::String shortPointJson (juce::int64 ticks)
{
    return "{\"timeTicks\":" + juce::String (ticks) + "}";
}

juce::String noteJson (int i, const juce::String& pitch = "60", const juce::String& start = "0", const juce::String& velocity = "100", const juce::String& extra = {})
{
    return "{\"uuid\":\"n" + juce::String (i) + "\",\"note\":" + pitch + ",\"velocity\":" + velocity + ",\"startTime\":" + start + ",\"noteLength\":480" + extra + "}";
}

juce::String patternAdd (const juce::String& id, const juce::String& outerName, const juce::String& innerName, const juce::String& notes)
{
    return "\"action\":\"add\",\"patternId\":" + quoted (id) + ",\"name\":" + quoted (outerName) + ",\"pattern\":{\"name\":" + quoted (innerName) + ",\"id\":" + quoted (id)
           + ",\"notes\":[" + notes + "]}";
}

juce::String markerJson (const juce::String& name, const juce::String& position, const juce::String& region = {})
{
    return "\"marker\":{\"name\":" + quoted (name) + ",\"position\":" + position + region + ",\"colorR\":1,\"colorG\":2,\"colorB\":3,\"colorA\":255}";
}

/** Every name the member keeps is one the project rule allows, and every place lies in the arrangement. */
juce::String brokenRules (MainComponent& member)
{
    juce::StringArray problems;
    auto& patterns = member.getPlaylistComponent()->patternPanel;

    for (int i = 0; i < patterns.getNumPatterns(); ++i)
        if (const auto p = ProjectBounds::nameProblem (patterns.getPattern (i)->name); p.isNotEmpty())
            problems.add ("pattern " + juce::String (i) + ": " + p);

    for (auto* clip : member.getPlaylistComponent()->playlistPianoRoll.grid.clips)
        if (const auto p = ProjectBounds::nameProblem (clip->patternName); p.isNotEmpty())
            problems.add ("clip at " + juce::String (clip->track) + ": " + p);

    const auto* markers = member.getTrackMarkerManager();

    for (int i = 0; i < markers->getNumMarkers(); ++i)
    {
        const auto& m = *markers->getMarker (i);

        if (const auto p = ProjectBounds::nameProblem (m.name); p.isNotEmpty())
            problems.add ("marker " + juce::String (i) + ": " + p);

        if (! ProjectBounds::isPlace (m.position) || (m.isRegion && (! ProjectBounds::isPlace (m.endPosition) || m.endPosition < m.position)))
            problems.add ("marker " + juce::String (i) + " at " + juce::String (m.position) + " to " + juce::String (m.endPosition));
    }

    auto* automation = member.getAutomationManager();

    for (const auto& id : automation->getAllLaneIds())
        for (const auto& point : automation->getLane (id)->points)
            if (point.value < 0.0f || point.value > 1.0f || (int) point.shape > 5 || point.timeTicks < 0 || point.timeTicks > ProjectBounds::maxAutomationTicks)
                problems.add ("lane " + id + " point " + point.id);

    return problems.joinIntoString ("\n");
}

/** The member's project and pattern library as saved, read by a strict JSON reader. */
juce::String savedFilesProblems (MainComponent& member)
{
    const auto file = temporaryHome().getChildFile ("saved-" + juce::Uuid().toString() + ".lmv");

    if (! member.saveProjectToFile (file))
        return "the project was not saved";

    member.getPlaylistComponent()->patternPanel.flushPatternLibrary();
    return strictJsonProblems (juce::Array<juce::File> { file, PlaylistDragDropComponent::getDefaultLibraryFile() });
}
} // namespace

// Faults: a peer's automation lane of 40 000 points froze the window for 69 s (each point sorted the
// whole lane again) and lanes with values of -5 and 1e30 and curve shape 99 were kept; patterns came
// in unchecked, with names of 65 536 characters or control characters and notes at pitch 300;
// markers at 1e300 and regions ending before they start were kept; the project and the pattern
// library were then saved with "\a" in them, which is not JSON. Each hostile event is refused (or
// taken within the project's bounds), the window keeps answering, and what is saved is JSON.
TEST_F (HostilePeerTest, HostileAutomationPatternsAndMarkersAreRefusedAndWhatIsSavedIsJson)
{
    HostileRoom room;
    auto& member = *room.member.workspace.main;
    auto* automation = member.getAutomationManager();
    auto* markers = member.getTrackMarkerManager();
    auto& patterns = room.member.patternList();
    ASSERT_TRUE (room.ready());

    const auto laneOf = [&] (const char* id) { return automation->getLane (id); };
    const auto patternNamed = [&] (const juce::String& id) { return patterns.getPatternById (id); };

    struct Case
    {
        const char* name;
        const char* event;
        juce::String members;
        std::function<bool()> taken; // what the member holds after it, when the event is taken as it should be
    };

    const auto longName = juce::String::repeatedString ("n", 65536);
    const Case cases[] = {
        { "a lane of 40 000 points", "automationLaneCreate",
          "\"laneId\":\"huge\",\"laneData\":" + laneJson ("huge", 40000, [] (int i) { return shortPointJson ((40000 - i) * 10); }), [&] { return laneOf ("huge") == nullptr; } },
        { "a lane of 20 000 points, the most a lane holds, in reverse order", "automationLaneCreate",
          "\"laneId\":\"full\",\"laneData\":" + laneJson ("full", ProjectBounds::maxAutomationPoints, [] (int i) { return shortPointJson ((20000 - i) * 10); }),
          [&] {
              const auto* lane = laneOf ("full");
              return lane != nullptr && lane->points.size() == (size_t) ProjectBounds::maxAutomationPoints && lane->points.front().timeTicks == 10
                     && std::is_sorted (lane->points.begin(), lane->points.end(), [] (const auto& a, const auto& b) { return a.timeTicks < b.timeTicks; });
          } },
        { "a point added to a full lane", "automationPointAdd", "\"laneId\":\"full\",\"pointId\":\"more\",\"pointData\":" + pointJson (1, 5),
          [&] { return laneOf ("full")->points.size() == (size_t) ProjectBounds::maxAutomationPoints; } },
        { "a lane with values -5 and 1e30", "automationLaneCreate",
          "\"laneId\":\"values\",\"laneData\":" + laneJson ("values", 2, [] (int i) { return pointJson (i, i * 10, i == 0 ? "-5" : "1e30"); }), [&] { return laneOf ("values") == nullptr; } },
        { "a lane with curve shape 99", "automationLaneCreate", "\"laneId\":\"shape\",\"laneData\":" + laneJson ("shape", 1, [] (int i) { return pointJson (i, 0, "0.5", 99); }),
          [&] { return laneOf ("shape") == nullptr; } },
        { "a point at tick 1e30", "automationPointAdd", "\"laneId\":\"full\",\"pointId\":\"far\",\"pointData\":{\"id\":\"far\",\"timeTicks\":1e30,\"value\":0.5}",
          [&] { return laneOf ("full")->getPointById ("far") == nullptr; } },
        { "a pattern named with 65 536 characters", "patternSync", patternAdd ("longname", longName, longName, noteJson (0)), [&] { return patternNamed ("longname") == nullptr; } },
        { "a pattern whose own name holds control characters", "patternSync", patternAdd ("bell", "Bell", "Bell\a\x01", noteJson (0)),
          [&] { return patternNamed ("bell") == nullptr; } },
        { "a pattern with a note at pitch 300", "patternSync", patternAdd ("pitch", "Pitch", "Pitch", noteJson (0, "300")), [&] { return patternNamed ("pitch") == nullptr; } },
        { "a pattern with a note at 1e300 ticks", "patternSync", patternAdd ("late", "Late", "Late", noteJson (0, "60", "1e300")), [&] { return patternNamed ("late") == nullptr; } },
        { "a pattern of 20 001 notes", "patternSync",
          patternAdd ("dense", "Dense", "Dense", [] { juce::StringArray n; for (int i = 0; i <= ProjectBounds::maxPatternNotes; ++i) n.add ("{\"uuid\":\"n" + juce::String (i) + "\"}"); return n.joinIntoString (","); }()),
          [&] { return patternNamed ("dense") == nullptr; } },
        { "a well-formed pattern", "patternSync", patternAdd ("fine", "Fine", "Fine", noteJson (0) + "," + noteJson (1, "62", "480")),
          [&] { return patternNamed ("fine") != nullptr && patternNamed ("fine")->notes.size() == 2; } },
        { "a note edit at velocity 1000", "patternSync", "\"action\":\"notes\",\"patternId\":\"fine\",\"name\":\"Fine\",\"notes\":[" + noteJson (0, "60", "0", "1000", ",\"action\":\"update\"") + "]",
          [&] { return patternNamed ("fine")->notes[0].velocity == 100; } },
        { "a note edit at velocity 90", "patternSync", "\"action\":\"notes\",\"patternId\":\"fine\",\"name\":\"Fine\",\"notes\":[" + noteJson (0, "60", "0", "90", ",\"action\":\"update\"") + "]",
          [&] { return patternNamed ("fine")->notes[0].velocity == 90; } },
        { "a marker at 1e300", "markerAdded", markerJson ("Far", "1e300"), [&] { return markers->getNumMarkers() == 0; } },
        { "a marker at -1e300", "markerAdded", markerJson ("Before", "-1e300"), [&] { return markers->getNumMarkers() == 0; } },
        { "a region that ends before it starts", "markerAdded", markerJson ("Backwards", "8", ",\"isRegion\":true,\"endPosition\":4"), [&] { return markers->getNumMarkers() == 0; } },
        { "a marker named with 64 KiB", "markerAdded", markerJson (juce::String::repeatedString ("m", 65536), "4"), [&] { return markers->getNumMarkers() == 0; } },
    };

    int sentinelTrack = 10;

    for (const auto& c : cases)
    {
        ASSERT_TRUE (room.send (c.event, c.members)) << c.name;

        // The member has handled it once a later clip arrived: the window kept answering.
        ASSERT_TRUE (room.sentinel (sentinelTrack++)) << c.name;
        EXPECT_TRUE (c.taken()) << c.name;
    }

    // A flood of markers leaves the most a project holds.
    for (int i = 0; i < ProjectBounds::maxMarkers + 10; ++i)
        ASSERT_TRUE (room.send ("markerAdded", markerJson ("Flood " + juce::String (i), juce::String (i % 10000)))) << i;

    ASSERT_TRUE (room.sentinel (sentinelTrack++));
    EXPECT_EQ (markers->getNumMarkers(), ProjectBounds::maxMarkers);

    // The collaborator's note edit reaches the pattern library too, once the library is written.
    member.getPlaylistComponent()->patternPanel.flushPatternLibrary();
    const auto library = PatternListJson::read (PlaylistDragDropComponent::getDefaultLibraryFile().loadFileAsString(), false);
    ASSERT_TRUE (library.has_value());
    const auto fine = std::find_if (library->patterns.begin(), library->patterns.end(), [] (const auto& p) { return p->patternId == "fine"; });
    ASSERT_NE (fine, library->patterns.end());
    ASSERT_FALSE ((*fine)->notes.empty());
    EXPECT_EQ ((int) (*fine)->notes[0].velocity, 90);

    EXPECT_EQ (brokenRules (member), "");
    EXPECT_EQ (savedFilesProblems (member), "");
}

namespace
{
/** A project document a hostile peer hands over: clips and patterns named with control characters
    and 64 KiB, markers at +-1e300, a region ending before it starts, more markers than a project
    holds, and (where a project state carries them) more automation lanes than a project holds and
    one of junk values. */
juce::String hostileDocument (bool withAutomation)
{
    const auto longName = juce::String::repeatedString ("n", 65536);
    const juce::String bell ("Bell\\u0007\\u0001");

    juce::StringArray markers { R"({"name":"Far","position":1e300,"colorA":255})", R"({"name":"Before","position":-1e300,"colorA":255})",
                                R"({"name":"Backwards","position":8,"isRegion":true,"endPosition":4,"colorA":255})", R"({"name":"Ctl\u0007","position":2,"colorA":255})",
                                "{\"name\":" + quoted (longName) + ",\"position\":3,\"colorA\":255}" };

    for (int i = 0; i < ProjectBounds::maxMarkers + 500; ++i)
        markers.add ("{\"name\":\"Flood " + juce::String (i) + "\",\"position\":" + juce::String (i % 9000) + ",\"colorA\":255}");

    juce::String automation;

    if (withAutomation)
    {
        juce::StringArray lanes { "\"junk\":" + laneJson ("junk", 2, [] (int i) { return pointJson (i, i, i == 0 ? "-5" : "1e30", 99); }) };

        for (int i = 0; i < ProjectBounds::maxAutomationLanes + 50; ++i)
            lanes.add ("\"lane" + juce::String (i) + "\":" + laneJson ("lane" + juce::String (i), 1, [] (int p) { return pointJson (p, 960); }));

        automation = ",\"automation\":{\"lanes\":{" + lanes.joinIntoString (",") + "}}";
    }

    return "{\"name\":\"Hostile Song\",\"playlist\":{\"notes\":["
           "{\"track\":1,\"startBar\":1,\"lengthBars\":1,\"patternName\":\""
           + bell + "\",\"clipId\":\"c1\"},"
                    "{\"track\":2,\"startBar\":1,\"lengthBars\":1,\"patternName\":"
           + quoted (longName) + ",\"clipId\":\"c2\"}]},"
                                 "\"patterns\":{\"patterns\":[{\"name\":\""
           + bell + "\",\"id\":\"bell\",\"notes\":[" + noteJson (0) + "]},"
                                                                      "{\"name\":"
           + quoted (longName) + ",\"id\":\"long\",\"notes\":[]}]},"
                                 "\"markers\":{\"markers\":["
           + markers.joinIntoString (",") + "]}" + automation + "}";
}

/** The member took the hostile document, read by the project's rule: its names repaired (the clips
    still play their patterns), its places in the arrangement, its counts within the bounds. */
juce::String readByTheRule (MainComponent& member)
{
    juce::StringArray problems;
    auto& grid = member.getPlaylistComponent()->playlistPianoRoll.grid;

    if (grid.clips.size() != 2)
        problems.add ("clips: " + juce::String (grid.clips.size()));

    for (auto* clip : grid.clips)
        if (clip->getPianoPattern() == nullptr || clip->getPianoPattern()->name != clip->patternName)
            problems.add ("the clip at " + juce::String (clip->track) + " lost its pattern");

    const auto* markers = member.getTrackMarkerManager();

    if (markers->getNumMarkers() != ProjectBounds::maxMarkers)
        problems.add ("markers: " + juce::String (markers->getNumMarkers()));

    if (member.getAutomationManager()->getAllLaneIds().size() > ProjectBounds::maxAutomationLanes)
        problems.add ("lanes: " + juce::String (member.getAutomationManager()->getAllLaneIds().size()));

    if (member.getAutomationManager()->getLane ("junk") != nullptr)
        problems.add ("the lane of junk values was kept");

    problems.add (brokenRules (member));
    problems.removeEmptyStrings();
    return problems.joinIntoString ("\n");
}
} // namespace

// Faults: what came in whole documents was kept as it came: clips and patterns named with control
// characters or 64 KiB, markers at +-1e300, a region ending before it starts, any number of
// markers; the project and library saved after that were not JSON. A live share, the server's
// project state and a project file are each read by the one rule of names, places and counts.
TEST_F (HostilePeerTest, HostileDocumentsAreReadByTheProjectsRuleAndWhatIsSavedIsJson)
{
    struct EntryPoint
    {
        const char* name;
        std::function<void (Collaborator& member, RawSyncPeer& hostile)> handOver;
    };

    const EntryPoint entryPoints[] = {
        { "a live share from a friend",
          [] (Collaborator& member, RawSyncPeer& hostile) {
              befriend (hostile.user, member.user);
              member->setToken (member.user.token, member.user.userId);
              member.socket().setInvitationDialog ([] (const SyncSocket::InvitationPrompt&, std::function<void (int)> answer) { answer (1); });
              ASSERT_TRUE (runMessageLoopUntil ([&] { return member.socket().isShareSocketConnected(); }, collabWaitMs));
              ASSERT_TRUE (hostile.waitUntilJoined());
              ASSERT_TRUE (hostile.emit ("shareProject", "{\"recipientId\":" + quoted (member.user.userId) + ",\"recipientUsername\":\"bob\",\"projectName\":\"Hostile Song\","
                                                                                                             "\"recipientRole\":\"editor\",\"projectData\":"
                                                             + hostileDocument (false) + "}"));
          } },
        { "the server's state of a project, pushed whole by its owner",
          [] (Collaborator& member, RawSyncPeer& hostile) {
              const auto projectId = createProject (hostile.user, uniqueName ("hostile state"));
              addMember (hostile.user, projectId, member.user, "editor");
              member.open (projectId);
              ASSERT_TRUE (hostile.waitUntilJoined());
              ASSERT_TRUE (hostile.joinProject (projectId));
              ASSERT_TRUE (runMessageLoopUntil ([&] { return member.socket().isShareSocketConnected(); }, collabWaitMs));
              const auto document = hostileDocument (true);
              ASSERT_TRUE (hostile.emit ("playlistSync", "{\"projectId\":" + quoted (projectId) + ",\"userId\":\"anyone\",\"action\":\"fullSync\",\"baseRevision\":0,"
                                                                                                  "\"items\":"
                                                             + lumivard::json::toCompactText (lumivard::json::parse (document, "t")["playlist"]) + ",\"project\":" + document + "}"));
          } },
        { "a project file",
          [] (Collaborator& member, RawSyncPeer&) {
              const auto file = temporaryHome().getChildFile ("hostile.lmv");
              ASSERT_TRUE (file.replaceWithText (hostileDocument (false)));
              ASSERT_TRUE (member->loadProjectFromFile (file));
          } },
    };

    for (const auto& entry : entryPoints)
    {
        Collaborator member ("bob");
        RawSyncPeer hostile { registerAndSignIn ("carol") };
        entry.handOver (member, hostile);

        if (::testing::Test::HasFatalFailure())
            return;

        ASSERT_TRUE (runMessageLoopUntil ([&] { return member.grid().clips.size() == 2; }, collabWaitMs)) << entry.name;

        // The window answers, and the document was taken whole (automation follows the clips).
        ASSERT_TRUE (runMessageLoopUntil ([&] { return readByTheRule (*member.workspace.main).isEmpty(); }, collabWaitMs))
            << entry.name << "\n"
            << readByTheRule (*member.workspace.main);
        EXPECT_EQ (savedFilesProblems (*member.workspace.main), "") << entry.name;
    }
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
