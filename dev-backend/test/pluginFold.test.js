'use strict';

const { describe, it } = require ('node:test');
const assert = require ('node:assert/strict');

const { fold } = require ('../src/projects/projectFold');
const { adoptState, frameBytesOf } = require ('../src/projects/stateChanges');

const add = (trackIndex, slotIndex, pluginTypeId) => ['plugin', { type: 'add', trackIndex, slotIndex, pluginTypeId }];
const remove = (trackIndex, slotIndex) => ['plugin', { type: 'remove', trackIndex, slotIndex }];
const move = (trackIndex, fromSlotIndex, toSlotIndex) => ['plugin', { type: 'move', trackIndex, fromSlotIndex, toSlotIndex }];
const bypass = (trackIndex, slotIndex, isBypassed) => ['plugin', { type: 'bypass', trackIndex, slotIndex, isBypassed }];
const setParam = (trackIndex, slotIndex, paramIndex, value) => ['plugin', { type: 'setParam', trackIndex, slotIndex, paramIndex, value }];

/** A state as a member gets it (its containers have no prototype in memory). */
const asSent = (document) => JSON.parse (JSON.stringify (document));

/** The state's chain of a track as "slot:plugin[b][p=value,...]" texts. */
function chain (state, track)
{
    return (state.vstPlugins?.[String (track)] ?? []).map ((e) =>
        `${e.slotIndex}:${e.pluginTypeId}${e.bypassed ? 'b' : ''}${e.stateBase64 ? '+state' : ''}${e.parameters ? `[${Object.entries (e.parameters).map (([k, v]) => `${k}=${v}`).join (',')}]` : ''}`);
}

describe ('the merged state\'s plug-in section', () =>
{
    it ('follows the members\' plug-in edits as their engines apply them', () =>
    {
        const table = [
            ['adds at a slot, leaving the places before it empty', [add (0, 0, 'A'), add (0, 2, 'C')], 0, ['0:A', '2:C']],
            ['an add replaces the plug-in of its slot, with a default state', [add (0, 0, 'A'), setParam (0, 0, 1, 0.3), add (0, 0, 'B')], 0, ['0:B']],
            ['a remove takes the place out and moves the later ones up', [add (1, 0, 'A'), add (1, 1, 'B'), add (1, 2, 'C'), remove (1, 0)], 1, ['0:B', '1:C']],
            ['a move takes one out and puts it at the other place', [add (2, 0, 'A'), add (2, 1, 'B'), add (2, 2, 'C'), move (2, 2, 0)], 2, ['0:C', '1:A', '2:B']],
            ['a move to an empty place at the end of the sender\'s chain', [add (2, 0, 'A'), move (2, 0, 1)], 2, ['1:A']],
            ['parameter moves are kept beside the state, the last value of each', [add (3, 0, 'A'), setParam (3, 0, 0, 0.25), setParam (3, 0, 5, 0.5), setParam (3, 0, 0, 0.8)], 3, ['0:A[0=0.8,5=0.5]']],
            ['a value is bounded to 0..1 as the clients bound it', [add (3, 0, 'A'), setParam (3, 0, 0, 7)], 3, ['0:A[0=1]']],
            ['parameters move with their plug-in', [add (4, 0, 'A'), add (4, 1, 'B'), setParam (4, 1, 2, 0.5), move (4, 1, 0), bypass (4, 0, true)], 4, ['0:Bb[2=0.5]', '1:A']],
            ['the last plug-in removed leaves an empty chain', [add (5, 0, 'A'), remove (5, 0)], 5, []],
        ];
        for (const [name, edits, track, expected] of table)
        {
            const entry = adoptState ({});
            for (const [event, data] of edits)
                fold (entry, event, data);
            assert.deepEqual (chain (entry.document, track), expected, name);
            assert.ok (Math.abs (entry.bytes - frameBytesOf (entry.document)) <= 8, `${name}: kept ${entry.bytes}, the frame is ${frameBytesOf (entry.document)}`);
        }
        const emptied = adoptState ({});
        fold (emptied, ...add (5, 0, 'A'));
        fold (emptied, ...remove (5, 0));
        assert.deepEqual (asSent (emptied.document).vstPlugins, { 5: [] }, 'an emptied chain stays listed, so that a member empties its own');
    });

    it ('keeps the state a member pushed, and changes it as the edits say', () =>
    {
        const entry = adoptState ({ vstPlugins: { 0: [{ slotIndex: 0, pluginTypeId: 'A', bypassed: false, stateBase64: '4.ABCDEF' }, { slotIndex: 1, pluginTypeId: 'B', bypassed: true }] } });
        fold (entry, ...setParam (0, 0, 3, 0.5));
        fold (entry, ...bypass (0, 1, false));
        assert.deepEqual (chain (entry.document, 0), ['0:A+state[3=0.5]', '1:B']);
    });

    it ('changes nothing for an edit the clients refuse', () =>
    {
        const start = () => ({ vstPlugins: { 0: [{ slotIndex: 0, pluginTypeId: 'A', bypassed: false }] } });
        const refused = [
            ['plugin', { type: 'setParam', trackId: 7, slotIndex: 0, paramIndex: 0, value: 0.5 }],
            setParam (0, 0, 0, Number.NaN),
            setParam (0, 0, -1, 0.5),
            setParam (0, 0, 1.5, 0.5),
            setParam (0, 0, 0, '0.5'),
            setParam (0, 1, 0, 0.5),
            setParam (500, 0, 0, 0.5),
            add (0, 64, 'B'),
            add (0, 1, ''),
            add (0, 1, 7),
            remove (0, 3),
            move (0, 0, 64),
            bypass (0, 0, 'yes'),
            bypass (0, 2, true),
            ['plugin', { type: 'setState', trackIndex: 0, slotIndex: 0 }],
            ['plugin', 'not an object'],
        ];
        for (const [event, data] of refused)
        {
            const entry = adoptState (start ());
            const result = fold (entry, event, data);
            assert.deepEqual (asSent (entry.document), start (), `${JSON.stringify (data)}: ${JSON.stringify (result)}`);
        }
    });

    it ('bounds the parameter values it keeps per plug-in, refusing the one past it to its sender', () =>
    {
        const entry = adoptState ({});
        fold (entry, ...add (0, 0, 'A'));
        // Kept whole, as a pushed copy may hold them: every index a new value.
        const full = Object.fromEntries (Array.from ({ length: 16384 }, (_, i) => [String (i), 0.5]));
        const pushed = adoptState ({ vstPlugins: { 0: [{ slotIndex: 0, pluginTypeId: 'A', bypassed: false, parameters: full }] } });
        const before = JSON.stringify (pushed.document);
        assert.match (fold (pushed, ...setParam (0, 0, 16384, 0.5)).refused, /16384 parameter values/);
        assert.equal (JSON.stringify (pushed.document), before, 'the refused edit changes nothing');
        assert.equal (fold (pushed, ...setParam (0, 0, 7, 0.25)).done, 'updated plug-in parameter', 'a value already kept still moves');
        assert.equal (Object.keys (pushed.document.vstPlugins[0][0].parameters).length, 16384);
        assert.equal (pushed.document.vstPlugins[0][0].parameters[7], 0.25);
    });

    // Fault it guards: plug-in edits changed the state outside the size the fold keeps, so that a
    // stream of parameter moves could grow it past what a member can load.
    it ('keeps plug-in edits within the state\'s bound: past it, refused and nothing changes', () =>
    {
        const entry = adoptState ({});
        assert.equal (fold (entry, ...add (0, 0, 'A')).done, 'added plug-in');
        const size = entry.bytes;
        const bound = size + 200;
        const refusals = [];
        for (let i = 0; i < 100; ++i)
        {
            const before = JSON.stringify (entry.document);
            const { refused } = fold (entry, ...setParam (0, 0, i, 0.5), bound);
            assert.ok (Math.abs (entry.bytes - frameBytesOf (entry.document)) <= 8, `kept ${entry.bytes}, the frame is ${frameBytesOf (entry.document)}`);
            if (refused)
            {
                refusals.push (refused);
                assert.equal (JSON.stringify (entry.document), before);
            }
        }
        assert.ok (entry.bytes <= bound, `${entry.bytes} past ${bound}`);
        assert.ok (refusals.length > 0 && refusals.every ((r) => /^The project would be larger than /.test (r)), refusals[0]);
        // A move of a value already kept is taken: it does not grow the state.
        assert.equal (fold (entry, ...setParam (0, 0, 0, 0.75), bound).refused, undefined);
    });
});
