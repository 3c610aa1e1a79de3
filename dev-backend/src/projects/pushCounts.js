'use strict';

/**
 * The counts of a project document pushed whole (the owner's full push), held to the bounds every
 * edit is held to: a member who loads a state keeps no more of it than these, so a state past one
 * would be another project on every member than on the server. Counted as the members read the
 * sections: the clips of the playlist (the push's own, else the document's), the patterns and each
 * one's notes, the markers, the automation lanes (by id, or a list) and each one's points, and the
 * tempo map's events of each kind.
 */

const { bounds, isObject } = require ('./foldValues');

/** The list a section holds under its member, or none. */
function listIn (section, member)
{
    return isObject (section) && Array.isArray (section[member]) ? section[member] : [];
}

/** The longest list any of these objects holds under the member. */
function longest (objects, member)
{
    return objects.reduce ((most, object) => Math.max (most, listIn (object, member).length), 0);
}

function over (count, bound, what, holder = 'The project')
{
    return count > bound ? `${holder} holds ${count} ${what}, more than the ${bound} it may` : '';
}

/** Why a document pushed whole (with the push's playlist, when it names one) passes one of the
    project's counts, or ''. */
function pushedCountProblem (project, items)
{
    const document = isObject (project) ? project : {};
    const playlist = items !== undefined && items !== null ? items : document.playlist;
    const clips = Array.isArray (playlist) ? playlist : listIn (playlist, 'notes');
    const patterns = listIn (document.patterns, 'patterns');
    const laneSection = isObject (document.automation) ? document.automation.lanes : undefined;
    const lanes = Array.isArray (laneSection) ? laneSection : (isObject (laneSection) ? Object.values (laneSection) : []);

    const problems = [
        () => over (clips.length, bounds.clips, 'clips'),
        () => over (patterns.length, bounds.patterns, 'patterns'),
        () => over (longest (patterns, 'notes'), bounds.notesPerPattern, 'notes', 'A pattern'),
        () => over (listIn (document.markers, 'markers').length, bounds.markers, 'markers'),
        () => over (lanes.length, bounds.lanes, 'automation lanes'),
        () => over (longest (lanes, 'points'), bounds.pointsPerLane, 'points', 'An automation lane'),
        () => over (listIn (document.tempoMap, 'tempoEvents').length, bounds.tempoEvents, 'tempo events', 'The tempo map'),
        () => over (listIn (document.tempoMap, 'timeSigEvents').length, bounds.tempoEvents, 'time signature events', 'The tempo map'),
    ];
    for (const problem of problems)
    {
        const found = problem ();
        if (found)
            return found;
    }
    return '';
}

module.exports = { pushedCountProblem };
