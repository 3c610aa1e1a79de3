#pragma once

#include <juce_events/juce_events.h>

#include <map>
#include <optional>

/** Short-lived edit locks on project items: asks for a lock with a "lockRequest" message, gives it
    back with "lockReleased", keeps the locks it knows of per project, keeps the payload of an edit
    that waits for its lock, and drops expired locks every 10 s. Any thread; the table lock is held
    while sendMessageCallback runs, so that callback must not wait for a thread that uses the
    manager. Notifications arrive on the message thread. */
class LockManager : private juce::Timer
{
public:
    struct ItemLock
    {
        juce::String itemId, itemType, lockedBy;
        juce::int64 expiresAt = 0; // ms since the Unix epoch, as the server gave it
        bool ownedByMe = false;
    };

    LockManager();
    ~LockManager() override;

    std::function<void (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId)> onLockAcquired;
    std::function<void (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, const juce::String& holder)> onLockDenied;
    std::function<void (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, const juce::var& edit)> onEditQueued;
    juce::String userId, username;
    std::function<void (const juce::var& message)> sendMessageCallback;

    static juce::String getLockKey (const juce::String& itemId, const juce::String& projectId) { return projectId + ":" + itemId; }

    /** False only without a send callback. A void edit means none. */
    bool requestLock (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, const juce::var& edit = {});
    void releaseLock (const juce::String& itemId, const juce::String& projectId);
    std::optional<ItemLock> isLocked (const juce::String& itemId, const juce::String& projectId) const;
    bool ownsLock (const juce::String& itemId, const juce::String& projectId) const;

    void handleLockAcquired (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, juce::int64 expiresAt);
    void handleLockDenied (const juce::String& itemId, const juce::String& itemType, const juce::String& projectId, const juce::String& holder,
                           juce::int64 expiresAt);
    void handleLockReleased (const juce::String& itemId, const juce::String& projectId);
    void handleEditQueued (const juce::String& itemId, const juce::String& projectId, int position, bool ready, const juce::var& edit);

    void clearAllLocks();
    juce::Array<ItemLock> getProjectLocks (const juce::String& projectId) const;
    void cleanupExpiredLocks();

    /** Tests: the clock the manager reads (ms since the Unix epoch). */
    std::function<juce::int64()> now = [] { return juce::Time::currentTimeMillis(); };

    static constexpr int sweepIntervalMs = 10000;

private:
    void timerCallback() override { cleanupExpiredLocks(); }

    std::map<juce::String, ItemLock> locks;
    std::map<juce::String, juce::var> queuedEdits;
    juce::CriticalSection tableLock;

    JUCE_DECLARE_WEAK_REFERENCEABLE (LockManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockManager)
};
