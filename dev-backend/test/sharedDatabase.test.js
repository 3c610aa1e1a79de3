'use strict';

// Several servers may share one database: each orders its members' edits into the one log and
// keeps its own copy of the merged state in memory. A server whose copy fell behind while another
// server ordered and trimmed the log past it reads the stored state again before it folds on.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, waitFor } = require ('./support/sockets');
const { people, projectWith, withDatabase } = require ('./support/world');

// The log holds 15 to 20 edits and a checkpoint comes every 5: a few dozen edits trim it.
const syncLimits = { maxEvents: 20, persistEvery: 5 };

/** A member's "/sync" socket on one server in the project room: edits resolve with their acknowledgement. */
async function member (backend, user, projectId)
{
    const socket = await connected (connectSync (backend, user.token));
    socket.emit ('joinProject', { projectId, userId: user.userId });
    await nextEvent (socket, 'joinProjectAck');
    const seen = recorder (socket);
    let n = 0;
    const edit = async (event, data) =>
    {
        const editId = `${user.username}-${++n}`;
        socket.emit (event, { projectId, userId: user.userId, ...data, editId });
        await waitFor (() => seen.some ((e) => e.event === 'editAck' && e.data.editId === editId));
        return seen.find ((e) => e.event === 'editAck' && e.data.editId === editId).data;
    };
    const state = async () =>
    {
        const reply = nextEvent (socket, 'projectState');
        socket.emit ('requestProjectState', { projectId, full: true });
        return reply;
    };
    return { socket, edit, state };
}

const clip = (clipId, track) => ({ clipId, track, startBar: 1, lengthBars: 1, patternName: 'Keys' });
const clipIds = (state) => (state.playlist?.notes ?? []).map ((c) => c.clipId).sort ();

describe ('servers sharing one database', () =>
{
    let here, there, u;
    const sockets = [];
    before (async () =>
    {
        here = await startBackend ({ syncLimits });
        there = await startBackend ({ dataDir: here.dataDir, syncLimits });
        u = await people (here, 'ann', 'bob');
    });
    after (async () =>
    {
        for (const socket of sockets)
            socket.disconnect ();
        await there.stop ({ keepData: true });
        await here.stop ();
    });

    // Fault: a server whose state was older than the log's first kept edit folded on past the gap
    // and wrote that short state back at its next checkpoint: every edit the other server had
    // ordered and trimmed meanwhile was gone from the project for every member.
    it ('folds on from the stored state when the other server trimmed the log past its own', async () =>
    {
        const projectId = await projectWith (here, u.ann, 'Two servers', [[u.bob, 'editor']]);
        const ann = await member (here, u.ann, projectId);
        const bob = await member (there, u.bob, projectId);
        sockets.push (ann.socket, bob.socket);

        // This server holds the state after ann's first clip; the other orders bob's many.
        const addedAt = new Map ();
        const add = async (who, clipId, track) => addedAt.set (clipId, (await who.edit ('playlistSync', { action: 'add', items: clip (clipId, track) })).seq);
        await add (ann, 'ann0', 0);
        assert.deepEqual (clipIds ((await ann.state ()).state), ['ann0']);
        for (let i = 0; i < 40; ++i)
            await add (bob, `bob${i}`, 1 + i);
        const oldest = withDatabase (here, (db) => db.prepare ('SELECT MIN(seq) FROM project_events WHERE project_id = ?').pluck ().get (projectId));
        assert.ok (oldest > addedAt.get ('ann0') + 1, `the log starts at ${oldest}, past this server's state`);

        // This server orders on, past its next checkpoint.
        for (let i = 1; i <= syncLimits.persistEvery; ++i)
            await add (ann, `ann${i}`, 0);
        const stored = withDatabase (here, (db) => db.prepare ('SELECT revision, state FROM project_states WHERE project_id = ?').get (projectId));
        assert.ok (stored.revision >= addedAt.get ('ann1'), 'this server wrote its state back');

        // Whoever reads it, here, there or from the database, holds every clip ordered before.
        const all = [...addedAt.keys ()].sort ();
        const readers = [
            ['this server', clipIds ((await ann.state ()).state), all],
            ['the other server', clipIds ((await bob.state ()).state), all],
            ['the stored state', clipIds (JSON.parse (stored.state)), all.filter ((id) => addedAt.get (id) <= stored.revision)],
        ];
        for (const [who, ids, expected] of readers)
            assert.deepEqual (ids, expected, who);
    });
});
