/*
 * Keeps this user's newest edit per item and checks incoming edits against it. A local edit waits
 * in pendingEdits; a remote edit of the same item and type, far enough apart in time, moves it
 * into conflicts, where it stays open until resolveConflict marks it or a clear call drops it. One
 * lock guards both maps, and the callbacks are posted to the message thread instead of being
 * called in place.
 */
#include "ConflictDetector.h"

std::function<juce::int64()>& ConflictDetector::clock()
{
    static std::function<juce::int64()> now = [] { return juce::Time::currentTimeMillis(); };
    return now;
}

// Both sides are stamped from this one clock, so a remote edit carries the time it was registered
// here, not the time its sender made it.
PendingEdit::PendingEdit (const juce::String& itemIdToUse, const juce::String& userIdToUse, const juce::String& itemTypeToUse, const juce::var& dataToUse)
    : itemId (itemIdToUse), userId (userIdToUse), itemType (itemTypeToUse), data (dataToUse), timestamp (ConflictDetector::clock()())
{
}

ConflictType ConflictDetector::conflictTypeFor (const juce::String& itemType)
{
    if (itemType == "note" || itemType == "piano_note")
        return NoteEdit;

    if (itemType == "pattern")
        return PatternEdit;

    if (itemType == "playlist_note")
        return PlaylistNoteEdit;

    // Any type not named above, the empty one included, lands here.
    return ProjectSettings;
}

bool ConflictDetector::registerLocalEdit (const juce::String& itemId, const juce::String& itemType, const juce::var& data)
{
    const juce::ScopedLock sl (lock);

    // While a conflict is open, new data replaces its local side and nothing becomes pending, so
    // further remote edits of the item find nothing to clash with. A resolved entry doesn't block:
    // the edit becomes pending as usual.
    if (auto found = conflicts.find (itemId); found != conflicts.end() && ! found->second.resolved)
    {
        found->second.local.data = data;
        found->second.local.timestamp = clock()();
        return false;
    }

    pendingEdits[itemId] = PendingEdit (itemId, currentUserId, itemType, data);
    return true;
}

bool ConflictDetector::editsConflict (const PendingEdit& a, const PendingEdit& b)
{
    // With a local stamp of 1000, a remote edit at 1099 passes and one at 1100 conflicts.
    return a.itemId == b.itemId && a.itemType == b.itemType && std::abs (a.timestamp - b.timestamp) >= minConflictGapMs;
}

// Writes type only when it returns true; otherwise the caller's value is left as it was.
bool ConflictDetector::registerRemoteEdit (const juce::String& itemId, const juce::String& userId, const juce::String& itemType, const juce::var& data,
                                           ConflictType& type)
{
    const juce::ScopedLock sl (lock);

    if (userId == currentUserId)
        return false;

    const auto found = pendingEdits.find (itemId);

    if (found == pendingEdits.end())
        return false;

    PendingEdit remote (itemId, userId, itemType, data);

    if (! editsConflict (found->second, remote))
        return false;

    conflicts[itemId] = { found->second, remote, false };
    // Copied before the erase, which destroys the entry that found points to.
    const auto local = found->second;
    pendingEdits.erase (found);
    type = conflictTypeFor (itemType);

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<ConflictDetector> (this), itemId, itemType, local, remote] {
        if (weakThis != nullptr && weakThis->onConflictDetected)
            weakThis->onConflictDetected (itemId, itemType, local.data, remote.data, remote.userId);
    });
    return true;
}

void ConflictDetector::resolveConflict (const juce::String& itemId, const juce::var& resolved)
{
    const juce::ScopedLock sl (lock);
    const auto found = conflicts.find (itemId);

    if (found == conflicts.end())
        return;

    // The entry stays in the map, so resolving it again posts the callback again.
    found->second.resolved = true;
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<ConflictDetector> (this), itemId, resolved] {
        if (weakThis != nullptr && weakThis->onConflictResolved)
            weakThis->onConflictResolved (itemId, resolved);
    });
}

void ConflictDetector::clearPendingEdit (const juce::String& itemId)
{
    const juce::ScopedLock sl (lock);
    pendingEdits.erase (itemId);
    conflicts.erase (itemId);
}

bool ConflictDetector::hasPendingConflict (const juce::String& itemId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = conflicts.find (itemId);
    return found != conflicts.end() && ! found->second.resolved;
}

std::optional<ConflictDetector::ConflictData> ConflictDetector::getPendingConflict (const juce::String& itemId) const
{
    const juce::ScopedLock sl (lock);
    const auto found = conflicts.find (itemId);

    if (found == conflicts.end() || found->second.resolved)
        return std::nullopt;

    return found->second;
}

void ConflictDetector::clearAllPendingEdits()
{
    const juce::ScopedLock sl (lock);
    pendingEdits.clear();
    conflicts.clear();
}

// The first key present wins, in the listed order: type "note" with id 7 gives "note_7". Without
// those keys, "playlist_note" on track 2 at bar 8 gives "playlist_note_2_8".
juce::String ConflictDetector::generateItemId (const juce::String& itemType, const juce::var& data)
{
    if (auto* object = data.getDynamicObject())
    {
        for (const auto* key : { "id", "noteId", "patternName" })
            if (object->hasProperty (key))
                return itemType + "_" + object->getProperty (key).toString();

        if (object->hasProperty ("trackIndex") && object->hasProperty ("startBar"))
            return itemType + "_" + object->getProperty ("trackIndex").toString() + "_" + object->getProperty ("startBar").toString();
    }

    return itemType + "_" + juce::String (data.toString().hashCode());
}

juce::var ConflictDetector::autoResolveConflict (const ConflictData& conflict) const
{
    if (strategy == AutoMerge)
    {
        auto* local = conflict.local.data.getDynamicObject();
        auto* remote = conflict.remote.data.getDynamicObject();

        if (local == nullptr || remote == nullptr)
            return conflict.local.data;

        auto* merged = new juce::DynamicObject();

        for (const auto& p : local->getProperties())
            merged->setProperty (p.name, p.value);

        // Written second, so remote wins a shared name: {a:1, b:2} and {b:3, c:4} give {a:1, b:3,
        // c:4}.
        for (const auto& p : remote->getProperties())
            merged->setProperty (p.name, p.value);

        return juce::var (merged);
    }

    // Equal stamps keep the local data. An edit made while the conflict was open has renewed the
    // local stamp and can therefore win.
    if (strategy == LastWriteWins)
        return conflict.remote.timestamp > conflict.local.timestamp ? conflict.remote.data : conflict.local.data;

    return conflict.local.data;
}
