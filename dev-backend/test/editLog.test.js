'use strict';

// The edit log holds each edit as the merged state took it (the members the system knows, texts
// as long as the fold keeps them), and it is bounded in bytes as well as in edits: what it no
// longer holds is in the stored state.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, waitFor } = require ('./support/sockets');
const { people, projectWith, withDatabase, largeEdit } = require ('./support/world');
const { projectState: bounds } = require ('../src/limits');

const KiB = 1024;
const MiB = 1024 * KiB;

/** A member's "/sync" socket in the project room: edits resolve with their acknowledgement. */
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
        const ackOf = () => seen.find ((e) => e.event === 'editAck' && e.data.editId === editId);
        await waitFor (ackOf);
        return { ...ackOf ().data, editId };
    };
    return { socket, seen, edit };
}

const storedEdit = (backend, projectId, seq) => withDatabase (backend, (db) =>
    db.prepare ('SELECT data FROM project_events WHERE project_id = ? AND seq = ?').pluck ().get (projectId, seq));

describe ('the edit log', () =>
{
    describe ('holds an edit as the state took it', () =>
    {
        let backend, u, projectId, ann, bob;
        before (async () =>
        {
            backend = await startBackend ();
            u = await people (backend, 'ann', 'bob');
            projectId = await projectWith (backend, u.ann, 'Padded', [[u.bob, 'editor']]);
            ann = await member (backend, u.ann, projectId);
            bob = await member (backend, u.bob, projectId);
        });
        after (async () =>
        {
            ann.socket.disconnect ();
            bob.socket.disconnect ();
            await backend.stop ();
        });

        // Fault: an automation lane whose lane data carried a 5 MiB field the fold ignores was
        // acknowledged and left out of the state, but stored whole in the log and relayed whole to
        // every member: 40 of them made 200 MB of log for a state of 1.5 KB.
        it ('stores and relays no member that nobody reads, and no text longer than the state keeps', async () =>
        {
            const pad = (bytes) => 'x'.repeat (bytes);
            const table = [
                // [what, event, as sent, as kept]
                ['a lane padded inside its data', 'automationLaneCreate',
                 { laneId: 'lane1', laneData: { id: 'lane1', displayName: 'Volume', targetId: 't'.repeat (5000), points: [{ id: 'p1', timeTicks: 0, value: 0.5, junk: pad (KiB) }], padding: pad (5 * MiB) } },
                 { laneId: 'lane1', laneData: { id: 'lane1', displayName: 'Volume', targetId: 't'.repeat (bounds.textLength), points: [{ id: 'p1', timeTicks: 0, value: 0.5 }] } }],
                ['a clip padded beside and inside its items', 'playlistSync',
                 { action: 'add', items: { clipId: 'c1', track: 2, startBar: 3, lengthBars: 1, patternName: 'Keys', padding: pad (MiB) }, padding: pad (MiB) },
                 { action: 'add', items: { clipId: 'c1', track: 2, startBar: 3, lengthBars: 1, patternName: 'Keys' } }],
                ['a pattern with its samples and padded notes', 'patternSync',
                 { patternId: 'pat1', action: 'add', name: 'Keys', pattern: { name: 'Keys', audioData: pad (MiB), notes: [{ uuid: 'n1', note: 60, velocity: 90, startTime: 0, noteLength: 120, extra: pad (KiB) }] } },
                 { patternId: 'pat1', action: 'add', name: 'Keys', pattern: { name: 'Keys', notes: [{ uuid: 'n1', note: 60, velocity: 90, startTime: 0, noteLength: 120 }] } }],
                ['a marker padded inside', 'markerAdded',
                 { marker: { id: 'm1', name: 'Drop', position: 4, note: pad (MiB) } },
                 { marker: { id: 'm1', name: 'Drop', position: 4 } }],
                ['a tempo map padded inside and out', 'tempoAutomation',
                 { tempoMap: { defaultTempo: 100, tempoEvents: [{ timeTicks: 0, bpm: 100, label: pad (KiB) }], comment: pad (MiB) }, padding: pad (KiB) },
                 { tempoMap: { defaultTempo: 100, tempoEvents: [{ timeTicks: 0, bpm: 100 }] } }],
                ['a plug-in parameter with a state beside it', 'plugin',
                 { type: 'setParam', trackIndex: 1, slotIndex: 0, paramIndex: 3, value: 0.5, state: pad (MiB) },
                 { type: 'setParam', trackIndex: 1, slotIndex: 0, paramIndex: 3, value: 0.5 }],
            ];
            const relayed = [];
            for (const [what, event, sent, kept] of table)
            {
                const ack = await bob.edit (event, sent);
                assert.ok (Number.isInteger (ack.seq), `${what}: taken`);
                const expected = { projectId, userId: u.bob.userId, ...kept, editId: ack.editId, seq: ack.seq };
                await waitFor (() => ann.seen.some ((e) => e.event === event && e.data.editId === ack.editId));
                const atAnn = ann.seen.find ((e) => e.event === event && e.data.editId === ack.editId).data;
                assert.deepEqual (atAnn, expected, `${what}: relayed as kept`);
                assert.deepEqual (JSON.parse (storedEdit (backend, projectId, ack.seq)), expected, `${what}: stored as kept`);
                relayed.push ({ event, data: expected });
            }

            // A catch-up brings them as they were relayed; the state is what they made.
            const first = relayed[0].data.seq;
            ann.socket.emit ('requestProjectState', { projectId, afterSeq: first - 1 });
            assert.deepEqual ((await nextEvent (ann.socket, 'projectState')).events, relayed);
            ann.socket.emit ('requestProjectState', { projectId, full: true });
            const { state } = await nextEvent (ann.socket, 'projectState');
            assert.ok (JSON.stringify (state).length < 64 * KiB);
            // Of the lane the state keeps what members read (a lane's target id they make themselves).
            assert.deepEqual (state.automation.lanes.lane1, { id: 'lane1', displayName: 'Volume', points: [{ id: 'p1', timeTicks: 0, value: 0.5 }] });
        });
    });

    describe ('within its bound in bytes', () =>
    {
        // The log holds 4 MiB at most: 1.5 MiB after a checkpoint, which comes every 512 KiB logged.
        const syncLimits = { maxLogBytes: 4 * MiB, persistBytes: 512 * KiB, maxEventBytes: 2 * MiB };
        let backend, u;
        before (async () =>
        {
            backend = await startBackend ({ syncLimits });
            u = await people (backend, 'ann', 'bob');
        });
        after (() => backend.stop ());

        const logOf = (projectId) => withDatabase (backend, (db) => db.prepare (`
            SELECT COUNT(*) AS events, COALESCE(SUM(octet_length(data)), 0) AS bytes, MIN(seq) AS oldest
            FROM project_events WHERE project_id = ?`).get (projectId));
        const storedRevision = (projectId) => withDatabase (backend, (db) =>
            db.prepare ('SELECT revision FROM project_states WHERE project_id = ?').pluck ().get (projectId) ?? 0);

        // Fault: the log was bounded only by its count of edits (5 000 of up to 8 MiB each: about
        // 40 GB for one project), whatever the state they made.
        it ('trims the oldest edits once they pass it, keeping in the log only what follows the stored state', async () =>
        {
            const projectId = await projectWith (backend, u.ann, 'Heavy', [[u.bob, 'editor']]);
            const ann = await member (backend, u.ann, projectId);
            const bob = await member (backend, u.bob, projectId);
            let first, last;
            for (let i = 0; i < 24; ++i)
            {
                const [event, data] = largeEdit (projectId, 300 * KiB, String (i));
                last = await ann.edit (event, data);
                first ??= last;
                assert.ok (Number.isInteger (last.seq), `edit ${i} taken`);
                const log = logOf (projectId);
                assert.ok (log.bytes <= syncLimits.maxLogBytes, `after edit ${i} the log holds ${log.bytes} bytes`);
                // Every edit that left the log is in the stored state.
                assert.ok (log.oldest - 1 <= storedRevision (projectId), `the log starts at ${log.oldest}, the state is at ${storedRevision (projectId)}`);
            }
            assert.ok (logOf (projectId).oldest > first.seq, 'the oldest edits are gone');

            // A member that far behind gets the state, which holds the last edit.
            bob.socket.emit ('requestProjectState', { projectId, afterSeq: first.seq });
            const reply = await nextEvent (bob.socket, 'projectState');
            assert.equal (reply.events, undefined);
            assert.equal (reply.revision, last.seq);
            assert.equal (reply.state.patterns.patterns[0].name, 'Large23');
            ann.socket.disconnect ();
            bob.socket.disconnect ();
        });
    });

    describe ('and the ids of the edits it dropped', () =>
    {
        // The log holds 15 to 20 edits; the ids of the newest 60 edits stay known.
        const syncLimits = { maxEvents: 20, persistEvery: 5, maxEditIds: 60 };
        let backend, u;
        before (async () =>
        {
            backend = await startBackend ({ syncLimits });
            u = await people (backend, 'ann', 'bob');
        });
        after (() => backend.stop ());

        const oldestLogged = (projectId) => withDatabase (backend, (db) =>
            db.prepare ('SELECT MIN(seq) FROM project_events WHERE project_id = ?').pluck ().get (projectId));
        const idsKept = (projectId) => withDatabase (backend, (db) =>
            db.prepare ('SELECT COUNT(*) FROM project_edit_ids WHERE project_id = ?').pluck ().get (projectId));

        // Fault: a member whose acknowledgement was lost resent its edit under the same id after the
        // log had been trimmed past it (4 500 edits, or a few large ones): the server looked for the
        // id only in the log, ordered the edit again and relayed it, a clip add over another
        // member's later move.
        it ('acknowledges an edit resent after the log dropped it with its first seq, and orders it for nobody', async () =>
        {
            const projectId = await projectWith (backend, u.ann, 'Resent', [[u.bob, 'editor']]);
            const ann = await member (backend, u.ann, projectId);
            const bob = await member (backend, u.bob, projectId);
            const clip = { clipId: 'c1', track: 1, startBar: 1, lengthBars: 1, patternName: 'Keys' };
            const add = { projectId, userId: u.ann.userId, action: 'add', items: clip, editId: 'lost-ack' };
            ann.socket.emit ('playlistSync', add);
            await waitFor (() => ann.seen.some ((e) => e.event === 'editAck' && e.data.editId === 'lost-ack'));
            const first = ann.seen.find ((e) => e.event === 'editAck' && e.data.editId === 'lost-ack').data;
            ann.socket.disconnect ();

            await bob.edit ('playlistSync', { action: 'update', items: { ...clip, track: 5, reverseData: clip } });
            for (let i = 0; i < 30; ++i)
                await bob.edit ('markerAdded', { marker: { id: `m${i}`, name: `Marker ${i}`, position: i } });
            assert.ok (oldestLogged (projectId) > first.seq, 'the log no longer holds the add');

            // Back on another connection, the add is sent again as it was.
            const again = await member (backend, u.ann, projectId);
            again.socket.emit ('playlistSync', add);
            await waitFor (() => again.seen.some ((e) => e.event === 'editAck' && e.data.editId === 'lost-ack'));
            assert.deepEqual (again.seen.find ((e) => e.event === 'editAck').data, { projectId, editId: 'lost-ack', seq: first.seq });
            const next = await again.edit ('markerAdded', { marker: { id: 'after', name: 'After', position: 40 } });
            await waitFor (() => bob.seen.some ((e) => e.data?.editId === next.editId));
            assert.equal (bob.seen.filter ((e) => e.event === 'playlistSync' && e.data.editId === 'lost-ack').length, 1, 'nobody got it again');
            assert.equal (next.seq, first.seq + 32, 'the resend took no seq');

            bob.socket.emit ('requestProjectState', { projectId, full: true });
            const { state } = await nextEvent (bob.socket, 'projectState');
            assert.deepEqual (state.playlist.notes.map ((c) => [c.clipId, c.track]), [['c1', 5]]);

            // The ids kept stay within their bound however many edits come.
            for (let i = 0; i < 80; ++i)
                await bob.edit ('markerUpdated', { marker: { id: 'm0', name: 'Marker 0', position: i } });
            const kept = idsKept (projectId);
            assert.ok (kept > 0 && kept <= syncLimits.maxEditIds, `${kept} ids kept`);
            again.socket.disconnect ();
            bob.socket.disconnect ();
        });

        // Fault: a member offline while the others made more edits than the ids kept resent its
        // unacknowledged clip add under the same id: its id forgotten, the add was ordered again,
        // relayed, and brought back the clip a collaborator had deleted since.
        it ('refuses an edit made on a base older than the ids it knows, and orders it for nobody', async () =>
        {
            const projectId = await projectWith (backend, u.ann, 'Long offline', [[u.bob, 'editor']]);
            const ann = await member (backend, u.ann, projectId);
            const bob = await member (backend, u.bob, projectId);
            const clip = { clipId: 'c1', track: 1, startBar: 1, lengthBars: 1, patternName: 'Keys' };
            const add = { projectId, userId: u.ann.userId, action: 'add', items: clip, editId: 'lost-ack', baseSeq: 0 };
            ann.socket.emit ('playlistSync', add);
            await waitFor (() => ann.seen.some ((e) => e.event === 'editAck' && e.data.editId === 'lost-ack'));
            ann.socket.disconnect ();

            await bob.edit ('playlistSync', { action: 'delete', items: clip });
            let last;
            for (let i = 0; i < 2 * syncLimits.maxEditIds; ++i)
                last = await bob.edit ('markerUpdated', { marker: { id: 'm0', name: 'Marker 0', position: i } });
            const known = withDatabase (backend, (db) => db.prepare ('SELECT 1 FROM project_edit_ids WHERE project_id = ? AND edit_id = ?').get (projectId, 'lost-ack'));
            assert.equal (known, undefined, 'the add\'s id is forgotten');

            // Back on another connection: whatever was made on that old base may have been taken already.
            const again = await member (backend, u.ann, projectId);
            const table = [
                // [what, edit, taken]
                ['the add sent again under its id', add, false],
                ['an edit made on the same base', { projectId, action: 'add', items: { ...clip, clipId: 'c2' }, editId: 'offline', baseSeq: 0 }, false],
                ['an edit made on the last seq', { projectId, action: 'add', items: { ...clip, clipId: 'c3' }, editId: 'now', baseSeq: last.seq }, true],
            ];
            for (const [what, edit, taken] of table)
            {
                again.socket.emit ('playlistSync', edit);
                await waitFor (() => again.seen.some ((e) => e.event === 'editAck' && e.data.editId === edit.editId));
                const ack = again.seen.find ((e) => e.event === 'editAck' && e.data.editId === edit.editId).data;
                assert.equal (Number.isInteger (ack.seq), taken, what);
                if (! taken)
                    assert.match (ack.message, /^The edit was made on revision 0, older than the newest 60 edits the server knows by id/, what);
            }

            await waitFor (() => bob.seen.some ((e) => e.data?.editId === 'now'));
            assert.deepEqual (bob.seen.filter ((e) => e.event === 'playlistSync' && e.data.action === 'add').map ((e) => e.data.items.clipId), ['c1', 'c3'], 'only the new edit reached bob');
            bob.socket.emit ('requestProjectState', { projectId, full: true });
            const { state } = await nextEvent (bob.socket, 'projectState');
            assert.deepEqual (state.playlist.notes.map ((c) => c.clipId), ['c3']);
            again.socket.disconnect ();
            bob.socket.disconnect ();
        });
    });
});
