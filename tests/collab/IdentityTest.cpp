#include "CollabSession.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
#include "support/BackendWorkspaceTest.h"
#include "support/TestAudio.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class IdentityTest : public BackendWorkspaceTest
{
protected:
    void TearDown() override
    {
        TransferWorkers::getInstance().resetForTesting();
        BackendWorkspaceTest::TearDown();
    }

    static PlaylistDragDropComponent& patterns (const Collaborator& c) { return c.workspace.playlist().patternPanel; }

    /** The notes as the piano roll hands them back when it closes. */
    static void saveNotes (Collaborator& c, const juce::String& name, std::initializer_list<std::pair<int, int>> notesAtTicks)
    {
        PRESequence sequence;

        for (const auto& [note, tick] : notesAtTicks)
            sequence.notes.emplace_back (juce::Uuid().toString(), (juce::uint8) note, (juce::uint8) 100, (juce::uint32) tick, (juce::uint32) 480, NoteModel::Flags());

        c.workspace.playlist().savePianoNotesToPattern (*patterns (c).getPatternByName (name), sequence, 1.0f);
    }

    static size_t notesOf (const Collaborator& c, const juce::String& name)
    {
        const auto* pattern = patterns (c).getPatternByName (name);
        return pattern != nullptr ? pattern->notes.size() : 0;
    }

    static void closePianoRoll (Collaborator& c)
    {
        if (auto* window = c->getPianoRollWindow())
            window->closeButtonPressed();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return c->getPianoRollWindow() == nullptr; }, collabWaitMs));
    }
};

std::shared_ptr<const juce::AudioBuffer<float>> audioOf (const PlaylistNoteComponent* clip)
{
    const auto* pattern = clip != nullptr ? clip->getAudioPattern() : nullptr;
    return pattern != nullptr ? pattern->getAudioBuffer() : nullptr;
}
} // namespace

// Fault: a pattern renamed on one member renamed the other members' clips of it to a name their
// pattern lists did not have, so those clips played nothing. Patterns now travel with their id:
// the rename renames the same pattern everywhere and the clips stay bound to it.
TEST_F (IdentityTest, ARenameKeepsEveryMembersClipsBoundToThePattern)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    patterns (a).addPattern ("Keys");
    saveNotes (a, "Keys", { { 60, 0 }, { 64, 480 } });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notesOf (b, "Keys") == 2; }, collabWaitMs));
    EXPECT_EQ (patterns (b).getPatternByName ("Keys")->patternId, patterns (a).getPatternByName ("Keys")->patternId);

    a.addClip (0, 1.0f, "Keys");
    a.addClip (2, 3.0f, "Keys");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.findClip (2, 3.0f, "Keys") != nullptr; }, collabWaitMs)) << b.playlist();

    patterns (a).editPattern (patterns (a).indexOfPatternId (patterns (a).getPatternByName ("Keys")->patternId), "Piano");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.findClip (0, 1.0f, "Piano") != nullptr && b.findClip (2, 3.0f, "Piano") != nullptr; }, collabWaitMs)) << b.playlist();

    const auto* piano = patterns (b).getPatternByName ("Piano");
    ASSERT_NE (piano, nullptr) << "the pattern itself was renamed on B";
    EXPECT_EQ (patterns (b).getPatternByName ("Keys"), nullptr);

    for (const auto& [track, bar] : { std::pair { 0, 1.0f }, std::pair { 2, 3.0f } })
    {
        EXPECT_EQ (b.findClip (track, bar, "Piano")->getPianoPattern(), piano) << "the clip at track " << track << " plays the renamed pattern";
        EXPECT_EQ (b.findClip (track, bar, "Piano")->clipId, a.findClip (track, bar, "Piano")->clipId);
    }
}

// Fault: a note record named no pattern, so a collaborator's undo or redo of "ADD_NOTE" went to
// whatever pattern the receiver's piano roll showed. Records now name their pattern.
TEST_F (IdentityTest, ANoteUndoAndRedoChangeThePatternTheyNameNotTheOpenPianoRoll)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    patterns (a).addPattern ("Lead");
    patterns (a).addPattern ("Pad");
    saveNotes (a, "Pad", { { 48, 0 } });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notesOf (b, "Pad") == 1 && patterns (b).getPatternByName ("Lead") != nullptr; }, collabWaitMs));

    // A adds a note to Lead in its piano roll; closing it hands the note to the others.
    a->showPianoRollWindow ("Lead");
    auto& gridA = a->getPianoRollWindow()->getEditor().getNoteGrid();
    gridA.mouseDown (localEvent (gridA, { 100, 200 }, juce::ModifierKeys::leftButtonModifier));
    ASSERT_EQ (a->getUndoRedoManager()->getLastAction (a.user.userId)->actionType, "ADD_NOTE");
    closePianoRoll (a);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notesOf (b, "Lead") == 1; }, collabWaitMs));

    // B looks at Pad meanwhile.
    b->showPianoRollWindow ("Pad");
    const auto& gridB = b->getPianoRollWindow()->getEditor().getNoteGrid();
    ASSERT_EQ (gridB.getNoteComponents().size(), 1u);

    ASSERT_TRUE (a->getUndoRedoManager()->undo (a.user.userId));
    EXPECT_EQ (notesOf (a, "Lead"), 0u) << "undone on A's pattern, its piano roll being closed";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notesOf (b, "Lead") == 0; }, collabWaitMs));

    ASSERT_TRUE (a->getUndoRedoManager()->redo (a.user.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notesOf (b, "Lead") == 1; }, collabWaitMs));
    EXPECT_EQ (notesOf (a, "Lead"), 1u);

    EXPECT_EQ (gridB.getNoteComponents().size(), 1u) << "B's open piano roll shows Pad as it was";
    EXPECT_EQ (notesOf (b, "Pad"), 1u);
    closePianoRoll (b);
}

// Fault: undoing the deletion of an audio clip brought back a clip without its audio, although the
// audio sat in the shared cache under its hash. The record now names the audio by its hash.
TEST_F (IdentityTest, UndoOfAnAudioClipDeleteBringsItBackWithItsAudioOnEveryMember)
{
    CloudSyncManager cloudA, cloudB; // outlive the workspaces, whose workers use them
    Collaborator a ("alice"), b ("bob");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    const auto projectId = openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));
    // The owner's first copy of the project, sent once her permissions are read, goes before the
    // audio clip (as in the other audio tests): a busy machine may read them after both joined.
    ASSERT_TRUE (waitUntilStarted ({ &a, &b }, projectId));

    const auto wav = temporaryHome().getChildFile (uniqueName ("identity-audio")).getChildFile ("Loop.wav");
    ASSERT_TRUE (writeWavFile (wav, makeTestAudio (1, 22050, 5), 44100.0, 16));
    a.grid().handleAudioFileDrop (wav, 1, 2.0f);
    ASSERT_EQ (a.grid().clips.size(), 1);
    const auto audio = audioOf (a.grid().clips[0]);
    ASSERT_NE (audio, nullptr);

    const auto arrivedOn = [] (const Collaborator& c) {
        const auto* clip = c.findClip (1, 2.0f, "Loop");
        return clip != nullptr && ! clip->audioPending && audioOf (clip) != nullptr;
    };
    ASSERT_TRUE (runMessageLoopUntil ([&] { return arrivedOn (b); }, collabWaitMs)) << b.playlist();

    a.deleteClip (a.grid().clips[0]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.grid().clips.isEmpty(); }, collabWaitMs)) << b.playlist();

    ASSERT_TRUE (a->getUndoRedoManager()->undo (a.user.userId));
    ASSERT_TRUE (arrivedOn (a)) << a.playlist();
    EXPECT_TRUE (buffersEqual (*audioOf (a.findClip (1, 2.0f, "Loop")), *audio));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return arrivedOn (b); }, collabWaitMs)) << b.playlist();
    EXPECT_EQ (b.findClip (1, 2.0f, "Loop")->clipId, a.findClip (1, 2.0f, "Loop")->clipId);
}
