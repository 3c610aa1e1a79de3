/*
 * Tests how audio for a collaborator's clips is matched, downloaded and queued. The static
 * matching rules are checked with plain tables, and the notice handling runs against a fake host
 * whose clips the exchange tags in place. Another test tears down a whole workspace while a
 * download worker sits in a retry wait, and the last one drives the download queue by hand with
 * callbacks that only record their start. Transfer workers live in one shared registry, so tests
 * that use it reset it afterwards.
 */
#include "collab/ClipAudioExchange.h"
#include "editors/PlaylistNoteComponent.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "sync/CloudSyncManager.h"
#include "sync/SyncTestSupport.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

#include <numeric>

using Clip = ClipAudioExchange::PendingClip;
using namespace lumivard::test;

namespace
{
// Both have the 64-character form that the exchange accepts as a hash; no audio exists for either.
const juce::String hashA = juce::String::repeatedString ("a", 64);
const juce::String hashB = juce::String::repeatedString ("b", 64);

/** The arrangement reduced to its pending audio clips. */
struct FakeHost : ClipAudioExchange::Host
{
    // The exchange refers to clips by their position in this vector, so an index holds only as
    // long as the vector is unchanged.
    std::vector<Clip> clips;
    juce::StringArray sent;

    juce::String getProjectId() const override { return {}; }
    juce::String getUserId() const override { return "me"; }
    juce::String getAuthToken() const override { return {}; }
    bool canSendSyncEvents() const override { return true; }
    void sendSyncSocketMessage (const juce::String& json) override { sent.add (json); }
    bool hasPlaylist() const override { return true; }
    std::vector<Clip> getPendingAudioClips() const override { return clips; }
    void setPendingClipHash (int index, const juce::String& hash) override { clips[(size_t) index].hash = hash; }
    void markPendingClipFailed (int index, const juce::String& name) override { clips[(size_t) index].patternName = name; }
    int reloadPendingAudio (const juce::String&) override { return 0; }
};

// The exchange is built from host and cloud, so both are declared before it and destroyed after
// it.
struct ClipAudioExchangeTest : ::testing::Test
{
    FakeHost host;
    CloudSyncManager cloud; // in no project: every download fails at once
    ClipAudioExchange exchange { host, cloud };
    LogCapture log;

    ~ClipAudioExchangeTest() override
    {
        // This body runs before any member is destroyed, so workers are stopped while the
        // exchange, cloud and host they may use still exist. The reset then makes the shared
        // registry usable for the next test.
        TransferWorkers::getInstance().shutdown();
        TransferWorkers::getInstance().resetForTesting();
    }
};
} // namespace

TEST (ClipAudioExchangeRules, ANoticeTagsTheClipAtItsPlaceElseTheFirstUntagged)
{
    // One call of chooseClipToTag: expected is an index into clips, or -1 for none. The start bars
    // show the tolerance: 4.005 is 0.005 from the clip at 4.0 and matches it, while 4.02 is 0.02
    // away and falls back to the untagged clip at index 0.
    struct Case
    {
        const char* name;
        std::vector<Clip> clips;
        int track;
        float startBar;
        int expected;
        bool allTagged;
    };
    const Case cases[] = {
        { "no track: first untagged", { { 1, 0.0f, hashA, "x" }, { 5, 9.0f, {}, "y" } }, -1, -1.0f, 1, false },
        { "4.005 tags the clip at 4.0", { { 0, 1.0f, {}, "x" }, { 2, 4.0f, {}, "y" } }, 2, 4.005f, 1, false },
        { "4.02 falls back", { { 0, 1.0f, {}, "x" }, { 2, 4.0f, {}, "y" } }, 2, 4.02f, 0, false },
        { "two at one place: the first", { { 2, 4.0f, {}, "x" }, { 2, 4.0f, {}, "y" } }, 2, 4.0f, 0, false },
        { "a tagged clip at the place is re-tagged", { { 2, 4.0f, hashB, "x" } }, 2, 4.0f, 0, false },
        { "all tagged elsewhere", { { 1, 1.0f, hashB, "x" } }, 2, 4.0f, -1, true },
        { "none pending", {}, 2, 4.0f, -1, false },
    };

    for (const auto& c : cases)
    {
        // Starts as true so that a call which leaves the flag unwritten fails the cases that
        // expect false, among them the empty list.
        bool allTagged = true;
        EXPECT_EQ (ClipAudioExchange::chooseClipToTag (c.clips, c.track, c.startBar, allTagged), c.expected) << c.name;
        EXPECT_EQ (allTagged, c.allTagged) << c.name;
    }

    // A failed download marks the first clip waiting for the hash or untagged, at most one.
    EXPECT_EQ (ClipAudioExchange::chooseClipToFail ({ { 0, 0.0f, hashB, "x" }, { 0, 0.0f, hashA, "y" }, { 0, 0.0f, hashA, "z" } }, hashA), 1);
    EXPECT_EQ (ClipAudioExchange::chooseClipToFail ({ { 0, 0.0f, hashB, "x" }, { 0, 0.0f, {}, "y" } }, hashA), 1);
    EXPECT_EQ (ClipAudioExchange::chooseClipToFail ({ { 0, 0.0f, hashB, "x" } }, hashA), -1);

    const auto& waits = ClipAudioExchange::retryScheduleMs();
    EXPECT_EQ (waits.size(), 11u);
    // Eleven waits adding up to 130 s: a worker can stay alive that long after its first failed
    // try, which is why teardown has to be able to wake it.
    EXPECT_EQ (std::accumulate (waits.begin(), waits.end(), 0), 130000);
}

TEST_F (ClipAudioExchangeTest, NoticesTagPendingClipsAndIgnoreTheOwnUserAndBadHashes)
{
    host.clips = { { 3, 2.0f, {}, "Loop" } };

    exchange.handleAudioUploadedNotification ("me", hashA, "Loop", 3, 2.0f);
    EXPECT_EQ (log.count ("AUDIO UPLOADED"), 0) << "not even a log line for our own notice";

    // The sender is another user, so only the malformed hash can stop this notice; the clip has to
    // stay untagged.
    exchange.handleAudioUploadedNotification ("bob", "../../etc/passwd", "Loop", 3, 2.0f);
    EXPECT_TRUE (host.clips[0].hash.isEmpty());

    exchange.handleAudioUploadedNotification ("bob", hashA, "Loop", 3, 2.0f);
    EXPECT_EQ (host.clips[0].hash, hashA);
    EXPECT_TRUE (log.contains ("AUDIO UPLOADED: Starting download for hash: " + hashA));

    // Without pending clips a valid notice from another user is logged and starts no download.
    host.clips.clear();
    exchange.handleAudioUploadedNotification ("bob", hashB, "Loop", 3, 2.0f);
    EXPECT_TRUE (log.contains ("AUDIO UPLOADED: No pending audio clips found, nothing to download"));
}

// Fault: workers waiting for clip audio (130 s of retries) were detached and outlived the workspace.
// They now wait through the transfer-worker registry, and the workspace's teardown stops and joins them.
TEST (ClipAudioExchangeShutdown, TheWorkspaceTeardownEndsWaitingDownloads)
{
    auto workspace = std::make_unique<TestWorkspace>();
    // Released in the opposite order below: the capture goes before the workspace.
    auto log = std::make_unique<LogCapture>(); // after the workspace, which sets its own logger

    // A collaborator's audio clip that waits for the audio of hashA.
    (*workspace)->handleRemotePlaylistAction ("bob", "add", juce::JSON::parse (R"({"track":0,"startBar":1,"patternName":"Loop","isAudioPattern":true})"));
    ASSERT_EQ (workspace->playlist().playlistPianoRoll.grid.clips.size(), 1);
    // Tags the clip directly, as an upload notice would, so that the download has a clip waiting
    // for it.
    workspace->playlist().playlistPianoRoll.grid.clips[0]->pendingAudioHash = hashA;

    (*workspace)->handleCloudAudioAvailable (hashA, "Loop.wav");
    // Teardown must not begin until the worker is known to be inside its first 5 s wait; otherwise
    // the test could pass without waking anything.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return log->contains ("AUDIO DOWNLOAD: Retry 1 - waiting 5s"); }, 30000));
    EXPECT_EQ (TransferWorkers::getInstance().getRunningCount(), 1);

    log.reset();
    workspace.reset();

    EXPECT_EQ (TransferWorkers::getInstance().getRunningCount(), 0) << "the waiting worker was woken and joined";
    // The stop flag outlasts the workspace, so the registry is reset here for the tests that
    // follow.
    EXPECT_TRUE (TransferWorkers::getInstance().isStopping());
    TransferWorkers::getInstance().resetForTesting();
}

TEST (AudioDownloadQueue, OneTransferPerHashAFewAtOnceTheRestWaitOrAreDropped)
{
    AudioDownloadQueue queue;
    juce::StringArray started;
    const auto add = [&] (const juce::String& hash, bool retries) {
        return queue.add (hash, retries, [&started, hash] {
            started.add (hash);
            return true;
        });
    };

    // Five more distinct hashes than the queue can run and hold together, so exactly the last five
    // are dropped.
    for (int i = 0; i < AudioDownloadQueue::maxRunning + AudioDownloadQueue::maxWaiting + 5; ++i)
        add ("h" + juce::String (i), true);

    EXPECT_EQ (started.size(), AudioDownloadQueue::maxRunning);
    EXPECT_EQ (queue.getWaitingCount(), AudioDownloadQueue::maxWaiting) << "the rest were dropped";
    EXPECT_FALSE (add ("h0", true)) << "a running hash is not fetched twice";
    EXPECT_FALSE (add ("h5", true)) << "nor a waiting one";

    // A transfer ends: the next waiting one starts, unless nobody waits for its audio any more.
    queue.isStillWanted = [] (const juce::String& hash) { return hash != "h3"; };
    queue.finished ("h0");
    // The first three run at the start. Ending h0 frees one place; h3 is next in line but no
    // longer wanted, so it is skipped and h4 starts.
    EXPECT_EQ (started.joinIntoString (","), "h0,h1,h2,h4");

    // A single try that runs is followed by a retrying download of the same hash, once.
    AudioDownloadQueue single;
    juce::StringArray kinds;
    // Each call uses the same hash and differs only in whether it retries. The single try starts
    // at once, the first retrying request waits behind it, and the second is refused because one
    // is already waiting.
    const auto addKind = [&] (bool retries) { return single.add ("x", retries, [&kinds, retries] { kinds.add (retries ? "retry" : "once"); return true; }); };
    EXPECT_TRUE (addKind (false));
    EXPECT_TRUE (addKind (true));
    EXPECT_FALSE (addKind (true));
    single.finished ("x");
    EXPECT_EQ (kinds.joinIntoString (","), "once,retry");
    // The retrying download took over the place when the single try ended, and it counts as
    // running until finished is called for it.
    EXPECT_EQ (single.getRunningCount(), 1);
}
