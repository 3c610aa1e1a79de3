'use strict';

/**
 * Clips in the merged state ("playlist" "notes"), folded as each client's RemoteEditApplier
 * applies them (see "The rules of the fold" in README.md).
 */

const { bounds, isObject, isNumber, text, name: nameOf, idOf, clamp, intOr, numberOr, refuse, madeId } = require ('./foldValues');
const { pushedCountProblem } = require ('./pushCounts');
const { pushedAutomationProblem } = require ('./foldAutomation');

// Start bars this close name the same place (the clients compare within 0.01 bar too).
const barTolerance = 0.01;
// An added clip shorter than this is given one bar, as the clients give it.
const shortestAddedLength = 0.25;
// A clip's start and length in bars, as every client bounds them: a start below 0 (or not a
// number) is 0, a length of 0 or less is the least length, and neither passes the last bar.
const clipBars = { max: 10000, minimumLength: 0.25 };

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

function clipList (state, change)
{
    return change.container (change.container (state, 'playlist'), 'notes');
}

function patternList (state, change)
{
    return change.container (change.container (state, 'patterns'), 'patterns');
}

function patternById (state, change, id)
{
    return id ? patternList (state, change).find ((p) => isObject (p) && p.id === id) : undefined;
}

function patternByName (state, change, name)
{
    return name ? patternList (state, change).find ((p) => isObject (p) && nameOf (p.name) === name) : undefined;
}

/** The name of the pattern a clip object names by id when the state has it, else its own. */
function boundName (state, change, clip)
{
    const pattern = patternById (state, change, idOf (clip.patternId));
    return pattern ? nameOf (pattern.name) : nameOf (clip.patternName);
}

/** A clip (a new object, not yet kept) names its pattern's id as a member writes it: the id of
    the pattern of its name, or none. */
function bindPatternId (state, change, clip)
{
    const pattern = clip.isAudioPattern ? undefined : patternByName (state, change, clip.patternName);
    if (pattern && idOf (pattern.id))
        clip.patternId = pattern.id;
    else
        delete clip.patternId;
    return clip;
}

function findClip (list, item, place)
{
    const id = idOf (item.clipId);
    if (id)
        return list.findIndex ((c) => isObject (c) && c.clipId === id);
    if (! place)
        return -1;
    return list.findIndex ((c) => isObject (c) && c.track === place.track && Math.abs (numberOr (c.startBar, 0) - place.startBar) < barTolerance
                                   && nameOf (c.patternName) === place.patternName);
}

function placeOf (item, fallbackTrack = 0, fallbackStart = 0)
{
    return { track: intOr (item.track, fallbackTrack), startBar: numberOr (item.startBar, fallbackStart), patternName: nameOf (item.patternName) };
}

function addClip (state, change, item, data)
{
    const list = clipList (state, change);
    const name = boundName (state, change, item);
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

    const index = findClip (list, item, idOf (item.clipId) ? null : placeOf (item));
    if (index >= 0 && ! idOf (item.clipId))
        return 'duplicate';

    if (index >= 0)
    {
        const clip = { ...list[index], ...values };
        if (! clip.isAudioPattern)
            clip.patternName = name;
        change.set (list, index, bindPatternId (state, change, clip));
        return 'updated';
    }

    if (list.length >= bounds.clips)
        return refuse (`The project holds ${bounds.clips} clips, the most it may`);

    const clip = { clipId: idOf (item.clipId) || madeId (data, 0), ...values, patternName: name };

    if (item.isAudioPattern === true)
    {
        const patternData = isObject (item.patternData) ? item.patternData : {};
        const hash = typeof item.audioHash === 'string' && /^[0-9a-f]{64}$/.test (item.audioHash) ? item.audioHash : text (patternData.audioFileId, 64);
        const sampleRate = numberOr (item.sampleRate, numberOr (patternData.sampleRate, 44100));
        const audioLength = numberOr (item.audioLength, numberOr (patternData.audioLength, 0));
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

    change.push (list, bindPatternId (state, change, clip));
    return 'added';
}

function deleteClip (state, change, item)
{
    const list = clipList (state, change);
    const index = findClip (list, item, placeOf (item, -1, -1));
    if (index < 0)
        return 'not found';
    change.remove (list, index);
    return 'deleted';
}

function updateClip (state, change, item)
{
    const list = clipList (state, change);
    const reverse = isObject (item.reverseData) ? item.reverseData : null;
    const search = placeOf (item);
    if (reverse)
    {
        search.track = intOr (reverse.track, search.track);
        search.startBar = numberOr (reverse.startBar, search.startBar);
        if (nameOf (reverse.patternName))
            search.patternName = nameOf (reverse.patternName);
    }

    const index = findClip (list, item, search);
    if (index < 0)
        return 'not found';

    const clip = { ...list[index] };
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
        const name = boundName (state, change, item);
        if (name && name !== clip.patternName && (patternByName (state, change, name) || ! patternByName (state, change, clip.patternName)))
            clip.patternName = name;
        bindPatternId (state, change, clip);
    }
    change.set (list, index, clip);
    return 'updated';
}

/** Clips of a pattern's old name take its new one (and every clip of the name its id). */
function renameClips (state, change, oldName, newName)
{
    const list = clipList (state, change);
    const pattern = patternByName (state, change, newName);
    const patternId = pattern ? idOf (pattern.id) : '';
    for (let i = 0; i < list.length; ++i)
    {
        const clip = list[i];
        if (isObject (clip) && ! clip.isAudioPattern && (nameOf (clip.patternName) === oldName || nameOf (clip.patternName) === newName))
        {
            const renamed = { ...clip, patternName: newName };
            if (patternId)
                renamed.patternId = patternId;
            else
                delete renamed.patternId;
            if (renamed.patternName !== clip.patternName || renamed.patternId !== clip.patternId)
                change.set (list, i, renamed);
        }
    }
}

/** Removes every clip of a pattern's name (audio clips too), as a deleted pattern does on every member. */
function deleteClipsOf (state, change, name)
{
    change.keep (clipList (state, change), (c) => ! (isObject (c) && nameOf (c.patternName) === name));
}

function foldPlaylistSync (state, change, data, replaceDocument)
{
    if (data.action === 'fullSync')
    {
        // Held to the project's counts as the edits that would make it are, and refused where
        // members may read its automation otherwise than the state would keep it.
        const problem = pushedCountProblem (data.project, data.items) || pushedAutomationProblem (data.project);
        if (problem)
            return refuse (problem);
        if (isObject (data.project))
            return replaceDocument (change, data.project, data.items);
        if (data.items === undefined || data.items === null)
            return 'no playlist';
        // Kept as pushed: older clients read it back as they sent it. A member who loads it (as
        // the whole project) holds no lanes after it: nor does the state.
        change.set (state, 'playlist', data.items);
        if (Object.hasOwn (state, 'automation'))
            change.set (state, 'automation', undefined);
        return 'replaced the playlist';
    }
    const items = isObject (data.items) ? data.items : null;
    if (! items)
        return 'no items';
    switch (data.action)
    {
        case 'add': return addClip (state, change, items, data);
        case 'delete': return deleteClip (state, change, items);
        case 'update': return updateClip (state, change, items);
        default: return 'unknown action';
    }
}

module.exports = { foldPlaylistSync, addClip, deleteClip, updateClip, renameClips, deleteClipsOf, patternList };
