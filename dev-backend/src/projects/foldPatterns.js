'use strict';

/**
 * Patterns and their notes in the merged state ("patterns" "patterns"), folded as each client's
 * PatternSync and PatternNoteEdits apply "patternSync".
 */

const { bounds, idLength, isObject, text, name: nameOf, idOf, clamp, numberOr, refuse, pick, readers } = require ('./foldValues');
const { patternList, renameClips, deleteClipsOf } = require ('./foldClips');

// What the clients read of a pattern besides its id, name and notes. Audio travels by its id in
// the shared cache (audioFileId), never as samples: a pattern's "audioData" is not kept.
const patternReaders = {
    tsLow: readers.whole,
    tsHight: readers.whole,
    lowNote: readers.whole,
    highNote: readers.whole,
    isAudioPattern: readers.flag,
    audioFilePath: readers.text,
    audioLength: readers.number,
    sampleRate: readers.number,
    audioChannels: readers.whole,
    audioSamples: readers.whole,
    audioFileId: readers.text,
};

function compareNotes (a, b)
{
    const sa = numberOr (a.startTime, 0), sb = numberOr (b.startTime, 0);
    if (sa !== sb)
        return sa - sb;
    return a.uuid < b.uuid ? -1 : (a.uuid > b.uuid ? 1 : 0);
}

/** A note as the clients read one: its uuid (1 to 64 characters), pitch and velocity 0 to 127,
    start and length whole ticks 0 to 2^32 - 1; null without a uuid. */
function noteFrom (object)
{
    const uuid = text (object.uuid, Infinity);
    if (! uuid || uuid.length > idLength)
        return null;
    const midi = (value) => clamp (Math.trunc (numberOr (value, 0)), 0, 127);
    const tick = (value) => clamp (Math.trunc (numberOr (value, 0)), 0, 0xffffffff);
    return {
        uuid,
        note: midi (object.note),
        velocity: midi (object.velocity),
        startTime: tick (object.startTime ?? object.pos),
        noteLength: tick (object.noteLength ?? object.length),
    };
}

function patternFrom (object, id)
{
    const notes = (Array.isArray (object.notes) ? object.notes : []).filter (isObject).map (noteFrom).filter (Boolean);
    notes.sort (compareNotes);
    return { name: nameOf (object.name), id, ...pick (object, patternReaders), notes };
}

function findPattern (list, id, name)
{
    const byId = list.findIndex ((p) => isObject (p) && p.id === id);
    if (byId >= 0 || ! name)
        return byId;
    return list.findIndex ((p) => isObject (p) && nameOf (p.name) === name);
}

/** The notes of a pattern after a list of note edits by uuid, in order of start, then uuid. */
function notesAfter (pattern, edits)
{
    const notes = (Array.isArray (pattern.notes) ? pattern.notes : []).slice ();
    const at = new Map ();
    notes.forEach ((n, i) =>
    {
        if (isObject (n) && typeof n.uuid === 'string')
            at.set (n.uuid, i);
    });
    for (const edit of edits)
    {
        if (! isObject (edit))
            continue;
        const note = noteFrom (edit);
        if (! note)
            continue;
        const index = at.get (note.uuid);
        if (edit.action === 'delete')
        {
            if (index !== undefined)
            {
                notes[index] = null;
                at.delete (note.uuid);
            }
        }
        else if (edit.action === 'add' || (edit.action === 'update' && index !== undefined))
        {
            if (index !== undefined)
                notes[index] = { ...notes[index], ...note };
            else
            {
                at.set (note.uuid, notes.length);
                notes.push (note);
            }
        }
    }
    const kept = notes.filter ((n) => n !== null);
    kept.sort ((a, b) => compareNotes (isObject (a) ? a : {}, isObject (b) ? b : {}));
    return kept;
}

function foldPatternSync (state, change, data)
{
    const id = idOf (data.patternId);
    if (! id)
        return 'no pattern id';
    const list = patternList (state, change);
    const name = nameOf (data.name);

    switch (data.action)
    {
        case 'add':
        {
            if (! isObject (data.pattern))
                return 'no pattern';
            const pattern = patternFrom (data.pattern, id);
            if (pattern.notes.length > bounds.notesPerPattern)
                return refuse (`A pattern holds at most ${bounds.notesPerPattern} notes`);
            const index = findPattern (list, id, pattern.name);
            if (index >= 0)
            {
                const oldName = nameOf (list[index].name);
                change.set (list, index, pattern);
                renameClips (state, change, oldName, pattern.name);
                return 'replaced';
            }
            if (list.length >= bounds.patterns)
                return refuse (`The project holds ${bounds.patterns} patterns, the most it may`);
            change.push (list, pattern);
            // Clips of its name play it now.
            renameClips (state, change, pattern.name, pattern.name);
            return 'added';
        }
        case 'delete':
        {
            const index = findPattern (list, id, name);
            if (index < 0)
                return 'not found';
            const removed = list[index];
            change.remove (list, index);
            // A deleted pattern takes every clip of its name with it (audio clips too), as on every member.
            deleteClipsOf (state, change, nameOf (removed.name));
            return 'deleted';
        }
        case 'rename':
        {
            const index = findPattern (list, id, nameOf (data.oldName));
            if (index < 0 || ! name)
                return 'not found';
            const oldName = nameOf (list[index].name);
            change.set (list, index, { ...list[index], name });
            renameClips (state, change, oldName, name);
            return 'renamed';
        }
        case 'notes':
        {
            const index = findPattern (list, id, name);
            if (index < 0)
                return 'not found';
            if (! Array.isArray (data.notes))
                return 'no notes';
            const pattern = list[index];
            const notes = notesAfter (pattern, data.notes);
            const before = Array.isArray (pattern.notes) ? pattern.notes.length : 0;
            if (notes.length > bounds.notesPerPattern && notes.length > before)
                return refuse (`A pattern holds at most ${bounds.notesPerPattern} notes`);
            change.set (list, index, { ...pattern, notes });
            return 'notes';
        }
        default:
            return 'unknown action';
    }
}

module.exports = { foldPatternSync };
