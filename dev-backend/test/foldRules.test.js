'use strict';

// The merged state holds what every member holds after the same edits: the fold bounds and binds
// clips as the clients do (the rules beside the protocol in README.md).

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
});
