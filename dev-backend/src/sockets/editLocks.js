'use strict';

const { lockLimits } = require ('../projects/locks');
const { measure } = require ('../limits/payload');

function isBoundedText (value, maxLength)
{
    // Kept in the database as text, which must read back as it came.
    return typeof value === 'string' && value.length > 0 && value.length <= maxLength && value.isWellFormed () && ! value.includes ('\0');
}

/**
 * Edit locks on the "/sync" namespace. A member who may edit sends "lockRequest" {itemId,
 * itemType, projectId, editData?} and gets "lockAcquired" {itemId, itemType, projectId, expiresAt}
 * when the item is free, expired or already theirs, else "lockDenied" {itemId, itemType,
 * projectId, lockedBy, lockedByUsername, expiresAt} and, when the request carried "editData",
 * "editQueued" {itemId, projectId, position, ready: false}. The holder's "lockReleased" {itemId,
 * projectId} frees the lock and tells the room; the first queued edit then gets the lock:
 * "lockAcquired", then "editQueued" {..., position: 0, ready: true, editData}. An expired lock is
 * handed on the same way by a timer of the process that granted or renewed it (the table in the
 * database decides, so a second process's timer does nothing).
 */
function createEditLocks ({ nsp, locks, roomOf, log })
{
    const timers = new Map (); // "projectId\0itemId" -> timeout

    const tellGranted = (grant) =>
    {
        const { projectId, itemId, itemType, socketId, expiresAt } = grant;
        nsp.to (socketId).emit ('lockAcquired', { itemId, itemType, projectId, expiresAt });
        if (grant.editData !== undefined)
            nsp.to (socketId).emit ('editQueued', { itemId, projectId, position: 0, ready: true, editData: grant.editData });
        watch (projectId, itemId, expiresAt);
    };

    const expireNow = (projectId, itemId) =>
    {
        timers.delete (`${projectId}\0${itemId}`);
        const result = locks.expire (projectId, itemId);
        if (result.expired)
        {
            log (`sync lock expired project=${projectId} item=${itemId}`);
            nsp.to (roomOf (projectId)).emit ('lockReleased', { itemId, projectId });
            if (result.promoted)
                tellGranted (result.promoted);
        }
        else if (result.expiresAt !== undefined)
        {
            watch (projectId, itemId, result.expiresAt);
        }
    };

    /** One timer per item, at its lock's end. */
    function watch (projectId, itemId, expiresAt)
    {
        const key = `${projectId}\0${itemId}`;
        clearTimeout (timers.get (key));
        const timer = setTimeout (() =>
        {
            try
            {
                expireNow (projectId, itemId);
            }
            catch (error)
            {
                log (`sync lock expiry failed: ${error && error.stack ? error.stack : error}`);
            }
        }, Math.max (0, expiresAt - Date.now ()) + 1);
        timer.unref ();
        timers.set (key, timer);
    }

    /** Hooks one socket's lock events in; projectOf checks the room and role as for other edits
        ({ projectId, role }, or null when the event is dropped). */
    const listen = ({ socket, user, on, drop, projectOf }) =>
    {
        on ('lockRequest', (data) =>
        {
            const { projectId } = projectOf ('lockRequest', data, { edit: true }) ?? {};
            if (! projectId)
                return;
            if (! isBoundedText (data.itemId, lockLimits.maxItemIdLength) || ! isBoundedText (data.itemType, lockLimits.maxItemTypeLength))
            {
                drop ('lockRequest', 'missing or overlong item id or type');
                return;
            }
            const editData = data.editData === undefined || data.editData === null ? undefined : data.editData;
            if (editData !== undefined && measure (editData, { byteLimit: lockLimits.maxEditDataBytes }).tooLarge)
            {
                drop ('lockRequest', `edit data larger than ${lockLimits.maxEditDataBytes} bytes`);
                return;
            }

            const { itemId, itemType } = data;
            const result = locks.request ({ projectId, itemId, itemType, userId: user.id, username: user.username, socketId: socket.id, editData });
            if (result.promoted)
                tellGranted (result.promoted);

            if (result.outcome === 'granted')
            {
                tellGranted (result.grant);
                return;
            }
            if (result.outcome === 'tooManyLocks')
            {
                drop ('lockRequest', `project ${projectId} has ${lockLimits.maxLocksPerProject} locks`);
                socket.emit ('lockDenied', { itemId, itemType, projectId, lockedBy: '', lockedByUsername: '', expiresAt: 0, message: 'Too many locks in this project' });
                return;
            }

            const { lockedBy, lockedByUsername, expiresAt } = result;
            socket.emit ('lockDenied', { itemId, itemType, projectId, lockedBy, lockedByUsername, expiresAt });
            if (result.queueFull)
                drop ('lockRequest', `queue of ${itemId} is full`);
            else if (result.position !== undefined)
                socket.emit ('editQueued', { itemId, projectId, position: result.position, ready: false });
        });

        on ('lockReleased', (data) =>
        {
            const { projectId } = projectOf ('lockReleased', data, { edit: false }) ?? {};
            if (! projectId)
                return;
            if (! isBoundedText (data.itemId, lockLimits.maxItemIdLength))
            {
                drop ('lockReleased', 'missing or overlong item id');
                return;
            }
            const { itemId } = data;
            const result = locks.release ({ projectId, itemId, userId: user.id });
            if (! result.released)
            {
                drop ('lockReleased', `not the holder of ${itemId}`);
                return;
            }
            socket.to (roomOf (projectId)).emit ('lockReleased', { itemId, projectId });
            if (result.promoted)
                tellGranted (result.promoted);
        });

        on ('disconnect', () => locks.dropSocket (socket.id));
    };

    return {
        listen,
        close ()
        {
            for (const timer of timers.values ())
                clearTimeout (timer);
            timers.clear ();
        },
    };
}

module.exports = { createEditLocks };
