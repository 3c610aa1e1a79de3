'use strict';

// How long a granted lock lasts unless its holder asks again.
const defaultLockLifetimeMs = 30000;

// Bounds, so that a busy or hostile room cannot grow the tables.
const lockLimits = {
    maxLocksPerProject: 256,
    maxQueuedPerItem: 32,
    maxItemIdLength: 256,
    maxItemTypeLength: 64,
    maxEditDataBytes: 32 * 1024,
};

/**
 * The edit lock table: one short-lived lock per project item and the edits queued for it, in the
 * database so that several server processes agree. Every operation is one transaction; `now` is
 * read once per operation.
 *
 * A grant (direct or by promotion of the first queued edit when a lock is released or expires) is
 * { projectId, itemId, itemType, userId, username, socketId, expiresAt, editData } where editData
 * is the queued edit (undefined for a direct grant).
 */
function lockStore (db, { lifetimeMs = defaultLockLifetimeMs, now = () => Date.now () } = {})
{
    const selectLock = db.prepare ('SELECT * FROM edit_locks WHERE project_id = ? AND item_id = ?');
    const countLiveLocks = db.prepare ('SELECT COUNT(*) FROM edit_locks WHERE project_id = ? AND expires_at > ?');
    const upsertLock = db.prepare (`
        INSERT INTO edit_locks (project_id, item_id, item_type, user_id, username, socket_id, expires_at)
        VALUES (?, ?, ?, ?, ?, ?, ?)
        ON CONFLICT (project_id, item_id) DO UPDATE SET item_type = excluded.item_type, user_id = excluded.user_id,
            username = excluded.username, socket_id = excluded.socket_id, expires_at = excluded.expires_at`);
    const deleteLock = db.prepare ('DELETE FROM edit_locks WHERE project_id = ? AND item_id = ?');

    const selectFirstQueued = db.prepare ('SELECT * FROM edit_lock_queue WHERE project_id = ? AND item_id = ? ORDER BY seq LIMIT 1');
    const selectQueuedOfUser = db.prepare ('SELECT seq FROM edit_lock_queue WHERE project_id = ? AND item_id = ? AND user_id = ?');
    const countQueued = db.prepare ('SELECT COUNT(*) FROM edit_lock_queue WHERE project_id = ? AND item_id = ?');
    const countQueuedBefore = db.prepare ('SELECT COUNT(*) FROM edit_lock_queue WHERE project_id = ? AND item_id = ? AND seq <= ?');
    const insertQueued = db.prepare (`
        INSERT INTO edit_lock_queue (project_id, item_id, item_type, user_id, username, socket_id, edit_data)
        VALUES (?, ?, ?, ?, ?, ?, ?)`);
    // A user asking again keeps their place; the latest edit and socket replace the earlier ones.
    const updateQueued = db.prepare ('UPDATE edit_lock_queue SET item_type = ?, socket_id = ?, edit_data = ? WHERE seq = ?');
    const deleteQueued = db.prepare ('DELETE FROM edit_lock_queue WHERE seq = ?');
    const deleteQueuedOfUser = db.prepare ('DELETE FROM edit_lock_queue WHERE project_id = ? AND item_id = ? AND user_id = ?');
    const deleteQueuedOfSocket = db.prepare ('DELETE FROM edit_lock_queue WHERE socket_id = ?');

    const grant = (projectId, itemId, itemType, userId, username, socketId, time, editData) =>
    {
        const expiresAt = time + lifetimeMs;
        upsertLock.run (projectId, itemId, itemType, userId, username, socketId, expiresAt);
        deleteQueuedOfUser.run (projectId, itemId, userId);
        return { projectId, itemId, itemType, userId, username, socketId, expiresAt, editData };
    };

    /** Frees the item's lock and hands it to the first queued edit, if any. */
    const freeAndPromote = (projectId, itemId, time) =>
    {
        deleteLock.run (projectId, itemId);
        const next = selectFirstQueued.get (projectId, itemId);
        if (! next)
            return null;
        deleteQueued.run (next.seq);
        return grant (projectId, itemId, next.item_type, next.user_id, next.username, next.socket_id, time, JSON.parse (next.edit_data));
    };

    /** The item's lock when it is in force; an expired one is freed first (with its promotion). */
    const liveLock = (projectId, itemId, time) =>
    {
        const lock = selectLock.get (projectId, itemId);
        if (! lock || lock.expires_at > time)
            return { lock, promoted: null };
        const promoted = freeAndPromote (projectId, itemId, time);
        return { lock: promoted ? selectLock.get (projectId, itemId) : undefined, promoted };
    };

    const request = db.transaction (({ projectId, itemId, itemType, userId, username, socketId, editData }) =>
    {
        const time = now ();
        const { lock, promoted } = liveLock (projectId, itemId, time);

        if (lock && lock.user_id !== userId)
        {
            const denied = { outcome: 'denied', lockedBy: lock.user_id, lockedByUsername: lock.username, expiresAt: lock.expires_at, promoted };
            if (editData === undefined)
                return denied;
            const mine = selectQueuedOfUser.get (projectId, itemId, userId);
            if (mine)
                updateQueued.run (itemType, socketId, JSON.stringify (editData), mine.seq);
            else if (countQueued.pluck ().get (projectId, itemId) >= lockLimits.maxQueuedPerItem)
                return { ...denied, queueFull: true };
            else
                insertQueued.run (projectId, itemId, itemType, userId, username, socketId, JSON.stringify (editData));
            const seq = mine ? mine.seq : selectQueuedOfUser.get (projectId, itemId, userId).seq;
            return { ...denied, position: countQueuedBefore.pluck ().get (projectId, itemId, seq) };
        }

        // Free or already theirs: a new lock counts against the project's bound, a renewal does not.
        if (! lock && countLiveLocks.pluck ().get (projectId, time) >= lockLimits.maxLocksPerProject)
            return { outcome: 'tooManyLocks', promoted };

        return { outcome: 'granted', grant: grant (projectId, itemId, itemType, userId, username, socketId, time, undefined), promoted };
    });

    /** The holder gives the lock back: { released, promoted }. Anyone else changes nothing. */
    const release = db.transaction (({ projectId, itemId, userId }) =>
    {
        const lock = selectLock.get (projectId, itemId);
        if (! lock || lock.user_id !== userId)
            return { released: false, promoted: null };
        return { released: true, promoted: freeAndPromote (projectId, itemId, now ()) };
    });

    /**
     * Ends the item's lock if it has expired: { expired, promoted }; a lock renewed meanwhile
     * gives { expired: false, expiresAt } (when to look again).
     */
    const expire = db.transaction ((projectId, itemId) =>
    {
        const lock = selectLock.get (projectId, itemId);
        if (! lock)
            return { expired: false };
        const time = now ();
        if (lock.expires_at > time)
            return { expired: false, expiresAt: lock.expires_at };
        return { expired: true, promoted: freeAndPromote (projectId, itemId, time) };
    });

    return {
        lifetimeMs,
        request,
        release,
        expire,
        /** The item's lock row as stored (expired or not), or undefined. */
        lockOf: (projectId, itemId) => selectLock.get (projectId, itemId),
        /** A socket that went away: its queued edits can no longer be handed to it. */
        dropSocket: (socketId) => deleteQueuedOfSocket.run (socketId).changes,
    };
}

module.exports = { lockStore, lockLimits, defaultLockLifetimeMs };
