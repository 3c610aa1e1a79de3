#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "core/Json.h"
#include "model/Pattern.h"
#include "support/BackendWorkspaceTest.h"
#include "support/TestAudio.h"
#include "sync/CloudSyncManager.h"
#include "sync/SharedAudioManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class CollabSeamsTest : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        // The workspaces stopped and joined their transfer workers when they went.
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }
};

/** Test audio whose samples a 16-bit transfer file carries exactly (k / 32768, |k| < 16384). */
juce::AudioBuffer<float> sixteenBitExactAudio()
{
    auto audio = makeTestAudio (2, 22050, 11);

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (float) juce::roundToInt (audio.getSample (c, i) * 16000.0f) / 32768.0f);

    return audio;
}

std::shared_ptr<const juce::AudioBuffer<float>> audioOf (const PlaylistNoteComponent* clip)
{
    const auto* pattern = clip != nullptr ? clip->getAudioPattern() : nullptr;
    return pattern != nullptr ? pattern->getAudioBuffer() : nullptr;
}

bool arrived (const PlaylistNoteComponent* clip)
{
    return clip != nullptr && ! clip->audioPending && audioOf (clip) != nullptr;
}

juce::var withMember (const juce::var& object, const juce::Identifier& name, const juce::var& value)
{
    auto copy = lumivard::json::parse (juce::JSON::toString (object), "a test item");
    copy.getDynamicObject()->setProperty (name, value);
    return copy;
}
} // namespace

// An audio clip dropped on A is uploaded by its content hash, announced with "audioUploaded", and
// arrives on B with identical samples while B can read neither A's file nor any cached copy.
TEST_F (CollabSeamsTest, AnAudioClipAddedOnOneSideArrivesOnTheOtherByItsHash)
{
    CloudSyncManager cloudA, cloudB; // outlive the workspaces, whose workers use them
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    // The owner's first copy goes before the drop: coming after it, it would carry the clip to B
    // as a whole state, past the events B holds.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return serverHoldsAnEditOf (a, projectId) && a.socket().getEditStream().getUnacknowledgedCount() == 0; }, collabWaitMs));
    auto capture = std::make_unique<LogCapture>(); // after the sign-ins, which set their own logger

    // Both workspaces share this process's audio cache, which A's add and upload fill. B holds the
    // two events until A's audio is on the server and the cache is emptied, then takes them as its
    // sync socket hands them on, in order.
    std::vector<SyncEventRouter::Event> held;
    b.socket().getEventRouter().add ({ "playlistSync", "audioUploaded" }, [&held] (const SyncEventRouter::Event& e) { held.push_back (e); });

    const auto audio = sixteenBitExactAudio();
    const auto hash = CloudSyncManager::generateAudioHash (audio, 44100.0);
    const auto folder = temporaryHome().getChildFile (uniqueName ("alice-files"));
    const auto wav = folder.getChildFile ("Loop.wav");
    ASSERT_TRUE (writeWavFile (wav, audio, 44100.0, 16));

    a.grid().handleAudioFileDrop (wav, 1, 2.0f);
    ASSERT_EQ (a.grid().clips.size(), 1);
    const auto sent = audioOf (a.grid().clips[0]);
    ASSERT_NE (sent, nullptr);
    ASSERT_TRUE (buffersEqual (*sent, audio));
    ASSERT_TRUE (folder.deleteRecursively());

    // The exchange's notice names the clip's place; the cloud client's own notice of the stored
    // audio may come as well, without one.
    const auto noticeOfClip = [&held] {
        return std::any_of (held.begin(), held.end(), [] (const SyncEventRouter::Event& e) { return e.name == "audioUploaded" && e.d["patternName"] == "Loop"; });
    };
    ASSERT_TRUE (runMessageLoopUntil (noticeOfClip, collabWaitMs)) << capture->lines().joinIntoString ("\n");
    EXPECT_TRUE (cloudA.hasUploadedHash (projectId, hash));
    ASSERT_EQ (held[0].name, "playlistSync");
    SharedAudioManager::getInstance().clearCache();

    const auto items = held[0].d["items"];
    const auto sender = held[0].sender;
    b->handleRemotePlaylistAction (sender, held[0].d["action"].toString(), items);
    auto* clip = b.findClip (1, 2.0f, "Loop");
    ASSERT_NE (clip, nullptr) << b.playlist();
    EXPECT_TRUE (clip->audioPending) << "nothing of A's audio may be at hand here";

    for (size_t i = 1; i < held.size(); ++i)
    {
        const auto& d = held[i].d;
        ASSERT_EQ (held[i].name, "audioUploaded");
        EXPECT_EQ (d["audioHash"].toString(), hash);
        const auto track = d.hasProperty ("track") ? (int) d["track"] : -1;
        const auto startBar = d.hasProperty ("startBar") ? (float) (double) d["startBar"] : -1.0f;
        b->handleAudioUploadedNotification (held[i].sender, hash, d["patternName"].toString(), track, startBar);
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] { return arrived (b.findClip (1, 2.0f, "Loop")); }, collabWaitMs)) << capture->lines().joinIntoString ("\n");
    EXPECT_TRUE (buffersEqual (*audioOf (b.findClip (1, 2.0f, "Loop")), audio));
    EXPECT_TRUE (capture->contains ("AUDIO UPLOADED: Download successful for hash: " + hash + " (attempt 1)"));

    // A collaborator's add that names the hash: B fetches it at once, without a notice.
    SharedAudioManager::getInstance().clearCache();
    b->handleRemotePlaylistAction (sender, "add", withMember (withMember (withMember (items, "track", 3), "audioHash", hash), "clipId", "second-clip"));
    auto* second = b.findClip (3, 2.0f, "Loop");
    ASSERT_NE (second, nullptr) << b.playlist();
    EXPECT_TRUE (second->audioPending);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return arrived (b.findClip (3, 2.0f, "Loop")); }, collabWaitMs)) << capture->lines().joinIntoString ("\n");
    EXPECT_TRUE (buffersEqual (*audioOf (b.findClip (3, 2.0f, "Loop")), audio));
    EXPECT_TRUE (capture->contains ("DEZODI: Starting async download for: " + hash));
    EXPECT_FALSE (wav.existsAsFile());
    capture.reset();
}

// A member joining the room takes the project's state; one whose sync socket the server closed
// rejoins by itself, catches up with what it missed and keeps its own clips.
TEST_F (CollabSeamsTest, AMemberJoiningOrReconnectingReceivesWhatItMissedAndKeepsItsOwn)
{
    CloudSyncManager cloudA;
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    const auto projectId = createProject (a.user, uniqueName ("state"));
    addMember (a.user, projectId, b.user, "editor");

    // The owner's clips are made before the member is in the room, and the owner's push keeps them.
    a.open (projectId);
    a.addClip (1, 2.0f, "Bass");
    a.addClip (4, 1.0f, "Drums");
    auto capture = std::make_unique<LogCapture>();
    a->initializeCloudSync();
    a->joinCloudProject (projectId, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("CLOUD SYNC: Playlist broadcast complete"); }, collabWaitMs))
        << capture->lines().joinIntoString ("\n");

    capture.reset();
    b.open (projectId);
    capture = std::make_unique<LogCapture>();
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.playlist() == a.playlist(); }, collabWaitMs)) << b.playlist() << "\n--\n"
                                                                                                   << capture->lines().joinIntoString ("\n");
    EXPECT_EQ (b.grid().clips.size(), 2);

    // Cut off, the member misses the owner's next clip.
    int status = 0;
    backendCall ("POST", "/test/sync/disconnect", b.user.token, {}, &status);
    ASSERT_EQ (status, 200);
    a.addClip (7, 1.0f, "Lead");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.playlist() == a.playlist(); }, collabWaitMs)) << b.playlist() << "\n--\n"
                                                                                                   << capture->lines().joinIntoString ("\n");
    EXPECT_GT (capture->count ("EDIT STREAM: Catching up with project " + projectId), 0);
    EXPECT_EQ (b.grid().clips.size(), 3);

    // With clips of its own the member keeps them, and the owner has them too.
    b.addClip (6, 3.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.playlist() == b.playlist(); }, collabWaitMs)) << a.playlist() << "\n--\n"
                                                                                                   << b.playlist();
    const auto own = b.playlist();
    const auto catchUps = [&capture, projectId] { return capture->count ("EDIT STREAM: Catching up with project " + projectId); };
    const auto before = catchUps();
    backendCall ("POST", "/test/sync/disconnect", b.user.token, {}, &status);
    ASSERT_EQ (status, 200);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return catchUps() > before && b.socket().getEditStream().getUnacknowledgedCount() == 0; }, collabWaitMs))
        << capture->lines().joinIntoString ("\n");
    EXPECT_EQ (b.playlist(), own);
    EXPECT_EQ (a.playlist(), own);
    capture.reset();
}

// A reply that names another project (asked for before a project switch) changes nothing.
TEST_F (CollabSeamsTest, AProjectStateOfAnotherProjectIsIgnored)
{
    Collaborator a ("alice");
    const auto projectId = createProject (a.user, uniqueName ("state"));
    a.open (projectId);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.socket().isShareSocketConnected(); }, collabWaitMs));

    const auto state = lumivard::json::parse (R"({"projectId": "another", "playlist": {"notes": [{"track": 2, "startBar": 1.0, "lengthBars": 1.0,)"
                                              R"( "noteNumber": 60, "velocity": 100, "patternName": "Theirs", "isAudioPattern": false}]}})",
                                              "a test state");
    a.socket().getEventRouter().dispatch ("projectState", state, a.user.userId);
    EXPECT_EQ (a.playlist(), "");

    state.getDynamicObject()->setProperty ("projectId", projectId);
    a.socket().getEventRouter().dispatch ("projectState", state, a.user.userId);
    EXPECT_EQ (a.playlist(), "2@1.00+1.00:Theirs");
}
