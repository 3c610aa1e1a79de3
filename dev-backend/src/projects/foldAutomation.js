'use strict';

/**
 * The automation lanes in the merged state ("automation" "lanes": the lanes by id with their
 * points), kept as every member's AutomationNetworkSync and AutomationLane hold them after the
 * same edits. A lane is kept as a member makes a peer's new lane (and each lane of a state or
 * document it loads): its target, the settings it gives readably, and its points in order of
 * tick, one per id. An update takes only the settings it gives readably over the lane's own.
 * Of a lane the state keeps what members read of it, of a point its id ("" when it has none, as
 * members read it), tick, value, shape and tension.
 */

const { bounds, isObject, isNumber, name, idOf, numberOr, readWhole, refuse, readers } = require ('./foldValues');
const { pointProblem, readNumberProblem, tempoMapProblem } = require ('./editChecks');
const { tempoMapFrom } = require ('./foldTempo');

// Kinds of target (AutomationTargetType) whose lanes a member reads otherwise: a plug-in
// parameter's lane reads its plug-in and parameter too, a master lane no track.
const pluginParameter = 5;
const masterTargets = new Set ([6, 7]);
const lastCurveShape = 5;

// What a point keeps beside its id, each through its reader.
const pointMembers = [['timeTicks', readers.tick], ['value', readers.number], ['shape', readers.whole], ['tension', readers.number]];

/** A colour text as a member holds it: its last eight hex digits as ARGB (String::getHexValue32
    skips every other character), written as a lane's JSON writes it (lowercase, no leading zeros). */
function colourOf (text)
{
    let argb = 0;
    for (let i = 0; i < text.length; ++i)
    {
        const digit = Number.parseInt (text[i], 16);
        if (! Number.isNaN (digit))
            argb = (argb * 16 + digit) % 0x100000000;
    }
    return argb.toString (16);
}

/** The settings a lane object gives readably, as a member takes them over a lane's own
    (AutomationLane::withSettingsOf): a flag only when true or false, a name when a text of
    something to show (read by the names' rule), a colour when a text that is not empty, a curve
    when a number whose whole part is a curve shape. */
function settingsOf (object)
{
    const settings = {};
    for (const flag of ['writeEnabled', 'readEnabled', 'bypassed'])
    {
        if (typeof object[flag] === 'boolean')
            settings[flag] = object[flag];
    }
    const shown = typeof object.displayName === 'string' ? name (object.displayName) : '';
    if (shown !== '')
        settings.displayName = shown;
    if (typeof object.color === 'string' && object.color !== '')
        settings.color = colourOf (object.color);
    if (isNumber (object.defaultCurve))
    {
        const curve = readWhole (object.defaultCurve);
        if (curve >= 0 && curve <= lastCurveShape)
            settings.defaultCurve = curve;
    }
    return settings;
}

const idOfPoint = (point) => (isObject (point) && typeof point.id === 'string' ? point.id : '');
const byTime = (a, b) => numberOr (a.timeTicks, 0) - numberOr (b.timeTicks, 0);

/** A point as a member reads it: without an id it has the id "". */
function pointFrom (object)
{
    // The members the clients read, each of its kind (as pick with pointReaders, written out: a
    // lane of a pushed document may hold hundreds of thousands).
    const point = { id: readers.text (object.id) ?? '' };
    for (const [member, read] of pointMembers)
    {
        const value = object[member];
        if (value !== undefined)
        {
            const kept = read (value);
            if (kept !== undefined)
                point[member] = kept;
        }
    }
    return point;
}

/** A lane's points as a member takes a lane's list (AutomationLane::fromJson, then addPoints):
    sorted by tick (points of a tick in the list's order), one point per id, whose values are the
    last one's in that order and whose place the first one's (points without an id are each
    their own), then sorted again. */
function pointsFrom (list)
{
    if (! Array.isArray (list))
        return [];
    // A lane's list is mostly in order already, with one point per id: then nothing is sorted.
    const read = [];
    let inOrder = true;
    for (const element of list)
    {
        if (! isObject (element))
            continue;
        const point = pointFrom (element);
        if (read.length > 0 && byTime (read[read.length - 1], point) > 0)
            inOrder = false;
        read.push (point);
    }
    if (! inOrder)
        read.sort (byTime);
    const kept = [];
    const indexOfId = new Map ();
    let moved = false;
    for (const point of read)
    {
        if (point.id !== '')
        {
            const at = indexOfId.get (point.id);
            if (at !== undefined)
            {
                moved = moved || byTime (kept[at], point) !== 0;
                kept[at] = point;
                continue;
            }
            indexOfId.set (point.id, kept.length);
        }
        kept.push (point);
    }
    return moved ? kept.sort (byTime) : kept;
}

/** A lane as a member makes a peer's new lane of this object (AutomationNetworkSync's create):
    of its target what its kind reads (a plug-in parameter's lane its track, plug-in and
    parameter, a master lane nothing, any other its track), the settings it gives readably, and
    its points. What a member fills in by itself (names, colours and target ids of the kind, the
    write mode) is left out: a member who loads the lane fills it in alike. */
function laneFrom (laneId, object)
{
    const lane = { id: laneId };
    const given = (member) => Object.hasOwn (object, member) && object[member] !== null;
    if (given ('targetType'))
        lane.targetType = readWhole (object.targetType);
    const type = lane.targetType ?? 0;
    const members = type === pluginParameter ? ['ownerTrackId', 'pluginInstanceId'] : (masterTargets.has (type) ? [] : ['ownerTrackId']);
    for (const member of members)
    {
        if (Object.hasOwn (object, member) && typeof object[member] === 'string')
            lane[member] = object[member];
    }
    if (type === pluginParameter && given ('parameterIndex'))
        lane.parameterIndex = readWhole (object.parameterIndex);
    return { ...lane, ...settingsOf (object), points: pointsFrom (object.points) };
}

/** Why a member refuses a lane object's points (AutomationLane::pointsProblemIn), or ''. */
function pointsProblem (object)
{
    const list = object.points;
    if (list === undefined || list === null)
        return '';
    if (! Array.isArray (list))
        return '"points" is not a list';
    if (list.length > bounds.pointsPerLane)
        return `"points" holds more than ${bounds.pointsPerLane} points`;
    for (const point of list)
    {
        const problem = pointProblem (point);
        if (problem)
            return `a point ${problem}`;
    }
    return '';
}

/** A document's lanes section as a member makes its lanes when it loads the document
    (AutomationNetworkSync::replaceLanes): lanes by id, or a list of lanes naming their own id,
    each made as a peer's new lane is. A lane whose id or points a member refuses (one whose data
    names another id among them) is left out, of two of one id the first is kept, and lanes past
    the project's bound are left out. */
function lanesSectionFrom (section)
{
    const lanes = Object.create (null);
    let count = 0;
    const take = (givenId, object) =>
    {
        const laneId = idOf (givenId);
        if (! isObject (object) || ! laneId || Object.hasOwn (lanes, laneId) || count >= bounds.lanes)
            return;
        if (Object.hasOwn (object, 'id') && object.id !== null && object.id !== laneId)
            return;
        if (pointsProblem (object))
            return;
        lanes[laneId] = laneFrom (laneId, object);
        ++count;
    };
    const given = isObject (section) ? section.lanes : undefined;
    if (Array.isArray (given))
    {
        for (const lane of given)
            take (isObject (lane) ? lane.id : undefined, lane);
    }
    else if (isObject (given))
    {
        for (const [laneId, lane] of Object.entries (given))
            take (laneId, lane);
    }
    return { lanes };
}

/** Puts a document's lanes and tempo map (of a full push, a restore) into the form every member
    reads them into when it loads the document. The document is changed in place. */
function readAutomationOf (document)
{
    if (Object.hasOwn (document, 'automation'))
        document.automation = lanesSectionFrom (document.automation);
    if (isObject (document.tempoMap))
        document.tempoMap = tempoMapFrom (document.tempoMap);
    return document;
}

/** Why a member may read a pushed document's tempo map or a lane's target otherwise than the
    fold (a text where it reads a number, see editChecks.readNumberProblem; a track or plug-in that
    is not a text), or ''. */
function pushedAutomationProblem (document)
{
    if (! isObject (document))
        return '';
    if (isObject (document.tempoMap))
    {
        const problem = tempoMapProblem (document.tempoMap);
        if (problem)
            return `The tempo map is not valid: ${problem}`;
    }
    const section = isObject (document.automation) ? document.automation.lanes : undefined;
    const lanes = Array.isArray (section) ? section.map ((lane) => [isObject (lane) ? lane.id : undefined, lane]) : (isObject (section) ? Object.entries (section) : []);
    for (const [laneId, lane] of lanes)
    {
        if (! isObject (lane))
            continue;
        const texts = ['ownerTrackId', 'pluginInstanceId'].map ((m) => (Object.hasOwn (lane, m) && lane[m] !== null && typeof lane[m] !== 'string' ? `"${m}" is not a text` : ''));
        const problem = [readNumberProblem (lane, 'targetType'), readNumberProblem (lane, 'parameterIndex'), ...texts].find ((p) => p !== '');
        if (problem)
            return `${idOf (laneId) ? `The lane ${laneId}` : 'A lane'} is not valid: ${problem}`;
    }
    return '';
}

function lanesOf (state, change)
{
    return change.container (change.container (state, 'automation'), 'lanes');
}

function foldAutomation (state, change, event, data)
{
    const all = lanesOf (state, change);
    // No member applies an edit that names no lane (the checks refuse one that names it otherwise).
    const laneId = idOf (data.laneId);
    if (! laneId)
        return 'not folded: no lane id';
    const lane = Object.hasOwn (all, laneId) && isObject (all[laneId]) ? all[laneId] : undefined;
    const points = lane && Array.isArray (lane.points) ? lane.points : [];
    // Nor one that names no point to remove or move.
    const names = event === 'automationPointRemove' || event === 'automationPointMove';
    if (names && ! (typeof data.pointId === 'string' && data.pointId !== ''))
        return 'not folded: no point id';
    const pointAt = names ? points.findIndex ((p) => idOfPoint (p) === data.pointId) : -1;

    switch (event)
    {
        case 'automationLaneCreate':
        {
            if (lane || ! isObject (data.laneData))
                return 'exists';
            if (Object.keys (all).length >= bounds.lanes)
                return refuse (`The project holds ${bounds.lanes} automation lanes, the most it may`);
            if (Array.isArray (data.laneData.points) && data.laneData.points.length > bounds.pointsPerLane)
                return refuse (`An automation lane holds at most ${bounds.pointsPerLane} points`);
            change.set (all, laneId, laneFrom (laneId, data.laneData));
            return 'lane';
        }
        case 'automationLaneDelete':
            if (! Object.hasOwn (all, laneId))
                return 'not found';
            change.set (all, laneId, undefined);
            return 'lane deleted';
        case 'automationLaneUpdate':
            if (! lane || ! isObject (data.laneData))
                return 'not found';
            change.set (all, laneId, { ...lane, ...settingsOf (data.laneData) });
            return 'lane updated';
        case 'automationPointAdd':
        {
            if (! lane || ! isObject (data.pointData))
                return 'not found';
            const point = pointFrom (data.pointData);
            const index = points.findIndex ((p) => idOfPoint (p) === point.id);
            const next = points.slice ();
            if (index >= 0)
                next[index] = point;
            else if (points.length >= bounds.pointsPerLane)
                return refuse (`An automation lane holds at most ${bounds.pointsPerLane} points`);
            else
                next.push (point);
            next.sort (byTime);
            change.set (all, laneId, { ...lane, points: next });
            return 'point';
        }
        case 'automationPointRemove':
        {
            if (pointAt < 0)
                return 'not found';
            const next = points.slice ();
            next.splice (pointAt, 1);
            change.set (all, laneId, { ...lane, points: next });
            return 'point removed';
        }
        case 'automationPointMove':
        {
            if (pointAt < 0)
                return 'not found';
            const next = points.slice ();
            next[pointAt] = { ...points[pointAt], timeTicks: Math.trunc (numberOr (data.newTime, 0)), value: numberOr (data.newValue, 0) };
            next.sort (byTime);
            change.set (all, laneId, { ...lane, points: next });
            return 'point moved';
        }
        default:
            return 'unknown';
    }
}

module.exports = { foldAutomation, readAutomationOf, pushedAutomationProblem };
