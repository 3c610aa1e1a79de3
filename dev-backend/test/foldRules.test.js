'use strict';

// The merged state holds what every member holds after the same edits: the fold bounds and binds
// clips, patterns, markers and lanes as the clients do, and leaves out what they refuse (the rules
// beside the protocol in README.md).

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, connected } = require ('./support/sockets');
const { people, projectWith } = require ('./support/world');

// Every catch-up from the start brings the whole state.
const syncLimits = { maxCatchUpEvents: 1 };

describe ('the merged state follows the clients\' rules', () =>
{
    let backend, u, projectId, ann;
    let edits = 0;

    /** Sends one edit and resolves with its acknowledgement. */
    const send = (event, data) => new Promise ((resolve) =>
    {
        const editId = `e${++edits}`;
        const handler = (ack) =>
        {
            if (ack.editId !== editId)
                return;
            ann.off ('editAck', handler);
            resolve (ack);
        };
        ann.on ('editAck', handler);
        ann.emit (event, { projectId, userId: u.ann.userId, ...data, editId });
    });
    const clipEdit = (action, items) => send ('playlistSync', { action, items });

    const state = async () =>
    {
        ann.emit ('requestProjectState', { projectId, full: true });
        return (await nextEvent (ann, 'projectState')).state;
    };
    const clipOf = async (clipId) => (await state ()).playlist.notes.find ((c) => c.clipId === clipId);

    before (async () =>
    {
        backend = await startBackend ({ syncLimits });
        u = await people (backend, 'ann');
        projectId = await projectWith (backend, u.ann, 'Rules');
        ann = await connected (connectSync (backend, u.ann.token));
        ann.emit ('joinProject', { projectId, userId: u.ann.userId });
        await nextEvent (ann, 'joinProjectAck');
        for (const [id, name] of [['0123456789abcdef0123456789abcdef', 'Lead'], ['fedcba9876543210fedcba9876543210', 'Bass']])
            await send ('patternSync', { patternId: id, action: 'add', name, pattern: { name, notes: [] } });
    });
    after (async () =>
    {
        ann.disconnect ();
        await backend.stop ();
    });

    // Fault: a move to bar -2 was kept as -2 while every member put the clip at bar 0, so a member
    // who loaded the state (and every snapshot) held it elsewhere.
    it ('bounds a clip\'s start and length as every member does', async () =>
    {
        const table = [
            // [what, items of the add, update (or null), [startBar, lengthBars] kept]
            ['an add before the first bar', { startBar: -5, lengthBars: 2 }, null, [0, 2]],
            ['an add past the last bar', { startBar: 1e9, lengthBars: 1e9 }, null, [10000, 10000]],
            ['an add shorter than a quarter bar', { startBar: 3, lengthBars: 0.1 }, null, [3, 1]],
            ['a move to bar -2', { startBar: 4, lengthBars: 2 }, { startBar: -2 }, [0, 2]],
            ['a move past the last bar', { startBar: 4, lengthBars: 2 }, { startBar: 20000 }, [10000, 2]],
            ['a resize to nothing', { startBar: 4, lengthBars: 2 }, { lengthBars: 0 }, [4, 0.25]],
            ['a resize below nothing', { startBar: 4, lengthBars: 2 }, { lengthBars: -3 }, [4, 0.25]],
            ['a resize past the last bar', { startBar: 4, lengthBars: 2 }, { lengthBars: 1e12 }, [4, 10000]],
        ];
        let n = 0;
        for (const [what, added, update, expected] of table)
        {
            const clip = { clipId: `bars${++n}`, track: n, patternName: 'Lead', ...added };
            await clipEdit ('add', clip);
            if (update)
                await clipEdit ('update', { ...clip, ...update, reverseData: clip });
            const kept = await clipOf (clip.clipId);
            assert.deepEqual ([kept.startBar, kept.lengthBars], expected, what);
        }
    });

    // Fault: an update naming a pattern id nobody has was kept with that id and name, while every
    // member kept the clip on its own pattern.
    it ('binds a clip to a pattern as every member does', async () =>
    {
        const lead = '0123456789abcdef0123456789abcdef', bass = 'fedcba9876543210fedcba9876543210', nobodys = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa';
        const table = [
            // [what, update's pattern members, [patternName, patternId] kept]
            ['an id and a name nobody has', { patternId: nobodys, patternName: 'Ghost' }, ['Lead', lead]],
            ['a name nobody has', { patternName: 'Ghost' }, ['Lead', lead]],
            ['an id nobody has with the name of a pattern', { patternId: nobodys, patternName: 'Bass' }, ['Bass', bass]],
            ['the id of a pattern under another name', { patternId: bass, patternName: 'Old name' }, ['Bass', bass]],
        ];
        let n = 0;
        for (const [what, named, expected] of table)
        {
            const clip = { clipId: `bind${++n}`, track: 20 + n, startBar: 1, lengthBars: 1, patternName: 'Lead', patternId: lead };
            await clipEdit ('add', clip);
            assert.deepEqual (((c) => [c.patternName, c.patternId]) (await clipOf (clip.clipId)), ['Lead', lead], `${what}: the add`);
            await clipEdit ('update', { ...clip, ...named, reverseData: clip });
            const kept = await clipOf (clip.clipId);
            assert.deepEqual ([kept.patternName, kept.patternId], expected, what);
        }

        // A clip whose own pattern is unknown loses nothing by a new name; an audio clip keeps its name.
        await clipEdit ('add', { clipId: 'orphan', track: 40, startBar: 1, patternName: 'Gone' });
        await clipEdit ('update', { clipId: 'orphan', track: 40, startBar: 1, patternName: 'Ghost', reverseData: { clipId: 'orphan', track: 40, startBar: 1, patternName: 'Gone' } });
        assert.deepEqual (((c) => [c.patternName, c.patternId]) (await clipOf ('orphan')), ['Ghost', undefined]);
        await clipEdit ('add', { clipId: 'audio', track: 41, startBar: 1, patternName: 'Kick', isAudioPattern: true });
        await clipEdit ('update', { clipId: 'audio', track: 41, startBar: 1, patternName: 'Bass', reverseData: { clipId: 'audio', track: 41, startBar: 1, patternName: 'Kick' } });
        assert.deepEqual (((c) => [c.patternName, c.patternId]) (await clipOf ('audio')), ['Kick', undefined]);
    });
    // Fault: edits every member refuses (a note of pitch 128, a marker at bar -1, a region ending
    // before it starts, a point value of 1.5, a pattern id with a space) were folded, clamped or
    // whole, so a member who joined later held what the others never had.
    it ('leaves out of the state the patterns, notes, markers and lanes every member refuses', async () =>
    {
        const lead = '0123456789abcdef0123456789abcdef';
        const note = { uuid: 'n1', note: 60, velocity: 100, startTime: 0, noteLength: 480 };
        await send ('patternSync', { patternId: lead, action: 'notes', name: 'Lead', notes: [{ ...note, action: 'add' }] });
        await send ('markerAdded', { marker: { id: 'good', name: 'Good', position: 1 } });
        await send ('automationLaneCreate', { laneId: 'lane', laneData: { id: 'lane', displayName: 'Volume', points: [{ id: 'p1', timeTicks: 0, value: 0.5 }] } });
        const before = await state ();

        const pattern = (patternId, members) => ['patternSync', { patternId, action: 'add', name: 'Junk', pattern: { name: 'Junk', notes: [], ...members } }];
        const table = [
            // [what, event, data]
            ['a pattern id with a space', ...pattern ('junk 1', {})],
            ['a pattern named with a control character', 'patternSync', { patternId: 'junk2', action: 'add', name: 'J\u0001', pattern: { name: 'J\u0001', notes: [] } }],
            ['a note of pitch 128', ...pattern ('junk3', { notes: [{ ...note, note: 128 }] })],
            ['a note of velocity -4', ...pattern ('junk4', { notes: [{ ...note, velocity: -4 }] })],
            ['a note starting at a fraction of a tick', ...pattern ('junk5', { notes: [{ ...note, startTime: 1.7 }] })],
            ['a note past the arrangement', ...pattern ('junk6', { notes: [{ ...note, noteLength: 1e12 }] })],
            ['a note without a uuid', ...pattern ('junk7', { notes: [{ note: 60 }] })],
            ['a note edit of pitch 128', 'patternSync', { patternId: lead, action: 'notes', name: 'Lead', notes: [{ ...note, uuid: 'n2', note: 128, action: 'add' }] }],
            ['a note edit that moves a note before the start', 'patternSync', { patternId: lead, action: 'notes', name: 'Lead', notes: [{ ...note, startTime: -480, action: 'update' }] }],
            ['a note edit without notes', 'patternSync', { patternId: lead, action: 'notes', name: 'Lead' }],
            ['a marker at bar -1', 'markerAdded', { marker: { id: 'm1', name: 'Before', position: -1 } }],
            ['a marker past the last bar', 'markerAdded', { marker: { id: 'm2', name: 'After', position: 10001 } }],
            ['a region ending before it starts', 'markerAdded', { marker: { id: 'm3', name: 'Backwards', position: 8, isRegion: true, endPosition: 4 } }],
            ['a marker moved to bar -1', 'markerUpdated', { marker: { id: 'good', name: 'Good', position: -1 } }],
            ['a lane with a value of 1.5', 'automationLaneCreate', { laneId: 'l1', laneData: { id: 'l1', points: [{ id: 'p', timeTicks: 0, value: 1.5 }] } }],
            ['a lane with a tension of 2', 'automationLaneCreate', { laneId: 'l2', laneData: { id: 'l2', points: [{ id: 'p', timeTicks: 0, value: 0.5, tension: 2 }] } }],
            ['a lane named with a control character', 'automationLaneCreate', { laneId: 'l3', laneData: { id: 'l3', displayName: 'Vol\u0007', points: [] } }],
            ['a lane of an unknown target', 'automationLaneCreate', { laneId: 'l4', laneData: { id: 'l4', targetType: 99, points: [] } }],
            ['a point past the arrangement', 'automationPointAdd', { laneId: 'lane', pointData: { id: 'p2', timeTicks: 1e12, value: 0.5 } }],
            ['a point moved past the arrangement', 'automationPointMove', { laneId: 'lane', pointId: 'p1', newTime: 1e12, newValue: 0.5 }],
        ];
        for (const [what, event, data] of table)
        {
            const ack = await send (event, data);
            assert.deepEqual ([ack.refused, ack.seq], [true, undefined], `${what}: refused to its sender, ordered for nobody`);
            assert.match (ack.message, /^The edit is not valid: /, what);
        }

        const after = await state ();
        for (const section of ['patterns', 'markers', 'automation'])
            assert.deepEqual (after[section], before[section], `the ${section} are as before`);
    });

    // Fault: a lane created with the id "__proto__" was ordered and relayed, but became the
    // prototype of the state's lane map instead of one of its lanes, and later lanes named after a
    // lane's members ("points", "id") were refused; lanes with a dot, a space or 65 characters in
    // their id passed the checks and were created on every member but never kept; a create whose
    // "laneId" and "laneData.id" differ was kept under one while the members made the other.
    it ('keeps every lane it orders under the id the members create, and refuses those it cannot keep', async () =>
    {
        const names = ['__proto__', 'points', 'id', 'constructor', 'toString', 'hasOwnProperty'];
        for (const laneId of names)
        {
            const ack = await send ('automationLaneCreate', { laneId, laneData: { id: laneId, displayName: `Lane ${laneId}`, points: [{ id: 'p1', timeTicks: 0, value: 0.5 }] } });
            assert.ok (Number.isInteger (ack.seq), `${laneId}: ${ack.message}`);
        }
        assert.ok (Number.isInteger ((await send ('automationPointAdd', { laneId: '__proto__', pointId: 'p2', pointData: { id: 'p2', timeTicks: 960, value: 1 } })).seq));
        const lanes = (await state ()).automation.lanes;
        for (const laneId of names)
            assert.equal (Object.hasOwn (lanes, laneId) && lanes[laneId].id, laneId, `${laneId} is a lane of the state`);
        assert.deepEqual (lanes.__proto__.points.map ((p) => p.id), ['p1', 'p2']);
        assert.ok (Number.isInteger ((await send ('automationLaneDelete', { laneId: '__proto__' })).seq));
        assert.equal (Object.hasOwn ((await state ()).automation.lanes, '__proto__'), false);

        const lane = (id) => ({ id, displayName: 'Lane', points: [] });
        const table = [
            // [what, event, data, reason]
            ['a lane id with a dot', 'automationLaneCreate', { laneId: 'a.b', laneData: lane ('a.b') }, '"laneId" is not a lane id'],
            ['a lane id with a space', 'automationLaneCreate', { laneId: 'a b', laneData: lane ('a b') }, '"laneId" is not a lane id'],
            ['a lane id of 65 characters', 'automationLaneCreate', { laneId: 'l'.repeat (65), laneData: lane ('l'.repeat (65)) }, '"laneId" is not a lane id'],
            ['a lane whose data names an id with a slash', 'automationLaneCreate', { laneId: 'ok', laneData: lane ('o/k') }, 'laneData "id" is not a lane id'],
            ['a lane whose data names another lane', 'automationLaneCreate', { laneId: 'mine', laneData: lane ('theirs') }, '"laneData" names another lane than "laneId"'],
            ['a lane named by its data only', 'automationLaneCreate', { laneData: lane ('unnamed') }, '"laneData" names another lane than "laneId"'],
            ['an update whose data names another lane', 'automationLaneUpdate', { laneId: 'points', laneData: lane ('id') }, '"laneData" names another lane than "laneId"'],
            ['a point of a lane id with a dot', 'automationPointAdd', { laneId: 'points.x', pointData: { id: 'p', timeTicks: 0, value: 0 } }, '"laneId" is not a lane id'],
            ['a point of no lane', 'automationPointAdd', { pointData: { id: 'p', timeTicks: 0, value: 0 } }, 'no lane id'],
        ];
        for (const [what, event, data, reason] of table)
        {
            const ack = await send (event, data);
            assert.deepEqual ([ack.refused, ack.seq, ack.message], [true, undefined, `The edit is not valid: ${reason}`], what);
        }
        assert.deepEqual (Object.keys ((await state ()).automation.lanes).sort (), names.filter ((n) => n !== '__proto__').concat ('lane').sort ());
    });

    // Fault: a lane created without "laneData.id" was kept under its "laneId", while every member
    // gave the lane it created from the relayed edit an id of its own.
    it ('relays a lane created without its id in its data with the id the state keeps it under', async () =>
    {
        const other = await connected (connectSync (backend, u.ann.token));
        other.emit ('joinProject', { projectId, userId: u.ann.userId });
        await nextEvent (other, 'joinProjectAck');
        const relayed = nextEvent (other, 'automationLaneCreate');
        const ack = await send ('automationLaneCreate', { laneId: 'bare', laneData: { displayName: 'Bare', points: [] } });
        assert.ok (Number.isInteger (ack.seq));
        assert.deepEqual ((await relayed).laneData, { id: 'bare', displayName: 'Bare', points: [] });
        assert.equal ((await state ()).automation.lanes.bare.id, 'bare');
        other.disconnect ();
    });

    // Fault: a point at tick 480.5 was kept at 480.5 in the state, while every member holds it at
    // tick 480 (a fraction is cut as the client reads a tick into a whole number).
    it ('keeps a point\'s tick as the members hold it, a fraction cut', async () =>
    {
        await send ('automationLaneCreate', { laneId: 'ticks', laneData: { id: 'ticks', points: [{ id: 'a', timeTicks: 960.9, value: 0.5 }, { id: 'b', timeTicks: 480, value: 0.5 }] } });
        await send ('automationPointAdd', { laneId: 'ticks', pointId: 'c', pointData: { id: 'c', timeTicks: 480.5, value: 1 } });
        await send ('automationPointAdd', { laneId: 'ticks', pointId: 'd', pointData: { id: 'd', timeTicks: 0.999, value: 1 } });
        assert.deepEqual ((await state ()).automation.lanes.ticks.points.map ((p) => [p.id, p.timeTicks]), [['d', 0], ['b', 480], ['c', 480], ['a', 960]]);
    });

    // Fault: the fold cut names at 256 UTF-16 units where members cut at 256 characters, kept a
    // region whose start was moved past its end as it came where members swap its ends, and kept
    // markers in the order they came where members keep them by place, so an edit naming a marker
    // by its index changed another one.
    it ('names, places and orders patterns and markers as every member does', async () =>
    {
        const piano = '\u{1F3B9}'.repeat (200);
        await send ('patternSync', { patternId: 'keys', action: 'add', name: piano, pattern: { name: piano, notes: [] } });
        await clipEdit ('add', { clipId: 'keys1', track: 60, startBar: 1, patternName: piano });
        const named = await state ();
        assert.equal (named.patterns.patterns.find ((p) => p.id === 'keys').name, piano);
        assert.deepEqual (((c) => [c.patternName, c.patternId]) (named.playlist.notes.find ((c) => c.clipId === 'keys1')), [piano, 'keys']);

        const markers = async () => (await state ()).markers.markers.filter ((m) => m.id !== 'good').map ((m) => [m.id, m.position, m.endPosition]);
        await send ('markerAdded', { marker: { id: 'region', name: 'Chorus', position: 20, isRegion: true, endPosition: 24 } });
        await send ('markerAdded', { marker: { id: 'late', name: 'Late', position: 40 } });
        await send ('markerAdded', { marker: { id: 'early', name: 'Early', position: 10 } });
        assert.deepEqual (await markers (), [['early', 10, undefined], ['region', 20, 24], ['late', 40, undefined]]);

        // A point value moves a region's start; moved past its end, the ends change places.
        await send ('markerUpdated', { marker: { id: 'region', name: 'Chorus', position: 30 } });
        assert.deepEqual (await markers (), [['early', 10, undefined], ['region', 24, 30], ['late', 40, undefined]]);

        // An older member names the marker by its index in that order.
        await send ('markerUpdated', { markerIndex: 1, marker: { name: 'Early', position: 12 } });
        assert.deepEqual ((await state ()).markers.markers.map ((m) => [m.id, m.position]), [['good', 1], ['early', 12], ['region', 24], ['late', 40]]);

        // A document pushed whole keeps its names as pushed; members read them by the rule, and an
        // edit naming a pattern so read (a control character as a space) finds it and its clips.
        const { seq } = await send ('markerDeleted', { previousMarker: { id: 'late' } });
        const pushed = await send ('playlistSync', {
            action: 'fullSync',
            baseRevision: seq,
            project: {
                patterns: { patterns: [{ name: 'Old\u0001Name', id: 'old', notes: [] }] },
                playlist: { notes: [{ clipId: 'oldclip', track: 1, startBar: 1, lengthBars: 1, patternName: 'Old\u0001Name', patternId: 'old' }] },
            },
        });
        assert.ok (Number.isInteger (pushed.seq), 'the push is taken');
        await send ('patternSync', { patternId: 'nosuch', action: 'delete', name: 'Old Name' });
        const emptied = await state ();
        assert.deepEqual ([emptied.patterns.patterns, emptied.playlist.notes], [[], []]);
    });
});
