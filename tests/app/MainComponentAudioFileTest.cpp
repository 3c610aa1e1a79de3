/*
 * Offers a WAV whose header claims far more audio than the file holds to a workspace by three
 * routes: a drop on the pattern list, a drop on the arrangement and a project that names it. Each
 * route runs in a workspace of its own, between two readings of the process's peak memory.
 * Afterwards neither the patterns nor the clips may hold audio, and the last message must be the
 * refusal.
 */
#include "app/MainComponent.h"
#include "editors/PlayListComponent.h"
#include "editors/PlaylistNoteComponent.h"
#include "support/LyingAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
juce::String projectNaming (const juce::File& audio)
{
    // JSON::toString gives the path its quotes and escapes, so it is joined in below without
    // quotes of its own.
    const auto path = juce::JSON::toString (audio.getFullPathName());
    // The path stands in the pattern and again in the clip's audioPatternData, so loading meets
    // the file in both places.
    return "{\"version\": \"1.0\", \"name\": \"Liar\", \"patterns\": {\"patterns\": [{\"name\": \"liar\", \"isAudioPattern\": true, "
           "\"audioFilePath\": "
           + path + ", \"audioLength\": 1.0, \"sampleRate\": 44100.0, \"notes\": []}]}, "
                    "\"playlist\": {\"notes\": [{\"track\": 0, \"startBar\": 0.0, \"lengthBars\": 1.0, \"noteNumber\": 60, \"velocity\": 100, "
                    "\"patternName\": \"liar\", \"isAudioPattern\": true, \"audioPatternData\": {\"isAudioPattern\": true, \"audioFilePath\": "
           + path + "}}]}}";
}

bool anyAudioLoaded (TestWorkspace& w)
{
    auto& panel = w.playlist().patternPanel;

    for (int i = 0; i < panel.getNumPatterns(); ++i)
        if (panel.getPattern (i)->getAudioBuffer() != nullptr)
            return true;

    for (auto* clip : w.playlist().playlistPianoRoll.grid.clips)
        if (clip->getAudioPattern() != nullptr && clip->getAudioPattern()->getAudioBuffer() != nullptr)
            return true;

    return false;
}
} // namespace

TEST (MainComponentAudioFile, ALyingWavHeaderIsRefusedWithAMessageAndBoundedMemoryOnEveryPath)
{
    // A 1 KB WAV claiming 2^31-1 frames made the workspace allocate gigabytes and then crash.
    const auto folder = temporaryHome().getChildFile ("lying-audio");
    // 0xfffffffe bytes at 2 bytes a frame (mono, 16 bits) are the 2147483647 frames claimed.
    const auto liar = writeLyingWav (folder.getChildFile ("liar.wav"), 1, 16, 0xfffffffeu);

    struct Case
    {
        const char* path;
        std::function<void (TestWorkspace&)> open;
    };

    const Case cases[] = {
        { "pattern list drop", [&] (TestWorkspace& w) { w.playlist().patternPanel.itemDropped ({ liar.getFullPathName(), nullptr, {} }); } },
        { "arrangement drop", [&] (TestWorkspace& w) { w.playlist().playlistPianoRoll.grid.filesDropped ({ liar.getFullPathName() }, 200, 45 * 2 + 1); } },
        { "project naming it", [&] (TestWorkspace& w) {
             const auto project = folder.getChildFile ("Liar.lumivard");
             project.replaceWithText (projectNaming (liar));
             EXPECT_TRUE (w->loadProjectFromFile (project));
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        TestWorkspace w;
        // Read once the workspace stands, so that building it does not count towards the 64 MB.
        const auto peakBefore = peakResidentMegabytes();

        c.open (w);

        EXPECT_LT (peakResidentMegabytes() - peakBefore, 64.0);
        EXPECT_FALSE (anyAudioLoaded (w));
        ASSERT_FALSE (w.dialogs->messages.empty());
        const auto& message = w.dialogs->messages.back();
        EXPECT_EQ (message.title, "Audio File Refused");
        EXPECT_TRUE (message.message.startsWith ("\"liar.wav\" was not loaded: ")) << message.message;
    }
}
