/*
 * Feeds a whole workspace the data other users can send it, through its socket handler, conflict
 * handler, shared-project view and cloud playlist sync, and checks what it lets happen. Each test
 * builds its own TestWorkspace, so no project, setting or dialog carries over between them.
 * Payloads are juce::var trees made by hand or parsed from JSON, and results are read back from
 * the workspace's components. Where a harmless outcome could also mean that nothing arrived, a
 * check on the starting state or on the number of clips rules that out.
 */
#include "app/MainComponent.h"
#include "app/SyncSettingsModal.h"
#include "app/TopBar.h"
#include "collab/ConflictResolutionDialog.h"
#include "editors/PlaylistNoteComponent.h"
#include "model/Pattern.h"
#include "plugins/VSTIntegrationManager.h"
#include "support/TestAudio.h"
#include "support/TestEnvironment.h"
#include "support/TestWorkspace.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
// Puts the name both in projectName and inside projectData, so a handler taking either one would
// show it. The vars hold the new objects by reference count and free them.
juce::var update (const juce::String& sender, const juce::String& name)
{
    auto* document = new juce::DynamicObject();
    document->setProperty ("name", name);
    auto* data = new juce::DynamicObject();
    data->setProperty ("senderId", sender);
    data->setProperty ("projectName", name);
    data->setProperty ("projectData", juce::var (document));
    return juce::var (data);
}

/** Picks the conflict strategy in the sync settings and saves them, as the user does. */
void chooseStrategy (SyncSettingsModal& settings, int comboId)
{
    // Combo ids start at 1 because a juce::ComboBox uses 0 for no selection, hence the comboId - 1
    // below. The synchronous notification lets listeners see the choice before Save is clicked.
    settings.getConflictCombo().setSelectedId (comboId, juce::sendNotificationSync);
    settings.getSaveButton().triggerClick();
    // triggerClick only posts the click, so the setting changes once the message loop runs. A
    // failed ASSERT leaves this helper, not the test that called it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settings.getConflictResolution() == comboId - 1; }, 30000));
}
} // namespace

// Fault: any signed-in user's "shareProjectUpdate" replaced the open project. Through the socket's
// own dispatch, an update with neither a shared view nor a live share changes nothing.
TEST (WorkspaceSharing, AnUpdateFromAnyoneWithoutAShareChangesNothing)
{
    TestWorkspace workspace;
    workspace->deserializeProjectFromJson (juce::JSON::parse (R"({"name":"Mine"})"), false);
    ASSERT_EQ (workspace->getCurrentProjectName(), "Mine");

    // The empty sender is tried as well because it would compare equal to a sharer id that was
    // never set.
    for (const auto* sender : { "stranger", "" })
    {
        workspace->getTopBar()->getSyncSocket().handleShareSocketEvent ("shareProjectUpdate", update (sender, "Hijacked"));
        EXPECT_EQ (workspace->getCurrentProjectName(), "Mine") << sender;
    }

    EXPECT_FALSE (workspace->getSharedProjectView().isSharedProjectViewActive());
}

TEST (WorkspaceSharing, TheConflictDialogAnswersAtOnceOrInItsWindowByTheSyncSetting)
{
    TestWorkspace workspace;
    // The two sides share no key, so local, remote and merged results all read differently.
    auto* local = new juce::DynamicObject();
    local->setProperty ("a", 1);
    auto* remote = new juce::DynamicObject();
    remote->setProperty ("b", 2);
    juce::StringArray answers;
    auto record = [&answers] (const juce::var& v) { answers.add (juce::JSON::toString (v, true)); };

    struct Case
    {
        int comboId; // the setting + 1
        const char* atOnce;
    };
    // Id 1 is setting 0 and answers with the remote side; id 3 is setting 2 and answers with the
    // keys of both. Id 2, the manual choice, follows after the loop.
    for (const auto& c : { Case { 1, R"({"b": 2})" }, Case { 3, R"({"a": 1, "b": 2})" } })
    {
        answers.clear();
        chooseStrategy (*workspace->getSyncSettingsModal(), c.comboId);
        workspace->handleConflict (PlaylistNoteEdit, "clip", "bob", juce::var (local), juce::var (remote), record);
        // No message loop runs between the call and this line, so the answer must have come before
        // handleConflict returned, and exactly once.
        EXPECT_EQ (answers, juce::StringArray ({ c.atOnce }));
        EXPECT_EQ (workspace->getConflictDialog()->findParentComponentOfClass<juce::DialogWindow>(), nullptr);
    }

    // Manual resolution: a window titled "Resolve Conflict" waits for a button.
    answers.clear();
    chooseStrategy (*workspace->getSyncSettingsModal(), 2);
    workspace->handleConflict (NoteEdit, "n", "bob", juce::var (local), juce::var (remote), record);
    EXPECT_TRUE (answers.isEmpty());
    auto* window = workspace->getConflictDialog()->findParentComponentOfClass<juce::DialogWindow>();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Resolve Conflict");

    workspace->getConflictDialog()->getUseRemoteButton().triggerClick();
    // Waits for the answer and for the dialog to leave its window, as the two need not happen in
    // the same step.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answers.size() == 1 && workspace->getConflictDialog()->getParentComponent() == nullptr; }, 30000));
    EXPECT_EQ (answers[0], R"({"b": 2})");
}

// The sync socket's "plugin" event reaches the engine (it used to reach a handler nobody installed).
TEST (WorkspaceSharing, APluginEventReachesTheEngineThroughTheSocket)
{
    TestWorkspace workspace;
    auto* engine = workspace->getVSTIntegrationManager();
    ASSERT_NE (engine, nullptr);
    // Id 0 means the engine has no track for this index yet, so the nonzero id further down can
    // only come from the event. A "remove" event suffices for that and needs no plugin installed.
    EXPECT_EQ (engine->getTrackIdForIndex (2), 0u);

    workspace->getTopBar()->getSyncSocket().handleShareSocketEvent ("plugin", juce::JSON::parse (R"({"type": "remove", "trackIndex": 2, "slotIndex": 0})"));
    EXPECT_NE (engine->getTrackIdForIndex (2), 0u);
    EXPECT_TRUE (engine->isPrepared());
}

// Paths from peers: a shared document and an adopted cloud playlist name an audio file that exists on
// this machine; neither opens it (only the user's own project files may).
TEST (WorkspaceSharing, NoDocumentFromTheNetworkOpensALocalFile)
{
    TestWorkspace workspace;
    // The file has to exist and be readable, or the test would pass merely because opening it
    // failed. Its 4410 samples at 44100 Hz last the 0.1 s that the playlist states.
    const auto wav = temporaryHome().getChildFile (uniqueName ("local")).getChildFile ("Secret.wav");
    ASSERT_TRUE (writeWavFile (wav, makeTestAudio (1, 4410), 44100.0));
    // Writes the path as a quoted, escaped JSON string, so backslashes survive and the literals
    // around it add no quotes of their own.
    const auto path = juce::JSON::toString (wav.getFullPathName());
    const auto playlist = juce::JSON::parse (R"({"notes": [{"track": 0, "startBar": 1.0, "lengthBars": 1.0, "noteNumber": 60, "velocity": 100,
        "patternName": "Secret", "isAudioPattern": true, "audioPatternData": {"name": "Secret", "isAudioPattern": true, "audioFilePath": )"
                                             + path + R"(, "audioLength": 0.1, "sampleRate": 44100.0}}]})");
    auto* document = new juce::DynamicObject();
    document->setProperty ("name", "From a peer");
    document->setProperty ("playlist", playlist);
    document->setProperty ("patterns", juce::JSON::parse (R"({"patterns": [{"name": "Secret", "isAudioPattern": true, "audioFilePath": )" + path + "}]}"));

    // The path is named both by the playlist's clip and by the pattern list, so both places are
    // searched. A pattern that merely keeps the path does not count; a loaded audio buffer does.
    auto openedAnything = [&workspace] {
        for (auto* clip : workspace.playlist().playlistPianoRoll.grid.clips)
            if (clip->getAudioPattern() != nullptr && clip->getAudioPattern()->getAudioBuffer() != nullptr)
                return true;

        auto& panel = workspace.playlist().patternPanel;

        for (int i = 0; i < panel.getNumPatterns(); ++i)
            if (panel.getPattern (i)->getAudioBuffer() != nullptr)
                return true;

        return false;
    };

    auto* share = new juce::DynamicObject();
    share->setProperty ("senderId", "mallory");
    share->setProperty ("projectData", juce::var (document));
    workspace->displaySharedProject (juce::var (share));
    // Proves that the clip did arrive; with an empty grid the next check would hold for nothing.
    ASSERT_EQ (workspace.playlist().playlistPianoRoll.grid.clips.size(), 1);
    EXPECT_FALSE (openedAnything()) << "shared project";

    // Without this, the clip left from the shared project could satisfy the count of 1 after the
    // cloud sync.
    workspace.playlist().clearAllPlaylistNotes();
    workspace->handleCloudPlaylistSync (playlist, true);
    ASSERT_EQ (workspace.playlist().playlistPianoRoll.grid.clips.size(), 1);
    EXPECT_FALSE (openedAnything()) << "cloud playlist";
}
