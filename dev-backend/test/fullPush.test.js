'use strict';

// The owner's full push replaces the merged state only when it holds everything ordered after its
// base: what came after it was sent by the pushing connection itself (which the push holds), not
// by a restore or by another connection of the same user.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, waitFor } = require ('./support/sockets');
const { people, projectWith, withDatabase } = require ('./support/world');

const clip = (clipId, track = 1) => ({ clipId, track, startBar: 1, lengthBars: 1, patternName: 'Lead' });
const conflict = (projectId, revision) => ({ projectId, message: 'The project changed since this full push was made', revision, reason: 'staleRevision' });

describe ('a full push holds only what its own connection sent', () =>
{
    let backend, u;
    const sockets = [];

    /** A "/sync" socket of the user in the project room, sending edits that resolve with their acknowledgement. */
    const member = async (user, projectId) =>
    {
        const socket = await connected (connectSync (backend, user.token));
        sockets.push (socket);
        socket.emit ('joinProject', { projectId, userId: user.userId });
        const joined = await nextEvent (socket, 'joinProjectAck');
        const acks = recorder (socket);
        const send = async (event, data, editId) =>
        {
            socket.emit (event, { projectId, userId: user.userId, ...data, editId });
            await waitFor (() => acks.some ((e) => e.event === 'editAck' && e.data.editId === editId));
            return acks.find ((e) => e.event === 'editAck' && e.data.editId === editId).data;
        };
        const push = (clips, baseRevision, editId) => send ('playlistSync', { action: 'fullSync', items: { notes: clips }, baseRevision }, editId);
        const state = async () =>
        {
            socket.emit ('requestProjectState', { projectId, full: true });
            return nextEvent (socket, 'projectState');
        };
        return { socket, joined, seen: acks, send, push, state };
    };

    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'editor');
    });
    after (async () =>
    {
        for (const s of sockets)
            s.disconnect ();
        await backend.stop ();
    });

    // Fault: a restore is stored under the restorer's id, and every edit of the pusher's own user
    // was exempt, so the owner's socket that had pushed before the restore pushed its stale copy
    // over it: acknowledged, stored, the restore undone.
    it ('refuses a stale push from the restorer\'s own socket after a restore, so that the restore stays', async () =>
    {
        const projectId = await projectWith (backend, u.owner, 'Restored', [[u.editor, 'editor']]);
        const owner = await member (u.owner, projectId);
        const editor = await member (u.editor, projectId);

        assert.equal ((await owner.push ([clip ('good')], 0, 'good')).seq, 1);
        const snapshot = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: u.owner.token, body: { description: 'good' } });
        assert.equal (snapshot.status, 201);
        assert.equal ((await owner.push ([clip ('bad-v2')], 1, 'bad')).seq, 2);

        const restoredAtOwner = nextEvent (owner.socket, 'projectState');
        assert.equal ((await backend.request ('POST', `/project/${projectId}/restore/${snapshot.json.id}`, { token: u.owner.token, body: '' })).status, 200);
        assert.equal ((await restoredAtOwner).seq, 3);

        const notice = nextEvent (owner.socket, 'playlistSyncConflict');
        const ack = await owner.push ([clip ('stale')], 2, 'stale');
        assert.deepEqual (ack, { projectId, editId: 'stale', refused: true, message: 'Stale full push' });
        assert.deepEqual (await notice, conflict (projectId, 3));

        const { state, revision } = await editor.state ();
        assert.equal (revision, 3);
        assert.deepEqual (state.playlist.notes.map ((c) => c.clipId), ['good']);
        assert.equal (editor.seen.some ((e) => e.event === 'playlistSync' && e.data.editId === 'stale'), false);
    });

    /** A project the owner has not started, in which the editor added a clip, took a snapshot,
        added another, restored the snapshot and added a third: the owner's socket joined after. */
    const restoredBeforeItsStart = async (name) =>
    {
        const projectId = await projectWith (backend, u.owner, name, [[u.editor, 'editor']]);
        const editor = await member (u.editor, projectId);
        await editor.send ('playlistSync', { action: 'add', items: clip ('kept', 2) }, 'kept');
        const snapshot = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: u.editor.token, body: { description: 'early' } });
        assert.equal (snapshot.status, 201);
        await editor.send ('playlistSync', { action: 'add', items: clip ('undone', 3) }, 'undone');
        const restored = nextEvent (editor.socket, 'projectState');
        assert.equal ((await backend.request ('POST', `/project/${projectId}/restore/${snapshot.json.id}`, { token: u.editor.token, body: '' })).status, 200);
        await restored;
        await editor.send ('playlistSync', { action: 'add', items: clip ('after', 4) }, 'after');
        return { projectId, editor, snapshotId: snapshot.json.id };
    };
    const firstCopy = { patterns: { patterns: [{ id: 'pat1', name: 'Lead', notes: [] }] }, tempoMap: { defaultTempo: 133 }, playlist: { notes: [clip ('mine', 0)] } };
    const deleteSnapshot = (snapshotId) => withDatabase (backend, (db) => db.prepare ('DELETE FROM project_snapshots WHERE id = ?').run (snapshotId));

    // Fault: an editor who opened a new project before its owner restored a snapshot of it; the
    // restore counted as the project's start, so the owner's first copy (based on 0) was refused as
    // stale, and the owner's project never reached the shared state. Then: once the snapshot was
    // deleted (its member took 100 more), what the restore kept was no longer known, and the copy
    // was refused as stale again, the owner's app taking the server's state over it.
    it ('takes the owner\'s first copy after an editor restored the project it had not started, under the edits the restore kept', async () =>
    {
        for (const [what, snapshotGone] of [['its snapshot kept', false], ['its snapshot deleted since', true]])
        {
            const { projectId, editor, snapshotId } = await restoredBeforeItsStart (what);
            if (snapshotGone)
                deleteSnapshot (snapshotId);

            const owner = await member (u.owner, projectId);
            assert.deepEqual (owner.joined, { projectId, seq: 4, started: false }, `${what}: the owner's copy still starts the project`);
            const taken = await owner.send ('playlistSync', { action: 'fullSync', baseRevision: 0, project: firstCopy, items: firstCopy.playlist }, 'first');
            assert.equal (taken.seq, 5, what);

            // The owner's copy with the editor's edits on it, the one the restore took back left out.
            const { state, revision } = await editor.state ();
            assert.equal (revision, 5, what);
            assert.deepEqual (state.playlist.notes.map ((c) => c.clipId), ['mine', 'kept', 'after'], what);
            assert.equal (state.tempoMap.defaultTempo, 133, what);
            assert.deepEqual (state.patterns.patterns.map ((p) => p.name), ['Lead'], what);
            await waitFor (() => editor.seen.some ((e) => e.event === 'playlistSync' && e.data.editId === 'first'));
            assert.deepEqual (editor.seen.find ((e) => e.event === 'playlistSync' && e.data.editId === 'first').data.project, state, `${what}: the room gets that document`);

            // Started now: a copy based on 0 is stale.
            assert.equal ((await owner.push ([clip ('again')], 0, 'again')).refused, true, what);
        }
    });

    // A restore an older server made names only its snapshot: with the snapshot gone, nothing says
    // which of the editor's edits the owner's copy goes under. The owner is told, and the copy kept.
    it ('keeps the owner\'s first copy as a snapshot and says so when a restore before it can no longer be known', async () =>
    {
        const { projectId, editor, snapshotId } = await restoredBeforeItsStart ('Restored by an older server');
        deleteSnapshot (snapshotId);
        withDatabase (backend, (db) => db.prepare ('UPDATE project_events SET restored_revision = NULL WHERE project_id = ?').run (projectId));

        const owner = await member (u.owner, projectId);
        const refused = await owner.send ('playlistSync', { action: 'fullSync', baseRevision: 0, project: firstCopy, items: firstCopy.playlist }, 'first');
        const description = 'The owner\'s first copy, not merged';
        assert.deepEqual (refused, { projectId, editId: 'first', refused: true,
                                     message: `Your copy was not merged: a snapshot restored before it is gone. It is kept as the snapshot "${description}"` });

        // Nothing changed for the members; the copy is there to look at or restore.
        assert.deepEqual ((await editor.state ()).state.playlist.notes.map ((c) => c.clipId), ['kept', 'after']);
        const listed = await backend.request ('GET', `/project/${projectId}/snapshots`, { token: u.owner.token });
        const kept = listed.json.find ((s) => s.description === description);
        assert.equal (kept?.createdBy, u.owner.userId);
        const restored = nextEvent (editor.socket, 'projectState');
        assert.equal ((await backend.request ('POST', `/project/${projectId}/restore/${kept.id}`, { token: u.owner.token, body: '' })).status, 200);
        const { state } = await restored;
        assert.deepEqual ([state.playlist.notes.map ((c) => c.clipId), state.tempoMap.defaultTempo], [['mine'], 133]);
    });

    // Fault: an editor's full push, which the server neither orders nor keeps, was relayed to every
    // other member as it came, 5 MiB of members nobody reads and all.
    it ('relays nothing of an editor\'s full push and tells the editor it was not taken', async () =>
    {
        const projectId = await projectWith (backend, u.owner, 'Pushed by an editor', [[u.editor, 'editor']]);
        const owner = await member (u.owner, projectId);
        const editor = await member (u.editor, projectId);
        const items = { notes: [clip ('theirs')], padding: 'x'.repeat (5 * 1024 * 1024) };
        const ack = await editor.send ('playlistSync', { action: 'fullSync', baseRevision: 0, items, isFromOwner: true }, 'editor-push');
        assert.deepEqual (ack, { projectId, editId: 'editor-push', refused: true, message: 'Only an owner of the project pushes it whole' });

        // What the editor sends next reaches the owner; the push never did.
        await editor.send ('markerAdded', { marker: { id: 'm1', name: 'Next', position: 1 } }, 'next');
        await waitFor (() => owner.seen.some ((e) => e.event === 'markerAdded'));
        assert.deepEqual (owner.seen.filter ((e) => e.event !== 'userJoinedProject').map ((e) => e.event), ['markerAdded']);
        assert.equal ((await owner.state ()).state.playlist, undefined);
    });

    // Fault: a user's second device is the same user, so a push from the first one that had never
    // seen the second one's clip was taken, and the clip was gone.
    it ('refuses a push that misses an edit of the same user\'s other connection, and takes one after its own edits', async () =>
    {
        const projectId = await projectWith (backend, u.owner, 'Two devices');
        const laptop = await member (u.owner, projectId);
        const phone = await member (u.owner, projectId);

        assert.equal ((await laptop.push ([clip ('first')], 0, 'first')).seq, 1);
        assert.equal ((await phone.send ('playlistSync', { action: 'add', items: clip ('from-phone', 2) }, 'phone-clip')).seq, 2);

        const notice = nextEvent (laptop.socket, 'playlistSyncConflict');
        assert.equal ((await laptop.push ([clip ('first')], 1, 'without-phone')).refused, true);
        assert.deepEqual (await notice, conflict (projectId, 2));
        assert.deepEqual ((await phone.state ()).state.playlist.notes.map ((c) => c.clipId), ['first', 'from-phone']);

        // What the laptop itself sent after its base is in its push: taken.
        assert.equal ((await laptop.send ('playlistSync', { action: 'add', items: clip ('from-laptop', 3) }, 'laptop-clip')).seq, 3);
        const taken = await laptop.push ([clip ('first'), clip ('from-phone', 2), clip ('from-laptop', 3)], 2, 'with-both');
        assert.equal (taken.seq, 4);
        await waitFor (() => phone.seen.some ((e) => e.event === 'playlistSync' && e.data.editId === 'with-both'));
        assert.deepEqual ((await phone.state ()).state.playlist.notes.map ((c) => c.clipId), ['first', 'from-phone', 'from-laptop']);
    });
});
