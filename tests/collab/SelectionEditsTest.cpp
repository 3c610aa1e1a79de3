#include "CollabSession.h"
#include "OwnBackendTest.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "editors/EditorTestSupport.h"
#include "sync/CloudSyncManager.h"
#include "sync/TransferWorkers.h"

#include <gtest/gtest.h>

// Gestures on a large selection, through whole workspaces: each is one undo record that one Undo
// takes back whole, and reaches the other members as the edits of its clips.

using namespace lumivard::test;

namespace
{
using Grid = PlaylistPianoRollComponent::PlaylistGridComponent;

constexpr int numClips = 2000;
constexpr int tracksUsed = 400;
const auto command = juce::ModifierKeys::commandModifier;

class SelectionEditsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useTestBackend();
        Grid::clearClipboards();
    }

    void TearDown() override
    {
        Grid::clearClipboards();
        TransferWorkers::getInstance().resetForTesting();
        ::unsetenv (ServerConfig::environmentOverride);
        ServerConfig::getInstance().loadConfig();
    }
};

/** Two members on a backend of their own: thousands of edits at once do not slow the suite's
    shared backend for the tests that run beside them. */
class SelectionEditsBetweenMembers : public OwnBackendTest
{
protected:
    void SetUp() override
    {
        OwnBackendTest::SetUp();
        Grid::clearClipboards();
    }

    void TearDown() override
    {
        Grid::clearClipboards();
        OwnBackendTest::TearDown();
    }
};

/** 2000 clips on 400 tracks, five a track one bar long at bars 0, 2, 4, 6 and 8, copied to the
    clipboard and taken away again unreported: a Paste brings them back one bar later. */
void copyTwoThousandClips (Collaborator& c)
{
    auto& grid = c.grid();

    for (int i = 0; i < numClips; ++i)
    {
        auto* clip = grid.createClip (true);
        clip->setValues (i % tracksUsed, (float) (2 * (i / tracksUsed)), 1.0f, 60, 100, "Loop");
        clip->state = PlaylistNoteComponent::eSelected;
        grid.addClip (clip);
    }

    grid.copySelectedNotes();
    c.arrangement().clearAllPlaylistNotes();
}

/** The clips in the model's order, each with its id, place and length. */
juce::String inOrder (const Collaborator& c)
{
    juce::StringArray lines;

    for (const auto* clip : c.grid().clips)
        lines.add (clip->clipId + " " + juce::String (clip->track) + "@" + juce::String (clip->startBar, 3) + "+" + juce::String (clip->lengthBars, 3));

    return lines.joinIntoString ("\n");
}

/** The clip on that track at that bar, or null. */
PlaylistNoteComponent* clipAt (const Collaborator& c, int track, float startBar)
{
    for (auto* clip : c.grid().clips)
        if (clip->track == track && std::abs (clip->startBar - startBar) < 0.01f)
            return clip;

    return nullptr;
}

/** The user's drag of one clip by whole bars and tracks, taking along whatever is selected. */
void dragClip (Collaborator& c, PlaylistNoteComponent& clip, int bars, int tracks)
{
    const auto& grid = c.grid();
    const auto from = clip.getPosition().translated (10, 10);
    MouseGesture drag (clip, from);
    drag.dragTo (from.translated (bars * grid.getPixelsPerBar(), tracks * grid.getTrackHeight()));
    drag.release();
}

/** The user's drag of a clip's right edge by whole bars, resizing whatever is selected along. */
void dragRightEdge (Collaborator& c, PlaylistNoteComponent& clip, int bars)
{
    const auto edge = juce::Point<int> (clip.getRight() - 3, clip.getY() + 10);
    MouseGesture resize (clip, edge);
    resize.dragTo (edge.translated (bars * c.grid().getPixelsPerBar(), 0));
    resize.release();
}
} // namespace

// Regression: every clip of a selection was its own undo record (the history of 100 kept the last
// 100 clips, one Undo took back one clip), its own report and its own modified mark, and each
// searched the whole clip list (a move of 20 000 clips held the window for 12 s).
TEST_F (SelectionEditsTest, EachGestureOnTwoThousandSelectedClipsIsOneUndo)
{
    Collaborator a ("selection");
    a->setToken (a.user.token, a.user.userId);
    auto& grid = a.grid();
    auto* history = a->getUndoRedoManager();
    const auto userId = a.user.userId;
    copyTwoThousandClips (a);
    ASSERT_TRUE (grid.clips.isEmpty());

    struct Gesture
    {
        const char* name;
        std::function<void()> act;
        std::function<void()> check; // what the gesture left, before its undo
    };

    const Gesture gestures[] = {
        { "paste", [&] { ASSERT_TRUE (grid.keyPressed (key ('V', command))); },
          [&] {
              EXPECT_EQ (grid.clips.size(), numClips);
              EXPECT_NE (clipAt (a, tracksUsed - 1, 9.0f), nullptr);
          } },
        { "move", [&] { dragClip (a, *clipAt (a, 0, 1.0f), 1, 1); },
          [&] {
              EXPECT_NE (clipAt (a, 1, 2.0f), nullptr);
              EXPECT_NE (clipAt (a, tracksUsed, 10.0f), nullptr);
              EXPECT_EQ (clipAt (a, 0, 1.0f), nullptr);
          } },
        { "resize", [&] { dragRightEdge (a, *clipAt (a, 1, 2.0f), 1); },
          [&] {
              for (const auto* clip : grid.clips)
                  EXPECT_NEAR (clip->lengthBars, 2.0f, 0.01f); // the edge was grabbed 3 pixels in
          } },
        { "delete", [&] {
             ASSERT_TRUE (grid.keyPressed (key ('A', command)));
             ASSERT_TRUE (grid.keyPressed (key (juce::KeyPress::deleteKey))); },
          [&] { EXPECT_TRUE (grid.clips.isEmpty()); } },
    };

    // A move of a single clip marks the project modified as often as any gesture does.
    juce::String before, after;
    int singleMoveMarks = 0;

    for (const auto& gesture : gestures)
    {
        SCOPED_TRACE (gesture.name);
        before = inOrder (a);
        const auto records = history->getUndoStackSize (userId);
        const auto marks = a.workspace.titles.size();

        gesture.act();
        gesture.check();
        after = inOrder (a);
        EXPECT_EQ (history->getUndoStackSize (userId), records + 1);
        EXPECT_EQ (history->getLastAction (userId)->actionType, "PLAYLIST_NOTE_GROUP");

        if (juce::String (gesture.name) == "move")
        {
            EXPECT_EQ (a.workspace.titles.size() - marks, singleMoveMarks) << "the modified marks do not grow with the clips";
        }
        else if (juce::String (gesture.name) == "paste")
        {
            // After the paste: one clip alone moved, and back, for the marks of a move.
            grid.keyPressed (key ('A', command));
            auto* one = grid.clips.getFirst();

            for (auto* clip : grid.clips)
                clip->state = clip == one ? PlaylistNoteComponent::eSelected : PlaylistNoteComponent::eNone;

            const auto marksBefore = a.workspace.titles.size();
            dragClip (a, *one, 0, 1);
            singleMoveMarks = a.workspace.titles.size() - marksBefore;
            EXPECT_GT (singleMoveMarks, 0);
            ASSERT_TRUE (history->undo (userId));
            grid.keyPressed (key ('A', command));
            ASSERT_EQ (inOrder (a), after);
        }

        // One Undo takes the whole gesture back, the clips in their order; one Redo makes it again.
        ASSERT_TRUE (history->undo (userId));
        EXPECT_EQ (inOrder (a), before);
        ASSERT_TRUE (history->redo (userId));
        EXPECT_EQ (inOrder (a), after);

        if (juce::String (gesture.name) != "delete")
            grid.keyPressed (key ('A', command)); // the next gesture takes every clip along
    }

    // The deletion undone brings back every clip, where it was and in its order.
    ASSERT_TRUE (history->undo (userId));
    EXPECT_EQ (inOrder (a), before);
    EXPECT_EQ (grid.clips.size(), numClips);
    pumpMessages (50); // the deleted clips are destroyed after the event that deleted them
}

// The same between two members: each clip's edit of the gesture reaches the other member, and
// the one Undo and Redo of the gesture's member take the other member along.
TEST_F (SelectionEditsBetweenMembers, AMoveOfTwoThousandSelectedClipsAndItsUndoAndRedoReachTheOtherMember)
{
    CloudSyncManager cloudA, cloudB; // outlive the workspaces, whose workers use them
    Collaborator a ("selector"), b ("watcher");
    a->useCloudSyncClient (cloudA);
    b->useCloudSyncClient (cloudB);
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    auto* history = a->getUndoRedoManager();
    const auto userId = a.user.userId;
    const auto bothEqual = [&] {
        return runMessageLoopUntil ([&] { return a.socket().getEditStream().getUnacknowledgedCount() == 0 && a.clips() == b.clips(); }, collabWaitMs);
    };

    copyTwoThousandClips (a);
    ASSERT_TRUE (a.grid().keyPressed (key ('V', command)));
    ASSERT_TRUE (bothEqual()) << "the paste";
    ASSERT_EQ (b.grid().clips.size(), numClips);

    const auto pasted = a.clips();
    const auto records = history->getUndoStackSize (userId);
    ASSERT_TRUE (a.grid().keyPressed (key ('A', command)));
    dragClip (a, *clipAt (a, 0, 1.0f), 1, 1);
    EXPECT_EQ (history->getUndoStackSize (userId), records + 1);
    ASSERT_TRUE (bothEqual()) << "the move";
    const auto moved = a.clips();
    ASSERT_NE (moved, pasted);
    EXPECT_NE (clipAt (b, tracksUsed, 10.0f), nullptr);

    ASSERT_TRUE (history->undo (userId));
    EXPECT_EQ (a.clips(), pasted);
    ASSERT_TRUE (bothEqual()) << "the undo";

    ASSERT_TRUE (history->redo (userId));
    EXPECT_EQ (a.clips(), moved);
    ASSERT_TRUE (bothEqual()) << "the redo";
    EXPECT_EQ (b.clips(), moved);
}
