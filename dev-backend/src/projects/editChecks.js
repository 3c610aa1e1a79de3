'use strict';

/**
 * The checks every client makes of a peer's edit before applying it: member types, ranges (tracks
 * 0 to 499, finite numbers, automation values 0 to 1), the names given to clips, patterns and
 * markers, and the number of points, notes and tempo events one edit carries (the bounds of
 * limits/index.js, projectState). The merged state takes only what the clients take: an edit they refuse is still ordered
 * and relayed (each client refuses it alike), but never folded, so that a member who loads the
 * state holds what a member who applied the edits one by one holds.
 *
 * Each check returns why the edit is refused, or '' when it may be applied. Members a check does
 * not name pass as they are.
 */

const { projectState: bounds } = require ('../limits');

const maxNameLength = 256;
const maxIdLength = 256;
const tracks = 500;
const lastCurveShape = 5;

const isObject = (value) => value !== null && typeof value === 'object' && ! Array.isArray (value);
const isInteger = (value) => Number.isInteger (value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite (value);
const isTrack = (value) => isInteger (value) && value >= 0 && value < tracks;
const isTrackOrNone = (value) => isInteger (value) && (value === -1 || (value >= 0 && value < tracks));
const isText = (value) => typeof value === 'string';
const isFlag = (value) => typeof value === 'boolean';
const isNonNegativeNumber = (value) => isFiniteNumber (value) && value >= 0;
const isUnitValue = (value) => isFiniteNumber (value) && value >= 0 && value <= 1;
const isId = (value) => typeof value === 'string' && value.length > 0 && [...value].length <= maxIdLength;
const isColourChannel = (value) => isInteger (value) && value >= 0 && value <= 255;
const isCurveShape = (value) => isInteger (value) && value >= 0 && value <= lastCurveShape;

/** Why a name is refused, or '': a text of 1 to 256 characters, not only white space, without
    control characters, U+FFFD or a lone surrogate (which a client reads as U+FFFD). */
function nameProblem (name)
{
    if (typeof name !== 'string')
        return 'not a text';
    if (name.trim () === '')
        return 'empty';
    const characters = [...name];
    if (characters.length > maxNameLength)
        return `longer than ${maxNameLength} characters`;
    for (const c of characters)
    {
        const code = c.codePointAt (0);
        if (code < 0x20 || (code >= 0x7f && code < 0xa0) || code === 0xfffd || (code >= 0xd800 && code <= 0xdfff))
            return 'holds a control character or text that is not valid';
    }
    return '';
}

const isName = (value) => nameProblem (value) === '';
const isNameOrEmpty = (value) => typeof value === 'string' && (value === '' || isName (value));

const has = (object, member) => Object.prototype.hasOwnProperty.call (object, member);
const optional = (object, member, test, what) => (! has (object, member) || test (object[member]) ? '' : `"${member}" ${what}`);
const required = (object, member, test, what) => (has (object, member) && test (object[member]) ? '' : `"${member}" ${what}`);
const firstOf = (problems) => problems.find ((p) => p !== '') ?? '';

function clip (items, named)
{
    return firstOf ([
        optional (items, 'track', isTrack, 'is not a track from 0 to 499'),
        optional (items, 'startBar', isFiniteNumber, 'is not a number'),
        optional (items, 'lengthBars', isFiniteNumber, 'is not a number'),
        optional (items, 'noteNumber', isFiniteNumber, 'is not a number'),
        optional (items, 'velocity', isFiniteNumber, 'is not a number'),
        named ? required (items, 'patternName', isName, 'is not a usable name') : optional (items, 'patternName', isNameOrEmpty, 'is not a usable name'),
        optional (items, 'isAudioPattern', isFlag, 'is not true or false'),
        optional (items, 'audioHash', isText, 'is not a text'),
        optional (items, 'patternData', isObject, 'is not an object'),
    ]);
}

function playlistSync (d)
{
    const items = d.items;
    if (! isObject (items) || ! ['add', 'update', 'delete'].includes (d.action))
        return '';
    if (has (items, 'reverseData'))
    {
        if (! isObject (items.reverseData))
            return '"reverseData" is not an object';
        const p = clip (items.reverseData, false);
        if (p)
            return `reverseData: ${p}`;
    }
    return clip (items, d.action === 'add');
}

function marker (m)
{
    if (! isObject (m))
        return '"marker" is not an object';
    const isRegion = m.isRegion === true;
    return firstOf ([
        required (m, 'name', isName, 'is not a usable name'),
        required (m, 'position', isFiniteNumber, 'is not a number'),
        optional (m, 'isRegion', isFlag, 'is not true or false'),
        isRegion ? required (m, 'endPosition', isFiniteNumber, 'is not a number') : '',
        ...['colorR', 'colorG', 'colorB', 'colorA'].map ((c) => optional (m, c, isColourChannel, 'is not a colour channel')),
    ]);
}

function markerEvent (event, d)
{
    return firstOf ([
        optional (d, 'markerIndex', isInteger, 'is not a whole number'),
        optional (d, 'previousMarker', isObject, 'is not an object'),
        event === 'markerDeleted' ? '' : marker (d.marker),
    ]);
}

function undoRedo (d)
{
    const p = firstOf ([optional (d, 'actionId', isText, 'is not a text'), optional (d, 'actionType', isText, 'is not a text')]);
    if (p)
        return p;
    for (const member of ['actionData', 'reverseData'])
    {
        const record = d[member];
        if (! isObject (record))
            continue;
        const q = firstOf ([
            optional (record, 'track', isTrack, 'is not a track from 0 to 499'),
            optional (record, 'startBar', isFiniteNumber, 'is not a number'),
            optional (record, 'lengthBars', isFiniteNumber, 'is not a number'),
            optional (record, 'patternName', isNameOrEmpty, 'is not a usable name'),
            optional (record, 'newName', isNameOrEmpty, 'is not a usable name'),
        ]);
        if (q)
            return `${member}: ${q}`;
    }
    return '';
}

/** A list member with at most `most` elements, when present. */
function boundedList (object, member, most, what)
{
    if (! has (object, member))
        return '';
    if (! Array.isArray (object[member]))
        return `"${member}" is not a list`;
    return object[member].length > most ? `"${member}" holds more than ${most} ${what}` : '';
}

function point (p)
{
    return firstOf ([
        optional (p, 'timeTicks', isNonNegativeNumber, 'is not a position'),
        optional (p, 'value', isUnitValue, 'is not a value from 0 to 1'),
        optional (p, 'shape', isCurveShape, 'is not a curve shape'),
        optional (p, 'tension', isFiniteNumber, 'is not a number'),
    ]);
}

function automation (d)
{
    const lane = d.laneData;
    const problem = firstOf ([
        optional (d, 'laneId', isId, 'is not an id'),
        optional (d, 'pointId', isId, 'is not an id'),
        optional (d, 'laneData', isObject, 'is not an object'),
        optional (d, 'pointData', isObject, 'is not an object'),
        optional (d, 'newTime', isNonNegativeNumber, 'is not a position'),
        optional (d, 'newValue', isUnitValue, 'is not a value from 0 to 1'),
        isObject (d.pointData) ? point (d.pointData) : '',
        isObject (lane) ? boundedList (lane, 'points', bounds.pointsPerLane, 'points') : '',
    ]);
    if (problem || ! isObject (lane) || ! Array.isArray (lane.points))
        return problem;
    for (const p of lane.points)
    {
        const q = isObject (p) ? point (p) : '';
        if (q)
            return `laneData points: ${q}`;
    }
    return '';
}

function patternSync (d)
{
    if (d.action === 'add')
    {
        if (! isObject (d.pattern))
            return '"pattern" is not an object';
        return boundedList (d.pattern, 'notes', bounds.notesPerPattern, 'notes');
    }
    if (d.action === 'notes')
        return has (d, 'notes') ? boundedList (d, 'notes', bounds.notesPerPattern, 'note edits') : '';
    return '';
}

function tempoAutomation (d)
{
    if (! isObject (d.tempoMap))
        return '';
    return firstOf ([
        boundedList (d.tempoMap, 'tempoEvents', bounds.tempoEvents, 'events'),
        boundedList (d.tempoMap, 'timeSigEvents', bounds.tempoEvents, 'events'),
    ]);
}

function audioUploaded (d)
{
    return firstOf ([
        optional (d, 'track', isTrackOrNone, 'is not a track from 0 to 499'),
        optional (d, 'startBar', isFiniteNumber, 'is not a number'),
        optional (d, 'patternName', isNameOrEmpty, 'is not a usable name'),
    ]);
}

/** Why the clients refuse this edit, or ''. */
function editProblem (event, d)
{
    if (! isObject (d))
        return '';
    if (event === 'playlistSync')
        return playlistSync (d);
    if (event.startsWith ('marker'))
        return markerEvent (event, d);
    if (event === 'undo' || event === 'redo')
        return undoRedo (d);
    if (event.startsWith ('automation'))
        return automation (d);
    if (event === 'audioUploaded')
        return audioUploaded (d);
    if (event === 'plugin')
        return optional (d, 'trackIndex', isTrack, 'is not a track from 0 to 499');
    if (event === 'patternSync')
        return patternSync (d);
    if (event === 'tempoAutomation')
        return tempoAutomation (d);
    return '';
}

module.exports = { editProblem, nameProblem };
