'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, waitFor } = require ('./support/sockets');
const { people, projectWith } = require ('./support/world');

// Small bounds, so that a few edits show the log trimmed and a member too far behind.
const syncLimits = { maxEvents: 40, maxCatchUpEvents: 5, persistEvery: 5 };

const clip = (clipId, track, startBar, patternName = 'Keys', extra = {}) => ({ clipId, track, startBar, lengthBars: 2, velocity: 100, patternName, ...extra });

describe ('ordered edits, catch-up and the merged state', () =>
{
    let backend, u, projectId;
    const sockets = [];

    /** A member's "/sync" socket in the project room; resolves with { socket, seq } (the ack's). */
    const member = async (user, pid = projectId, server = backend) =>
    {
        const socket = await connected (connectSync (server, user.token));
        sockets.push (socket);
        socket.emit ('joinProject', { projectId: pid, userId: user.userId });
        const ack = await nextEvent (socket, 'joinProjectAck');
        return { socket, seq: ack.seq };
    };

    const edit = (socket, event, data, editId) => socket.emit (event, { projectId, ...data, ...(editId ? { editId } : {}) });

    /** Resolves once the socket has the acknowledgement of that edit (acknowledgements come in order). */
    const acked = (socket, editId) => new Promise ((resolve) =>
    {
        const handler = (ack) =>
        {
            if (ack.editId !== editId)
                return;
            socket.off ('editAck', handler);
            resolve (ack);
        };
        socket.on ('editAck', handler);
    });

    const stateOf = async (socket, afterSeq) =>
    {
        socket.emit ('requestProjectState', afterSeq === undefined ? { projectId } : { projectId, afterSeq });
        return nextEvent (socket, 'projectState');
    };

    before (async () =>
    {
        backend = await startBackend ({ syncLimits });
        u = await people (backend, 'ann', 'bob', 'viv');
        projectId = await projectWith (backend, u.ann, 'Ordered', [[u.bob, 'editor'], [u.viv, 'viewer']]);
    });
    after (async () =>
    {
        for (const s of sockets)
            s.disconnect ();
        await backend.stop ();
    });

    it ('gives every edit the next seq, acknowledges it to its sender and relays it with its seq, once', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        assert.equal (ann.seq, 0);
        const seenByBob = recorder (bob.socket);

        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('c1', 0, 1) }, 'e1');
        edit (ann.socket, 'tempoChange', { userId: u.ann.userId, tempo: 128 }, 'e2');
        assert.deepEqual (await nextEvent (ann.socket, 'editAck'), { projectId, editId: 'e1', seq: 1 });
        assert.deepEqual (await nextEvent (ann.socket, 'editAck'), { projectId, editId: 'e2', seq: 2 });
        await waitFor (() => seenByBob.length === 2);
        assert.deepEqual (seenByBob.map ((e) => [e.event, e.data.seq]), [['playlistSync', 1], ['tempoChange', 2]]);

        // A resend after a lost connection is acknowledged with its first seq and not relayed again.
        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('c1', 0, 1) }, 'e1');
        assert.deepEqual (await nextEvent (ann.socket, 'editAck'), { projectId, editId: 'e1', seq: 1 });
        edit (bob.socket, 'markerAdded', { userId: u.bob.userId, marker: { id: 'm1', name: 'Drop', position: 8 } }, 'b1');
        assert.equal ((await nextEvent (bob.socket, 'editAck')).seq, 3);
        assert.equal ((await nextEvent (ann.socket, 'markerAdded')).seq, 3);
        assert.equal (seenByBob.filter ((e) => e.event === 'playlistSync').length, 1);
    });

    it ('answers an edit it does not take with a refused acknowledgement', async () =>
    {
        const viv = await member (u.viv);
        edit (viv.socket, 'playlistSync', { userId: u.viv.userId, action: 'add', items: clip ('v1', 3, 3) }, 'v1');
        const ack = await nextEvent (viv.socket, 'editAck');
        assert.equal (ack.editId, 'v1');
        assert.equal (ack.refused, true);
        assert.equal (ack.seq, undefined);
    });

    it ('folds concurrent edits by id, property by property, in their order', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        const base = ann.seq;
        const ann1 = (event, data, id) => edit (ann.socket, event, { userId: u.ann.userId, ...data }, id);
        const bob1 = (event, data, id) => edit (bob.socket, event, { userId: u.bob.userId, ...data }, id);
        // Edits of two sockets sent at once are ordered as they arrive, which the network decides:
        // where the order between the two matters, the second waits until the first is ordered.
        const ordered = async (socket, send, id) =>
        {
            const ack = acked (socket, id);
            send ();
            await ack;
        };

        ann1 ('patternSync', { patternId: 'p1', action: 'add', name: 'Keys', pattern: { name: 'Keys', notes: [{ uuid: 'n1', note: 60, velocity: 90, startTime: 0, noteLength: 480 }] } }, 'f1');
        ann1 ('playlistSync', { action: 'add', items: clip ('c2', 1, 4, 'Keys', { patternId: 'p1' }) }, 'f2');
        // Both move c2 (ann also changes its length); the later move wins its place, ann's length stays.
        await ordered (ann.socket, () => ann1 ('playlistSync', { action: 'update', items: { ...clip ('c2', 3, 4), lengthBars: 4, reverseData: clip ('c2', 1, 4) } }, 'f3'), 'f3');
        bob1 ('playlistSync', { action: 'update', items: { ...clip ('c2', 5, 6), reverseData: clip ('c2', 1, 4) } }, 'g1');
        // A rename crosses a note edit of the same pattern: both are kept.
        bob1 ('patternSync', { patternId: 'p1', action: 'rename', name: 'Piano', oldName: 'Keys' }, 'g2');
        ann1 ('patternSync', { patternId: 'p1', action: 'notes', name: 'Keys', notes: [{ uuid: 'n2', note: 64, velocity: 80, startTime: 480, noteLength: 480, action: 'add' }] }, 'f4');
        // A delete wins over a later edit of the deleted clip.
        await ordered (ann.socket, () => ann1 ('playlistSync', { action: 'add', items: clip ('c3', 2, 2) }, 'f5'), 'f5');
        await ordered (bob.socket, () => bob1 ('playlistSync', { action: 'delete', items: clip ('c3', 2, 2) }, 'g3'), 'g3');
        ann1 ('playlistSync', { action: 'update', items: { ...clip ('c3', 2, 9), reverseData: clip ('c3', 2, 2) } }, 'f6');
        await ordered (ann.socket, () => ann1 ('tempoChange', { tempo: 140 }, 'f7'), 'f7');
        bob1 ('tempoChange', { tempo: 130 }, 'g4');
        ann1 ('automationLaneCreate', { laneId: 'l1', laneData: { id: 'l1', displayName: 'Vol', points: [] } }, 'f8');
        ann1 ('automationPointAdd', { laneId: 'l1', pointId: 'pt1', pointData: { id: 'pt1', timeTicks: 960, value: 0.5 } }, 'f9');
        const lastOfAnn = acked (ann.socket, 'f10');
        const lastOfBob = acked (bob.socket, 'g4');
        ann1 ('automationPointMove', { laneId: 'l1', pointId: 'pt1', newTime: 480, newValue: 0.25 }, 'f10');
        await Promise.all ([lastOfAnn, lastOfBob]);

        const { state, revision } = await stateOf (ann.socket, 0);
        assert.equal (revision, base + 14);

        const c2 = state.playlist.notes.find ((c) => c.clipId === 'c2');
        assert.deepEqual ([c2.track, c2.startBar, c2.lengthBars, c2.patternName], [5, 6, 4, 'Piano']);
        assert.equal (state.playlist.notes.some ((c) => c.clipId === 'c3'), false);
        const keys = state.patterns.patterns.find ((p) => p.id === 'p1');
        assert.equal (keys.name, 'Piano');
        assert.deepEqual (keys.notes.map ((n) => n.uuid), ['n1', 'n2']);
        assert.equal (state.tempoMap.defaultTempo, 130);
        assert.deepEqual (state.automation.lanes.l1.points, [{ id: 'pt1', timeTicks: 480, value: 0.25 }]);
        assert.deepEqual (state.markers.markers.map ((m) => m.id), ['m1']);
    });

    it ('catches a member up with the events after its last seq, or with the state when it is too far behind', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        const from = bob.seq;
        const last = acked (ann.socket, 'k2');
        for (let i = 0; i < 3; ++i)
            edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip (`k${i}`, 6, i * 2) }, `k${i}`);
        await last;

        const near = await stateOf (bob.socket, from);
        assert.deepEqual (near.events.map ((e) => [e.event, e.data.seq, e.data.items.clipId]), [['playlistSync', from + 1, 'k0'], ['playlistSync', from + 2, 'k1'], ['playlistSync', from + 3, 'k2']]);
        assert.equal (near.state, undefined);

        const far = await stateOf (bob.socket, 0);
        assert.equal (far.events, undefined);
        assert.equal (far.revision, from + 3);
        assert.ok (far.state.playlist.notes.some ((c) => c.clipId === 'k2'));
        assert.deepEqual (far.playlist, far.state.playlist);

        // A member joining for the first time asks for the state itself.
        bob.socket.emit ('requestProjectState', { projectId, full: true });
        const whole = await nextEvent (bob.socket, 'projectState');
        assert.equal (whole.revision, from + 3);
        assert.deepEqual (whole.state, far.state);

        // Older clients ask without a seq and read the playlist.
        const old = await stateOf (bob.socket);
        assert.deepEqual (Object.keys (old).sort (), ['playlist', 'projectId', 'revision', 'seq']);
    });

    it ('keeps at most its bound of events, the state holding what went before', async () =>
    {
        const ann = await member (u.ann);
        const last = acked (ann.socket, 't44');
        for (let i = 0; i < 45; ++i)
            edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip (`t${i}`, 7, i) }, `t${i}`);
        assert.equal ((await last).seq, ann.seq + 45);
        const { state } = await stateOf (ann.socket, 0);
        assert.equal (state.playlist.notes.filter ((c) => c.track === 7).length, 45);
        // The log no longer goes back that far: even a catch-up within the event bound gets the state.
        assert.equal ((await stateOf (ann.socket, ann.seq + 45 - syncLimits.maxCatchUpEvents)).events.length, syncLimits.maxCatchUpEvents);
        assert.equal ((await stateOf (ann.socket, ann.seq + 45 - syncLimits.maxEvents - 1)).events, undefined);
    });

    it ('refuses a full push based on an older revision with a conflict notice to its sender only', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        const seenByBob = recorder (bob.socket);

        // Another member's edit after its base: the push would undo it.
        edit (bob.socket, 'playlistSync', { userId: u.bob.userId, action: 'add', items: clip ('theirs', 3, 3) }, 'theirs1');
        const theirs = await nextEvent (ann.socket, 'playlistSync');
        ann.socket.emit ('playlistSync', { projectId, userId: u.ann.userId, action: 'fullSync', items: { notes: [] }, baseRevision: theirs.seq - 1, editId: 'stale' });
        const notice = await nextEvent (ann.socket, 'playlistSyncConflict');
        assert.deepEqual (notice, { projectId, message: 'The project changed since this full push was made', revision: theirs.seq, reason: 'staleRevision' });
        assert.equal ((await nextEvent (ann.socket, 'editAck')).refused, true);

        // Only its own edits after its base (made before the push, which holds them): it is the new
        // state, ordered like any edit.
        const mine = acked (ann.socket, 'mine1');
        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('mine', 4, 4) }, 'mine1');
        const mineSeq = (await mine).seq;
        const pushed = acked (ann.socket, 'push1');
        ann.socket.emit ('playlistSync', { projectId, userId: u.ann.userId, action: 'fullSync', items: { notes: [clip ('only', 0, 0)] }, baseRevision: theirs.seq, editId: 'push1' });
        assert.equal ((await pushed).seq, mineSeq + 1);
        await waitFor (() => seenByBob.some ((e) => e.event === 'playlistSync' && e.data.action === 'fullSync'));
        assert.equal (seenByBob.find ((e) => e.event === 'playlistSync' && e.data.action === 'fullSync').data.seq, mineSeq + 1);
        assert.equal (seenByBob.filter ((e) => e.event === 'playlistSyncConflict').length, 0);
        assert.deepEqual ((await stateOf (bob.socket, 0)).state.playlist.notes.map ((c) => c.clipId), ['only']);
    });

    it ('snapshots the merged state and restores it as the next edit to the whole room', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        edit (bob.socket, 'playlistSync', { userId: u.bob.userId, action: 'add', items: clip ('snap', 2, 2) }, 'snap1');
        await nextEvent (ann.socket, 'playlistSync');
        const taken = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: u.ann.token, body: { description: 'before' } });
        assert.equal (taken.status, 201);

        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'delete', items: clip ('snap', 2, 2) }, 'snap2');
        edit (ann.socket, 'tempoChange', { userId: u.ann.userId, tempo: 99 }, 'snap3');
        await nextEvent (bob.socket, 'tempoChange');

        const atAnn = nextEvent (ann.socket, 'projectState');
        const atBob = nextEvent (bob.socket, 'projectState');
        const restored = await backend.request ('POST', `/project/${projectId}/restore/${taken.json.id}`, { token: u.bob.token, body: '' });
        assert.equal (restored.status, 200);
        const [toAnn, toBob] = await Promise.all ([atAnn, atBob]);
        assert.deepEqual (toAnn, toBob);
        assert.equal (toAnn.restoredSnapshotId, taken.json.id);
        assert.deepEqual (toAnn.state.playlist.notes.map ((c) => c.clipId), ['only', 'snap']);
        assert.notEqual (toAnn.state.tempoMap?.defaultTempo, 99);
        assert.equal (toAnn.revision, toAnn.seq);

        // In the log like any edit: a member catching up from before it gets it in order.
        const caught = await stateOf (bob.socket, toAnn.seq - 1);
        assert.deepEqual (caught.events.map ((e) => e.event), ['projectState']);
    });

    it ('refuses a stale or base-less full push after a restore, so that the restore stays', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        const seenByBob = recorder (bob.socket);
        const edited = acked (ann.socket, 'before-save');
        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('saved', 5, 1) }, 'before-save');
        const base = (await edited).seq;
        const taken = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: u.ann.token, body: { description: 'saved' } });
        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('later', 5, 3) }, 'after-save');
        await nextEvent (bob.socket, 'playlistSync');

        const restoredAtAnn = nextEvent (ann.socket, 'projectState');
        assert.equal ((await backend.request ('POST', `/project/${projectId}/restore/${taken.json.id}`, { token: u.bob.token, body: '' })).status, 200);
        const restore = await restoredAtAnn;

        // The owner's copy from before the restore, pushed without a base or on an older one.
        const ownersCopy = { notes: [clip ('saved', 5, 1), clip ('later', 5, 3)] };
        const table = [
            ['no base', {}],
            ['a base before the restore', { baseRevision: base }],
            ['a base that is not a seq', { baseRevision: 'latest' }],
        ];
        for (const [what, extra] of table)
        {
            ann.socket.emit ('playlistSync', { projectId, userId: u.ann.userId, action: 'fullSync', items: ownersCopy, ...extra, editId: `push-${what}` });
            const notice = await nextEvent (ann.socket, 'playlistSyncConflict');
            assert.deepEqual (notice, { projectId, message: 'The project changed since this full push was made', revision: restore.seq, reason: 'staleRevision' }, what);
            const ack = await nextEvent (ann.socket, 'editAck');
            assert.deepEqual ([ack.editId, ack.refused], [`push-${what}`, true], what);
        }

        const { state, revision } = await stateOf (bob.socket, 0);
        assert.equal (revision, restore.seq);
        assert.deepEqual (state.playlist.notes.map ((c) => c.clipId).filter ((id) => id === 'saved' || id === 'later'), ['saved']);
        assert.equal (seenByBob.some ((e) => e.event === 'playlistSync' && e.data.action === 'fullSync'), false);
    });

    it ('keeps the order and the state across a restart of the server', async () =>
    {
        const ann = await member (u.ann);
        const ack = acked (ann.socket, 'kept');
        edit (ann.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('kept', 4, 4) }, 'kept');
        const { seq } = await ack;
        ann.socket.disconnect ();

        const { dataDir } = backend;
        await backend.stop ({ keepData: true });
        backend = await startBackend ({ dataDir, syncLimits });
        const again = await member (u.ann);
        assert.equal (again.seq, seq);
        const { state } = await stateOf (again.socket, 0);
        assert.ok (state.playlist.notes.some ((c) => c.clipId === 'kept'));
        const next = acked (again.socket, 'next');
        edit (again.socket, 'playlistSync', { userId: u.ann.userId, action: 'add', items: clip ('next', 4, 6) }, 'next');
        assert.equal ((await next).seq, seq + 1);
    });
});
