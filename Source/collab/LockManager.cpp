/*
 * Keeps a local table of locks, keyed by project and item, that follows the server's decisions.
 * requestLock and releaseLock send the messages; an own lock enters the table only through
 * handleLockAcquired, another user's through handleLockDenied. A second table under the same keys
 * holds edit payloads for handleEditQueued to pass on. Both tables are used only under tableLock,
 * while notifications are posted to the message thread and run without it.
 */
#include "LockManager.h"

LockManager::LockManager()
{
    startTimer (sweepIntervalMs);
}

LockManager::~LockManager()
{
    // The timer callback walks the tables, so it ends before they are destroyed.
    stopTimer();
}

bool LockManager::requestLock (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, const juce::var& edit)
{
    const juce::ScopedLock sl (tableLock);

    if (! sendMessageCallback)
    {
        juce::Logger::writeToLog ("LockManager: No sendMessageCallback set");
        return false;
    }

    const auto key = getLockKey (itemId, projectId);

    if (auto found = locks.find (key); found != locks.end() && found->second.ownedByMe)
    {
        // A lock is held strictly before expiresAt: with 5000 it still counts at 4999 and has
        // ended at 5000. Inside that time no new request is sent.
        if (now() < found->second.expiresAt)
            return true;

        locks.erase (found);
    }

    // A lock of another user does not stop the request: the server decides.
    if (! edit.isVoid())
        queuedEdits[key] = edit;

    auto* data = new juce::DynamicObject();
    data->setProperty ("itemId", itemId);
    data->setProperty ("itemType", itemType);
    data->setProperty ("userId", userId);
    data->setProperty ("username", username);
    data->setProperty ("projectId", projectId);

    if (! edit.isVoid())
        data->setProperty ("editData", edit);

    auto* message = new juce::DynamicObject();
    message->setProperty ("event", "lockRequest");
    message->setProperty ("data", juce::var (data));
    // True means only that the request went out; ownsLock stays false until handleLockAcquired
    // records the grant.
    sendMessageCallback (juce::var (message));
    return true;
}

void LockManager::releaseLock (const juce::String& itemId, const juce::String& projectId)
{
    const juce::ScopedLock sl (tableLock);
    const auto key = getLockKey (itemId, projectId);
    const auto found = locks.find (key);

    if (found == locks.end() || ! found->second.ownedByMe)
        return;

    if (sendMessageCallback)
    {
        auto* data = new juce::DynamicObject();
        data->setProperty ("itemId", itemId);
        data->setProperty ("userId", userId);
        data->setProperty ("projectId", projectId);

        auto* message = new juce::DynamicObject();
        message->setProperty ("event", "lockReleased");
        message->setProperty ("data", juce::var (data));
        sendMessageCallback (juce::var (message));
    }

    // Erased by key, not through found: tableLock is re-entrant, so the callback above may have
    // changed the table on this thread and left the iterator dangling.
    locks.erase (key);
    queuedEdits.erase (key);
}

std::optional<LockManager::ItemLock> LockManager::isLocked (const juce::String& itemId, const juce::String& projectId) const
{
    const juce::ScopedLock sl (tableLock);
    const auto found = locks.find (getLockKey (itemId, projectId));

    // An expired entry counts as absent even while it waits for the next sweep.
    if (found == locks.end() || now() >= found->second.expiresAt)
        return std::nullopt;

    return found->second;
}

bool LockManager::ownsLock (const juce::String& itemId, const juce::String& projectId) const
{
    const auto lock = isLocked (itemId, projectId);
    return lock.has_value() && lock->ownedByMe;
}

void LockManager::handleLockAcquired (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, juce::int64 expiresAt)
{
    const juce::ScopedLock sl (tableLock);
    // Replaces any entry under the key, another user's included. The values follow the field order
    // of ItemLock.
    locks[getLockKey (itemId, projectId)] = { itemId, itemType, userId, expiresAt, true };

    // The weak reference covers a manager destroyed before the posted call runs.
    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<LockManager> (this), itemId, itemType, projectId] {
        if (weakThis != nullptr && weakThis->onLockAcquired)
            weakThis->onLockAcquired (itemId, itemType, projectId);
    });
}

void LockManager::handleLockDenied (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId,
                                    const juce::String& holder, juce::int64 expiresAt)
{
    const juce::ScopedLock sl (tableLock);
    // The holder's lock is recorded so that isLocked can name them; a queued edit stays stored.
    locks[getLockKey (itemId, projectId)] = { itemId, itemType, holder, expiresAt, false };

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<LockManager> (this), itemId, itemType, projectId, holder] {
        if (weakThis != nullptr && weakThis->onLockDenied)
            weakThis->onLockDenied (itemId, itemType, projectId, holder);
    });
}

void LockManager::handleLockReleased (const juce::String& itemId, const juce::String& projectId)
{
    const juce::ScopedLock sl (tableLock);
    locks.erase (getLockKey (itemId, projectId));
}

void LockManager::handleEditQueued (const juce::String& itemId, const juce::String& projectId, int, bool ready, const juce::var& edit)
{
    const juce::ScopedLock sl (tableLock);
    const auto key = getLockKey (itemId, projectId);

    if (! edit.isVoid())
        queuedEdits[key] = edit;

    if (! ready)
        return;

    // Without a payload in this call, the one stored by requestLock or an earlier call is used; it
    // is void when there is none.
    const auto payload = edit.isVoid() ? queuedEdits[key] : edit;

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<LockManager> (this), itemId, projectId, key, payload] {
        if (weakThis == nullptr)
            return;

        juce::String itemType ("unknown");
        {
            // The inner scope lets tableLock go before onEditQueued runs. The type stays "unknown"
            // when the lock has left the table by then.
            const juce::ScopedLock sl2 (weakThis->tableLock);

            if (const auto found = weakThis->locks.find (key); found != weakThis->locks.end())
                itemType = found->second.itemType;
        }

        if (weakThis->onEditQueued)
            weakThis->onEditQueued (itemId, itemType, projectId, payload);
    });
}

void LockManager::clearAllLocks()
{
    // Local only: no "lockReleased" is sent and no callback runs.
    const juce::ScopedLock sl (tableLock);
    locks.clear();
    queuedEdits.clear();
}

juce::Array<LockManager::ItemLock> LockManager::getProjectLocks (const juce::String& projectId) const
{
    const juce::ScopedLock sl (tableLock);
    // The colon keeps similar ids apart: "a12:x" does not start with "a1:".
    const auto prefix = projectId + ":";
    const auto time = now();
    juce::Array<ItemLock> result;

    for (const auto& [key, lock] : locks)
        if (key.startsWith (prefix) && time < lock.expiresAt)
            result.add (lock);

    return result;
}

void LockManager::cleanupExpiredLocks()
{
    const juce::ScopedLock sl (tableLock);
    const auto time = now();
    // Keys are gathered first because erasing inside the range loop would invalidate its iterator.
    juce::StringArray expired;

    for (const auto& [key, lock] : locks)
        if (lock.expiresAt <= time)
            expired.add (key);

    for (const auto& key : expired)
    {
        locks.erase (key);
        queuedEdits.erase (key);
    }
}
