/*
 * Drives a LockManager by calling its request, release and handle methods directly, then checks
 * the messages it sends, the locks it reports and the callbacks it makes. The fixture points the
 * manager at a recording array and at a plain number for the time, so a lock expires by addition,
 * not by waiting. Sent messages can be checked at once, while callbacks arrive through the message
 * loop, so those tests run it before they look. An edit given to requestLock is held until a ready
 * notice delivers it or the sweep drops it with its expired lock.
 */
#include "collab/LockManager.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace
{
struct LockManagerTest : ::testing::Test
{
    LockManager locks;
    juce::Array<juce::var> sent;
    // Read afresh through the now callback, so a test moves the manager's time just by changing
    // this number.
    juce::int64 clock = 1000000;

    LockManagerTest()
    {
        locks.userId = "me";
        locks.username = "Me";
        locks.now = [this] { return clock; };
        locks.sendMessageCallback = [this] (const juce::var& m) { sent.add (m); };
    }
};

// Keeps the order in which the properties were set, so comparing the result checks field order as
// well as missing or extra fields. A value that is not an object gives an empty array.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());

    return keys;
}
} // namespace

TEST_F (LockManagerTest, WithoutASendCallbackARequestFailsAndQueuesNothing)
{
    locks.sendMessageCallback = nullptr;
    EXPECT_FALSE (locks.requestLock ("clip1", "playlist_note", "p1", juce::var ("edit")));

    // The edit was not kept: a later ready notice delivers a void payload.
    juce::var delivered ("unset");
    // A filled type is the sign that the callback ran. The edit starts as "unset", so finding it
    // void proves that void was delivered.
    juce::String type;
    locks.onEditQueued = [&] (const juce::String&, const juce::String& t, const juce::String&, const juce::var& e) { type = t; delivered = e; };
    locks.handleEditQueued ("clip1", "p1", 0, true, {});
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return type.isNotEmpty(); }, 30000));
    EXPECT_TRUE (delivered.isVoid());
    // The failed request left no trace of its "playlist_note" type either, so the notice falls
    // back to this word.
    EXPECT_EQ (type, "unknown");
}

TEST_F (LockManagerTest, RequestMessagesCarryTheEditLastAndOnlyWhenGiven)
{
    ASSERT_TRUE (locks.requestLock ("n1", "note", "p1"));
    ASSERT_TRUE (locks.requestLock ("n2", "note", "p1", juce::var (5)));
    ASSERT_EQ (sent.size(), 2);
    EXPECT_EQ (sent[0]["event"].toString(), "lockRequest");
    EXPECT_EQ (keysOf (sent[0]["data"]), juce::StringArray ({ "itemId", "itemType", "userId", "username", "projectId" }));
    EXPECT_EQ (keysOf (sent[1]["data"]), juce::StringArray ({ "itemId", "itemType", "userId", "username", "projectId", "editData" }));
}

TEST_F (LockManagerTest, AnOwnLiveLockNeedsNoRequestAnExpiredOneAndAForeignOneDo)
{
    locks.handleLockAcquired ("n1", "note", "p1", clock + 5000);
    EXPECT_TRUE (locks.requestLock ("n1", "note", "p1"));
    EXPECT_TRUE (sent.isEmpty());

    // The time now equals the expiry, which already counts as expired, so the request below is
    // sent.
    clock += 5000;
    EXPECT_TRUE (locks.requestLock ("n1", "note", "p1"));
    EXPECT_EQ (sent.size(), 1);

    // A denial records the holder's lock. The request still returns true, which therefore does not
    // mean that the lock was granted.
    locks.handleLockDenied ("n2", "note", "p1", "other", clock + 5000);
    EXPECT_TRUE (locks.requestLock ("n2", "note", "p1"));
    EXPECT_EQ (sent.size(), 2);
}

TEST_F (LockManagerTest, OnlyOwnLocksAreReleased)
{
    locks.handleLockDenied ("n1", "note", "p1", "other", clock + 5000);
    locks.releaseLock ("n1", "p1");
    // An item without a lock is treated like a foreign one: no message goes out.
    locks.releaseLock ("none", "p1");
    EXPECT_TRUE (sent.isEmpty());
    EXPECT_TRUE (locks.isLocked ("n1", "p1").has_value());

    locks.handleLockAcquired ("n2", "note", "p1", clock + 5000);
    locks.releaseLock ("n2", "p1");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0]["event"].toString(), "lockReleased");
    EXPECT_EQ (keysOf (sent[0]["data"]), juce::StringArray ({ "itemId", "userId", "projectId" }));
    // The own lock is gone as soon as it is released, with no answer awaited.
    EXPECT_FALSE (locks.isLocked ("n2", "p1").has_value());
}

TEST_F (LockManagerTest, ALockHoldsUntilJustBeforeItsExpiry)
{
    locks.handleLockAcquired ("n1", "note", "p1", clock + 10);

    struct Case
    {
        juce::int64 at;
        bool locked;
    };
    for (const auto& c : { Case { 9, true }, Case { 10, false }, Case { 11, false } })
    {
        // Each case counts from the same start: with the clock at 1000000 the expiry is 1000010,
        // so 1000009 is locked and 1000010 is not.
        const auto saved = clock;
        clock += c.at;
        EXPECT_EQ (locks.isLocked ("n1", "p1").has_value(), c.locked) << c.at;
        EXPECT_EQ (locks.ownsLock ("n1", "p1"), c.locked) << c.at;
        clock = saved;
    }
}

TEST_F (LockManagerTest, ProjectLocksDoNotMixProjectsThatShareAPrefix)
{
    locks.handleLockAcquired ("a", "note", "p1", clock + 100);
    // "p10" begins with "p1", so matching projects by a bare prefix would wrongly list this lock
    // too.
    locks.handleLockAcquired ("b", "note", "p10", clock + 100);
    // Already expired when recorded; it must be left out although no sweep has run.
    locks.handleLockAcquired ("c", "note", "p1", clock - 1);

    const auto p1 = locks.getProjectLocks ("p1");
    ASSERT_EQ (p1.size(), 1);
    EXPECT_EQ (p1[0].itemId, "a");
}

TEST_F (LockManagerTest, NotificationsArriveOnTheMessageThread)
{
    juce::StringArray seen;
    locks.onLockAcquired = [&] (const juce::String& id, const juce::String&, const juce::String&) { seen.add ("acquired " + id); };
    locks.onLockDenied = [&] (const juce::String& id, const juce::String&, const juce::String&, const juce::String& holder) { seen.add ("denied " + id + " " + holder); };
    locks.onEditQueued = [&] (const juce::String& id, const juce::String& type, const juce::String&, const juce::var& edit) {
        seen.add ("queued " + id + " " + type + " " + edit.toString());
    };

    locks.handleLockAcquired ("n1", "note", "p1", clock + 100);
    locks.handleLockDenied ("n2", "pattern", "p1", "bob", clock + 100);
    // Not ready yet, so this notice makes no callback: four calls give three entries.
    locks.handleEditQueued ("n2", "p1", 3, false, {});
    // The notice carries no item type; "pattern" comes from the lock recorded by the denial above.
    // No edit was queued for n2, so the notice's own "move" is delivered.
    locks.handleEditQueued ("n2", "p1", 3, true, juce::var ("move"));
    EXPECT_TRUE (seen.isEmpty());
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return seen.size() == 3; }, 30000));
    EXPECT_EQ (seen, juce::StringArray ({ "acquired n1", "denied n2 bob", "queued n2 pattern move" }));
}

TEST_F (LockManagerTest, AReleasedLocksQueuedEditOutlivesTheSweep)
{
    locks.requestLock ("n1", "note", "p1", juce::var ("kept"));
    locks.handleLockAcquired ("n1", "note", "p1", clock + 10);
    // The release removes the lock but not the edit, so the sweep finds no expired lock through
    // which to drop it.
    locks.handleLockReleased ("n1", "p1");
    clock += 100;
    locks.cleanupExpiredLocks();

    juce::var delivered;
    locks.onEditQueued = [&] (const juce::String&, const juce::String&, const juce::String&, const juce::var& e) { delivered = e; };
    // The notice brings no edit of its own, so what arrives must be the queued one.
    locks.handleEditQueued ("n1", "p1", 0, true, {});
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return ! delivered.isVoid(); }, 30000));
    EXPECT_EQ (delivered.toString(), "kept");

    // An expired lock takes its queued edit with it.
    locks.requestLock ("n2", "note", "p1", juce::var ("gone"));
    locks.handleLockAcquired ("n2", "note", "p1", clock + 10);
    clock += 10;
    locks.cleanupExpiredLocks();
    EXPECT_TRUE (locks.getProjectLocks ("p1").isEmpty());
    // Cleared of "kept" from the first half. Void is now also the expected result, so the wait
    // below watches the type instead.
    delivered = juce::var();
    juce::String type;
    locks.onEditQueued = [&] (const juce::String&, const juce::String& t, const juce::String&, const juce::var& e) { type = t; delivered = e; };
    locks.handleEditQueued ("n2", "p1", 0, true, {});
    ASSERT_TRUE (lumivard::test::runMessageLoopUntil ([&] { return type.isNotEmpty(); }, 30000));
    EXPECT_TRUE (delivered.isVoid());
}
