'use strict';

/**
 * An edit as the server keeps it in the log and relays it: only the members the system knows of
 * each event (those the fold reads and those the clients read), each of the kind it is read as,
 * and texts no longer than the fold keeps them. A member nobody reads (a field padded with
 * megabytes) is neither stored nor relayed, so that every member gets the edit the merged state
 * took, and the log costs what the edits are worth.
 *
 * A shape is a function from a value to what is kept of it (undefined: nothing, the member goes).
 * Whether it left anything out is noted, so that an edit kept whole need not be written out again.
 */

const { projectState: bounds } = require ('../limits');

const isObject = (value) => value !== null && typeof value === 'object' && ! Array.isArray (value);

// Set by a shape that left something of its value out (shapes run one at a time).
let trimmed = false;

/** A number, a flag, null, or a text cut as the fold cuts the texts it keeps. */
const value = (v) =>
{
    if (typeof v === 'string')
    {
        if (v.length <= bounds.textLength)
            return v;
        trimmed = true;
        return v.slice (0, bounds.textLength);
    }
    if (typeof v === 'number' || typeof v === 'boolean' || v === null)
        return v;
    trimmed = true;
    return undefined;
};

/** Kept as it came: a document the state keeps as pushed (its size is the state's bound). */
const whole = (v) => v;

/** An object of these members, each of its shape. */
function object (members)
{
    const entries = Object.entries (members);
    return (v) =>
    {
        if (! isObject (v))
            return undefined;
        const kept = {};
        let count = 0;
        for (const [member, shape] of entries)
        {
            if (! Object.hasOwn (v, member))
                continue;
            const taken = shape (v[member]);
            if (taken !== undefined)
            {
                kept[member] = taken;
                ++count;
            }
        }
        if (count !== Object.keys (v).length)
            trimmed = true;
        return kept;
    };
}

/** A list whose elements have this shape (an element of another kind is left out). */
function listOf (shape)
{
    return (v) =>
    {
        if (! Array.isArray (v))
            return undefined;
        const kept = v.map (shape).filter ((e) => e !== undefined);
        if (kept.length !== v.length)
            trimmed = true;
        return kept;
    };
}

/** The first of these shapes that takes the value (one that does not take it leaves nothing out). */
function either (...shapes)
{
    return (v) =>
    {
        const before = trimmed;
        for (const shape of shapes)
        {
            trimmed = before;
            const taken = shape (v);
            if (taken !== undefined)
                return taken;
        }
        trimmed = true;
        return undefined;
    };
}

const values = (...members) => Object.fromEntries (members.map ((m) => [m, value]));

// A note as a pattern, a note edit or an undo record carries it (start and length under either name).
const noteMembers = values ('uuid', 'note', 'velocity', 'startTime', 'noteLength', 'pos', 'length', 'action', 'patternId', 'patternName');
const note = object (noteMembers);

// A pattern's JSON: audio by its id in the shared cache, never as samples.
const pattern = object ({
    ...values ('name', 'id', 'isAudioPattern', 'audioFilePath', 'audioLength', 'sampleRate', 'audioChannels', 'audioSamples', 'audioFileId',
               'tsLow', 'tsHight', 'lowNote', 'highNote'),
    notes: listOf (note),
});

// A clip as the playlist reports it, with its audio by hash.
const clipMembers = {
    ...values ('index', 'clipId', 'track', 'startBar', 'lengthBars', 'noteNumber', 'velocity', 'patternName', 'patternId', 'isAudioPattern',
               'audioHash', 'audioFileId', 'audioFilePath', 'sampleRate', 'audioLength'),
    patternData: pattern,
    audioPatternData: pattern,
};
const clip = object ({ ...clipMembers, reverseData: object (clipMembers) });

const marker = object (values ('id', 'name', 'position', 'isRegion', 'endPosition', 'colorR', 'colorG', 'colorB', 'colorA'));

const point = object (values ('id', 'timeTicks', 'value', 'shape', 'tension'));
const lane = object ({
    ...values ('id', 'targetType', 'targetId', 'ownerTrackId', 'pluginInstanceId', 'parameterIndex', 'displayName', 'defaultCurve', 'writeEnabled',
               'readEnabled', 'bypassed', 'writeMode', 'color'),
    points: listOf (point),
});

const tempoMap = object ({
    ...values ('sampleRate', 'defaultTempo', 'defaultTimeSignatureNum', 'defaultTimeSignatureDenom'),
    tempoEvents: listOf (object (values ('timeTicks', 'bpm', 'isRamp'))),
    timeSigEvents: listOf (object (values ('barNumber', 'numerator', 'denominator'))),
});

// An undo record of an older peer: a clip, a pattern or notes, with what it replaced.
const recordMembers = {
    ...clipMembers,
    ...values ('name', 'newName', 'oldName'),
    clips: listOf (clip),
    notes: listOf (note),
};
const recordOrNotes = either (object (recordMembers), listOf (note));
const record = object ({ ...recordMembers, reverseData: recordOrNotes });

// Who sent an edit, when, and where it stands in the order: every edit carries them.
const envelope = values ('projectId', 'userId', 'username', 'senderId', 'senderName', 'senderUsername', 'editId', 'baseSeq', 'timestamp', 'seq');

const automation = object ({ ...envelope, ...values ('laneId', 'pointId', 'newTime', 'newValue'), laneData: lane, pointData: point });
const markerEdit = object ({ ...envelope, markerIndex: value, marker, previousMarker: marker });
// A clip edit names one clip (an older peer's, several).
const clipEdit = object ({ ...envelope, ...values ('action', 'isFromOwner'), items: either (clip, listOf (clip)) });
// The owner's full push: its document is the state, as pushed.
const fullPush = object ({ ...envelope, ...values ('action', 'isFromOwner', 'baseRevision'), items: whole, project: whole });
const undoEdit = object ({ ...envelope, ...values ('actionId', 'actionType', 'isUndo'), actionData: record, reverseData: either (record, listOf (note)) });

const shapes = {
    playlistSync: (data) => (data.action === 'fullSync' ? fullPush : clipEdit) (data),
    patternSync: object ({
        ...envelope,
        ...values ('patternId', 'action', 'name', 'oldName', 'newName', 'patternName', 'isFromOwner'),
        pattern,
        notes: listOf (note),
    }),
    markerAdded: markerEdit,
    markerUpdated: markerEdit,
    markerDeleted: markerEdit,
    tempoChange: object ({ ...envelope, tempo: value }),
    tempoAutomation: object ({ ...envelope, tempoMap }),
    automationLaneCreate: automation,
    automationLaneDelete: automation,
    automationLaneUpdate: automation,
    automationPointAdd: automation,
    automationPointRemove: automation,
    automationPointMove: automation,
    plugin: object ({
        ...envelope,
        ...values ('type', 'trackIndex', 'slotIndex', 'pluginTypeId', 'fromSlotIndex', 'toSlotIndex', 'isBypassed', 'paramIndex', 'value'),
    }),
    undo: undoEdit,
    redo: undoEdit,
};

/** What the server keeps and relays of an edit (an object): { kept, whole }, kept being a new
    object of its known members, and whole whether that is all the edit held. An event of no known
    shape (a restore, made by the server itself) is kept as it is. */
function keptEdit (event, data)
{
    const shape = Object.hasOwn (shapes, event) ? shapes[event] : undefined;
    if (! shape || ! isObject (data))
        return { kept: data, whole: true };
    trimmed = false;
    const kept = shape (data);
    // A lane created without its id in its data: the members make it under "laneId", the id the
    // state keeps it under, rather than each under one of its own.
    if (event === 'automationLaneCreate' && isObject (kept.laneData) && ! Object.hasOwn (kept.laneData, 'id') && typeof kept.laneId === 'string')
    {
        kept.laneData = { id: kept.laneId, ...kept.laneData };
        trimmed = true;
    }
    return { kept, whole: ! trimmed };
}

module.exports = { keptEdit };
