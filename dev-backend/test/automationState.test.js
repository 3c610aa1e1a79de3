'use strict';

// The merged state holds a project's lanes and tempo map as every member holds them after the
// same edits (the client's AutomationLane, AutomationNetworkSync and TempoMap): a member who
// loads it, a newcomer, plays what the members who applied the edits one by one play.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, connected } = require ('./support/sockets');
const { people, projectWith } = require ('./support/world');

// Every catch-up from the start brings the whole state.
const syncLimits = { maxCatchUpEvents: 1 };

/** A lane's points as [id, ticks, value]. */
const pointsOf = (lane) => lane.points.map ((p) => [p.id, p.timeTicks, p.value]);

describe ('the merged state holds lanes and the tempo map as every member does', () =>
{
    let backend, u, projectId, ann;
    let edits = 0;
    let lastSeq = 0;

    /** Sends one edit and resolves with its acknowledgement. */
    const send = (event, data) => new Promise ((resolve) =>
    {
        const editId = `e${++edits}`;
        const handler = (ack) =>
        {
            if (ack.editId !== editId)
                return;
            ann.off ('editAck', handler);
            if (Number.isInteger (ack.seq))
                lastSeq = ack.seq;
            resolve (ack);
        };
        ann.on ('editAck', handler);
        ann.emit (event, { projectId, userId: u.ann.userId, ...data, editId });
    });
    const taken = async (event, data) =>
    {
        const ack = await send (event, data);
        assert.ok (Number.isInteger (ack.seq), `${event} taken: ${ack.message}`);
        return ack;
    };

    const state = async () =>
    {
        ann.emit ('requestProjectState', { projectId, full: true });
        return (await nextEvent (ann, 'projectState')).state;
    };
    const laneOf = async (laneId) => (await state ()).automation.lanes[laneId];

    before (async () =>
    {
        backend = await startBackend ({ syncLimits });
        u = await people (backend, 'ann');
        projectId = await projectWith (backend, u.ann, 'Automation');
        ann = await connected (connectSync (backend, u.ann.token));
        ann.emit ('joinProject', { projectId, userId: u.ann.userId });
        await nextEvent (ann, 'joinProjectAck');
    });
    after (async () =>
    {
        ann.disconnect ();
        await backend.stop ();
    });

    // Fault: a lane created with its points out of order and an id twice was kept as it came,
    // while every member sorts the points by tick and keeps one point per id (the values of the
    // later one in tick order, where the earlier one stands); a later add, move or remove then
    // left the state and the members with different lanes.
    it ('keeps a new lane\'s points by tick, one per id, and applies later point edits to them as members do', async () =>
    {
        await taken ('automationLaneCreate', {
            laneId: 'dups',
            laneData: {
                id: 'dups',
                points: [
                    { id: 'c', timeTicks: 960, value: 0.1 },
                    { id: 'a', timeTicks: 480, value: 0.2 },
                    { id: 'b', timeTicks: 0, value: 0.3 },
                    { id: 'a', timeTicks: 1440, value: 0.4 },
                    { timeTicks: 480, value: 0.5 },
                    { id: '', timeTicks: 0, value: 0.6 },
                    { id: 'b', timeTicks: 0, value: 0.7 },
                ],
            },
        });
        // Points without an id are each their own point.
        assert.deepEqual (pointsOf (await laneOf ('dups')), [['b', 0, 0.7], ['', 0, 0.6], ['', 480, 0.5], ['c', 960, 0.1], ['a', 1440, 0.4]]);

        const table = [
            // [what, event, data, points after]
            ['an add of no id replaces the first point of no id', 'automationPointAdd', { laneId: 'dups', pointData: { id: '', timeTicks: 960, value: 0.9 } },
             [['b', 0, 0.7], ['', 480, 0.5], ['', 960, 0.9], ['c', 960, 0.1], ['a', 1440, 0.4]]],
            ['a new point goes after the points of its tick', 'automationPointAdd', { laneId: 'dups', pointId: 'd', pointData: { id: 'd', timeTicks: 480, value: 1 } },
             [['b', 0, 0.7], ['', 480, 0.5], ['d', 480, 1], ['', 960, 0.9], ['c', 960, 0.1], ['a', 1440, 0.4]]],
            ['a point moved back goes after the points of its new tick', 'automationPointMove', { laneId: 'dups', pointId: 'a', newTime: 0, newValue: 0.25 },
             [['b', 0, 0.7], ['a', 0, 0.25], ['', 480, 0.5], ['d', 480, 1], ['', 960, 0.9], ['c', 960, 0.1]]],
            ['a remove takes the point of its id', 'automationPointRemove', { laneId: 'dups', pointId: 'b' },
             [['a', 0, 0.25], ['', 480, 0.5], ['d', 480, 1], ['', 960, 0.9], ['c', 960, 0.1]]],
        ];
        for (const [what, event, data, expected] of table)
        {
            await taken (event, data);
            assert.deepEqual (pointsOf (await laneOf ('dups')), expected, what);
        }
    });

    // Fault: a point sent without an id was kept without one, and a later add of the id "" (which
    // a member reads a missing id as) appended a second point where members replaced the first;
    // a remove or move naming no point took or moved points without an id, which no member does.
    it ('reads a point without an id as one of the id "", and refuses point edits that name none', async () =>
    {
        await taken ('automationLaneCreate', { laneId: 'noid', laneData: { id: 'noid', points: [{ timeTicks: 0, value: 0.2 }, { id: 'x', timeTicks: 960, value: 0.4 }] } });
        assert.deepEqual (pointsOf (await laneOf ('noid')), [['', 0, 0.2], ['x', 960, 0.4]]);
        await taken ('automationPointAdd', { laneId: 'noid', pointData: { id: '', timeTicks: 480, value: 0.8 } });
        assert.deepEqual (pointsOf (await laneOf ('noid')), [['', 480, 0.8], ['x', 960, 0.4]]);
        await taken ('automationPointAdd', { laneId: 'noid', pointData: { timeTicks: 1920, value: 1 } });
        assert.deepEqual (pointsOf (await laneOf ('noid')), [['x', 960, 0.4], ['', 1920, 1]]);

        for (const [event, data] of [['automationPointRemove', { laneId: 'noid' }], ['automationPointMove', { laneId: 'noid', newTime: 0, newValue: 0 }]])
        {
            const ack = await send (event, data);
            assert.deepEqual ([ack.refused, ack.seq, ack.message], [true, undefined, 'The edit is not valid: no point id'], event);
        }
        assert.deepEqual (pointsOf (await laneOf ('noid')), [['x', 960, 0.4], ['', 1920, 1]]);
    });

    // Fault: an update replaced the whole lane, its target and track too, so a setting it did not
    // give became its kind's default on a newcomer, and one given unreadably (a flag as a text, an
    // empty name or colour) was kept, while members take only the settings given readably over
    // the lane's own and never change its target.
    it ('takes only the settings an update gives readably over the lane\'s own, never its target', async () =>
    {
        await taken ('automationLaneCreate', {
            laneId: 'cutoff',
            laneData: {
                id: 'cutoff', targetType: 5, ownerTrackId: 'track-1', pluginInstanceId: 'plug-1', parameterIndex: 3, targetId: 'ignored', writeMode: 2,
                displayName: 'Cutoff', color: 'FF112233', bypassed: true, readEnabled: false, defaultCurve: 2, writeEnabled: 'yes', points: [],
            },
        });
        const target = { id: 'cutoff', targetType: 5, ownerTrackId: 'track-1', pluginInstanceId: 'plug-1', parameterIndex: 3 };
        // Kept as members hold it: no setting they ignore, the colour as they write it.
        assert.deepEqual (await laneOf ('cutoff'), { ...target, displayName: 'Cutoff', color: 'ff112233', bypassed: true, readEnabled: false, defaultCurve: 2, points: [] });

        const table = [
            // [what, laneData of the update, settings after]
            ['a new target and track, an empty name and colour, a flag as a text',
             { targetType: 0, ownerTrackId: 'track-9', pluginInstanceId: 'other', parameterIndex: 7, displayName: '', color: '', bypassed: 'no', readEnabled: true, writeEnabled: 1 },
             { displayName: 'Cutoff', color: 'ff112233', bypassed: true, readEnabled: true, defaultCurve: 2 }],
            ['a name, a colour of more than eight digits, a curve and a flag',
             { displayName: 'Filter', color: '#12ff0000ff', defaultCurve: 5, writeEnabled: false, bypassed: false },
             { displayName: 'Filter', color: 'ff0000ff', bypassed: false, readEnabled: true, writeEnabled: false, defaultCurve: 5 }],
            ['nothing readable', { color: 7, readEnabled: null, writeMode: 3 },
             { displayName: 'Filter', color: 'ff0000ff', bypassed: false, readEnabled: true, writeEnabled: false, defaultCurve: 5 }],
        ];
        for (const [what, laneData, settings] of table)
        {
            await taken ('automationLaneUpdate', { laneId: 'cutoff', laneData });
            assert.deepEqual (await laneOf ('cutoff'), { ...target, ...settings, points: [] }, what);
        }
    });

    // Fault: the tempo map of a "tempoAutomation" was kept as it came, while every member cuts an
    // event's ticks to a whole number, bounds its tempo to 20 to 999 BPM, keeps one event per
    // place (the later one) in order of place, and drops a time signature it cannot use.
    it ('keeps a tempo map as members read it', async () =>
    {
        await taken ('tempoAutomation', {
            tempoMap: {
                sampleRate: 100,
                defaultTempo: 1500,
                defaultTimeSignatureNum: 3,
                defaultTimeSignatureDenom: 0,
                tempoEvents: [
                    { timeTicks: 960.7, bpm: 10 },
                    { timeTicks: 0, bpm: 140, isRamp: true },
                    { timeTicks: 960, bpm: 90 },
                    { timeTicks: -5, bpm: 100 },
                    { timeTicks: 480, bpm: null },
                    { timeTicks: 480 },
                    7,
                    { timeTicks: 2e12, bpm: 60.5, isRamp: 1 },
                ],
                timeSigEvents: [
                    { barNumber: 4.9, numerator: 3, denominator: 4 },
                    { barNumber: 2, numerator: 0, denominator: 4 },
                    { barNumber: 4, numerator: 6, denominator: 8 },
                    { barNumber: -3, numerator: 5, denominator: 4 },
                    { barNumber: 1, numerator: 7, denominator: 4000 },
                ],
            },
        });
        assert.deepEqual ((await state ()).tempoMap, {
            defaultTempo: 999,
            tempoEvents: [{ timeTicks: 0, bpm: 100, isRamp: false }, { timeTicks: 960, bpm: 90, isRamp: false }, { timeTicks: 2 ** 40, bpm: 60.5, isRamp: true }],
            timeSigEvents: [{ barNumber: 0, numerator: 5, denominator: 4 }, { barNumber: 4, numerator: 6, denominator: 8 }],
        });

        await taken ('tempoAutomation', { tempoMap: { sampleRate: 48000, defaultTempo: 12.5, defaultTimeSignatureNum: 7, defaultTimeSignatureDenom: 8 } });
        assert.deepEqual ((await state ()).tempoMap, { sampleRate: 48000, defaultTempo: 20, defaultTimeSignatureNum: 7, defaultTimeSignatureDenom: 8 });

        // A member reads a text where a number goes by rules of its own: such a map is refused.
        for (const [what, tempoMap] of [
            ['ticks as a text', { tempoEvents: [{ timeTicks: '480', bpm: 120 }] }],
            ['a ramp as a text', { tempoEvents: [{ timeTicks: 480, bpm: 120, isRamp: 'true' }] }],
            ['a bar past 2^53', { timeSigEvents: [{ barNumber: 2 ** 63, numerator: 4, denominator: 4 }] }],
            ['a signature as a text', { defaultTimeSignatureNum: '3', defaultTimeSignatureDenom: 4 }],
        ])
        {
            const ack = await send ('tempoAutomation', { tempoMap });
            assert.deepEqual ([ack.refused, ack.seq], [true, undefined], what);
            assert.match (ack.message, /^The edit is not valid: /, what);
        }
        assert.equal ((await state ()).tempoMap.defaultTimeSignatureNum, 7, 'the map is as before');
    });

    // Fault: a tempo change was read with parseFloat, so "1e2" set 100 BPM and "+150" 150 BPM in
    // the state while every member reads a tempo's leading whole number (1, 0) and ignores it.
    it ('reads a tempo change\'s tempo as members do', async () =>
    {
        await taken ('tempoChange', { tempo: 128 });
        const table = [
            // [tempo sent, the state's tempo after]
            ['1e2', 128],
            ['+150', 128],
            ['0x90', 128],
            [' 140 bpm', 140],
            [99.75, 99],
            ['4294967396', 99],
            ['-120', 99],
            [true, 99],
            ['300', 300],
        ];
        for (const [tempo, expected] of table)
        {
            await send ('tempoChange', { tempo });
            assert.equal ((await state ()).tempoMap.defaultTempo, expected, JSON.stringify (tempo));
        }
    });

    // Fault: an owner's full push became the state with its lanes as pushed: out of order, an id
    // twice, a list of lanes (which the next lane edit emptied), lanes members leave out (an id
    // they refuse, one that names another lane, a point out of range) and a tempo map as sent,
    // while every member who loads it reads it as it reads a peer's new lanes and tempo map; a
    // push of the playlist alone left the lanes in the state that every member who loaded it
    // dropped.
    it ('keeps the lanes and tempo map of an owner\'s full push as members read them', async () =>
    {
        const push = (project) => send ('playlistSync', { action: 'fullSync', baseRevision: lastSeq, project, items: { notes: [] } });
        const listed = await push ({
            automation: {
                lanes: [
                    { id: 'one', displayName: 'One', points: [{ id: 'x', timeTicks: 960, value: 0.1 }, { id: 'y', timeTicks: 0, value: 0.2 }, { id: 'x', timeTicks: 10, value: 0.3 }] },
                    { id: 'one', displayName: 'Again', points: [] },
                    { id: 'a.b', points: [] },
                    { id: 'two', points: [{ id: 'p', timeTicks: -1, value: 0.5 }] },
                    { points: [] },
                    'three',
                    { id: 'four', targetType: 6, ownerTrackId: 'track-2', pluginInstanceId: 'p', color: '', writeMode: 1, points: [] },
                ],
            },
            tempoMap: { defaultTempo: 90, tempoEvents: [{ timeTicks: 1.5, bpm: 2000 }, { timeTicks: 1, bpm: 80 }] },
        });
        assert.ok (Number.isInteger (listed.seq), listed.message);
        const pushed = await state ();
        assert.deepEqual (Object.keys (pushed.automation.lanes), ['one', 'four']);
        assert.deepEqual (pushed.automation.lanes.one, { id: 'one', displayName: 'One', points: [{ id: 'y', timeTicks: 0, value: 0.2 }, { id: 'x', timeTicks: 960, value: 0.1 }] });
        assert.deepEqual (pushed.automation.lanes.four, { id: 'four', targetType: 6, points: [] });
        assert.deepEqual (pushed.tempoMap, { defaultTempo: 90, tempoEvents: [{ timeTicks: 1, bpm: 80, isRamp: false }] });

        // The lanes are the state's: a later edit finds them.
        await taken ('automationPointAdd', { laneId: 'one', pointData: { id: 'z', timeTicks: 5, value: 1 } });
        assert.deepEqual (pointsOf (await laneOf ('one')), [['y', 0, 0.2], ['z', 5, 1], ['x', 960, 0.1]]);

        const keyed = await push ({ automation: { lanes: { mine: { id: 'theirs', points: [] }, bare: { points: [{ timeTicks: 3, value: 0.5 }] }, five: 5 } } });
        assert.ok (Number.isInteger (keyed.seq), keyed.message);
        assert.deepEqual ((await state ()).automation.lanes, { bare: { id: 'bare', points: [{ id: '', timeTicks: 3, value: 0.5 }] } });

        // A push of the playlist alone is the whole project to a member who loads it: no lanes.
        const playlistOnly = await send ('playlistSync', { action: 'fullSync', baseRevision: lastSeq, items: { notes: [] } });
        assert.ok (Number.isInteger (playlistOnly.seq), playlistOnly.message);
        assert.equal ((await state ()).automation, undefined);

        // What a member reads of a text where a number goes is its own: such a push is refused.
        for (const [what, project, reason] of [
            ['a tempo event\'s ticks as a text', { tempoMap: { tempoEvents: [{ timeTicks: '1', bpm: 80 }] } }, 'The tempo map is not valid: tempoEvents: "timeTicks" is not a number'],
            ['a lane\'s target as a text', { automation: { lanes: { six: { targetType: '5' } } } }, 'The lane six is not valid: "targetType" is not a number'],
            ['a lane\'s track as a number', { automation: { lanes: [{ id: 'seven', ownerTrackId: 7 }] } }, 'The lane seven is not valid: "ownerTrackId" is not a text'],
        ])
        {
            const ack = await push (project);
            assert.deepEqual ([ack.refused, ack.seq, ack.message], [true, undefined, reason], what);
        }
    });
});

describe ('the owner\'s first copy under the edits made before it', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ({ syncLimits });
        u = await people (backend, 'ann', 'bob');
    });
    after (() => backend.stop ());

    const member = async (user, projectId) =>
    {
        const socket = await connected (connectSync (backend, user.token));
        socket.emit ('joinProject', { projectId, userId: user.userId });
        await nextEvent (socket, 'joinProjectAck');
        const send = (event, data, editId) => new Promise ((resolve) =>
        {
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
        return { socket, send };
    };

    // Fault: the owner's first copy was taken into a project an editor had edited before it with
    // its lanes as pushed: a list of lanes was emptied by the editor's lane edit folded on it, so the
    // owner's lanes were in no member's state but the owner's.
    it ('holds the copy\'s lanes as members read them, with the editor\'s lane beside them', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'First copy', [[u.bob, 'editor']]);
        const bob = await member (u.bob, projectId);
        assert.ok (Number.isInteger ((await bob.send ('automationLaneCreate', { laneId: 'bobs', laneData: { id: 'bobs', points: [] } }, 'b1')).seq));

        const ann = await member (u.ann, projectId);
        const project = {
            automation: { lanes: [{ id: 'anns', displayName: 'Mine', points: [{ id: 'q', timeTicks: 960, value: 1 }, { id: 'p', timeTicks: 0, value: 0 }] }] },
            tempoMap: { defaultTempo: 2000, tempoEvents: [{ timeTicks: 1.5, bpm: 90 }] },
            playlist: { notes: [] },
        };
        const taken = await ann.send ('playlistSync', { action: 'fullSync', baseRevision: 0, project, items: project.playlist }, 'a1');
        assert.ok (Number.isInteger (taken.seq), taken.message);

        bob.socket.emit ('requestProjectState', { projectId, full: true });
        const { state } = await nextEvent (bob.socket, 'projectState');
        assert.deepEqual (state.automation.lanes, {
            anns: { id: 'anns', displayName: 'Mine', points: [{ id: 'p', timeTicks: 0, value: 0 }, { id: 'q', timeTicks: 960, value: 1 }] },
            bobs: { id: 'bobs', points: [] },
        });
        assert.deepEqual (state.tempoMap, { defaultTempo: 999, tempoEvents: [{ timeTicks: 1, bpm: 90, isRamp: false }] });
        ann.socket.disconnect ();
        bob.socket.disconnect ();
    });
});

describe ('a state kept by an earlier version', () =>
{
    const { fold } = require ('../src/projects/projectFold');
    const { adoptState } = require ('../src/projects/stateChanges');

    // Fault: a remove took every point of its id, while a member removes the first one only (a
    // state from before points were kept one per id may hold an id twice).
    it ('removes only the first point of an id, as members do', () =>
    {
        const entry = adoptState ({ automation: { lanes: { old: { id: 'old', points: [{ id: 'p', timeTicks: 0, value: 0 }, { id: 'p', timeTicks: 9, value: 1 }] } } } });
        assert.equal (fold (entry, 'automationPointRemove', { laneId: 'old', pointId: 'p' }).refused, undefined);
        assert.deepEqual (pointsOf (entry.document.automation.lanes.old), [['p', 9, 1]]);
    });
});
