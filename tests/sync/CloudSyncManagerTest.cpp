/*
 * Checks that two signed-in members of one project exchange playlists, project state and clip
 * audio through a test backend, and that failed or malformed transfers leave nothing behind. The
 * plain tests call hashing, encoding, address and log helpers, or the worker registry, without a
 * server. The fixture tests register an owner and an editor, wrap them in clients that record
 * their callbacks, and join both before acting. Records fill up while the message loop runs, so a
 * test pumps it until an expected record appears, or for a fixed time when it expects none. The
 * audio manager and worker registry are singletons, so what they hold outlives a test.
 */
#include "SyncTestSupport.h"
#include "support/LyingAudio.h"
#include "support/TestAudio.h"
#include "sync/CloudSyncManager.h"
#include "sync/SharedAudioManager.h"
#include "sync/TransferWorkers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using lumivard::test::LogCapture;

namespace
{
// The outer list holds channels and the inner ones their samples: { { 0.5f }, { 0.25f } } is two
// channels of one sample, { { 0.5f, 0.25f } } one channel of two. The first channel sets the
// length, so the others must have as many samples.
juce::AudioBuffer<float> bufferOf (std::initializer_list<std::initializer_list<float>> channels)
{
    // An empty list has no first channel to dereference, so its length is 0.
    const auto length = channels.size() > 0 ? static_cast<int> (channels.begin()->size()) : 0;
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), length);
    int c = 0;

    for (const auto& channel : channels)
    {
        int i = 0;
        for (auto v : channel)
            buffer.setSample (c, i++, v);
        ++c;
    }

    return buffer;
}

/** A cloud sync client of one user, with what its callbacks saw. */
struct CloudClient
{
    CloudSyncManager manager;
    // Each pair is the payload and whether it was marked as coming from the owner.
    std::vector<std::pair<juce::var, bool>> playlists;
    // An audio entry is the hash, a space and the file name, in order of arrival.
    juce::StringArray audio, statuses;
    juce::Array<juce::var> states;

    // The callbacks capture this, so a client must stay where it was built. They are set before
    // any join, so the statuses of the first connection are recorded too.
    explicit CloudClient (const lumivard::test::BackendUser& user)
    {
        manager.initialize (user.userId, user.token);
        CloudSyncManager::SyncCallbacks callbacks;
        callbacks.onPlaylistSync = [this] (const juce::var& items, bool fromOwner) { playlists.emplace_back (items, fromOwner); };
        callbacks.onAudioUploaded = [this] (const juce::String& hash, const juce::String& name) { audio.add (hash + " " + name); };
        callbacks.onProjectState = [this] (const juce::var& state) { states.add (state); };
        callbacks.onConnectionChanged = [this] (bool, const juce::String& status) { statuses.add (status); };
        manager.setCallbacks (callbacks);
    }

    // Waits up to 10 s for both the connected flag and the "Connected" status. Statuses pile up,
    // so a client that joins again must clear them first, or the old entry would satisfy the wait
    // for the new connection.
    bool join (const juce::String& projectId)
    {
        manager.joinProject (projectId);
        return lumivard::test::runMessageLoopUntil ([this] { return manager.isConnected() && statuses.contains ("Connected"); }, 10000);
    }
};

class CloudSync : public ::testing::Test
{
protected:
    // The order matters: the backend is chosen before anyone registers, and the project needs the
    // owner's sign-in before the editor can be added to it.
    void SetUp() override
    {
        lumivard::test::useTestBackend();
        owner = lumivard::test::registerAndSignIn ("cloudowner");
        editor = lumivard::test::registerAndSignIn ("cloudeditor");
        projectId = lumivard::test::createProject (owner, "Cloud Song");
        lumivard::test::addMember (owner, projectId, editor, "editor");
    }

    lumivard::test::BackendUser owner, editor;
    juce::String projectId;
    // GoogleTest builds a new fixture for each test, so log counts start afresh.
    LogCapture log;
};
} // namespace

TEST (CloudSyncHash, MatchesTheContentHashVectors)
{
    // The fourth and fifth cases share one hash: 0.5 and 0.25 as two channels or as one give the
    // same name, so the channel count is not part of it. The sixth swaps the two values and gets
    // another name, so their order is.
    const std::pair<juce::AudioBuffer<float>, const char*> cases[] = {
        { bufferOf ({ { 0.0f } }), "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b81119" },
        { bufferOf ({ { 1.0f, -1.0f } }), "dee9bee38d8ce139ee23552fc0ca83067114ae903518d7711ba7937b72c0d697" },
        { juce::AudioBuffer<float>(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { bufferOf ({ { 0.5f }, { 0.25f } }), "bfa5538a8f3284f327823c89a6d203566809b93710aad4316466893e4d39b942" },
        { bufferOf ({ { 0.5f, 0.25f } }), "bfa5538a8f3284f327823c89a6d203566809b93710aad4316466893e4d39b942" },
        { bufferOf ({ { 0.25f }, { 0.5f } }), "ab2a21ab5e1262d555eea5678035e8fe3e76542c6b474cc04a16a39d4aa02645" },
    };

    for (const auto& [buffer, expected] : cases)
        EXPECT_EQ (SharedAudioManager::computeContentHash (buffer), expected);

    // Refused in turn: an empty name, capital hex digits, a path, 63 digits, and 64 characters
    // ending in g.
    for (const auto* bad : { "", "DF37D28419EF584E4E0C24C41CA56CD8077E2821B319ADDD01C0F9F997465F14", "../../../../etc/passwd",
                             "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b8111", "df3f619804a92fdb4057192dc43dd748ea778adc52bc498ce80524c014b8111g" })
        EXPECT_FALSE (CloudSyncManager::isValidAudioHash (bad)) << bad;
}

// The server recomputes the name of uploaded audio from the bytes it receives: the name is the
// SHA-256 of exactly the 16-bit file that goes up, rate included.
TEST (CloudSyncHash, TheTransferHashNamesTheBytesOfTheFileThatGoesUp)
{
    // The two channels differ, so swapping or mixing them would show in the comparison below.
    const auto audio = bufferOf ({ { 0.5f, -0.25f, 0.0f }, { 0.125f, 0.0f, -1.0f } });
    const auto file = CloudSyncManager::encodeTransferWav (audio, 48000.0);
    ASSERT_FALSE (file.isEmpty());
    EXPECT_EQ (CloudSyncManager::generateAudioHash (audio, 48000.0), CloudSyncManager::sha256Hex (file.getData(), file.getSize()));
    EXPECT_EQ (CloudSyncManager::encodeTransferWav (audio, 48000.0), file) << "the same audio always makes the same file";

    juce::WavAudioFormat wav;
    // The stream refers to the bytes of file without copying them, so file must outlive the
    // reader. The reader owns the stream, and the last argument deletes it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (file, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    ASSERT_EQ (reader->numChannels, 2u);
    ASSERT_EQ (reader->lengthInSamples, 3);
    juce::AudioBuffer<float> back (2, 3);
    ASSERT_TRUE (reader->read (&back, 0, 3, 0, true, true));
    // The tolerance is one 16-bit step, 1/32768 or about 0.00003, plus a little for float
    // rounding.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR (back.getSample (c, i), audio.getSample (c, i), 1.0f / 32768.0f + 1e-6f) << c << " " << i;

    const auto hash = CloudSyncManager::generateAudioHash (audio, 48000.0);
    EXPECT_NE (CloudSyncManager::generateAudioHash (audio, 44100.0), hash) << "the rate is part of what is stored";
    // One sample changed, from -1.0 to -0.5, is enough for another name.
    EXPECT_NE (CloudSyncManager::generateAudioHash (bufferOf ({ { 0.5f, -0.25f, 0.0f }, { 0.125f, 0.0f, -0.5f } }), 48000.0), hash);
    EXPECT_TRUE (CloudSyncManager::isValidAudioHash (hash));
    EXPECT_EQ (CloudSyncManager::generateAudioHash (audio, 0.0), "") << "no file, no name";
}

TEST (CloudSyncTransferSafety, OnlyHttpsAddressesReachCurlAndCredentialsStayOutOfTheLog)
{
    // A word starting with a dash would be read by curl as an option; the others have the wrong
    // scheme, a space, no host or a control character.
    for (const auto* bad : { "-o/etc/passwd", "file:///etc/passwd", "http://host/x", "https://host/a b", "https://", "https://host/\x01" })
        EXPECT_FALSE (CloudSyncManager::isAcceptableTransferUrl (bad)) << bad;
    EXPECT_TRUE (CloudSyncManager::isAcceptableTransferUrl ("https://localhost:8443/objects/audio/x.wav?expires=1&signature=ab"));

    // With --url before it, the address is taken as an address whatever it starts with. In curl's
    // --proto, the equals sign permits just the protocols listed.
    const auto args = CloudSyncManager::curlPutArguments (juce::File ("/tmp/t/f.wav"), "https://h/o?sig=1");
    EXPECT_EQ (args[args.size() - 2], "--url");
    EXPECT_EQ (args[args.size() - 1], "https://h/o?sig=1");
    EXPECT_TRUE (args.contains ("=https"));
    EXPECT_EQ (args.indexOf ("--proto") + 1, args.indexOf ("=https"));

    // The 400 extra characters take the text past the length bound, so shortening is tested along
    // with the removal of the query.
    const auto redacted = CloudSyncManager::redactForLog ("curl: (22) The requested URL returned error: https://h/o.wav?expires=99&signature=abcdef\n"
                                                          + juce::String::repeatedString ("x", 400));
    EXPECT_FALSE (redacted.contains ("signature")) << redacted;
    EXPECT_TRUE (redacted.contains ("https://h/o.wav?<redacted>"));
    EXPECT_LE (redacted.length(), 303);
}

TEST_F (CloudSync, TwoClientsShareTheOwnersPlaylistAndTheProjectState)
{
    CloudClient atOwner (owner), atEditor (editor);
    atOwner.manager.setOwner (true);
    ASSERT_TRUE (atOwner.join (projectId));
    ASSERT_TRUE (atEditor.join (projectId));
    lumivard::test::pumpMessages (300); // both joinProject events reach the server

    const auto playlist = juce::JSON::parse (R"({"notes":[{"track":1,"startBar":2.5}],"loopEndTime":8,"trackSettings":{}})");
    atOwner.manager.broadcastPlaylistSync ("fullSync", playlist);
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atEditor.playlists.size() == 1; }));
    EXPECT_TRUE (atEditor.playlists[0].second) << "marked as the owner's";
    // juce::var compares objects by identity, so two parsed copies would never be equal; their
    // JSON text is compared instead.
    EXPECT_EQ (juce::JSON::toString (atEditor.playlists[0].first, true), juce::JSON::toString (playlist, true));

    atEditor.manager.requestProjectState();
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atEditor.states.size() == 1; }));
    // The editor asks after the broadcast, so the playlist in the answer is the one the server
    // kept from it.
    EXPECT_EQ (juce::JSON::toString (atEditor.states[0].getProperty ("playlist", {}), true), juce::JSON::toString (playlist, true));

    // Joining the same project again makes a new connection, which registers and joins again.
    atEditor.statuses.clear();
    ASSERT_TRUE (atEditor.join (projectId));
    atEditor.manager.leaveProject();
    EXPECT_FALSE (atEditor.manager.isConnected());
    EXPECT_TRUE (atEditor.manager.getProjectId().isEmpty());
    // The editor has left, so its count must stay at the one playlist received earlier; the pause
    // gives a stray event time to arrive.
    atOwner.manager.broadcastPlaylistSync ("fullSync", playlist);
    lumivard::test::pumpMessages (300);
    EXPECT_EQ (atEditor.playlists.size(), 1u);
}

TEST_F (CloudSync, ClipAudioTravelsThroughObjectStorageWithTheRealCurl)
{
    CloudClient atOwner (owner), atEditor (editor);
    ASSERT_TRUE (atOwner.join (projectId));
    ASSERT_TRUE (atEditor.join (projectId));
    lumivard::test::pumpMessages (300);

    // One second of stereo at 44.1 kHz. The second channel's sine runs twice as fast as the first,
    // so swapped channels would not match, and the peak of 0.5 stays clear of clipping.
    juce::AudioBuffer<float> clip (2, 44100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < clip.getNumSamples(); ++i)
            clip.setSample (c, i, std::sin ((float) i * 0.01f * (float) (c + 1)) * 0.5f);

    const auto hash = atOwner.manager.uploadAudio (clip, 44100.0, "Kick.wav", projectId);
    ASSERT_EQ (hash, CloudSyncManager::generateAudioHash (clip, 44100.0)) << log.lines().joinIntoString ("\n");
    // The upload has returned by now, but the editor hears of it once the message loop runs.
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return atEditor.audio.size() == 1; }));
    EXPECT_EQ (atEditor.audio[0], hash + " Kick.wav");
    EXPECT_FALSE (log.contains ("signature=")) << "no pre-signed credential in the log";

    // A second upload of the same audio makes no request.
    const auto requests = log.count ("Requesting upload URL");
    EXPECT_EQ (atOwner.manager.uploadAudio (clip, 44100.0, "Kick.wav"), hash);
    EXPECT_EQ (log.count ("Requesting upload URL"), requests);

    auto downloaded = atEditor.manager.downloadAudio (hash, projectId);
    ASSERT_NE (downloaded, nullptr);
    ASSERT_EQ (downloaded->getNumChannels(), 2);
    ASSERT_EQ (downloaded->getNumSamples(), 44100);
    // Every 997th frame is compared: frames 0 to 43868, 45 in each channel.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 44100; i += 997)
            EXPECT_NEAR (downloaded->getSample (c, i), clip.getSample (c, i), 1.0f / 32768.0f + 1e-6f); // 16-bit transfer file
    // Both clients share this singleton. The tests of refused downloads find no entry after an
    // upload alone, so this one comes from the download.
    EXPECT_TRUE (SharedAudioManager::getInstance().hasAudioFile (hash));

    // No transfer file is left in the temporary folder.
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_EQ (temp.findChildFiles (juce::File::findFiles, true, "lumivard_*_" + hash + ".wav").size(), 0);
}

TEST_F (CloudSync, AFailedPutAnnouncesNothingAndBadInputWritesNothing)
{
    CloudClient atOwner (owner), atEditor (editor);
    ASSERT_TRUE (atOwner.join (projectId));
    ASSERT_TRUE (atEditor.join (projectId));
    lumivard::test::pumpMessages (300);

    // A stand-in for curl that reaches the storage but is refused (exit code 0, status 403).
    const auto fakeCurl = lumivard::test::temporaryHome().getChildFile ("fake-curl.sh");
    // The doubled backslash leaves the newline to the shell's printf, so 403 stands alone on the
    // last line. As the exit code is 0, the refusal shows in the output alone.
    fakeCurl.replaceWithText ("#!/bin/sh\nprintf 'AccessDenied https://h/o?signature=secret\\n403'\nexit 0\n");
    fakeCurl.setExecutePermission (true);
    atOwner.manager.setCurlProgram (fakeCurl.getFullPathName());

    auto clip = bufferOf ({ { 0.1f, 0.2f, 0.3f } });
    EXPECT_EQ (atOwner.manager.uploadAudio (clip, 48000.0, "Snare.wav"), "");
    EXPECT_FALSE (log.contains ("/audio/register"));
    EXPECT_FALSE (log.contains ("secret"));
    // If the hash were remembered here, a later upload of the same clip would be skipped as
    // already done and the others would never get it.
    EXPECT_FALSE (atOwner.manager.hasUploadedHash (projectId, CloudSyncManager::generateAudioHash (clip, 48000.0)));
    lumivard::test::pumpMessages (500);
    EXPECT_TRUE (atEditor.audio.isEmpty()) << "a failed upload is not announced";

    // A job made for another project is abandoned before any request.
    log.clear();
    // The log is cleared first because the failed upload above may have logged a request of its
    // own. The 64 letters a below are a well-formed hash, so the project alone is the reason to
    // stop.
    EXPECT_EQ (atOwner.manager.uploadAudio (clip, 48000.0, "Snare.wav", "another-project"), "");
    EXPECT_EQ (atOwner.manager.downloadAudio (juce::String::repeatedString ("a", 64), "another-project"), nullptr);
    EXPECT_FALSE (log.contains ("Requesting"));

    // Hashes from peers that are no hashes reach neither the disk nor a request path.
    for (const auto* bad : { "../../evil", "A0", "x" })
        EXPECT_EQ (atEditor.manager.downloadAudio (bad), nullptr);
    EXPECT_FALSE (log.contains ("Requesting download URL"));
    EXPECT_EQ (log.count ("Refused an invalid audio hash"), 3);

    // An unknown hash: the backend's refusal ends the download without a file.
    EXPECT_EQ (atEditor.manager.downloadAudio (juce::String::repeatedString ("b", 64)), nullptr);
    EXPECT_TRUE (log.contains ("downloadUrl is empty in response"));
}

TEST (TransferWorkers, RunAtMostFourTransfersAndStopPromptlyAtShutdown)
{
    auto& workers = TransferWorkers::getInstance();
    // These count the workers holding a slot now, the most that held one at once, and those that
    // finished, with or without a slot.
    std::atomic<int> holding { 0 }, mostHolding { 0 }, ended { 0 };

    for (int i = 0; i < 7; ++i)
    {
        // The task captures the counters by reference, so the shut-down below must see the workers
        // end before this function returns.
        ASSERT_TRUE (workers.start ([&] {
            TransferWorkers::Slot slot (workers);

            if (slot.acquired())
            {
                const auto now = ++holding;
                // Raises the peak without a lock. A failed exchange reloads seen: a worker with
                // now at 2 that finds 3 stored stops, while one with now at 4 tries again until 4
                // is stored.
                for (auto seen = mostHolding.load(); now > seen && ! mostHolding.compare_exchange_weak (seen, now);)
                {
                }
                workers.waitFor (60000); // a retry wait: ends at once at shut-down
                --holding;
            }

            ++ended;
        }));
    }

    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return holding.load() == TransferWorkers::maxConcurrentTransfers; }));
    // Gives a worker beyond the limit time to get in and raise the peak.
    lumivard::test::pumpMessages (100);
    EXPECT_EQ (mostHolding.load(), TransferWorkers::maxConcurrentTransfers);

    // The bound of 5 s is far below the 60 s the holders wait, so all seven can end in time just
    // because the shut-down wakes them.
    workers.shutdown (5000);
    EXPECT_EQ (ended.load(), 7) << "every worker ended within the bound";
    EXPECT_EQ (workers.getRunningCount(), 0);
    EXPECT_FALSE (workers.start ([] {})) << "nothing starts after shut-down";
    // The registry is a singleton that refuses work once shut down, so later tests need it reset.
    workers.resetForTesting();
}

TEST_F (CloudSync, AStoredWavWhoseHeaderLiesIsRefusedBeforeItSizesABuffer)
{
    // A peer's 1 KB WAV claiming 2^31-1 frames made the download allocate gigabytes.
    CloudClient atOwner (owner), atEditor (editor);
    ASSERT_TRUE (atOwner.join (projectId));
    ASSERT_TRUE (atEditor.join (projectId));

    // A genuine upload comes first, so the backend knows the hash; the stored bytes are replaced
    // afterwards.
    const auto hash = atOwner.manager.uploadAudio (lumivard::test::makeTestAudio (1, 4800), 48000.0, "Liar.wav");
    ASSERT_EQ (hash.length(), 64);

    // The environment variable names a folder whose backend.data file holds the path of the
    // backend's data; trim drops the line end.
    const auto dataFolder = juce::File (juce::File (juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {}))
                                            .getChildFile ("backend.data")
                                            .loadFileAsString()
                                            .trim());
    const auto object = dataFolder.getChildFile ("objects/audio/" + projectId + "/" + hash + ".wav");
    ASSERT_TRUE (object.existsAsFile()) << object.getFullPathName();
    lumivard::test::writeLyingWav (object, 1, 16, 0xfffffffeu);

    // The peak never falls, so the difference shows just what the download added.
    const auto peakBefore = lumivard::test::peakResidentMegabytes();
    EXPECT_EQ (atEditor.manager.downloadAudio (hash), nullptr);
    EXPECT_LT (lumivard::test::peakResidentMegabytes() - peakBefore, 64.0);
    // 0xfffffffe bytes at 2 bytes a frame are 2147483647 frames; at 44.1 kHz that is about 48696
    // s, or 13.5 hours.
    EXPECT_TRUE (log.contains ("was not loaded: it claims 13.5 hours of audio")) << log.lines().joinIntoString ("\n");
    EXPECT_FALSE (SharedAudioManager::getInstance().hasAudioFile (hash));
}

TEST_F (CloudSync, AStorageErrorPageIsNoAudio)
{
    CloudClient atOwner (owner), atEditor (editor);
    ASSERT_TRUE (atOwner.join (projectId));
    ASSERT_TRUE (atEditor.join (projectId));

    juce::AudioBuffer<float> clip (1, 4800);
    // A default juce::Random gets a new seed, so the clip and its hash differ from run to run and
    // match nothing stored earlier.
    juce::Random random;
    for (int i = 0; i < clip.getNumSamples(); ++i)
        clip.setSample (0, i, random.nextFloat() - 0.5f);

    const auto hash = atOwner.manager.uploadAudio (clip, 48000.0, "Noise.wav");
    ASSERT_EQ (hash.length(), 64);

    // The stored object disappears from the storage, which then answers with its XML error page.
    const auto dataFolder = juce::File (juce::File (juce::SystemStats::getEnvironmentVariable ("LUMIVARD_TEST_SERVICES", {}))
                                            .getChildFile ("backend.data")
                                            .loadFileAsString()
                                            .trim());
    const auto object = dataFolder.getChildFile ("objects/audio/" + projectId + "/" + hash + ".wav");
    ASSERT_TRUE (object.existsAsFile()) << object.getFullPathName();
    ASSERT_TRUE (object.deleteFile());

    EXPECT_EQ (atEditor.manager.downloadAudio (hash), nullptr);
    // This line shows that the transfer itself went through and that the answer was turned down
    // when it was opened as audio.
    EXPECT_TRUE (log.contains ("downloadAudio: Failed to create audio reader"));
    EXPECT_FALSE (SharedAudioManager::getInstance().hasAudioFile (hash));
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    EXPECT_EQ (temp.findChildFiles (juce::File::findFilesAndDirectories, true, "lumivard_download_" + hash + ".wav").size(), 0);
}
