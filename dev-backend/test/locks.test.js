'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const fs = require ('node:fs');
const os = require ('node:os');
const path = require ('node:path');

const { openDatabase } = require ('../src/db/database');
const { lockStore, lockLimits } = require ('../src/projects/locks');
const { startBackend, signUp } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, addMember, sleep, waitFor } = require ('./support/sockets');

/** A database with users u0..u(n-1) and the projects p1 and p2 (owner u0). */
function tableWith (userCount)
{
    const dataDir = fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-locks-'));
    const db = openDatabase (dataDir);
    const insertUser = db.prepare ('INSERT INTO users (id, username, email, first_name, last_name, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)');
    for (let i = 0; i < userCount; ++i)
        insertUser.run (`u${i}`, `name${i}`, `u${i}@example.test`, 'T', 'U', 'x', 'now');
    for (const p of ['p1', 'p2'])
        db.prepare ('INSERT INTO projects (id, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run (p, p, 'u0', 'now', 'now');
    return { db, dataDir, done: () => { db.close (); fs.rmSync (dataDir, { recursive: true, force: true }); } };
}

describe ('edit lock table', () =>
{
    let clock = 1000000;
    const now = () => clock;
    const ask = (locks, user, itemId, editData, projectId = 'p1') =>
        locks.request ({ projectId, itemId, itemType: 'pattern', userId: user, username: `name${user.slice (1)}`, socketId: `s-${user}`, editData });

    it ('grants a free, an expired or an own lock and denies another user\'s, naming the holder', () =>
    {
        const { db, done } = tableWith (3);
        const locks = lockStore (db, { lifetimeMs: 30000, now });
        try
        {
            const first = ask (locks, 'u1', 'Lead');
            assert.equal (first.outcome, 'granted');
            assert.equal (first.grant.expiresAt, clock + 30000);

            assert.deepEqual ({ ...ask (locks, 'u2', 'Lead'), promoted: undefined },
                              { outcome: 'denied', lockedBy: 'u1', lockedByUsername: 'name1', expiresAt: clock + 30000, promoted: undefined });
            assert.equal (ask (locks, 'u2', 'Lead', undefined, 'p2').outcome, 'granted', 'another project\'s item of the same name is another lock');

            clock += 10000;
            const renewed = ask (locks, 'u1', 'Lead');
            assert.equal (renewed.outcome, 'granted');
            assert.equal (renewed.grant.expiresAt, clock + 30000, 'asking again renews');

            clock += 30000;
            assert.equal (ask (locks, 'u2', 'Lead').outcome, 'granted', 'at its expiry the lock is free');
            assert.equal (locks.lockOf ('p1', 'Lead').user_id, 'u2');
        }
        finally
        {
            done ();
        }
    });

    it ('queues edits in order, one place per user, and hands the lock on at release and at expiry', () =>
    {
        const { db, done } = tableWith (4);
        const locks = lockStore (db, { lifetimeMs: 30000, now });
        try
        {
            ask (locks, 'u1', 'Lead');
            assert.equal (ask (locks, 'u2', 'Lead', { n: 2 }).position, 1);
            assert.equal (ask (locks, 'u3', 'Lead', { n: 3 }).position, 2);
            assert.equal (ask (locks, 'u2', 'Lead', { n: 22 }).position, 1, 'asking again keeps the place and replaces the edit');

            assert.deepEqual (locks.release ({ projectId: 'p1', itemId: 'Lead', userId: 'u2' }), { released: false, promoted: null }, 'only the holder releases');

            const released = locks.release ({ projectId: 'p1', itemId: 'Lead', userId: 'u1' });
            assert.equal (released.released, true);
            assert.deepEqual (released.promoted, { projectId: 'p1', itemId: 'Lead', itemType: 'pattern', userId: 'u2', username: 'name2', socketId: 's-u2',
                                                   expiresAt: clock + 30000, editData: { n: 22 } });

            assert.deepEqual (locks.expire ('p1', 'Lead'), { expired: false, expiresAt: clock + 30000 }, 'not before its end');
            clock += 30000;
            const expired = locks.expire ('p1', 'Lead');
            assert.equal (expired.expired, true);
            assert.equal (expired.promoted.userId, 'u3');
            assert.deepEqual (expired.promoted.editData, { n: 3 });

            // An expired lock found by a request is handed to the queue first, not to the asker.
            assert.equal (ask (locks, 'u1', 'Lead', { n: 1 }).position, 1);
            clock += 30000;
            const late = ask (locks, 'u2', 'Lead');
            assert.equal (late.promoted.userId, 'u1');
            assert.equal (late.outcome, 'denied');
            assert.equal (late.lockedBy, 'u1');
        }
        finally
        {
            done ();
        }
    });

    it ('forgets the queued edits of a socket that went away', () =>
    {
        const { db, done } = tableWith (3);
        const locks = lockStore (db, { lifetimeMs: 30000, now });
        try
        {
            ask (locks, 'u1', 'Lead');
            ask (locks, 'u2', 'Lead', { n: 2 });
            assert.equal (locks.dropSocket ('s-u2'), 1);
            assert.equal (locks.release ({ projectId: 'p1', itemId: 'Lead', userId: 'u1' }).promoted, null);
        }
        finally
        {
            done ();
        }
    });

    it ('bounds the queued edits per item and the locks per project', () =>
    {
        const { db, done } = tableWith (lockLimits.maxQueuedPerItem + 3);
        const locks = lockStore (db, { lifetimeMs: 30000, now });
        try
        {
            ask (locks, 'u0', 'Lead');
            for (let i = 1; i <= lockLimits.maxQueuedPerItem; ++i)
                assert.equal (ask (locks, `u${i}`, 'Lead', { i }).position, i);
            const refused = ask (locks, `u${lockLimits.maxQueuedPerItem + 1}`, 'Lead', { i: 'late' });
            assert.equal (refused.queueFull, true);
            assert.equal (refused.position, undefined);

            for (let i = 1; i < lockLimits.maxLocksPerProject; ++i)
                assert.equal (ask (locks, 'u1', `item${i}`).outcome, 'granted');
            assert.equal (ask (locks, 'u1', 'one too many').outcome, 'tooManyLocks');
            assert.equal (ask (locks, 'u1', 'item1').outcome, 'granted', 'a renewal is not a new lock');
            assert.equal (ask (locks, 'u1', 'elsewhere', undefined, 'p2').outcome, 'granted', 'the bound is per project');
        }
        finally
        {
            done ();
        }
    });

    it ('is shared by every connection to the database, as several server processes would be', () =>
    {
        const { db, dataDir, done } = tableWith (3);
        const other = openDatabase (dataDir);
        try
        {
            const here = lockStore (db, { lifetimeMs: 30000, now });
            const there = lockStore (other, { lifetimeMs: 30000, now });
            assert.equal (ask (here, 'u1', 'Lead').outcome, 'granted');
            assert.equal (ask (there, 'u2', 'Lead').lockedBy, 'u1');
        }
        finally
        {
            other.close ();
            done ();
        }
    });
});

describe ('edit locks on "/sync"', () =>
{
    const lifetimeMs = 1500;
    let backend, owner, editor, second, viewer, projectId;
    const sockets = [];

    const joined = async (user) =>
    {
        const socket = await connected (connectSync (backend, user.token));
        sockets.push (socket);
        socket.emit ('joinProject', { projectId, userId: user.userId });
        await nextEvent (socket, 'joinProjectAck');
        return socket;
    };
    const request = (socket, itemId, extra = {}) =>
        socket.emit ('lockRequest', { itemId, itemType: 'pattern', userId: 'ignored', username: '', projectId, ...extra });

    before (async () =>
    {
        backend = await startBackend ({ lockLifetimeMs: lifetimeMs });
        owner = await signUp (backend, 'lockowner');
        editor = await signUp (backend, 'lockeditor');
        second = await signUp (backend, 'locksecond');
        viewer = await signUp (backend, 'lockviewer');
        const created = await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Lock Song' } });
        projectId = created.json.id;
        addMember (backend, projectId, editor.userId, 'editor', owner.userId);
        addMember (backend, projectId, second.userId, 'editor', owner.userId);
        addMember (backend, projectId, viewer.userId, 'viewer', owner.userId);
    });
    after (async () =>
    {
        for (const s of sockets)
            s.disconnect ();
        await backend.stop ();
    });

    it ('grants, denies with the holder, queues, and hands the lock on when released', async () =>
    {
        const [atOwner, atEditor, atSecond] = [await joined (owner), await joined (editor), await joined (second)];
        const roomOfViewer = recorder (await joined (viewer));

        request (atOwner, 'Verse');
        const acquired = await nextEvent (atOwner, 'lockAcquired');
        assert.deepEqual (Object.keys (acquired), ['itemId', 'itemType', 'projectId', 'expiresAt']);
        assert.equal (acquired.itemId, 'Verse');
        assert.ok (acquired.expiresAt > Date.now ());

        request (atEditor, 'Verse', { editData: { notes: [1] } });
        const [denied, queued] = [await nextEvent (atEditor, 'lockDenied'), await nextEvent (atEditor, 'editQueued')];
        assert.deepEqual (denied, { itemId: 'Verse', itemType: 'pattern', projectId, lockedBy: owner.userId, lockedByUsername: owner.username, expiresAt: acquired.expiresAt });
        assert.deepEqual (queued, { itemId: 'Verse', projectId, position: 1, ready: false });

        request (atSecond, 'Verse', { editData: { notes: [2] } });
        assert.equal ((await nextEvent (atSecond, 'editQueued')).position, 2);

        // A release by someone who does not hold it changes nothing.
        atEditor.emit ('lockReleased', { itemId: 'Verse', userId: editor.userId, projectId });
        atOwner.emit ('lockReleased', { itemId: 'Verse', userId: owner.userId, projectId });
        const [released, handedOn, ready] = await Promise.all ([
            nextEvent (atSecond, 'lockReleased'), nextEvent (atEditor, 'lockAcquired'), nextEvent (atEditor, 'editQueued')]);
        assert.deepEqual (released, { itemId: 'Verse', projectId });
        assert.equal (handedOn.itemId, 'Verse');
        assert.deepEqual (ready, { itemId: 'Verse', projectId, position: 0, ready: true, editData: { notes: [1] } });
        await waitFor (() => roomOfViewer.some ((e) => e.event === 'lockReleased')); // the whole room hears of the release
        assert.ok (backend.logLines.some ((l) => /sync dropped lockReleased .*not the holder/.test (l)));

        // Its lifetime runs out: the room hears of it and the next queued edit gets the lock.
        const [expired, toSecond, secondReady] = await Promise.all ([
            nextEvent (atOwner, 'lockReleased'), nextEvent (atSecond, 'lockAcquired'), nextEvent (atSecond, 'editQueued')]);
        assert.deepEqual (expired, { itemId: 'Verse', projectId });
        assert.equal (toSecond.itemId, 'Verse');
        assert.deepEqual (secondReady.editData, { notes: [2] });
        assert.ok (toSecond.expiresAt >= handedOn.expiresAt + lifetimeMs - 200);
    });

    it ('refuses viewers, strangers to the room and payloads out of bounds', async () =>
    {
        const atViewer = await joined (viewer);
        const atOwner = await joined (owner);
        const outside = await connected (connectSync (backend, editor.token));
        sockets.push (outside);
        const seenViewer = recorder (atViewer);
        const seenOutside = recorder (outside);

        request (atViewer, 'Chorus');
        request (outside, 'Chorus');
        request (atOwner, 'x'.repeat (257));
        request (atOwner, '');
        request (atOwner, 'Chorus', { itemType: 42 });
        request (atOwner, 'Chorus', { editData: { text: 'e'.repeat (40 * 1024) } });
        request (atOwner, 'Chorus', { editData: 'e'.repeat (70 * 1024) });
        // Sent last, so everything before it has been handled once its answer is here.
        request (atOwner, 'Chorus');
        await nextEvent (atOwner, 'lockAcquired');
        await sleep (100);

        // The lock of the test before may run out meanwhile; the room hears of that, of nothing else.
        const fromBefore = (e) => e.event === 'lockReleased' && e.data.itemId === 'Verse';
        assert.deepEqual (seenViewer.filter ((e) => ! fromBefore (e)), []);
        assert.deepEqual (seenOutside, []);
        for (const why of [/lockRequest .*role viewer/, /lockRequest .*not in that project room/, /lockRequest .*overlong item id/,
                           /lockRequest .*edit data larger than/, /lockRequest .*payload larger than 65536/])
            assert.ok (backend.logLines.some ((l) => why.test (l)), String (why));
    });
});
