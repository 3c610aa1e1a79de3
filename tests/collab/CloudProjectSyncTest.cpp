#include "app/MainComponent.h"
#include "app/SyncSettingsModal.h"
#include "collab/ConflictResolutionDialog.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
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
    const auto hash = CloudSyncManager::generateAudioHash (audio);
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
        eventTimeoutMs));

    EXPECT_TRUE (capture->contains ("CLOUD SYNC: Receiving INITIAL playlist sync from owner"));
    const auto& received = *audioOfFirstClip (*b)->getAudioBuffer();
    EXPECT_TRUE (buffersEqual (received, audio)) << received.getNumChannels() << "x" << received.getNumSamples() << " hash "
                                                 << CloudSyncManager::generateAudioHash (received) << " vs " << hash << " A "
                                                 << CloudSyncManager::generateAudioHash (*audioOfFirstClip (*a)->getAudioBuffer());
    const auto* clip = b->playlist().playlistPianoRoll.grid.clips[0];
    EXPECT_EQ (clip->track, 2);
    EXPECT_FLOAT_EQ (clip->startBar, 3.0f);
    EXPECT_FALSE (clip->audioPending);
    EXPECT_FALSE (wav.existsAsFile());

    // The owner's own relayed push and later pushes leave a playlist with clips alone.
    (*b)->handleCloudPlaylistSync (b->playlist().serializePlaylistToJson(), true);
    EXPECT_TRUE (capture->contains ("CLOUD SYNC: Ignoring full state sync during active session (have 1 clips)"));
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

// A conflict notice from the backend makes the member ask for the project state again; with manual
// resolution its playlist (which has clips) is settled in the conflict dialog.
TEST_F (TwoMembers, AConflictNoticeAsksForTheProjectStateAndOpensTheDialog)
{
    (*a)->deserializeProjectFromJson (documentWithClip (projectId, 1, 2.0f, "Theirs"), false);
    (*b)->deserializeProjectFromJson (documentWithClip (projectId, 5, 1.0f, "Mine"), false);

    (*a)->initializeCloudSync();
    (*a)->joinCloudProject (projectId, true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("CLOUD SYNC: Playlist broadcast complete"); }, eventTimeoutMs)) << cloudLines();

    (*b)->initializeCloudSync();
    (*b)->joinCloudProject (projectId, false);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return capture->contains ("Ignoring full state sync during active session (have 1 clips)"); }, eventTimeoutMs))
        << cloudLines();
    ASSERT_TRUE (cloudA.isConnected() && cloudB.isConnected());

    auto& settings = *(*b)->getSyncSettingsModal();
    settings.getConflictCombo().setSelectedId (ManualResolution + 1, juce::sendNotificationSync);
    settings.getSaveButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settings.getConflictResolution() == ManualResolution; }, eventTimeoutMs));

    // Both members move a clip at one place at nearly the same time.
    cloudA.broadcastPlaylistSync ("update", placeAt (7, 3.0));
    cloudB.broadcastPlaylistSync ("update", placeAt (7, 3.0));

    auto* dialog = (*b)->getConflictDialog();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dialog->findParentComponentOfClass<juce::DialogWindow>() != nullptr; }, eventTimeoutMs)) << cloudLines();
    EXPECT_TRUE (capture->contains ("CLOUD SYNC: Conflict notice - Conflicting edits at track 7"));
    EXPECT_EQ (clipNames (*b), juce::StringArray ({ "Mine@5" }));
    EXPECT_TRUE (dialog->getRemoteText().contains ("notes"));

    dialog->getUseRemoteButton().triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return clipNames (*b) == juce::StringArray ({ "Theirs@1" }); }, eventTimeoutMs));
    EXPECT_EQ (dialog->getParentComponent(), nullptr);
}
