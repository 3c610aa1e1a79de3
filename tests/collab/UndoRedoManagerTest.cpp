/*
 * Exercises the undo and redo stacks that UndoRedoManager keeps for each user, without any grid or
 * network. A push adds to the undo stack and empties redo; undo and redo move one record across
 * and then call onUndoRedo. The size limit is applied on a push or when the limit is changed, not
 * on redo.
 */
#include "collab/UndoRedoManager.h"

#include <gtest/gtest.h>

namespace
{
// The number is stored as the action's data, so a test can tell which record is on top.
UndoRedoManager::Action makeAction (const juce::String& type, int value)
{
    return UndoRedoManager::Action (type, "u1", "P", juce::var (value));
}
} // namespace

TEST (UndoRedoManager, UndoMovesTheRecordBeforeTheCallbackSeesIt)
{
    UndoRedoManager history;
    std::vector<std::pair<juce::String, bool>> applied;
    history.onUndoRedo = [&] (const UndoRedoManager::Action& a, bool isUndo) {
        applied.emplace_back (a.actionType, isUndo);
        EXPECT_EQ (history.canRedo ("u1"), isUndo); // the record is already on the other stack
    };

    // With nothing to undo the call returns false and the callback stays silent, as the list of
    // applied actions further down confirms.
    EXPECT_FALSE (history.undo ("u1"));
    history.pushAction ("u1", makeAction ("ADD_NOTE", 1));
    history.pushAction ("", makeAction ("ADD_NOTE", 2));
    history.pushAction ("u1", makeAction ("", 3));
    // Of the three pushes just the first lands on this stack.
    EXPECT_EQ (history.getUndoStackSize ("u1"), 1);

    // The id is copied here and compared after a round trip: undo and redo move the same record
    // and do not create a new one.
    const auto id = history.getLastAction ("u1")->actionId;
    EXPECT_EQ (id.length(), 32);
    EXPECT_TRUE (history.undo ("u1"));
    EXPECT_TRUE (history.redo ("u1"));
    EXPECT_EQ (history.getLastAction ("u1")->actionId, id);
    EXPECT_EQ (applied, (std::vector<std::pair<juce::String, bool>> { { "ADD_NOTE", true }, { "ADD_NOTE", false } }));

    // Push, undo, push: the redo stack is gone.
    history.undo ("u1");
    history.pushActionWithReverse ("u1", makeAction ("UPDATE_PATTERN", 4), juce::var ("reverse"));
    EXPECT_FALSE (history.canRedo ("u1"));
    EXPECT_EQ (history.getLastAction ("u1")->reverseData.toString(), "reverse");

    // Another user's history is untouched.
    EXPECT_FALSE (history.canUndo ("u2"));
    EXPECT_FALSE (history.undo (""));
}

TEST (UndoRedoManager, HistoryKeepsTheNewestHundredAndLimitsNeverBelowOne)
{
    UndoRedoManager history;

    for (int i = 0; i < 101; ++i)
        history.pushAction ("u1", makeAction ("ADD_NOTE", i));

    EXPECT_EQ (history.getUndoStackSize ("u1"), 100);
    // The values run from 0 to 100, so the 101st push is kept and the excess is not taken from the
    // top.
    EXPECT_EQ ((int) history.getLastAction ("u1")->actionData, 100);

    history.undo ("u1");
    history.undo ("u1");
    // Two undos have left 98 and 2. A limit of 0 is raised to 1, which cuts the undo stack to 1
    // but leaves both redo records.
    history.setMaxHistorySize (0);
    EXPECT_EQ (history.getMaxHistorySize(), 1);
    EXPECT_EQ (history.getUndoStackSize ("u1"), 1);
    EXPECT_EQ (history.getRedoStackSize ("u1"), 2);
    history.redo ("u1");
    EXPECT_EQ (history.getUndoStackSize ("u1"), 2); // redo does not trim
    history.pushAction ("u1", makeAction ("ADD_NOTE", 200));
    EXPECT_EQ (history.getUndoStackSize ("u1"), 1);

    history.clearHistory ("u1");
    // An empty stack yields a null pointer, so callers must check before using it.
    EXPECT_EQ (history.getLastAction ("u1"), nullptr);
}
