'use strict';

/**
 * Folds one relayed edit into a project's merged state: a project document with the sections of
 * the project file ("playlist", "patterns", "markers", "tempoMap", ...) and "automation" (lanes by
 * id with their points). The rules are the clients' (see "The rules of the fold" in README.md):
 * objects are found by id (by place or index only for edits that name none), an update sets the
 * properties it changed, a delete removes the object and later edits of it find nothing, an add
 * of a known id sets all its properties.
 *
 * Each part of the state has a module of its own (foldClips, foldPatterns, foldMarkers, foldTempo,
 * foldAutomation, foldPlugins); a folder is (state, change, event, data) and changes the state only
 * through `change` (see stateChanges.js), returning what it did or refuse (why). The state is bounded: an
 * edit that would pass one of its counts, or make its "projectState" frame larger than the bound,
 * is taken back and refused, so that every member can always load it.
 */

const { editProblem } = require ('./editChecks');
const { StateChanges } = require ('./stateChanges');
const { bounds, isObject } = require ('./foldValues');
const { foldPlaylistSync, addClip, deleteClip, updateClip } = require ('./foldClips');
const { foldPatternSync } = require ('./foldPatterns');
const { foldMarker } = require ('./foldMarkers');
const { foldTempo } = require ('./foldTempo');
const { foldAutomation, readAutomationOf } = require ('./foldAutomation');
const { foldPlugin } = require ('./foldPlugins');

const MiB = 1024 * 1024;

// Members of a pushed or restored document that name the file, not the music.
const fileMembers = new Set (['projectId', 'name', 'created', 'modified']);

/** Makes a pushed or restored project document the state (the playlist given separately wins),
    its lanes and tempo map as every member who loads it reads them. */
function replaceDocument (change, document, playlist)
{
    // Its members are named by the pusher: none of them may set a prototype.
    const next = Object.create (null);
    for (const [key, value] of Object.entries (document))
        if (! fileMembers.has (key))
            next[key] = value;
    if (playlist !== undefined && playlist !== null)
        next.playlist = playlist;
    change.replaceAll (readAutomationOf (next));
    return 'replaced';
}

/** Undo and redo from peers that send them as such (clip records only). */
function foldUndoRedo (state, change, event, data)
{
    const isUndo = event === 'undo';
    const record = isObject (data.actionData) ? data.actionData : null;
    const reverse = isObject (data.reverseData) ? data.reverseData : null;
    if (! record)
        return 'no record';
    switch (data.actionType)
    {
        case 'ADD_PLAYLIST_NOTE':
            return isUndo ? deleteClip (state, change, record) : addClip (state, change, record, data);
        case 'DELETE_PLAYLIST_NOTE':
            return isUndo ? addClip (state, change, record, data) : deleteClip (state, change, record);
        case 'UPDATE_PLAYLIST_NOTE':
        {
            const from = isUndo ? record : (reverse || record);
            const to = isUndo ? (reverse || record) : record;
            return updateClip (state, change, { ...to, clipId: to.clipId ?? from.clipId, reverseData: from });
        }
        default:
            return 'not folded';
    }
}

const folders = {
    playlistSync: (state, change, event, data) => foldPlaylistSync (state, change, data, replaceDocument),
    patternSync: (state, change, event, data) => foldPatternSync (state, change, data),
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
    projectState: (state, change, event, data) => (isObject (data.state) ? replaceDocument (change, data.state) : 'no state'),
    plugin: foldPlugin,
};

// What a folder answers for an edit no member applies (a plug-in edit naming no track index).
const notFolded = 'not folded: ';

/**
 * Folds one event into a state entry ({ document, bytes }, see stateChanges.adoptState); returns
 * { done } (what it did, for the log) or { refused } (why it is not taken: the state is as
 * before). Events it does not know stay in the log only. An edit the clients refuse, or one no
 * member applies, is refused too: it is ordered for nobody. `maxFrameBytes` is the bound of the
 * state's frame.
 */
function fold (entry, event, data, maxFrameBytes = bounds.frameBytes)
{
    const folder = folders[event];
    if (! folder || ! isObject (data))
        return { done: 'not folded' };
    const problem = editProblem (event, data);
    if (problem)
        return { refused: `The edit is not valid: ${problem}` };

    const change = new StateChanges (entry);
    try
    {
        const result = folder (entry.document, change, event, data);
        if (isObject (result) && result.refused)
        {
            change.rollback ();
            return { refused: result.refused };
        }
        if (typeof result === 'string' && result.startsWith (notFolded))
        {
            change.rollback ();
            return { refused: `The edit is not valid: ${result.slice (notFolded.length)}` };
        }
        // A state already past the bound (kept before it existed) may still shrink.
        if (change.grew > 0 && entry.bytes > maxFrameBytes)
        {
            change.rollback ();
            return { refused: `The project would be larger than ${Math.round (maxFrameBytes / MiB)} MiB, the most a project may hold` };
        }
        change.commit ();
        return { done: result };
    }
    catch (error)
    {
        change.rollback ();
        return { refused: 'The edit could not be applied to the project', done: `${notFolded}${error.message}` };
    }
}

module.exports = { fold, folders };
