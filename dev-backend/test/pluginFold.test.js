'use strict';

const { describe, it } = require ('node:test');
const assert = require ('node:assert/strict');

const { fold } = require ('../src/projects/projectFold');

const add = (trackIndex, slotIndex, pluginTypeId) => ['plugin', { type: 'add', trackIndex, slotIndex, pluginTypeId }];
const remove = (trackIndex, slotIndex) => ['plugin', { type: 'remove', trackIndex, slotIndex }];
const move = (trackIndex, fromSlotIndex, toSlotIndex) => ['plugin', { type: 'move', trackIndex, fromSlotIndex, toSlotIndex }];
const bypass = (trackIndex, slotIndex, isBypassed) => ['plugin', { type: 'bypass', trackIndex, slotIndex, isBypassed }];
const setParam = (trackIndex, slotIndex, paramIndex, value) => ['plugin', { type: 'setParam', trackIndex, slotIndex, paramIndex, value }];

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
            const state = {};
            for (const [event, data] of edits)
                fold (state, event, data);
            assert.deepEqual (chain (state, track), expected, name);
        }
        const emptied = {};
        fold (emptied, ...add (5, 0, 'A'));
        fold (emptied, ...remove (5, 0));
        assert.deepEqual (emptied.vstPlugins, { 5: [] }, 'an emptied chain stays listed, so that a member empties its own');
    });

    it ('keeps the state a member pushed, and changes it as the edits say', () =>
    {
        const state = { vstPlugins: { 0: [{ slotIndex: 0, pluginTypeId: 'A', bypassed: false, stateBase64: '4.ABCDEF' }, { slotIndex: 1, pluginTypeId: 'B', bypassed: true }] } };
        fold (state, ...setParam (0, 0, 3, 0.5));
        fold (state, ...bypass (0, 1, false));
        assert.deepEqual (chain (state, 0), ['0:A+state[3=0.5]', '1:B']);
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
            const state = start ();
            const result = fold (state, event, data);
            assert.deepEqual (state, start (), `${JSON.stringify (data)}: ${result}`);
        }
    });

    it ('bounds the parameter values it keeps per plug-in', () =>
    {
        const state = {};
        fold (state, ...add (0, 0, 'A'));
        for (let i = 0; i < 16384; ++i)
            fold (state, ...setParam (0, 0, i, 0.5));
        assert.match (fold (state, ...setParam (0, 0, 16384, 0.5)), /too many parameters/);
        assert.equal (fold (state, ...setParam (0, 0, 7, 0.25)), 'updated plug-in parameter');
        assert.equal (Object.keys (state.vstPlugins[0][0].parameters).length, 16384);
    });
});
