'use strict';

// A project's merged state stays one every member can load: it keeps only what the clients read
// of an edit, and an edit that would make it larger than its bound, or pass one of its counts,
// is refused to its sender and reaches nobody.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const crypto = require ('node:crypto');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, connected, recorder, waitFor } = require ('./support/sockets');
const { people, projectWith, withDatabase } = require ('./support/world');
const { rawSync } = require ('./support/raw');
const limits = require ('../src/limits');

const MiB = 1024 * 1024;

// Edits are named once across every member's sockets: an id sent again is a resend.
let edits = 0;

/** A member's "/sync" socket in the project room, with a way to send an edit and wait for its acknowledgement. */
async function member (backend, user, projectId)
{
    const socket = await connected (connectSync (backend, user.token));
    socket.emit ('joinProject', { projectId, userId: user.userId });
    await nextEvent (socket, 'joinProjectAck');
    const edit = (event, data) => new Promise ((resolve) =>
    {
        const editId = `${user.userId.slice (0, 8)}-${++edits}`;
        const handler = (ack) =>
        {
            if (ack.editId !== editId)
                return;
            socket.off ('editAck', handler);
            resolve (ack);
        };
        socket.on ('editAck', handler);
        socket.emit (event, { projectId, userId: user.userId, ...data, editId });
    });
    const state = async () =>
    {
        socket.emit ('requestProjectState', { projectId, full: true });
        return (await nextEvent (socket, 'projectState')).state;
    };
    return { socket, edit, state };
}

const hex = () => crypto.randomBytes (16).toString ('hex');
const notes = (count) => Array.from ({ length: count }, (_, i) => ({ uuid: crypto.randomUUID (), note: 36 + (i % 60), velocity: 100, startTime: i * 120, noteLength: 120 }));

describe ('a project\'s merged state within its bounds', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'ann', 'bob', 'cat');
    });
    after (() => backend.stop ());

    // Fault: the state took every edit whole, so eight large edits made a state larger than a member's
    // socket takes from the server: nobody could load the project again.
    it ('refuses an edit that would make the state larger than its bound, and every member still loads it', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Full', [[u.bob, 'editor'], [u.cat, 'viewer']]);
        const ann = await member (backend, u.ann, projectId);
        const bob = await member (backend, u.bob, projectId);
        const seenByAnn = recorder (ann.socket);

        // Patterns of as many notes as a pattern holds, until the project is full.
        const added = [];
        let refusal = null;
        while (! refusal)
        {
            const patternId = hex ();
            const ack = await bob.edit ('patternSync', { patternId, action: 'add', name: `Full ${added.length}`, pattern: { name: `Full ${added.length}`, notes: notes (limits.projectState.notesPerPattern) } });
            if (ack.refused)
                refusal = ack;
            else
                added.push (patternId);
            assert.ok (added.length < 100, 'the bound is reached');
        }
        assert.match (refusal.message, /^The project would be larger than 12 MiB, the most a project may hold$/);
        assert.equal (refusal.seq, undefined);
        // A small edit still fits; another large one does not, whatever kind it is.
        assert.ok (Number.isInteger ((await bob.edit ('markerAdded', { marker: { id: hex (), name: 'Drop', position: 8 } })).seq));
        const lane = { laneId: hex (), laneData: { displayName: 'Volume', points: Array.from ({ length: limits.projectState.pointsPerLane }, (_, i) => ({ id: hex (), timeTicks: i * 10, value: 0.5, shape: 0, tension: 0 })) } };
        const laneAcks = [];
        for (let i = 0; i < 3; ++i)
            laneAcks.push (await bob.edit ('automationLaneCreate', { ...lane, laneId: hex () }));
        assert.equal (laneAcks[2].refused, true);

        // Every member loads it through a socket that takes what the client's sync socket takes.
        for (const user of [u.ann, u.bob, u.cat])
        {
            const reader = await rawSync (backend, user.token, { maxPayload: limits.syncReceivedFrameBytes });
            const stateFrames = [];
            reader.ws.on ('message', (raw) =>
            {
                if (raw.length > 1000)
                    stateFrames.push (raw.length);
            });
            reader.send ('joinProject', { projectId });
            await reader.next ('joinProjectAck');
            reader.send ('requestProjectState', { projectId, full: true });
            await waitFor (() => stateFrames.length === 1 || reader.closed ());
            assert.equal (reader.closed (), null, `${user.username} loads the state`);
            assert.ok (stateFrames[0] <= limits.projectState.frameBytes + 64 * 1024, `a frame of ${stateFrames[0]} bytes`);
            const { state } = await reader.next ('projectState');
            assert.equal (state.patterns.patterns.length, added.length);
            reader.close ();
        }

        // Nobody else got what was refused; a delete (the state shrinks) is taken at the bound.
        assert.equal (seenByAnn.filter ((e) => e.event === 'patternSync').length, added.length);
        assert.equal (seenByAnn.filter ((e) => e.event === 'automationLaneCreate').length, laneAcks.filter ((a) => a.seq !== undefined).length);
        assert.ok (Number.isInteger ((await bob.edit ('patternSync', { patternId: added[0], action: 'delete', name: 'Full 0' })).seq));
        const taken = await bob.edit ('patternSync', { patternId: hex (), action: 'add', name: 'Small', pattern: { name: 'Small', notes: notes (10) } });
        assert.ok (Number.isInteger (taken.seq));

        // A snapshot of the full state is taken and restored like any other.
        const snapshot = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: u.ann.token, body: { description: 'full' } });
        assert.equal (snapshot.status, 201);
        const restored = nextEvent (bob.socket, 'projectState');
        assert.equal ((await backend.request ('POST', `/project/${projectId}/restore/${snapshot.json.id}`, { token: u.ann.token, body: '' })).status, 200);
        assert.equal ((await restored).state.patterns.patterns.length, added.length);
        ann.socket.disconnect ();
        bob.socket.disconnect ();
    });

    // Fault: lanes and patterns were copied whole, with whatever members an editor put in them.
    it ('keeps only what the clients read of a lane, a point, a pattern and a tempo map', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Junk', [[u.bob, 'editor']]);
        const bob = await member (backend, u.bob, projectId);
        const junk = 'j'.repeat (5 * MiB);
        const laneIds = [];
        for (let i = 0; i < 8; ++i)
        {
            laneIds.push (hex ());
            const ack = await bob.edit ('automationLaneCreate', { laneId: laneIds[i], laneData: { id: laneIds[i], displayName: `Lane ${i}`, junk, points: [{ id: 'p', timeTicks: 0, value: 0.5, junk: 'x' }] } });
            assert.ok (Number.isInteger (ack.seq), `lane ${i} taken`);
        }
        await bob.edit ('automationPointAdd', { laneId: laneIds[0], pointData: { id: 'q', timeTicks: 10, value: 1, extra: junk.slice (0, 1000) } });
        await bob.edit ('patternSync', { patternId: 'pat1', action: 'add', name: 'Kit', pattern: { name: 'Kit', isAudioPattern: true, audioFileId: 'a'.repeat (64), audioData: junk, notes: [{ uuid: 'n1', note: 64, velocity: 90, startTime: 480, noteLength: 240, extra: 1 }] } });
        await bob.edit ('tempoAutomation', { tempoMap: { defaultTempo: 128, junk, tempoEvents: [{ timeTicks: 0, bpm: 120, isRamp: false, junk: 'x' }] } });

        const state = await bob.state ();
        assert.ok (JSON.stringify (state).length < 64 * 1024, 'none of the junk was kept');
        assert.deepEqual (state.automation.lanes[laneIds[0]], {
            displayName: 'Lane 0', id: laneIds[0], points: [{ id: 'p', timeTicks: 0, value: 0.5 }, { id: 'q', timeTicks: 10, value: 1 }],
        });
        assert.deepEqual (state.patterns.patterns[0], {
            name: 'Kit', id: 'pat1', isAudioPattern: true, audioFileId: 'a'.repeat (64), notes: [{ uuid: 'n1', note: 64, velocity: 90, startTime: 480, noteLength: 240 }],
        });
        assert.deepEqual (state.tempoMap, { defaultTempo: 128, tempoEvents: [{ timeTicks: 0, bpm: 120, isRamp: false }] });
        bob.socket.disconnect ();
    });

    // Fault: an owner's full push of 2 001 markers, 513 lanes, 20 001 clips, 2 001 patterns, 20 001
    // points in a lane or 10 001 tempo events was taken and became the state (only its frame's
    // bytes were checked), while the same counts sent edit by edit were refused; members who loaded
    // that state cut it to their own bounds and held another project than the server.
    it ('refuses a full push past one of the project\'s counts with the reason, and takes one at them', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Pushed whole', [[u.bob, 'editor']]);
        const ann = await member (backend, u.ann, projectId);
        const bob = await member (backend, u.bob, projectId);
        const seenByBob = recorder (bob.socket);
        const b = limits.projectState;
        const many = (n, make) => Array.from ({ length: n }, (_, i) => make (i));
        const clip = (i) => ({ clipId: `c${i}`, track: i % 500, startBar: i % 1000, lengthBars: 1, patternName: 'Keys' });
        const point = (i) => ({ id: `p${i}`, timeTicks: i, value: 0.5 });
        const lanes = (n, points = 0) => Object.fromEntries (many (n, (i) => [`lane${i}`, { id: `lane${i}`, points: many (i === 0 ? points : 0, point) }]));
        const patterns = (n, notes = 0) => ({ patterns: many (n, (i) => ({ id: `pat${i}`, name: `Pattern ${i}`, notes: many (i === 0 ? notes : 0, (k) => ({ uuid: `n${k}`, note: 60, velocity: 90, startTime: k, noteLength: 1 })) })) });
        const markers = (n) => ({ markers: many (n, (i) => ({ id: `m${i}`, name: `Marker ${i}`, position: i })) });
        const tempoMap = (tempo, signatures) => ({ defaultTempo: 120, tempoEvents: many (tempo, (i) => ({ timeTicks: i, bpm: 120, isRamp: false })),
                                                   timeSigEvents: many (signatures, (i) => ({ barNumber: i, numerator: 4, denominator: 4 })) });
        const table = [
            // [what, project (its playlist goes as the push's items), reason, or null when taken]
            ['clips', { playlist: { notes: many (b.clips + 1, clip) } }, `The project holds ${b.clips + 1} clips, more than the ${b.clips} it may`],
            ['patterns', { patterns: patterns (b.patterns + 1) }, `The project holds ${b.patterns + 1} patterns, more than the ${b.patterns} it may`],
            ['notes in a pattern', { patterns: patterns (1, b.notesPerPattern + 1) }, `A pattern holds ${b.notesPerPattern + 1} notes, more than the ${b.notesPerPattern} it may`],
            ['markers', { markers: markers (b.markers + 1) }, `The project holds ${b.markers + 1} markers, more than the ${b.markers} it may`],
            ['lanes', { automation: { lanes: lanes (b.lanes + 1) } }, `The project holds ${b.lanes + 1} automation lanes, more than the ${b.lanes} it may`],
            ['points in a lane', { automation: { lanes: lanes (1, b.pointsPerLane + 1) } }, `An automation lane holds ${b.pointsPerLane + 1} points, more than the ${b.pointsPerLane} it may`],
            ['tempo events', { tempoMap: tempoMap (b.tempoEvents + 1, 0) }, `The tempo map holds ${b.tempoEvents + 1} tempo events, more than the ${b.tempoEvents} it may`],
            ['time signatures', { tempoMap: tempoMap (0, b.tempoEvents + 1) }, `The tempo map holds ${b.tempoEvents + 1} time signature events, more than the ${b.tempoEvents} it may`],
            ['clips at their bound', { playlist: { notes: many (b.clips, clip) } }, null],
            ['every other count at its bound', {
                patterns: patterns (b.patterns), markers: markers (b.markers), automation: { lanes: lanes (b.lanes, b.pointsPerLane) }, tempoMap: tempoMap (b.tempoEvents, b.tempoEvents),
            }, null],
        ];
        let base = 0;
        for (const [what, project, reason] of table)
        {
            const ack = await ann.edit ('playlistSync', { action: 'fullSync', baseRevision: base, project, items: project.playlist ?? { notes: [] } });
            if (reason === null)
            {
                assert.ok (Number.isInteger (ack.seq), `${what}: ${ack.message}`);
                base = ack.seq;
                continue;
            }
            assert.deepEqual ([ack.refused, ack.seq, ack.message], [true, undefined, reason], what);
        }

        // Only what was taken reached the others and is the state.
        await waitFor (() => seenByBob.filter ((e) => e.event === 'playlistSync').length === 2);
        assert.deepEqual (seenByBob.filter ((e) => e.event === 'playlistSync').map ((e) => e.data.seq), [1, 2]);
        const state = await bob.state ();
        assert.deepEqual ([state.markers.markers.length, Object.keys (state.automation.lanes).length, state.automation.lanes.lane0.points.length, state.tempoMap.tempoEvents.length],
                          [b.markers, b.lanes, b.pointsPerLane, b.tempoEvents]);
        ann.socket.disconnect ();
        bob.socket.disconnect ();
    });

    // Fault: a lane took points beyond its bound quietly while every member added them.
    it ('refuses an edit that would pass one of the project\'s counts', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Counted', [[u.bob, 'editor']]);
        const ann = await member (backend, u.ann, projectId);
        const bob = await member (backend, u.bob, projectId);
        const seenByAnn = recorder (ann.socket);
        const full = { laneId: 'full', laneData: { points: Array.from ({ length: limits.projectState.pointsPerLane }, (_, i) => ({ id: `p${i}`, timeTicks: i, value: 0 })) } };
        assert.ok (Number.isInteger ((await bob.edit ('automationLaneCreate', full)).seq));
        const table = [
            ['a point more', 'automationPointAdd', { laneId: 'full', pointData: { id: 'more', timeTicks: 5, value: 1 } }, `An automation lane holds at most ${limits.projectState.pointsPerLane} points`],
            ['a pattern of one note too many', 'patternSync', { patternId: 'big', action: 'add', name: 'Big', pattern: { name: 'Big', notes: notes (limits.projectState.notesPerPattern) } }, null],
        ];
        for (const [what, event, data, message] of table)
        {
            const ack = await bob.edit (event, data);
            if (message === null)
            {
                assert.ok (Number.isInteger (ack.seq), what);
                continue;
            }
            assert.deepEqual ([ack.refused, ack.message], [true, message], what);
        }
        // A point moved within the full lane is taken, and so is one more note once one went.
        assert.ok (Number.isInteger ((await bob.edit ('automationPointAdd', { laneId: 'full', pointData: { id: 'p3', timeTicks: 3, value: 1 } })).seq));
        const grow = await bob.edit ('patternSync', { patternId: 'big', action: 'notes', name: 'Big', notes: [{ uuid: 'extra', note: 60, velocity: 90, startTime: 0, noteLength: 10, action: 'add' }] });
        assert.deepEqual ([grow.refused, grow.message], [true, `A pattern holds at most ${limits.projectState.notesPerPattern} notes`]);

        // Lanes: as many as a project holds, and not one more.
        for (let i = 1; i < limits.projectState.lanes; ++i)
            bob.socket.emit ('automationLaneCreate', { projectId, userId: u.bob.userId, laneId: `lane${i}`, laneData: { points: [] } });
        const last = await bob.edit ('automationLaneCreate', { laneId: 'one-too-many', laneData: { points: [] } });
        assert.deepEqual ([last.refused, last.message], [true, `The project holds ${limits.projectState.lanes} automation lanes, the most it may`]);
        await waitFor (() => seenByAnn.filter ((e) => e.event === 'automationLaneCreate').length === limits.projectState.lanes);
        assert.equal (seenByAnn.some ((e) => e.data.laneId === 'one-too-many' || e.data.pointData?.id === 'more'), false, 'a refused edit reaches nobody');
        ann.socket.disconnect ();
        bob.socket.disconnect ();
    });
});

describe ('the merged state in memory and on disk', () =>
{
    const syncLimits = { idleStateMs: 300, persistEvery: 5, maxEvents: 40 };
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ({ syncLimits });
        u = await people (backend, 'ann');
    });
    after (() => backend.stop ());

    const stored = (projectId) => withDatabase (backend, (db) => ({
        revision: db.prepare ('SELECT revision FROM project_states WHERE project_id = ?').pluck ().get (projectId) ?? 0,
        events: db.prepare ('SELECT COUNT(*) FROM project_events WHERE project_id = ?').pluck ().get (projectId),
    }));

    // Fault: once the log was full every edit wrote the whole state again, and states stayed in memory for good.
    it ('writes the state every few edits, keeps the log within its bound, and drops the state of a project nobody has open', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Kept');
        const ann = await member (backend, u.ann, projectId);
        let last;
        for (let i = 0; i < 100; ++i)
            last = await ann.edit ('playlistSync', { action: 'add', items: { clipId: `c${i}`, track: i % 500, startBar: i, patternName: 'Keys' } });
        const after100 = stored (projectId);
        assert.ok (after100.revision > last.seq - syncLimits.persistEvery && after100.revision <= last.seq, `checkpoint at ${after100.revision} of ${last.seq}`);
        assert.ok (after100.events <= syncLimits.maxEvents, `${after100.events} events kept`);
        assert.deepEqual (await backend.sync.cachedProjects (), [projectId]);

        // Closed everywhere: the state leaves memory (written back first) and comes back whole.
        const more = await ann.edit ('playlistSync', { action: 'add', items: { clipId: 'late', track: 1, startBar: 1, patternName: 'Keys' } });
        ann.socket.disconnect ();
        const end = Date.now () + 60000;
        while ((await backend.sync.cachedProjects ()).includes (projectId))
        {
            assert.ok (Date.now () < end, 'the idle state is dropped');
            await new Promise ((resolve) => setTimeout (resolve, 50));
        }
        assert.equal (stored (projectId).revision, more.seq);
        const again = await member (backend, u.ann, projectId);
        const state = await again.state ();
        assert.equal (state.playlist.notes.length, 101);
        assert.ok (state.playlist.notes.some ((c) => c.clipId === 'late'));
        again.socket.disconnect ();
    });

    const dropped = async (projectId) =>
    {
        const end = Date.now () + 60000;
        while ((await backend.sync.cachedProjects ()).includes (projectId))
        {
            assert.ok (Date.now () < end, 'the idle state is dropped');
            await new Promise ((resolve) => setTimeout (resolve, 50));
        }
    };

    // Fault: the lanes of a state read back from the database (or pushed whole) were a plain object,
    // so a lane created with the id "__proto__" became its prototype instead of one of its lanes.
    it ('keeps a lane of any id in a state read back from the database', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Read back');
        const ann = await member (backend, u.ann, projectId);
        const lane = (id) => ({ laneId: id, laneData: { id, points: [{ id: 'p', timeTicks: 0, value: 0.5 }] } });
        assert.ok (Number.isInteger ((await ann.edit ('automationLaneCreate', lane ('first'))).seq));
        ann.socket.disconnect ();
        await dropped (projectId);

        const again = await member (backend, u.ann, projectId);
        for (const id of ['__proto__', 'points'])
        {
            const ack = await again.edit ('automationLaneCreate', lane (id));
            assert.ok (Number.isInteger (ack.seq), `${id}: ${ack.message}`);
        }
        const { lanes } = (await again.state ()).automation;
        assert.deepEqual (Object.keys (lanes).sort (), ['__proto__', 'first', 'points']);
        assert.equal (lanes.__proto__.id, '__proto__');
        again.socket.disconnect ();
    });
});


describe ('the size the fold keeps of a state', () =>
{
    const { fold } = require ('../src/projects/projectFold');
    const { adoptState, frameBytesOf, jsonBytes } = require ('../src/projects/stateChanges');

    // Fault it guards: a state's size is counted without writing it out; a count that differed from
    // the text the frame carries would let a state past its bound.
    it ('counts a value\'s bytes as JSON.stringify writes them, escapes and all', () =>
    {
        const table = [
            null, true, false, 0, -0, 1.5, 1e21, 1e-7, -123456789.125, '', 'a"b\\c', '\n\t\b\f\r\u0001\u001f\u007f', '\ud800', 'x\udc00', '\ud83c\udfb9',
            'é€\u{1F600}', [], {}, [1, 'x', null, {}], { a: 1, 'k"ey': [{ é: '\u0000' }] }, { left: undefined, out: () => 1, kept: 1 }, [undefined, () => 1],
            { clips: Array.from ({ length: 300 }, (_, i) => ({ clipId: `c${i}`, patternName: String.fromCharCode (i * 331 % 65536, i * 7919 % 65536), startBar: i / 7 })) },
        ];
        for (const value of table)
            assert.equal (jsonBytes (value), Buffer.byteLength (JSON.stringify (value) ?? ''), JSON.stringify (value)?.slice (0, 60));
    });

    // Fault it guards: the bound is checked against a size kept edit by edit; one that drifted
    // from the state's real size would let a state past the bound, or refuse edits below it.
    it ('stays the size of the state\'s frame through every kind of edit, and a refused edit changes nothing', () =>
    {
        const entry = adoptState ({ playlist: { notes: [], loopEndTime: 8 }, trackGroups: { groups: [] } });
        const clip = (i) => ({ clipId: `c${i}`, track: i % 500, startBar: i, lengthBars: 2, patternName: 'Keys' });
        const edits = [
            ['patternSync', { patternId: 'p1', action: 'add', name: 'Keys', pattern: { name: 'Keys', notes: notes (50) } }],
            ...Array.from ({ length: 30 }, (_, i) => ['playlistSync', { action: 'add', items: clip (i) }]),
            ['playlistSync', { action: 'update', items: { ...clip (3), track: 9, startBar: 7, reverseData: clip (3) } }],
            ['playlistSync', { action: 'delete', items: clip (4) }],
            ['patternSync', { patternId: 'p1', action: 'rename', name: 'Piano', oldName: 'Keys' }],
            ['patternSync', { patternId: 'p1', action: 'notes', name: 'Piano', notes: [{ uuid: 'x', note: 70, velocity: 9, startTime: 5, noteLength: 6, action: 'add' }] }],
            ['markerAdded', { marker: { id: 'm1', name: 'Drop', position: 8 } }],
            ['markerUpdated', { marker: { id: 'm1', name: 'Drop \u{1F3B5}', position: 9 } }],
            ['automationLaneCreate', { laneId: 'l1', laneData: { displayName: 'Vol', points: [{ id: 'a', timeTicks: 1, value: 0.5 }] } }],
            ['automationPointAdd', { laneId: 'l1', pointData: { id: 'b', timeTicks: 0, value: 1 } }],
            ['automationPointMove', { laneId: 'l1', pointId: 'a', newTime: 9, newValue: 0.1 }],
            ['automationPointRemove', { laneId: 'l1', pointId: 'b' }],
            ['tempoChange', { tempo: 128 }],
            ['tempoAutomation', { tempoMap: { defaultTempo: 90, tempoEvents: [{ timeTicks: 0, bpm: 90 }] } }],
            ['automationLaneDelete', { laneId: 'l1' }],
            ['markerDeleted', { previousMarker: { id: 'm1' } }],
            ['patternSync', { patternId: 'p1', action: 'delete', name: 'Piano' }],
            ['playlistSync', { action: 'fullSync', project: { patterns: { patterns: [] }, extra: [1, 2, 3] }, items: { notes: [clip (1)] } }],
            ['playlistSync', { action: 'add', items: clip (99) }],
        ];
        for (const [event, data] of edits)
        {
            const { refused } = fold (entry, event, structuredClone (data));
            assert.equal (refused, undefined, event);
            assert.ok (Math.abs (entry.bytes - frameBytesOf (entry.document)) <= 8, `${event}: kept ${entry.bytes}, the frame is ${frameBytesOf (entry.document)}`);
        }

        // Past a bound just above the state: refused, the state and its size as before.
        const before = JSON.stringify (entry.document);
        const size = entry.bytes;
        const { refused } = fold (entry, 'patternSync', { patternId: 'p2', action: 'add', name: 'Big', pattern: { name: 'Big', notes: notes (100) } }, size + 100);
        assert.match (refused, /^The project would be larger than /);
        assert.equal (JSON.stringify (entry.document), before);
        assert.equal (entry.bytes, size);
        // An edit that makes it smaller is taken whatever the bound.
        assert.equal (fold (entry, 'playlistSync', { action: 'delete', items: clip (99) }, 1).refused, undefined);
    });
});
