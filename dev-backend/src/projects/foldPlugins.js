'use strict';

/**
 * Plug-ins in the merged state ("vstPlugins"), folded as every member's engine applies a "plugin"
 * edit: { "<track index>": [{ "slotIndex", "pluginTypeId", "bypassed", "stateBase64"?,
 * "parameters"? }] }. A plug-in's state is opaque to the server, so a parameter move is kept
 * beside it in "parameters" ({ "<parameter index>": value from 0 to 1 }), which a member sets
 * after the state when it loads the section.
 *
 * Slots are places in the track's chain, as in the engine: an add puts a new plug-in (default
 * state) at its slot, a remove takes the slot out (the later ones move up), a move takes one
 * out and puts it back at the other place. Edits the clients refuse (a slot or value out of
 * range, a message naming its track only by an engine id) change nothing here either. A track's
 * chain is one unit of the state: an edit replaces it whole, so that its size is counted.
 */

const { bounds, isObject, refuse } = require ('./foldValues');

// Tracks as the clients number them (the edit checks refuse others).
const trackCount = 500;

const isIndex = (value, limit) => Number.isInteger (value) && value >= 0 && value < limit;

/** The track's chain as places: an entry per slot, null for an empty one (later entries of one slot win). */
function chainOf (entries)
{
    const chain = [];
    if (! Array.isArray (entries))
        return chain;
    for (const entry of entries)
    {
        if (! isObject (entry))
            continue;
        const slot = entry.slotIndex === undefined ? 0 : entry.slotIndex;
        if (! isIndex (slot, bounds.pluginSlots))
            continue;
        while (chain.length <= slot)
            chain.push (null);
        chain[slot] = entry;
    }
    return chain;
}

/** The chain back as the section lists it: occupied places only, each with its slot. */
function entriesOf (chain)
{
    const entries = [];
    chain.forEach ((entry, slot) =>
    {
        if (entry)
            entries.push ({ ...entry, slotIndex: slot });
    });
    return entries;
}

function foldPlugin (state, change, event, data)
{
    if (! isIndex (data.trackIndex, trackCount))
        return 'not folded: no track index';

    const key = String (data.trackIndex);
    const plugins = isObject (state.vstPlugins) ? state.vstPlugins : {};
    const chain = chainOf (Object.hasOwn (plugins, key) ? plugins[key] : []);
    const occupied = (slot) => isIndex (slot, chain.length) && chain[slot] !== null;
    let done;

    switch (data.type)
    {
        case 'add':
        {
            const id = data.pluginTypeId;
            if (! isIndex (data.slotIndex, bounds.pluginSlots) || typeof id !== 'string' || id === '' || id.length > bounds.pluginIdLength)
                return 'not folded: no slot or plug-in';
            while (chain.length <= data.slotIndex)
                chain.push (null);
            chain[data.slotIndex] = { slotIndex: data.slotIndex, pluginTypeId: id, bypassed: false };
            done = 'added plug-in';
            break;
        }
        case 'remove':
            if (! isIndex (data.slotIndex, chain.length))
                return 'not found';
            chain.splice (data.slotIndex, 1);
            done = 'deleted plug-in';
            break;
        case 'move':
        {
            const from = data.fromSlotIndex, to = data.toSlotIndex;
            if (! isIndex (from, bounds.pluginSlots) || ! isIndex (to, bounds.pluginSlots))
                return 'not folded: no slots';
            // The sender's chain had both places; empty ones at its end are not listed here.
            while (chain.length <= Math.max (from, to))
                chain.push (null);
            const [moved] = chain.splice (from, 1);
            chain.splice (to, 0, moved);
            done = 'updated plug-in order';
            break;
        }
        case 'bypass':
            if (! occupied (data.slotIndex) || typeof data.isBypassed !== 'boolean')
                return 'not found';
            chain[data.slotIndex] = { ...chain[data.slotIndex], bypassed: data.isBypassed };
            done = 'updated plug-in bypass';
            break;
        case 'setParam':
        {
            const value = data.value;
            if (! occupied (data.slotIndex) || ! isIndex (data.paramIndex, 2 ** 31) || typeof value !== 'number' || ! Number.isFinite (value))
                return 'not found';
            const entry = chain[data.slotIndex];
            const parameters = isObject (entry.parameters) ? entry.parameters : {};
            const name = String (data.paramIndex);
            if (! Object.hasOwn (parameters, name) && Object.keys (parameters).length >= bounds.parametersPerPlugin)
                return refuse (`A plug-in keeps ${bounds.parametersPerPlugin} parameter values in the project, the most it may`);
            chain[data.slotIndex] = { ...entry, parameters: { ...parameters, [name]: Math.min (1, Math.max (0, value)) } };
            done = 'updated plug-in parameter';
            break;
        }
        default:
            return 'not folded: unknown plug-in edit';
    }

    // An emptied chain stays listed: a member who loads the state empties its chain too.
    change.set (change.container (state, 'vstPlugins'), key, entriesOf (chain));
    return done;
}

module.exports = { foldPlugin };
