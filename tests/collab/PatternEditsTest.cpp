#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "support/BackendWorkspaceTest.h"

#include <gtest/gtest.h>

using namespace lumivard::test;

namespace
{
class PatternEditsTest : public BackendWorkspaceTest
{
protected:
    static bool converge (const Collaborator& a, const Collaborator& b)
    {
        return runMessageLoopUntil ([&] { return a.playlist() == b.playlist(); }, collabWaitMs);
    }

    static PlaylistDragDropComponent& patterns (const Collaborator& c) { return c.workspace.playlist().patternPanel; }

    static int patternIndex (const Collaborator& c, const juce::String& name)
    {
        for (int i = 0; i < patterns (c).getNumPatterns(); ++i)
            if (patterns (c).getPattern (i)->name == name)
                return i;

        return -1;
    }

    static int clipsNamed (const Collaborator& c, const juce::String& name)
    {
        int count = 0;

        for (const auto* clip : c.grid().clips)
            count += clip->patternName == name ? 1 : 0;

        return count;
    }
};
} // namespace

// Regression: a pattern's deletion (and its undo and redo) removed its clips only on the machine
// where it was deleted, so the members' playlists and saved projects differed.
TEST_F (PatternEditsTest, DeletingAPatternAndItsUndoAndRedoChangeEveryMembersClips)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    patterns (a).addPattern ("Bass");
    patterns (a).addPattern ("Keys");
    a.addClip (0, 1.0f, "Bass");
    a.addClip (1, 3.0f, "Bass");
    a.addClip (2, 2.0f, "Keys");
    b.addClip (3, 1.0f, "Theirs");
    ASSERT_TRUE (converge (a, b));

    auto* history = a->getUndoRedoManager();
    const auto recorded = history->getUndoStackSize (a.user.userId);
    const auto bRecorded = b->getUndoRedoManager()->getUndoStackSize (b.user.userId);

    struct Step
    {
        const char* name;
        std::function<void()> act;
        int bassClips;
    };

    const Step steps[] = {
        { "delete", [&] { patterns (a).removePattern (patternIndex (a, "Bass")); }, 0 },
        { "undo", [&] { ASSERT_TRUE (history->undo (a.user.userId)); }, 2 },
        { "redo", [&] { ASSERT_TRUE (history->redo (a.user.userId)); }, 0 },
    };

    for (const auto& step : steps)
    {
        step.act();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return clipsNamed (b, "Bass") == step.bassClips; }, collabWaitMs)) << step.name << "\n"
                                                                                                                   << b.playlist();
        ASSERT_TRUE (converge (a, b)) << step.name << "\n"
                                      << a.playlist() << "\n--\n"
                                      << b.playlist();
        EXPECT_EQ (clipsNamed (a, "Bass"), step.bassClips) << step.name;
        EXPECT_EQ (clipsNamed (b, "Keys"), 1) << step.name;
        EXPECT_EQ (clipsNamed (b, "Theirs"), 1) << step.name;
    }

    // The pattern's own record is the only one: its clips add none, here or on the other side.
    EXPECT_EQ (history->getUndoStackSize (a.user.userId), recorded + 1);
    EXPECT_EQ (b->getUndoRedoManager()->getUndoStackSize (b.user.userId), bRecorded);
    EXPECT_EQ (b->getUndoRedoManager()->getUndoStackSize (a.user.userId), 0);
}

// Regression: a renamed pattern's clips kept the old name on the other members, so a later edit
// of such a clip, which names the new pattern, found nothing there.
TEST_F (PatternEditsTest, RenamingAPatternRenamesEveryMembersClipsAndLaterEditsStillArrive)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    patterns (a).addPattern ("Keys");
    a.addClip (0, 1.0f, "Keys");
    a.addClip (2, 5.0f, "Keys");
    a.addClip (1, 2.0f, "Bass");
    ASSERT_TRUE (converge (a, b));

    patterns (a).editPattern (patternIndex (a, "Keys"), "Piano");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return clipsNamed (b, "Piano") == 2; }, collabWaitMs)) << b.playlist();
    ASSERT_TRUE (converge (a, b)) << a.playlist() << "\n--\n"
                                  << b.playlist();
    EXPECT_EQ (clipsNamed (b, "Keys"), 0);

    a.moveClip (a.findClip (2, 5.0f, "Piano"), 3, 7.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.findClip (3, 7.0f, "Piano") != nullptr; }, collabWaitMs)) << b.playlist();
    ASSERT_TRUE (converge (a, b)) << a.playlist() << "\n--\n"
                                  << b.playlist();

    // Undo of the move, then of the rename, and its redo: the names follow on the other side too.
    auto* history = a->getUndoRedoManager();
    ASSERT_TRUE (history->undo (a.user.userId));
    ASSERT_TRUE (history->undo (a.user.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return clipsNamed (b, "Keys") == 2; }, collabWaitMs)) << b.playlist();
    ASSERT_TRUE (converge (a, b)) << a.playlist() << "\n--\n"
                                  << b.playlist();

    ASSERT_TRUE (history->redo (a.user.userId));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return clipsNamed (b, "Piano") == 2; }, collabWaitMs)) << b.playlist();
    ASSERT_TRUE (converge (a, b)) << a.playlist() << "\n--\n"
                                  << b.playlist();
}

// Both members edit one pattern's notes at once in a server project: both edits of different notes
// survive, a rename and another member's note edits end in the one renamed pattern that the clips
// play, and one note changed on both ends with one value, the same on both.
TEST_F (PatternEditsTest, NoteEditsOfOnePatternFromBothMembersEndTheSameOnBoth)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    // Connected, caught up, nothing of their own on its way, and the same project.
    const auto settled = [&] {
        for (const auto* m : { &a, &b })
        {
            const auto& stream = m->socket().getEditStream();

            if (! m->socket().isShareSocketConnected() || ! stream.isOrdered() || stream.isCatchingUp() || stream.getUnacknowledgedCount() > 0)
                return false;
        }

        return a.everything() == b.everything();
    };

    CrossingNoteEdits::begin (a);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return b.notesOf ("Keys") == CrossingNoteEdits::startingNotes && settled(); }, collabWaitMs))
        << a.everything() << "\n---\n"
        << b.everything();
    const auto patternCount = a.patternList().getNumPatterns();

    for (const auto& round : CrossingNoteEdits::rounds (a, b))
    {
        // Both edit before either hears of the other's edit.
        round.edits();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settled() && round.acceptedNotes.contains (a.notesOf (round.pattern)); }, collabWaitMs))
            << round.name << "\nA: " << a.notesOf (round.pattern) << "\nB: " << b.notesOf (round.pattern) << "\n"
            << a.everything() << "\n---\n"
            << b.everything();

        for (const auto* member : { &a, &b })
            round.expectOnePatternPlayedByTheClip (*member, patternCount);
    }
}
