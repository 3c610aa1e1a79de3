/*
 * Keeps an undo stack and a redo stack for each user id, with the newest record at the back. New
 * records come in through push, which empties that user's redo stack and trims the undo stack from
 * its oldest end. Undo and redo share move, which carries one record across and then hands it to
 * the callback. The private helpers push, trimUndoStack and sizeOf take no lock themselves, so
 * their callers must already hold it.
 */
#include "UndoRedoManager.h"

UndoRedoManager::Action::Action (const juce::String& type, const juce::String& user, const juce::String& project, const juce::var& data)
    : actionId (juce::Uuid().toString()),
      actionType (type),
      userId (user),
      projectId (project),
      timestamp (juce::Time::currentTimeMillis()),
      actionData (data)
{
}

UndoRedoManager::UndoRedoManager() = default;
UndoRedoManager::~UndoRedoManager() = default;

void UndoRedoManager::push (const juce::String& userId, const Action& action)
{
    undoStacks[userId].push_back (action);
    redoStacks[userId].clear(); // a new edit ends every redo of that user
    trimUndoStack (userId);
}

void UndoRedoManager::pushAction (const juce::String& userId, const Action& action)
{
    const juce::ScopedLock sl (lock);

    // A record without a user or a type is dropped before push, so the user's redo stack survives
    // it.
    if (userId.isEmpty() || action.actionType.isEmpty())
        return;

    push (userId, action);
}

void UndoRedoManager::pushActionWithReverse (const juce::String& userId, const Action& action, const juce::var& reverseData)
{
    const juce::ScopedLock sl (lock);

    if (userId.isEmpty() || action.actionType.isEmpty())
        return;

    // The caller's record is const, so the reverse data goes into a copy.
    auto copy = action;
    copy.reverseData = reverseData;
    push (userId, copy);
}

void UndoRedoManager::trimUndoStack (const juce::String& userId)
{
    const auto it = undoStacks.find (userId);

    if (it == undoStacks.end())
        return;

    auto& stack = it->second;

    // Drops the oldest records first: with 100 records and a limit lowered to 40, the front 60 go
    // and the newest 40 stay.
    if ((int) stack.size() > maxHistorySize)
        stack.erase (stack.begin(), stack.begin() + ((int) stack.size() - maxHistorySize));
}

bool UndoRedoManager::move (const juce::String& userId, std::map<juce::String, Stack>& from, std::map<juce::String, Stack>& to, bool isUndo)
{
    const juce::ScopedLock sl (lock);

    // Tested before the operator[] below, which would otherwise add an empty stack for an unknown
    // user.
    if (userId.isEmpty() || sizeOf (from, userId) == 0)
        return false;

    auto& source = from[userId];
    // Copied, not referenced, because pop_back destroys the original. The copy also stays valid if
    // the callback changes or clears the stacks.
    const auto record = source.back();
    source.pop_back();
    to[userId].push_back (record);

    if (onUndoRedo)
        onUndoRedo (record, isUndo);

    // True means that a record moved, not that the callback managed to apply it.
    return true;
}

bool UndoRedoManager::undo (const juce::String& userId)
{
    return move (userId, undoStacks, redoStacks, true);
}

bool UndoRedoManager::redo (const juce::String& userId)
{
    return move (userId, redoStacks, undoStacks, false);
}

int UndoRedoManager::sizeOf (const std::map<juce::String, Stack>& stacks, const juce::String& userId)
{
    // Uses find, so asking about an unknown user gives 0 and adds no entry.
    const auto it = stacks.find (userId);
    return it != stacks.end() ? (int) it->second.size() : 0;
}

bool UndoRedoManager::canUndo (const juce::String& userId) const
{
    const juce::ScopedLock sl (lock);
    return sizeOf (undoStacks, userId) > 0;
}

bool UndoRedoManager::canRedo (const juce::String& userId) const
{
    const juce::ScopedLock sl (lock);
    return sizeOf (redoStacks, userId) > 0;
}

int UndoRedoManager::getUndoStackSize (const juce::String& userId) const
{
    const juce::ScopedLock sl (lock);
    return sizeOf (undoStacks, userId);
}

int UndoRedoManager::getRedoStackSize (const juce::String& userId) const
{
    const juce::ScopedLock sl (lock);
    return sizeOf (redoStacks, userId);
}

const UndoRedoManager::Action* UndoRedoManager::getLastAction (const juce::String& userId) const
{
    const juce::ScopedLock sl (lock);
    const auto it = undoStacks.find (userId);
    // The pointer leads into the stack's own storage: it holds only until that user's undo stack
    // next changes.
    return it != undoStacks.end() && ! it->second.empty() ? &it->second.back() : nullptr;
}

const UndoRedoManager::Action* UndoRedoManager::getLastUndoneAction (const juce::String& userId) const
{
    const juce::ScopedLock sl (lock);
    const auto it = redoStacks.find (userId);
    return it != redoStacks.end() && ! it->second.empty() ? &it->second.back() : nullptr;
}

void UndoRedoManager::clearHistory (const juce::String& userId)
{
    const juce::ScopedLock sl (lock);
    undoStacks.erase (userId);
    redoStacks.erase (userId);
}

void UndoRedoManager::clearAllHistory()
{
    const juce::ScopedLock sl (lock);
    undoStacks.clear();
    redoStacks.clear();
}

void UndoRedoManager::setMaxHistorySize (int newSize)
{
    const juce::ScopedLock sl (lock);
    // The limit is at least 1, so 0 or -5 also becomes 1 and the latest edit can still be undone.
    maxHistorySize = newSize < 2 ? 1 : newSize;

    // Trimming erases inside the vectors and leaves the map's entries alone, so the loop stays
    // valid.
    for (auto& entry : undoStacks)
        trimUndoStack (entry.first);
}

int UndoRedoManager::getMaxHistorySize() const
{
    const juce::ScopedLock sl (lock);
    return maxHistorySize;
}
