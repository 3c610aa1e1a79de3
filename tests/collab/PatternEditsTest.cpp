#include "CollabSession.h"
#include "app/ServerConfig.h"
#include "collab/UndoRedoManager.h"
#include "editors/EditorTestSupport.h"
#include "editors/NoteGridComponent.h"
#include "editors/PianoRollEditorComponent.h"
#include "editors/PianoRollWindow.h"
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

// Fault: an owner or editor who double-clicked a pattern's clip and closed its piano roll without a
// change marked the project modified and sent the pattern's clips cut to the length of its notes
// ("UPDATE_PLAYLIST_NOTE"), so a clip longer than its notes shrank on every member. An unchanged
// piano roll closes without a change or an edit sent; notes changed in it reach the other member,
// keep the clips' lengths, and lengthen only a clip that they now run past.
TEST_F (PatternEditsTest, APianoRollClosedUnchangedSendsNothingAndItsNoteEditsNeverShortenAClip)
{
    Collaborator a ("alice"), b ("bob");
    openSharedProject ({ &a, &b });
    ASSERT_TRUE (waitUntilInRoomTogether ({ &a, &b }));

    const auto settledAndEqual = [&] { return settled (a) && settled (b) && a.everything() == b.everything(); };
    const auto clipLength = [] (const Collaborator& c) {
        const auto* clip = c.findClip (0, 1.0f, "Keys");
        return clip != nullptr ? clip->lengthBars : -1.0f;
    };

    // A pattern of one beat-long note, and a clip of it that alice made two bars longer.
    patterns (a).addPattern ("Keys");
    a.saveNotes ("Keys", { { 60, 0 } });
    a.addClip (0, 1.0f, "Keys");
    ASSERT_NE (a.findClip (0, 1.0f, "Keys"), nullptr);
    a.resizeClip (a.findClip (0, 1.0f, "Keys"), 2);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual() && clipLength (b) == clipLength (a); }, collabWaitMs)) << a.clips() << "\n--\n"
                                                                                                                            << b.clips();
    const auto length = clipLength (a);
    ASSERT_GE (length, 2.0f);

    // A double-click on the clip opens the piano roll; the edit runs in it before it closes.
    const auto openAndClose = [] (const Collaborator& c, std::function<void (NoteGridComponent&)> edit) {
        auto* clip = c.findClip (0, 1.0f, "Keys");
        ASSERT_NE (clip, nullptr);
        click (*clip, clip->getPosition() + juce::Point<int> (10, 10));
        click (*clip, clip->getPosition() + juce::Point<int> (10, 10));
        auto* window = c->getPianoRollWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_EQ (window->getName(), "Piano Roll Editor - Keys");
        edit (window->getEditor().getNoteGrid());
        window->closeButtonPressed();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return c->getPianoRollWindow() == nullptr; }, collabWaitMs));
    };

    int track = 1;

    for (const auto* member : { &a, &b })
    {
        SCOPED_TRACE (member == &a ? "the owner" : "an editor");
        const auto& m = *member;
        const auto& other = member == &a ? b : a;
        m->markProjectAsSaved();
        const auto steps = m->getUndoRedoManager()->getUndoStackSize (m.user.userId);
        const auto sent = m.socket().getSentEventCount();
        LogCapture log;

        openAndClose (m, [] (NoteGridComponent&) {});

        // An edit of the other member's reaching this one: whatever the close sent left before it.
        other.addClip (track, 3.0f, "Keys");
        ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual() && m.findClip (track, 3.0f, "Keys") != nullptr; }, collabWaitMs))
            << a.clips() << "\n--\n"
            << b.clips();
        ++track;

        EXPECT_EQ (m.socket().getSentEventCount(), sent) << "closing an unchanged piano roll sends nothing";
        EXPECT_FALSE (m->hasUnsavedChanges());
        EXPECT_EQ (m->getUndoRedoManager()->getUndoStackSize (m.user.userId), steps);
        EXPECT_FALSE (log.lines().joinIntoString ("\n").contains ("UPDATE_PLAYLIST_NOTE")) << log.lines().joinIntoString ("\n");
        EXPECT_EQ (clipLength (a), length);
        EXPECT_EQ (clipLength (b), length);
    }

    const auto addNoteAtBar = [] (float bar) {
        return [bar] (NoteGridComponent& notes) {
            const juce::Point<int> at ((int) (bar * notes.getPixelsPerBar()), 200);
            notes.mouseDown (localEvent (notes, at, juce::ModifierKeys::leftButtonModifier));
            notes.mouseUp (localEvent (notes, at, juce::ModifierKeys::leftButtonModifier));
        };
    };

    // Bob adds a note inside the clip: one undo step, the note on both, the clip as alice made it.
    const auto steps = b->getUndoRedoManager()->getUndoStackSize (b.user.userId);
    openAndClose (b, addNoteAtBar (1.0f));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual() && a.notesOf ("Keys").contains (", "); }, collabWaitMs)) << a.notesOf ("Keys");
    EXPECT_EQ (b->getUndoRedoManager()->getUndoStackSize (b.user.userId), steps + 1);
    EXPECT_EQ (clipLength (a), length);
    EXPECT_EQ (clipLength (b), length);

    // And one half a bar past the clip's end: the clip grows to the note's end on both.
    openAndClose (b, addNoteAtBar (length + 0.5f));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return settledAndEqual() && clipLength (a) == clipLength (b) && clipLength (a) > length; }, collabWaitMs))
        << a.clips() << "\n--\n"
        << b.clips();
    EXPECT_FLOAT_EQ (clipLength (a), length + 0.75f);
    EXPECT_EQ (b->getUndoRedoManager()->getUndoStackSize (b.user.userId), steps + 2);
}
