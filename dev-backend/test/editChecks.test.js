'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, waitFor } = require ('./support/sockets');
const { people, projectWith } = require ('./support/world');
const { editProblem } = require ('../src/projects/editChecks');

// Every catch-up from the start brings the whole state.
const syncLimits = { maxCatchUpEvents: 1 };

describe ('edits the clients refuse', () =>
{
    let backend, u, projectId;
    const sockets = [];

    const member = async (user) =>
    {
        const socket = await connected (connectSync (backend, user.token));
        sockets.push (socket);
        socket.emit ('joinProject', { projectId, userId: user.userId });
        await nextEvent (socket, 'joinProjectAck');
        return socket;
    };

    before (async () =>
    {
        backend = await startBackend ({ syncLimits });
        u = await people (backend, 'ann', 'bob');
        projectId = await projectWith (backend, u.ann, 'Refused', [[u.bob, 'editor']]);
    });
    after (async () =>
    {
        for (const s of sockets)
            s.disconnect ();
        await backend.stop ();
    });

    // Fault: the merged state folded what every client refuses (a clip on track 2147483647, a move
    // to track -5), so a member who loaded the state held clips that the members who applied the
    // edits one by one never had, and their copies differed for good. Then such edits were still
    // ordered and relayed to every member (one of them applied part of a tempo map of 60 000
    // events), though the server did not take them.
    it ('refuses them to their sender with the reason, orders them for nobody and leaves them out of the merged state', async () =>
    {
        const ann = await member (u.ann);
        const bob = await member (u.bob);
        const seenByAnn = recorder (ann);
        const acks = recorder (bob);
        const target = { clipId: 'c1', track: 1, startBar: 1, lengthBars: 1, patternName: 'Target' };
        const junk = [
            ['playlistSync', { action: 'add', items: { track: 2147483647, startBar: 1, patternName: 'Far' } }, '"track" is not a track from 0 to 499'],
            ['playlistSync', { action: 'add', items: { track: -1, startBar: 1, patternName: 'Above' } }, '"track" is not a track from 0 to 499'],
            ['playlistSync', { action: 'add', items: { track: 500, startBar: 1, patternName: 'Below' } }, '"track" is not a track from 0 to 499'],
            ['playlistSync', { action: 'add', items: { track: '3', startBar: 1, patternName: 'TextTrack' } }, '"track" is not a track from 0 to 499'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 'x', patternName: 'TextBar' } }, '"startBar" is not a number'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 1, patternName: 7 } }, '"patternName" is not a usable name'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 1, patternName: ' ' } }, '"patternName" is not a usable name'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 1 } }, '"patternName" is not a usable name'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 1, patternName: 'bad\u0001name' } }, '"patternName" is not a usable name'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 1, patternName: '\ud800' } }, '"patternName" is not a usable name'],
            ['playlistSync', { action: 'add', items: { track: 3, startBar: 1, patternName: 'n'.repeat (257) } }, '"patternName" is not a usable name'],
            ['playlistSync', { action: 'update', items: { clipId: 'c1', track: 2147483647, startBar: 1, patternName: 'Target', reverseData: { track: 1, startBar: 1, patternName: 'Target' } } }, '"track" is not a track from 0 to 499'],
            ['playlistSync', { action: 'update', items: { clipId: 'c1', track: -5, startBar: 1, patternName: 'Target', reverseData: { track: 1, startBar: 1, patternName: 'Target' } } }, '"track" is not a track from 0 to 499'],
            ['markerAdded', { marker: { name: '', position: 1 } }, '"name" is not a usable name'],
            ['tempoAutomation', { tempoMap: { defaultTempo: 90, tempoEvents: Array.from ({ length: 60000 }, (_, i) => ({ timeTicks: i, bpm: 100 })) } }, '"tempoEvents" holds more than 10000 events'],
            // A plug-in edit no member applies: of a kind none knows, or naming no track index.
            ['plugin', { type: 'state', trackIndex: 1, slotIndex: 0, state: 'QUJD' }, 'unknown plug-in edit'],
            ['plugin', { type: 'bypass', trackId: 7, slotIndex: 0, isBypassed: true }, 'no track index'],
        ];

        bob.emit ('playlistSync', { projectId, userId: u.bob.userId, action: 'add', items: target, editId: 'ok' });
        junk.forEach (([event, data], i) => bob.emit (event, { projectId, userId: u.bob.userId, ...data, editId: `junk${i}` }));
        bob.emit ('markerAdded', { projectId, userId: u.bob.userId, marker: { id: 'last', name: 'Last', position: 2 }, editId: 'last' });
        const acked = () => acks.filter ((e) => e.event === 'editAck').map ((e) => e.data);
        await waitFor (() => acked ().length === junk.length + 2);
        const byId = Object.fromEntries (acked ().map ((a) => [a.editId, a]));
        junk.forEach (([event, , why], i) =>
            assert.deepEqual (byId[`junk${i}`], { projectId, editId: `junk${i}`, refused: true, message: `The edit is not valid: ${why}` }, `${event} ${i}`));
        // Nothing refused took a place in the order, and nobody else got any of it.
        assert.equal (byId.last.seq, byId.ok.seq + 1);
        await waitFor (() => seenByAnn.some ((e) => e.event === 'markerAdded'));
        assert.deepEqual (seenByAnn.filter ((e) => e.event !== 'userJoinedProject').map ((e) => e.data.editId), ['ok', 'last']);

        ann.emit ('requestProjectState', { projectId, afterSeq: 0 });
        const { state } = await nextEvent (ann, 'projectState');
        assert.deepEqual (state.playlist.notes.map ((c) => [c.clipId, c.track, c.startBar, c.patternName]), [['c1', 1, 1, 'Target']]);
        assert.deepEqual (state.markers.markers.map ((m) => m.id), ['last']);
        assert.equal (state.tempoMap, undefined);
        assert.equal (state.vstPlugins, undefined);
    });

    it ('refuses what the clients refuse and passes what they take', () =>
    {
        const cases = [
            ['playlistSync', { action: 'add', items: { track: 0, startBar: 0.5, patternName: 'Keys' } }, ''],
            ['playlistSync', { action: 'add', items: { track: 499, startBar: 1, patternName: 'n'.repeat (256) } }, ''],
            ['playlistSync', { action: 'add', items: { track: 1, startBar: 1, patternName: 'A\u{1F3B9}' } }, ''],
            ['playlistSync', { action: 'delete', items: { track: 1, startBar: 1 } }, ''],
            ['playlistSync', { action: 'fullSync', items: { track: -1 } }, ''],
            ['playlistSync', { action: 'update', items: { track: 1, reverseData: 'x' } }, '"reverseData" is not an object'],
            ['playlistSync', { action: 'add', items: { track: 1.5, startBar: 1, patternName: 'A' } }, '"track" is not a track from 0 to 499'],
            ['playlistSync', { action: 'add', items: { track: 1, startBar: 1, patternName: '\ufffd' } }, '"patternName" is not a usable name'],
            ['markerAdded', { marker: { name: 'Verse', position: 4, isRegion: true } }, '"endPosition" is not a place from 0 to 10000 bars'],
            // Places within the arrangement, a region's end not before its start.
            ['markerAdded', { marker: { name: 'Verse', position: 0, isRegion: true, endPosition: 10000 } }, ''],
            ['markerAdded', { marker: { name: 'Verse', position: 4, isRegion: true, endPosition: 4 } }, ''],
            ['markerAdded', { marker: { name: 'Verse', position: -0.5 } }, '"position" is not a place from 0 to 10000 bars'],
            ['markerUpdated', { marker: { name: 'Verse', position: 10000.5 } }, '"position" is not a place from 0 to 10000 bars'],
            ['markerAdded', { marker: { name: 'Verse', position: 8, isRegion: true, endPosition: 4 } }, '"endPosition" is before the region\'s start'],
            ['markerAdded', { marker: { name: 'Verse', position: 8, isRegion: true, endPosition: 1e300 } }, '"endPosition" is not a place from 0 to 10000 bars'],
            ['undo', { actionData: { track: 600 } }, 'actionData: "track" is not a track from 0 to 499'],
            ['automationPointMoved', { newValue: 1.5 }, '"newValue" is not a value from 0 to 1'],
            ['audioUploaded', { track: -1, startBar: 2, patternName: '' }, ''],
            ['plugin', { trackIndex: 500 }, '"trackIndex" is not a track from 0 to 499'],
            ['tempoChange', { tempo: 'fast' }, ''],
            // What a lane, a pattern or a tempo map carries: counts and the numbers of each point.
            ['automationLaneCreate', { laneId: 'l', laneData: { points: Array (20000).fill ({ timeTicks: 1, value: 0.5 }) } }, ''],
            ['automationLaneCreate', { laneId: 'l', laneData: { points: Array (20001).fill ({}) } }, 'laneData "points" holds more than 20000 points'],
            ['automationLaneCreate', { laneId: 'l', laneData: { points: 'many' } }, 'laneData "points" is not a list'],
            ['automationLaneCreate', { laneId: 'l', laneData: { points: [{ timeTicks: 1, value: 0.5 }, { timeTicks: -1 }] } }, 'laneData points: "timeTicks" is not a position in the arrangement'],
            ['automationLaneCreate', { laneId: 'l', laneData: { points: [7] } }, 'laneData points: is not an object'],
            ['automationLaneCreate', { laneId: 'l', laneData: { id: 'l', targetType: 8, ownerTrackId: 't', parameterIndex: -1, displayName: '', defaultCurve: 5, points: [{ id: 'p', timeTicks: 38400000, value: 1, shape: 0, tension: -1 }] } }, ''],
            ['automationLaneCreate', { laneId: 'l', laneData: { targetType: 9 } }, 'laneData "targetType" is not a target type'],
            ['automationLaneCreate', { laneId: 'l', laneData: { parameterIndex: -2 } }, 'laneData "parameterIndex" is not a parameter index'],
            ['automationLaneCreate', { laneId: 'l', laneData: { displayName: 'Vol\u0007' } }, 'laneData "displayName" is not a usable name'],
            ['automationLaneCreate', { laneId: 'l', laneData: { defaultCurve: 6 } }, 'laneData "defaultCurve" is not a curve shape'],
            ['automationLaneCreate', { laneId: 'l', laneData: { ownerTrackId: 't'.repeat (257) } }, 'laneData "ownerTrackId" is not a track id'],
            ['automationPointAdd', { laneId: 'l', pointData: { timeTicks: 38400001 } }, '"timeTicks" is not a position in the arrangement'],
            ['automationPointAdd', { laneId: 'l', pointData: { tension: 1.5 } }, '"tension" is not a tension from -1 to 1'],
            ['automationPointAdd', { laneId: 'l', pointData: { id: 5 } }, '"id" is not an id'],
            ['automationPointMove', { laneId: 'l', pointId: 'p', newTime: 1e12, newValue: 0.5 }, '"newTime" is not a position in the arrangement'],
            ['automationLaneUpdate', { laneId: 'l', laneData: { points: [{ value: 7 }] } }, 'laneData points: "value" is not a value from 0 to 1'],
            ['automationPointAdd', { laneId: 'l', pointData: { shape: 9 } }, '"shape" is not a curve shape'],
            // Lanes by the ids the state keys them by, the one in a lane's data that of the edit.
            ['automationLaneCreate', { laneId: '__proto__', laneData: { id: '__proto__', points: [] } }, ''],
            ['automationLaneCreate', { laneId: 'l'.repeat (64), laneData: { id: 'l'.repeat (64) } }, ''],
            ['automationLaneCreate', { laneId: 'l', laneData: { displayName: 'Volume' } }, ''],
            ['automationLaneDelete', { laneId: 'l'.repeat (65) }, '"laneId" is not a lane id'],
            ['automationPointRemove', { laneId: 'vol.1', pointId: 'p' }, '"laneId" is not a lane id'],
            ['automationLaneUpdate', { laneId: 'l', laneData: { id: 'l m' } }, 'laneData "id" is not a lane id'],
            ['automationLaneCreate', { laneId: 'l', laneData: { id: 'L' } }, '"laneData" names another lane than "laneId"'],
            ['automationLaneCreate', { laneData: { id: 'l' } }, '"laneData" names another lane than "laneId"'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: Array (20000).fill ({ uuid: 'n', note: 60 }) } }, ''],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: Array (20001).fill ({ uuid: 'n' }) } }, 'pattern: "notes" holds more than 20000 notes'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: 'P' }, '"pattern" is not an object'],
            ['patternSync', { action: 'notes', patternId: 'p', notes: Array (20001).fill ({ uuid: 'n' }) }, '"notes" holds more than 20000 note edits'],
            ['patternSync', { action: 'rename', patternId: 'p', name: 'Q' }, ''],
            // Patterns by id and name, notes by uuid, pitch, velocity and ticks within the arrangement.
            ['patternSync', { action: 'delete', patternId: 'p q' }, '"patternId" is not an id'],
            ['patternSync', { action: 'delete', patternId: 'p'.repeat (65) }, '"patternId" is not an id'],
            ['patternSync', { action: 'delete' }, '"patternId" is not an id'],
            ['patternSync', { action: 'rename', patternId: 'p' }, '"name" is not a usable name'],
            ['patternSync', { action: 'rename', patternId: 'p', name: 'Q', oldName: 'P\u0000' }, '"oldName" is not a usable name'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: ' ' } }, 'pattern: "name" is not a usable name'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', id: 'a/b' } }, 'pattern: "id" is not an id'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', isAudioPattern: 1 } }, 'pattern: "isAudioPattern" is not true or false'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: {} } }, 'pattern: "notes" is not a list'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: [{ uuid: 'n', note: 127, velocity: 0, startTime: 19200000, noteLength: 0 }] } }, ''],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: [{ uuid: 'n', note: 128 }] } }, 'pattern: "note" is not a pitch from 0 to 127'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: [{ uuid: 'n', velocity: -1 }] } }, 'pattern: "velocity" is not a velocity from 0 to 127'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: [{ uuid: 'n', startTime: 1.5 }] } }, 'pattern: "startTime" is not a position in the arrangement'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: [{ uuid: 'n', noteLength: 19200001 }] } }, 'pattern: "noteLength" is not a length in the arrangement'],
            ['patternSync', { action: 'add', patternId: 'p', name: 'P', pattern: { name: 'P', notes: [{ note: 60 }] } }, 'pattern: "uuid" is not an id'],
            ['patternSync', { action: 'notes', patternId: 'p', notes: [{ uuid: 'u'.repeat (65), action: 'add' }] }, '"uuid" is not an id'],
            ['patternSync', { action: 'notes', patternId: 'p', notes: [{ uuid: 'n', pos: -480, action: 'add' }] }, '"pos" is not a position in the arrangement'],
            ['patternSync', { action: 'notes', patternId: 'p', notes: [{ uuid: 'n', length: 1e12, action: 'add' }] }, '"length" is not a length in the arrangement'],
            ['patternSync', { action: 'notes', patternId: 'p', notes: [{ uuid: 'n', action: 3 }] }, '"action" is not a text'],
            ['patternSync', { action: 'notes', patternId: 'p', notes: ['n'] }, 'a note is not an object'],
            ['patternSync', { action: 'notes', patternId: 'p' }, '"notes" is not a list'],
            ['tempoAutomation', { tempoMap: { tempoEvents: Array (10000).fill ({ bpm: 120 }), timeSigEvents: [] } }, ''],
            ['tempoAutomation', { tempoMap: { timeSigEvents: Array (10001).fill ({}) } }, '"timeSigEvents" holds more than 10000 events'],
            // A tempo map's numbers a member reads alike: not texts, lists or objects, nor past 2^53.
            ['tempoAutomation', { tempoMap: { tempoEvents: [7, { timeTicks: -1.5, bpm: null, isRamp: 0 }], defaultTimeSignatureNum: true, sampleRate: 2 ** 53 - 1 } }, ''],
            ['tempoAutomation', { tempoMap: { tempoEvents: [{ timeTicks: '480', bpm: 120 }] } }, 'tempoEvents: "timeTicks" is not a number'],
            ['tempoAutomation', { tempoMap: { timeSigEvents: [{ barNumber: 1, numerator: {}, denominator: 4 }] } }, 'timeSigEvents: "numerator" is not a number'],
            ['tempoAutomation', { tempoMap: { defaultTempo: 'fast' } }, '"defaultTempo" is not a number'],
            ['tempoAutomation', { tempoMap: { sampleRate: -(2 ** 53) } }, '"sampleRate" is too large'],
        ];
        for (const [event, data, expected] of cases)
            assert.equal (editProblem (event, data), expected, `${event} ${JSON.stringify (data)}`);
    });
});
