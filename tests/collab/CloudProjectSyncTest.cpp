#include "app/MainComponent.h"
#include "app/SyncSettingsModal.h"
#include "app/TopBar.h"
#include "collab/ConflictResolutionDialog.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
#include "support/BackendFixtures.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"
#include "sync/CloudSyncManager.h"
#include "sync/SharedAudioManager.h"
#include "sync/SyncTestSupport.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
constexpr int eventTimeoutMs = 60000;

juce::String projectFileNaming (const juce::String& projectId, const juce::File& audio)
{
    const auto path = juce::JSON::toString (audio.getFullPathName());
    return "{\"version\": \"1.0\", \"name\": \"Shared Song\", \"projectId\": \"" + projectId
           + "\", \"patterns\": {\"patterns\": []}, \"playlist\": {\"notes\": [{\"track\": 2, \"startBar\": 3.0, \"lengthBars\": 1.0, "
             "\"noteNumber\": 60, \"velocity\": 100, \"patternName\": \"Loop\", \"isAudioPattern\": true, \"audioPatternData\": "
             "{\"name\": \"Loop\", \"isAudioPattern\": true, \"audioFilePath\": "
           + path + ", \"audioLength\": 1.0, \"sampleRate\": 44100.0}}]}}";
}

/** Test audio whose samples a 16-bit transfer file carries exactly (k / 32768, |k| < 16384). */
juce::AudioBuffer<float> sixteenBitExactAudio()
{
    auto audio = makeTestAudio (2, 22050, 7);

    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, (float) juce::roundToInt (audio.getSample (c, i) * 16000.0f) / 32768.0f);

    return audio;
}

const Pattern* audioOfFirstClip (TestWorkspace& w)
{
    const auto& clips = w.playlist().playlistPianoRoll.grid.clips;
    return clips.isEmpty() || clips[0] == nullptr ? nullptr : clips[0]->getAudioPattern();
}

/** An owner and an editor of one cloud project, each with a workspace and a cloud sync client. */
struct TwoMembers : ::testing::Test
{
    void SetUp() override
    {
        useTestBackend();
        owner = registerAndSignIn ("cloudowner");
        member = registerAndSignIn ("cloudmember");
        projectId = createProject (owner, "Shared Song");
        addMember (owner, projectId, member, "editor");

        a = std::make_unique<TestWorkspace>();
        b = std::make_unique<TestWorkspace>();
        (*a)->useCloudSyncClient (cloudA);
        (*b)->useCloudSyncClient (cloudB);
        (*a)->setToken (owner.token, owner.userId);
        (*b)->setToken (member.token, member.userId);
        capture = std::make_unique<LogCapture>();
    }

    void TearDown() override
    {
        // The workspaces stop and join their transfer workers before the clients go.
        capture.reset();
        a.reset();
        b.reset();
        TransferWorkers::getInstance().resetForTesting();
    }

    BackendUser owner, member;
    juce::String projectId;
    std::unique_ptr<LogCapture> capture; // made after the workspaces, which set their own logger
    CloudSyncManager cloudA, cloudB;
    std::unique_ptr<TestWorkspace> a, b;

    juce::String cloudLines() const
    {
        juce::StringArray picked;

        for (const auto& line : capture->lines())
            if (line.containsIgnoreCase ("cloud") || line.contains ("AUDIO"))
                picked.add (line);

        return picked.joinIntoString ("\n");
    }
};
} // namespace

// A member's playlist is empty; it adopts the owner's, and the clip's audio arrives by its hash from
// object storage while the member can read none of the owner's files (the file is gone and the
// shared cache emptied before the member joins).
TEST_F (TwoMembers, AnEmptyMemberAdoptsTheOwnersPlaylistAndFetchesItsAudioByHash)
{
    const auto folder = temporaryHome().getChildFile (uniqueName ("owner-files"));
    const auto audio = sixteenBitExactAudio();
    const auto wav = folder.getChildFile ("Loop.wav");
    ASSERT_TRUE (writeWavFile (wav, audio, 44100.0));
    const auto projectFile = folder.getChildFile ("Shared Song.lumivard");
    ASSERT_TRUE (projectFile.replaceWithText (projectFileNaming (projectId, wav)));
    ASSERT_TRUE ((*a)->loadProjectFromFile (projectFile));
    ASSERT_NE (audioOfFirstClip (*a), nullptr);
    ASSERT_NE (audioOfFirstClip (*a)->getAudioBuffer(), nullptr);
    ASSERT_TRUE (folder.deleteRecursively());

    (*a)->initializeCloudSync();
    (*a)->joinCloudProject (projectId, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("CLOUD SYNC: Playlist broadcast complete"); }, eventTimeoutMs)) << cloudLines();
    const auto hash = CloudSyncManager::generateAudioHash (audio, 44100.0);
    EXPECT_TRUE (cloudA.hasUploadedHash (projectId, hash));
    SharedAudioManager::getInstance().clearCache();

    // The member opens the project (empty) and joins as collaborator.
    (*b)->deserializeProjectFromJson (juce::JSON::parse ("{\"name\": \"Shared Song\", \"projectId\": \"" + projectId + "\"}"), false);
    (*b)->initializeCloudSync();
    (*b)->joinCloudProject (projectId, false);

    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto* pattern = audioOfFirstClip (*b);
            return pattern != nullptr && pattern->getAudioBuffer() != nullptr;
        },
        eventTimeoutMs))
        << cloudLines();

    // The server orders edits: the member takes the project's merged state through its sync socket.
    EXPECT_TRUE (capture->contains ("SYNC STATE: Loading the project's state at revision"));
    const auto& received = *audioOfFirstClip (*b)->getAudioBuffer();
    EXPECT_TRUE (buffersEqual (received, audio)) << received.getNumChannels() << "x" << received.getNumSamples() << " hash "
                                                 << CloudSyncManager::generateAudioHash (received, 44100.0) << " vs " << hash << " A "
                                                 << CloudSyncManager::generateAudioHash (*audioOfFirstClip (*a)->getAudioBuffer(), 44100.0);
    const auto* clip = b->playlist().playlistPianoRoll.grid.clips[0];
    EXPECT_EQ (clip->track, 2);
    EXPECT_FLOAT_EQ (clip->startBar, 3.0f);
    EXPECT_FALSE (clip->audioPending);
    EXPECT_FALSE (wav.existsAsFile());

    // A cloud push (an older owner's) changes nothing: the server's order holds the project.
    auto other = juce::JSON::parse (R"({"notes": [{"track": 9, "startBar": 1.0, "lengthBars": 1.0, "noteNumber": 60, "velocity": 100, "patternName": "Other", "isAudioPattern": false}]})");
    (*b)->handleCloudPlaylistSync (other, true);
    ASSERT_EQ (b->playlist().playlistPianoRoll.grid.clips.size(), 1);
    EXPECT_EQ (b->playlist().playlistPianoRoll.grid.clips[0]->track, 2);
}

// Projects stored before uploads were checked name their audio by a hash of its float samples;
// the server still holds it under that hash, and every member still loads it from there.
TEST_F (TwoMembers, AProjectThatNamesItsAudioByAnEarlierHashStillLoadsIt)
{
    const auto audio = sixteenBitExactAudio();
    const auto earlierHash = SharedAudioManager::computeContentHash (audio);
    const auto folder = temporaryHome().getChildFile (uniqueName ("stored-audio"));
    const auto wav = folder.getChildFile ("Stored.wav");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (writeWavFile (wav, audio, 44100.0, 16));
    ASSERT_TRUE (addStoredAudio (projectId, earlierHash, wav, 2, 44100, 500, owner.userId));
    ASSERT_TRUE (folder.deleteRecursively());
    SharedAudioManager::getInstance().clearCache();

    // The owner's project file names the audio by that hash only.
    const auto projectFile = temporaryHome().getChildFile (uniqueName ("stored-song") + ".lumivard");
    ASSERT_TRUE (projectFile.replaceWithText (
        "{\"version\": \"1.0\", \"name\": \"Shared Song\", \"projectId\": \"" + projectId
        + "\", \"patterns\": {\"patterns\": []}, \"playlist\": {\"notes\": [{\"track\": 2, \"startBar\": 3.0, \"lengthBars\": 1.0, "
          "\"noteNumber\": 60, \"velocity\": 100, \"patternName\": \"Loop\", \"isAudioPattern\": true, \"audioPatternData\": "
          "{\"name\": \"Loop\", \"isAudioPattern\": true, \"audioLength\": 0.5, \"sampleRate\": 44100.0, \"audioFileId\": \""
        + earlierHash + "\"}}]}}"));
    ASSERT_TRUE ((*a)->loadProjectFromFile (projectFile));
    (*a)->initializeCloudSync();
    (*a)->joinCloudProject (projectId, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("CLOUD SYNC: Playlist broadcast complete"); }, eventTimeoutMs)) << cloudLines();

    (*b)->deserializeProjectFromJson (juce::JSON::parse ("{\"name\": \"Shared Song\", \"projectId\": \"" + projectId + "\"}"), false);
    (*b)->initializeCloudSync();
    (*b)->joinCloudProject (projectId, false);
    ASSERT_TRUE (runMessageLoopUntil (
        [&] {
            const auto* pattern = audioOfFirstClip (*b);
            return pattern != nullptr && pattern->getAudioBuffer() != nullptr;
        },
        eventTimeoutMs))
        << cloudLines();

    const auto* pattern = audioOfFirstClip (*b);
    EXPECT_TRUE (buffersEqual (*pattern->getAudioBuffer(), audio));
    EXPECT_EQ (pattern->cloudAudioHash, earlierHash) << "the member keeps naming it as the project does";
    EXPECT_FALSE (b->playlist().playlistPianoRoll.grid.clips[0]->audioPending);
}

namespace
{
juce::var documentWithClip (const juce::String& projectId, int track, float startBar, const juce::String& patternName)
{
    return juce::JSON::parse ("{\"name\": \"Shared Song\", \"projectId\": \"" + projectId + "\", \"playlist\": {\"notes\": [{\"track\": " + juce::String (track)
                              + ", \"startBar\": " + juce::String (startBar) + ", \"lengthBars\": 1.0, \"noteNumber\": 60, \"velocity\": 100, \"patternName\": \""
                              + patternName + "\", \"isAudioPattern\": false}]}}");
}

juce::StringArray clipNames (TestWorkspace& w)
{
    juce::StringArray names;

    for (auto* clip : w.playlist().playlistPianoRoll.grid.clips)
        names.add (clip->patternName + "@" + juce::String (clip->track));

    return names;
}

juce::var placeAt (int track, double startBar)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("track", track);
    item->setProperty ("startBar", startBar);
    return juce::var (item);
}
} // namespace

// On a server that orders edits, a member joining with clips of its own takes the project's state
// (the owner started it), and a conflict notice opens no dialog even with manual resolution: the
// server's order settles crossing edits alike on every member.
TEST_F (TwoMembers, WithOrderedEditsAJoiningMemberTakesTheStateAndAConflictNoticeOpensNoDialog)
{
    (*a)->deserializeProjectFromJson (documentWithClip (projectId, 1, 2.0f, "Theirs"), false);
    (*b)->deserializeProjectFromJson (documentWithClip (projectId, 5, 1.0f, "Mine"), false);

    (*a)->initializeCloudSync();
    (*a)->joinCloudProject (projectId, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("CLOUD SYNC: Playlist broadcast complete"); }, eventTimeoutMs)) << cloudLines();

    (*b)->initializeCloudSync();
    (*b)->joinCloudProject (projectId, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return clipNames (*b) == juce::StringArray ({ "Theirs@1" }) && cloudA.isConnected() && cloudB.isConnected(); },
                                      eventTimeoutMs))
        << clipNames (*b).joinIntoString (",") << "\n"
        << cloudLines();

    // The members' sync sockets know the server orders edits once they joined its room.
    const auto ordered = [] (TestWorkspace& w) { return w->getTopBar()->getSyncSocket().getEditStream().isOrdered(); };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ordered (*a) && ordered (*b); }, eventTimeoutMs)) << cloudLines();

    auto& settings = *(*b)->getSyncSettingsModal();
    settings.getConflictCombo().setSelectedId (ManualResolution + 1, juce::sendNotificationSync);
    settings.getSaveButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settings.getConflictResolution() == ManualResolution; }, eventTimeoutMs));

    // Both members move a clip at one place at nearly the same time.
    cloudA.broadcastPlaylistSync ("update", placeAt (7, 3.0));
    cloudB.broadcastPlaylistSync ("update", placeAt (7, 3.0));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("Conflicting edits at track 7"); }, eventTimeoutMs)) << cloudLines();
    EXPECT_TRUE (capture->contains ("the server's order settles it"));
    EXPECT_EQ ((*b)->getConflictDialog()->findParentComponentOfClass<juce::DialogWindow>(), nullptr);
    EXPECT_EQ (clipNames (*b), juce::StringArray ({ "Theirs@1" }));
    EXPECT_EQ (clipNames (*a), juce::StringArray ({ "Theirs@1" }));
}
