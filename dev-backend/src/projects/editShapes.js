'use strict';

/**
 * An edit as the server keeps it in the log and relays it: only the members the system knows of
 * each event (those the fold reads and those the clients read), each of the kind it is read as,
 * and texts no longer than the fold keeps them. A member nobody reads (a field padded with
 * megabytes) is neither stored nor relayed, so that every member gets the edit the merged state
 * took, and the log costs what the edits are worth.
 *
 * A shape is a function from a value to what is kept of it (undefined: nothing, the member goes).
 */

const { projectState: bounds } = require ('../limits');

const isObject = (value) => value !== null && typeof value === 'object' && ! Array.isArray (value);

/** A number, a flag, null, or a text cut as the fold cuts the texts it keeps. */
const value = (v) =>
{
    if (typeof v === 'string')
        return v.length > bounds.textLength ? v.slice (0, bounds.textLength) : v;
    return typeof v === 'number' || typeof v === 'boolean' || v === null ? v : undefined;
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
        for (const [member, shape] of entries)
        {
            if (! Object.hasOwn (v, member))
                continue;
            const taken = shape (v[member]);
            if (taken !== undefined)
                kept[member] = taken;
        }
        return kept;
    };
}

/** A list whose elements have this shape (an element of another kind is left out). */
function listOf (shape)
{
    return (v) => (Array.isArray (v) ? v.map (shape).filter ((e) => e !== undefined) : undefined);
}

/** The first of these shapes that takes the value. */
function either (...shapes)
{
    return (v) =>
    {
        for (const shape of shapes)
        {
            const taken = shape (v);
            if (taken !== undefined)
                return taken;
        }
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

/** What the server keeps and relays of an edit (an object): a new object of its known members.
    An event of no known shape (a restore, made by the server itself) is kept as it is. */
function keptEdit (event, data)
{
    const shape = Object.hasOwn (shapes, event) ? shapes[event] : undefined;
    return shape && isObject (data) ? shape (data) : data;
}

module.exports = { keptEdit };
