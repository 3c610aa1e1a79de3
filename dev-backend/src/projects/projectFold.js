'use strict';

/**
 * Folds one relayed edit into a project's merged state: a project document with the sections of
 * the project file ("playlist", "patterns", "markers", "tempoMap", ...) and "automation" (lanes by
 * id with their points). The rules are the clients': objects are found by id (by place or index
 * only for edits that name none), an update sets the properties it changed, a delete removes the
 * object and later edits of it find nothing, an add of a known id sets all its properties.
 *
 * Pure: (state, event, data) in, the state changed in place. Counts are bounded, so that no
 * sequence of edits grows a state without end; an edit beyond a bound is left out with a note.
 */

const { editProblem } = require ('./editChecks');

const limits = {
    clips: 20000,
    patterns: 2000,
    notesPerPattern: 20000,
    markers: 2000,
    lanes: 512,
    pointsPerLane: 20000,
    nameLength: 256,
    idLength: 64,
};

// Start bars this close name the same place (the clients compare within 0.01 bar too).
const barTolerance = 0.01;
// An added clip shorter than this is given one bar, as the clients give it.
const shortestAddedLength = 0.25;
// A clip's start and length in bars, as every client bounds them: a start below 0 (or not a
// number) is 0, a length of 0 or less is the least length, and neither passes the last bar.
const clipBars = { max: 10000, minimumLength: 0.25 };

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

function isNumber (value)
{
    return typeof value === 'number' && Number.isFinite (value);
}

function text (value, limit = limits.nameLength)
{
    return typeof value === 'string' ? value.slice (0, limit) : (value === undefined || value === null ? '' : String (value).slice (0, limit));
}

function idOf (value)
{
    return typeof value === 'string' && value.length > 0 && value.length <= limits.idLength && /^[0-9A-Za-z_-]+$/.test (value) ? value : '';
}

function clamp (value, low, high)
{
    return Math.min (high, Math.max (low, value));
}

function intOr (value, fallback)
{
    return Number.isInteger (value) ? value : fallback;
}

function numberOr (value, fallback)
{
    return isNumber (value) ? value : fallback;
}

function clipStart (bars)
{
    return isNumber (bars) && bars > 0 ? Math.min (bars, clipBars.max) : 0;
}

function clipLength (bars)
{
    const start = clipStart (bars);
    return start > 0 ? start : clipBars.minimumLength;
}

/** Two values of an edit as equal as the relay leaves them: numbers by value, others by text. */
function sameValue (a, b)
{
    if (isNumber (a) && isNumber (b))
        return Math.abs (a - b) < 1e-6;
    return (a === undefined) === (b === undefined) && text (a, Infinity) === text (b, Infinity);
}

function section (state, name, listName)
{
    if (! isObject (state[name]))
        state[name] = {};
    if (! Array.isArray (state[name][listName]))
        state[name][listName] = [];
    return state[name][listName];
}

let made = 0;
/** An id for an object that an older peer added without one: the state still needs to name it. */
function madeId ()
{
    made = (made + 1) % 1e9;
    return `${Date.now ().toString (16)}${made.toString (16)}${Math.floor (Math.random () * 0xffffffff).toString (16)}`.slice (0, 32);
}

//==================================================================================================
// Clips

function clips (state)
{
    return section (state, 'playlist', 'notes');
}

function patternList (state)
{
    return section (state, 'patterns', 'patterns');
}

function patternById (state, id)
{
    return id ? patternList (state).find ((p) => isObject (p) && p.id === id) : undefined;
}

function patternByName (state, name)
{
    return name ? patternList (state).find ((p) => isObject (p) && p.name === name) : undefined;
}

/** The name of the pattern a clip object names by id when the state has it, else its own. */
function boundName (state, clip)
{
    const pattern = patternById (state, idOf (clip.patternId));
    return pattern ? text (pattern.name) : text (clip.patternName);
}

/** A clip names its pattern's id as a member writes it: the id of the pattern of its name, or none. */
function bindPatternId (state, clip)
{
    const pattern = clip.isAudioPattern ? undefined : patternByName (state, clip.patternName);
    if (pattern && idOf (pattern.id))
        clip.patternId = pattern.id;
    else
        delete clip.patternId;
}

function findClip (state, item, place)
{
    const list = clips (state);
    const id = idOf (item.clipId);
    if (id)
        return list.findIndex ((c) => isObject (c) && c.clipId === id);
    if (! place)
        return -1;
    return list.findIndex ((c) => isObject (c) && c.track === place.track && Math.abs (numberOr (c.startBar, 0) - place.startBar) < barTolerance
                                   && text (c.patternName) === place.patternName);
}

function placeOf (item, fallbackTrack = 0, fallbackStart = 0)
{
    return { track: intOr (item.track, fallbackTrack), startBar: numberOr (item.startBar, fallbackStart), patternName: text (item.patternName) };
}

function addClip (state, item)
{
    const list = clips (state);
    const name = boundName (state, item);
    let length = numberOr (item.lengthBars, 1);
    if (length < shortestAddedLength)
        length = 1;
    const values = {
        track: intOr (item.track, 0),
        startBar: clipStart (numberOr (item.startBar, 0)),
        lengthBars: clipLength (length),
        noteNumber: clamp (intOr (item.noteNumber, 60), 0, 127),
        velocity: clamp (intOr (item.velocity, 100), 1, 127),
    };

    const index = findClip (state, item, idOf (item.clipId) ? null : placeOf (item));
    if (index >= 0 && ! idOf (item.clipId))
        return 'duplicate';

    if (index >= 0)
    {
        const clip = list[index];
        Object.assign (clip, values);
        if (! clip.isAudioPattern)
            clip.patternName = name;
        bindPatternId (state, clip);
        return 'updated';
    }

    if (list.length >= limits.clips)
        return 'too many clips';

    const clip = { clipId: idOf (item.clipId) || madeId (), ...values, patternName: name };

    if (item.isAudioPattern === true)
    {
        const data = isObject (item.patternData) ? item.patternData : {};
        const hash = typeof item.audioHash === 'string' && /^[0-9a-f]{64}$/.test (item.audioHash) ? item.audioHash : text (data.audioFileId, 64);
        const sampleRate = numberOr (item.sampleRate, numberOr (data.sampleRate, 44100));
        const audioLength = numberOr (item.audioLength, numberOr (data.audioLength, 0));
        clip.isAudioPattern = true;
        clip.audioFilePath = '';
        clip.audioLength = audioLength;
        clip.sampleRate = sampleRate;
        clip.audioPatternData = { name, isAudioPattern: true, audioFilePath: '', audioLength, sampleRate };
        if (hash)
            clip.audioPatternData.audioFileId = hash;
    }
    else
    {
        clip.isAudioPattern = false;
    }

    bindPatternId (state, clip);
    list.push (clip);
    return 'added';
}

function deleteClip (state, item)
{
    const index = findClip (state, item, placeOf (item, -1, -1));
    if (index < 0)
        return 'not found';
    clips (state).splice (index, 1);
    return 'deleted';
}

function updateClip (state, item)
{
    const reverse = isObject (item.reverseData) ? item.reverseData : null;
    const search = placeOf (item);
    if (reverse)
    {
        search.track = intOr (reverse.track, search.track);
        search.startBar = numberOr (reverse.startBar, search.startBar);
        if (text (reverse.patternName))
            search.patternName = text (reverse.patternName);
    }

    const index = findClip (state, item, search);
    if (index < 0)
        return 'not found';

    const clip = clips (state)[index];
    const differs = (key) => ! reverse || ! sameValue (item[key], reverse[key]);
    if (differs ('track') || differs ('startBar'))
    {
        clip.track = intOr (item.track, 0);
        clip.startBar = clipStart (numberOr (item.startBar, 0));
    }
    if (differs ('lengthBars'))
        clip.lengthBars = clipLength (numberOr (item.lengthBars, 1));
    if (reverse && differs ('velocity') && reverse.velocity !== undefined)
        clip.velocity = clamp (intOr (item.velocity, clip.velocity), 1, 127);
    if ((differs ('patternName') || differs ('patternId')) && ! clip.isAudioPattern)
    {
        // The pattern the update names by id, else by name; a name no pattern has does not unbind
        // a clip whose own pattern is there (it would fall silent), as on every member.
        const name = boundName (state, item);
        if (name && name !== clip.patternName && (patternByName (state, name) || ! patternByName (state, clip.patternName)))
            clip.patternName = name;
        bindPatternId (state, clip);
    }
    return 'updated';
}

function foldPlaylistSync (state, data)
{
    if (data.action === 'fullSync')
    {
        if (isObject (data.project))
            return replaceDocument (state, data.project, data.items);
        if (data.items === undefined || data.items === null)
            return 'no playlist';
        // Kept as pushed: older clients read it back as they sent it.
        state.playlist = data.items;
        return 'replaced the playlist';
    }
    const items = isObject (data.items) ? data.items : null;
    if (! items)
        return 'no items';
    switch (data.action)
    {
        case 'add': return addClip (state, items);
        case 'delete': return deleteClip (state, items);
        case 'update': return updateClip (state, items);
        default: return 'unknown action';
    }
}

//==================================================================================================
// Patterns and notes

function sortNotes (notes)
{
    notes.sort ((a, b) =>
    {
        const sa = numberOr (a.startTime, 0), sb = numberOr (b.startTime, 0);
        if (sa !== sb)
            return sa - sb;
        return a.uuid < b.uuid ? -1 : (a.uuid > b.uuid ? 1 : 0);
    });
}

function noteFrom (object)
{
    const uuid = text (object.uuid, limits.idLength);
    if (! uuid)
        return null;
    const tick = (value) => clamp (Math.trunc (numberOr (value, 0)), 0, 0xffffffff);
    return {
        uuid,
        note: clamp (Math.trunc (numberOr (object.note, 0)), 0, 127),
        velocity: clamp (Math.trunc (numberOr (object.velocity, 0)), 0, 127),
        startTime: tick (object.startTime ?? object.pos),
        noteLength: tick (object.noteLength ?? object.length),
    };
}

function renameClips (state, oldName, newName)
{
    for (const clip of clips (state))
    {
        if (isObject (clip) && ! clip.isAudioPattern && (clip.patternName === oldName || clip.patternName === newName))
        {
            clip.patternName = newName;
            bindPatternId (state, clip);
        }
    }
}

function findPattern (state, id, name)
{
    const list = patternList (state);
    const byId = list.findIndex ((p) => isObject (p) && p.id === id);
    if (byId >= 0 || ! name)
        return byId;
    return list.findIndex ((p) => isObject (p) && p.name === name);
}

function applyNotes (pattern, edits)
{
    if (! Array.isArray (edits) || edits.length > limits.notesPerPattern)
        return 'too many notes';
    if (! Array.isArray (pattern.notes))
        pattern.notes = [];
    for (const edit of edits)
    {
        if (! isObject (edit))
            continue;
        const note = noteFrom (edit);
        if (! note)
            continue;
        const index = pattern.notes.findIndex ((n) => isObject (n) && n.uuid === note.uuid);
        if (edit.action === 'delete')
        {
            if (index >= 0)
                pattern.notes.splice (index, 1);
        }
        else if (edit.action === 'add' || (edit.action === 'update' && index >= 0))
        {
            if (index >= 0)
                Object.assign (pattern.notes[index], note);
            else if (pattern.notes.length < limits.notesPerPattern)
                pattern.notes.push (note);
        }
    }
    sortNotes (pattern.notes);
    return 'notes';
}

function foldPatternSync (state, data)
{
    const id = idOf (data.patternId);
    if (! id)
        return 'no pattern id';
    const list = patternList (state);
    const name = text (data.name);

    switch (data.action)
    {
        case 'add':
        {
            if (! isObject (data.pattern))
                return 'no pattern';
            const pattern = { ...data.pattern, id, name: text (data.pattern.name) };
            pattern.notes = (Array.isArray (data.pattern.notes) ? data.pattern.notes : []).slice (0, limits.notesPerPattern).filter (isObject).map (noteFrom).filter (Boolean);
            sortNotes (pattern.notes);
            const index = findPattern (state, id, pattern.name);
            if (index >= 0)
            {
                const oldName = list[index].name;
                list[index] = pattern;
                renameClips (state, oldName, pattern.name);
                return 'replaced';
            }
            if (list.length >= limits.patterns)
                return 'too many patterns';
            list.push (pattern);
            // Clips of its name play it now.
            renameClips (state, pattern.name, pattern.name);
            return 'added';
        }
        case 'delete':
        {
            const index = findPattern (state, id, name);
            if (index < 0)
                return 'not found';
            const [removed] = list.splice (index, 1);
            // A deleted pattern takes every clip of its name with it (audio clips too), as on every member.
            state.playlist.notes = clips (state).filter ((c) => ! (isObject (c) && c.patternName === removed.name));
            return 'deleted';
        }
        case 'rename':
        {
            const index = findPattern (state, id, text (data.oldName));
            if (index < 0 || ! name)
                return 'not found';
            const oldName = list[index].name;
            list[index].name = name;
            renameClips (state, oldName, name);
            return 'renamed';
        }
        case 'notes':
        {
            const index = findPattern (state, id, name);
            return index < 0 ? 'not found' : applyNotes (list[index], data.notes);
        }
        default:
            return 'unknown action';
    }
}

//==================================================================================================
// Markers

function markerList (state)
{
    return section (state, 'markers', 'markers');
}

function sameMarker (a, b)
{
    const close = (x, y) => Math.abs (numberOr (x, 0) - numberOr (y, 0)) < 0.0001;
    return isObject (a) && isObject (b) && text (a.name) === text (b.name) && ! ! a.isRegion === ! ! b.isRegion && close (a.position, b.position)
           && (! a.isRegion || close (a.endPosition, b.endPosition))
           && ['colorR', 'colorG', 'colorB', 'colorA'].every ((k) => (a[k] & 0xff) === (b[k] & 0xff));
}

function findMarker (state, id, index, previous)
{
    const list = markerList (state);
    if (id)
        return list.findIndex ((m) => isObject (m) && m.id === id);
    if (isObject (previous))
    {
        if (Number.isInteger (index) && sameMarker (list[index], previous))
            return index;
        return list.findIndex ((m) => sameMarker (m, previous));
    }
    return Number.isInteger (index) && index >= 0 && index < list.length ? index : -1;
}

function markerValues (marker)
{
    const values = {
        name: text (marker.name),
        position: numberOr (marker.position, 0),
        isRegion: marker.isRegion === true,
        colorR: intOr (marker.colorR, 0) & 0xff,
        colorG: intOr (marker.colorG, 0) & 0xff,
        colorB: intOr (marker.colorB, 0) & 0xff,
        colorA: intOr (marker.colorA, 0) & 0xff,
    };
    if (values.isRegion)
        values.endPosition = numberOr (marker.endPosition, 0);
    return values;
}

function foldMarker (state, event, data)
{
    const list = markerList (state);
    const marker = isObject (data.marker) ? data.marker : null;
    const previous = isObject (data.previousMarker) ? data.previousMarker : null;

    if (event === 'markerAdded')
    {
        if (! marker)
            return 'no marker';
        const id = idOf (marker.id);
        const index = id ? list.findIndex ((m) => isObject (m) && m.id === id) : -1;
        if (index >= 0)
        {
            list[index] = { id, ...markerValues (marker) };
            return 'updated';
        }
        if (list.length >= limits.markers)
            return 'too many markers';
        list.push ({ id: id || madeId (), ...markerValues (marker) });
        return 'added';
    }

    const id = idOf ((event === 'markerUpdated' ? marker : previous)?.id);
    const index = findMarker (state, id, data.markerIndex, previous);
    if (index < 0)
        return 'not found';

    if (event === 'markerDeleted')
    {
        list.splice (index, 1);
        return 'deleted';
    }

    if (! marker)
        return 'no marker';
    const current = list[index];
    const value = markerValues (marker);
    // A region's span moves only a region; a point value moves the start of either kind.
    current.position = value.position;
    if (value.isRegion && current.isRegion)
        current.endPosition = value.endPosition;
    current.name = value.name;
    for (const k of ['colorR', 'colorG', 'colorB', 'colorA'])
        current[k] = value[k];
    return 'updated';
}

//==================================================================================================
// Tempo and automation

function foldTempo (state, event, data)
{
    if (event === 'tempoAutomation')
    {
        if (! isObject (data.tempoMap))
            return 'no tempo map';
        state.tempoMap = data.tempoMap;
        return 'tempo map';
    }
    const tempo = Math.trunc (Number.parseFloat (text (data.tempo)));
    if (! (tempo >= 30 && tempo <= 300))
        return 'tempo out of range';
    if (! isObject (state.tempoMap))
        state.tempoMap = {};
    state.tempoMap.defaultTempo = tempo;
    return 'tempo';
}

function lanes (state)
{
    if (! isObject (state.automation))
        state.automation = {};
    if (! isObject (state.automation.lanes))
        state.automation.lanes = {};
    return state.automation.lanes;
}

function foldAutomation (state, event, data)
{
    const all = lanes (state);
    const laneId = idOf (data.laneId);
    if (! laneId)
        return 'no lane id';
    const lane = Object.hasOwn (all, laneId) ? all[laneId] : undefined;

    switch (event)
    {
        case 'automationLaneCreate':
            if (lane || ! isObject (data.laneData))
                return 'exists';
            if (Object.keys (all).length >= limits.lanes)
                return 'too many lanes';
            all[laneId] = { ...data.laneData, id: laneId, points: (Array.isArray (data.laneData.points) ? data.laneData.points : []).slice (0, limits.pointsPerLane) };
            return 'lane';
        case 'automationLaneDelete':
            delete all[laneId];
            return 'lane deleted';
        case 'automationLaneUpdate':
            if (! lane || ! isObject (data.laneData))
                return 'not found';
            all[laneId] = { ...data.laneData, id: laneId, points: lane.points };
            return 'lane updated';
        case 'automationPointAdd':
        {
            if (! lane || ! isObject (data.pointData))
                return 'not found';
            const id = idOf (data.pointData.id);
            const index = lane.points.findIndex ((p) => isObject (p) && p.id === id);
            if (index >= 0)
                lane.points[index] = data.pointData;
            else if (lane.points.length < limits.pointsPerLane)
                lane.points.push (data.pointData);
            lane.points.sort ((a, b) => numberOr (a.timeTicks, 0) - numberOr (b.timeTicks, 0));
            return 'point';
        }
        case 'automationPointRemove':
            if (! lane)
                return 'not found';
            lane.points = lane.points.filter ((p) => ! (isObject (p) && p.id === data.pointId));
            return 'point removed';
        case 'automationPointMove':
        {
            const point = lane && lane.points.find ((p) => isObject (p) && p.id === data.pointId);
            if (! point)
                return 'not found';
            point.timeTicks = Math.trunc (numberOr (data.newTime, 0));
            point.value = numberOr (data.newValue, 0);
            lane.points.sort ((a, b) => numberOr (a.timeTicks, 0) - numberOr (b.timeTicks, 0));
            return 'point moved';
        }
        default:
            return 'unknown';
    }
}

//==================================================================================================
// Undo and redo from peers that send them as such

function foldUndoRedo (state, event, data)
{
    const isUndo = event === 'undo';
    const record = isObject (data.actionData) ? data.actionData : null;
    const reverse = isObject (data.reverseData) ? data.reverseData : null;
    if (! record)
        return 'no record';
    switch (data.actionType)
    {
        case 'ADD_PLAYLIST_NOTE':
            return isUndo ? deleteClip (state, record) : addClip (state, record);
        case 'DELETE_PLAYLIST_NOTE':
            return isUndo ? addClip (state, record) : deleteClip (state, record);
        case 'UPDATE_PLAYLIST_NOTE':
        {
            const from = isUndo ? record : (reverse || record);
            const to = isUndo ? (reverse || record) : record;
            return updateClip (state, { ...to, clipId: to.clipId ?? from.clipId, reverseData: from });
        }
        default:
            return 'not folded';
    }
}

//==================================================================================================

/** Makes a pushed or restored project document the state (the playlist given separately wins). */
function replaceDocument (state, document, playlist)
{
    for (const key of Object.keys (state))
        delete state[key];
    for (const [key, value] of Object.entries (document))
        if (key !== 'projectId' && key !== 'name' && key !== 'created' && key !== 'modified')
            state[key] = value;
    if (playlist !== undefined && playlist !== null)
        state.playlist = playlist;
    return 'replaced';
}

const folders = {
    playlistSync: (state, event, data) => foldPlaylistSync (state, data),
    patternSync: (state, event, data) => foldPatternSync (state, data),
    markerAdded: foldMarker,
    markerUpdated: foldMarker,
    markerDeleted: foldMarker,
    tempoChange: foldTempo,
    tempoAutomation: foldTempo,
    automationLaneCreate: foldAutomation,
    automationLaneDelete: foldAutomation,
    automationLaneUpdate: foldAutomation,
    automationPointAdd: foldAutomation,
    automationPointRemove: foldAutomation,
    automationPointMove: foldAutomation,
    undo: foldUndoRedo,
    redo: foldUndoRedo,
    projectState: (state, event, data) => (isObject (data.state) ? replaceDocument (state, data.state) : 'no state'),
};

/** Folds one event into the state; returns what it did (for the log). Events it does not know
    (plug-in edits) stay in the log only. */
function fold (state, event, data)
{
    const folder = folders[event];
    if (! folder || ! isObject (data))
        return 'not folded';
    const problem = editProblem (event, data);
    if (problem)
        return `not folded: the clients refuse it (${problem})`;
    try
    {
        return folder (state, event, data);
    }
    catch (error)
    {
        return `not folded: ${error.message}`;
    }
}

module.exports = { fold, limits, replaceDocument };
