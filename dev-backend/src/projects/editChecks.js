'use strict';

/**
 * The checks every client makes of a peer's edit before applying it: member types, ranges (tracks
 * 0 to 499, finite numbers, automation values 0 to 1, places within the longest arrangement), the
 * names and ids given to clips, patterns, notes, lanes and markers, and the number of points,
 * notes and tempo events one edit carries (the bounds of limits/index.js, projectState). The
 * server takes only what the clients take: an edit they refuse is refused to its sender, never
 * ordered, folded or relayed, so that a member who loads the state holds what a member who
 * applied the edits one by one holds.
 *
 * Each check returns why the edit is refused, or '' when it may be applied. Members a check does
 * not name pass as they are.
 */

const { projectState: bounds } = require ('../limits');

const maxNameLength = 256;
const maxIdLength = 256;
const tracks = 500;
const lastCurveShape = 5;
// An id of a pattern or an automation lane as the clients read one: 1 to 64 letters, digits, '-'
// or '_' (the state keys its lanes by it).
const objectIdPattern = /^[0-9A-Za-z_-]{1,64}$/;
const maxNoteUuidLength = 64;
// The longest arrangement, in bars, and in the ticks of automation points (960 a quarter note)
// and of notes (480 a quarter note).
const maxBars = 10000;
const maxAutomationTicks = maxBars * 4 * 960;
const maxNoteTicks = maxBars * 4 * 480;
// The last kind of automation target a lane may name.
const lastTargetType = 8;

const isObject = (value) => value !== null && typeof value === 'object' && ! Array.isArray (value);
const isInteger = (value) => Number.isInteger (value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite (value);
const isTrack = (value) => isInteger (value) && value >= 0 && value < tracks;
const isTrackOrNone = (value) => isInteger (value) && (value === -1 || (value >= 0 && value < tracks));
const isText = (value) => typeof value === 'string';
const isFlag = (value) => typeof value === 'boolean';
const isUnitValue = (value) => isFiniteNumber (value) && value >= 0 && value <= 1;
const isId = (value) => typeof value === 'string' && value.length > 0 && [...value].length <= maxIdLength;
const isColourChannel = (value) => isInteger (value) && value >= 0 && value <= 255;
const isCurveShape = (value) => isInteger (value) && value >= 0 && value <= lastCurveShape;
const isNumberIn = (value, low, high) => isFiniteNumber (value) && value >= low && value <= high;
const isWholeIn = (value, low, high) => isInteger (value) && value >= low && value <= high;
const isPlace = (value) => isNumberIn (value, 0, maxBars);
const isTextOrNone = (value) => typeof value === 'string' && [...value].length <= maxIdLength;
const isObjectId = (value) => typeof value === 'string' && objectIdPattern.test (value);
const isList = (value) => Array.isArray (value);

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
const isNoteUuid = (value) => isName (value) && [...value].length <= maxNoteUuidLength;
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
    const endsBeforeItStarts = isRegion && isPlace (m.position) && isPlace (m.endPosition) && m.endPosition < m.position;
    return firstOf ([
        required (m, 'name', isName, 'is not a usable name'),
        required (m, 'position', isPlace, `is not a place from 0 to ${maxBars} bars`),
        optional (m, 'isRegion', isFlag, 'is not true or false'),
        isRegion ? required (m, 'endPosition', isPlace, `is not a place from 0 to ${maxBars} bars`) : '',
        endsBeforeItStarts ? '"endPosition" is before the region\'s start' : '',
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
    if (! isObject (p))
        return 'is not an object';
    return firstOf ([
        optional (p, 'id', isTextOrNone, 'is not an id'),
        optional (p, 'timeTicks', (v) => isNumberIn (v, 0, maxAutomationTicks), 'is not a position in the arrangement'),
        optional (p, 'value', isUnitValue, 'is not a value from 0 to 1'),
        optional (p, 'shape', isCurveShape, 'is not a curve shape'),
        optional (p, 'tension', (v) => isNumberIn (v, -1, 1), 'is not a tension from -1 to 1'),
    ]);
}

function lane (l)
{
    const problem = firstOf ([
        optional (l, 'id', isObjectId, 'is not a lane id'),
        optional (l, 'targetType', (v) => isWholeIn (v, 0, lastTargetType), 'is not a target type'),
        optional (l, 'ownerTrackId', isTextOrNone, 'is not a track id'),
        optional (l, 'pluginInstanceId', isTextOrNone, 'is not an id'),
        optional (l, 'parameterIndex', (v) => isWholeIn (v, -1, 2147483647), 'is not a parameter index'),
        optional (l, 'displayName', isNameOrEmpty, 'is not a usable name'),
        optional (l, 'defaultCurve', isCurveShape, 'is not a curve shape'),
        boundedList (l, 'points', bounds.pointsPerLane, 'points'),
    ]);
    if (problem || ! Array.isArray (l.points))
        return problem;
    for (const p of l.points)
    {
        const q = point (p);
        if (q)
            return `points: ${q}`;
    }
    return '';
}

function automation (d)
{
    const problem = firstOf ([
        optional (d, 'laneId', isObjectId, 'is not a lane id'),
        optional (d, 'pointId', isId, 'is not an id'),
        optional (d, 'laneData', isObject, 'is not an object'),
        optional (d, 'pointData', isObject, 'is not an object'),
        optional (d, 'newTime', (v) => isNumberIn (v, 0, maxAutomationTicks), 'is not a position in the arrangement'),
        optional (d, 'newValue', isUnitValue, 'is not a value from 0 to 1'),
        isObject (d.pointData) ? point (d.pointData) : '',
    ]);
    if (problem || ! isObject (d.laneData))
        return problem;
    const q = lane (d.laneData);
    if (q)
        return `laneData ${q}`;
    // The members create the lane its data names; the state keeps it under "laneId".
    return has (d.laneData, 'id') && d.laneData.id !== d.laneId ? '"laneData" names another lane than "laneId"' : '';
}

/** A note as a pattern add or a note edit carries it (start and length under either name). */
function note (n)
{
    if (! isObject (n))
        return 'a note is not an object';
    return firstOf ([
        required (n, 'uuid', isNoteUuid, 'is not an id'),
        optional (n, 'note', (v) => isWholeIn (v, 0, 127), 'is not a pitch from 0 to 127'),
        optional (n, 'velocity', (v) => isWholeIn (v, 0, 127), 'is not a velocity from 0 to 127'),
        ...['startTime', 'pos'].map ((m) => optional (n, m, (v) => isWholeIn (v, 0, maxNoteTicks), 'is not a position in the arrangement')),
        ...['noteLength', 'length'].map ((m) => optional (n, m, (v) => isWholeIn (v, 0, maxNoteTicks), 'is not a length in the arrangement')),
        optional (n, 'action', isText, 'is not a text'),
    ]);
}

/** A list of at most `most` notes, each one a note. */
function notes (object, member, most, what)
{
    const problem = has (object, member) ? boundedList (object, member, most, what) : `"${member}" is not a list`;
    if (problem)
        return problem;
    for (const n of object[member])
    {
        const q = note (n);
        if (q)
            return q;
    }
    return '';
}

function patternSync (d)
{
    const naming = d.action === 'add' || d.action === 'rename';
    const problem = firstOf ([
        required (d, 'patternId', isObjectId, 'is not an id'),
        optional (d, 'action', isText, 'is not a text'),
        naming ? required (d, 'name', isName, 'is not a usable name') : optional (d, 'name', isNameOrEmpty, 'is not a usable name'),
        optional (d, 'oldName', isNameOrEmpty, 'is not a usable name'),
    ]);
    if (problem)
        return problem;
    if (d.action === 'add')
    {
        const pattern = d.pattern;
        if (! isObject (pattern))
            return '"pattern" is not an object';
        const q = firstOf ([
            required (pattern, 'name', isName, 'is not a usable name'),
            optional (pattern, 'id', isObjectId, 'is not an id'),
            optional (pattern, 'isAudioPattern', isFlag, 'is not true or false'),
            optional (pattern, 'audioFileId', isTextOrNone, 'is not an id'),
            optional (pattern, 'notes', isList, 'is not a list'),
            has (pattern, 'notes') ? notes (pattern, 'notes', bounds.notesPerPattern, 'notes') : '',
        ]);
        return q ? `pattern: ${q}` : '';
    }
    if (d.action === 'notes')
        return notes (d, 'notes', bounds.notesPerPattern, 'note edits');
    return '';
}

// Numbers below this are read alike here and on a member: its JSON reader wraps a whole number
// of 2^63 or more written out in digits, which the server cannot tell from one written with an
// exponent (read as it is), and above 2^53 not every whole number is exact here.
const largestReadNumber = 2 ** 53;

/** Why a value that a member reads into a whole number, a tempo or a flag (JsonReader's
    conversions) may be read otherwise there than here, or '': a text (which it parses by rules of
    its own), an object or list (which it reads as 1 for a flag, 0 otherwise), or a number too
    large to tell how it was written. A number, true or false, or null passes. */
function readNumberProblem (object, member)
{
    if (! has (object, member))
        return '';
    const value = object[member];
    if (typeof value === 'number')
        return Math.abs (value) < largestReadNumber ? '' : `"${member}" is too large`;
    return value === null || typeof value === 'boolean' ? '' : `"${member}" is not a number`;
}

// The members of a tempo map and of its events that a member reads as numbers.
const tempoMapNumbers = ['sampleRate', 'defaultTempo', 'defaultTimeSignatureNum', 'defaultTimeSignatureDenom'];
const tempoEventLists = [['tempoEvents', ['timeTicks', 'bpm', 'isRamp']], ['timeSigEvents', ['barNumber', 'numerator', 'denominator']]];

/** Why a tempo map (of a "tempoAutomation", or of a document pushed whole) is refused, or '': more
    events of a kind than a map holds, or a number a member may read otherwise than the fold. */
function tempoMapProblem (map)
{
    const problem = firstOf ([
        ...tempoEventLists.map (([list]) => boundedList (map, list, bounds.tempoEvents, 'events')),
        ...tempoMapNumbers.map ((member) => readNumberProblem (map, member)),
    ]);
    if (problem)
        return problem;
    for (const [list, members] of tempoEventLists)
    {
        if (! Array.isArray (map[list]))
            continue;
        for (const event of map[list])
        {
            const q = isObject (event) ? firstOf (members.map ((member) => readNumberProblem (event, member))) : '';
            if (q)
                return `${list}: ${q}`;
        }
    }
    return '';
}

function tempoAutomation (d)
{
    return isObject (d.tempoMap) ? tempoMapProblem (d.tempoMap) : '';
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

module.exports = { editProblem, nameProblem, maxBars, pointProblem: point, tempoMapProblem, readNumberProblem };
