#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

/** Undo and redo stacks of edit records, one pair per user.

    It only stores and moves records; applying one is the job of the onUndoRedo callback, which
    runs under the manager's re-entrant lock after the record has moved to the other stack.
*/
class UndoRedoManager
{
public:
    /** One edit record. */
    struct Action
    {
        Action() = default;
        Action (const juce::String& type, const juce::String& user, const juce::String& project, const juce::var& data);

        juce::String actionId;   // 32 lower-case hex digits
        juce::String actionType; // e.g. "UPDATE_PLAYLIST_NOTE"
        juce::String userId;
        juce::String projectId;
        juce::int64 timestamp = 0; // ms since 1970
        juce::var actionData;      // what redo applies
        juce::var reverseData;     // what undo applies
    };

    UndoRedoManager();
    ~UndoRedoManager();

    std::function<void (const Action&, bool isUndo)> onUndoRedo;

    void pushAction (const juce::String& userId, const Action& action);
    void pushActionWithReverse (const juce::String& userId, const Action& action, const juce::var& reverseData);

    bool undo (const juce::String& userId);
    bool redo (const juce::String& userId);
    bool canUndo (const juce::String& userId) const;
    bool canRedo (const juce::String& userId) const;

    int getUndoStackSize (const juce::String& userId) const;
    int getRedoStackSize (const juce::String& userId) const;
    const Action* getLastAction (const juce::String& userId) const;
    const Action* getLastUndoneAction (const juce::String& userId) const;

    void clearHistory (const juce::String& userId);
    void clearAllHistory();
    void setMaxHistorySize (int newSize);
    int getMaxHistorySize() const;

private:
    using Stack = std::vector<Action>;

    void push (const juce::String& userId, const Action& action);
    void trimUndoStack (const juce::String& userId);
    bool move (const juce::String& userId, std::map<juce::String, Stack>& from, std::map<juce::String, Stack>& to, bool isUndo);
    static int sizeOf (const std::map<juce::String, Stack>& stacks, const juce::String& userId);

    std::map<juce::String, Stack> undoStacks;
    std::map<juce::String, Stack> redoStacks;
    int maxHistorySize = 100;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UndoRedoManager)
};
