'use strict';

/**
 * The tempo map and the automation lanes in the merged state ("tempoMap", and "automation"
 * "lanes": the lanes by id with their points), folded as each client's RemoteEditApplier,
 * TempoMap and AutomationNetworkSync apply them. Only what the clients read of a lane, a point or
 * a tempo map is kept.
 */

const { bounds, isObject, text, idOf, numberOr, refuse, pick, readers } = require ('./foldValues');

const laneReaders = {
    targetType: readers.whole,
    targetId: readers.text,
    ownerTrackId: readers.text,
    pluginInstanceId: readers.text,
    parameterIndex: readers.whole,
    displayName: readers.name,
    defaultCurve: readers.whole,
    writeEnabled: readers.flag,
    readEnabled: readers.flag,
    bypassed: readers.flag,
    writeMode: readers.whole,
    color: readers.text,
};

const pointReaders = {
    id: readers.text,
    timeTicks: readers.tick,
    value: readers.number,
    shape: readers.whole,
    tension: readers.number,
};

const tempoMapReaders = {
    sampleRate: readers.number,
    defaultTempo: readers.number,
    defaultTimeSignatureNum: readers.whole,
    defaultTimeSignatureDenom: readers.whole,
};
const tempoEventReaders = { timeTicks: readers.number, bpm: readers.number, isRamp: readers.flag };
const signatureEventReaders = { barNumber: readers.number, numerator: readers.number, denominator: readers.number };

// The tempo a "tempoChange" may set, as the clients take it.
const changeTempo = { min: 30, max: 300 };

function tempoMapFrom (object)
{
    const map = pick (object, tempoMapReaders);
    const events = (member, eventReaders) =>
        (Array.isArray (object[member]) ? object[member].slice (0, bounds.tempoEvents).filter (isObject).map ((e) => pick (e, eventReaders)) : undefined);
    const tempoEvents = events ('tempoEvents', tempoEventReaders);
    const timeSigEvents = events ('timeSigEvents', signatureEventReaders);
    if (tempoEvents)
        map.tempoEvents = tempoEvents;
    if (timeSigEvents)
        map.timeSigEvents = timeSigEvents;
    return map;
}

function foldTempo (state, change, event, data)
{
    if (event === 'tempoAutomation')
    {
        if (! isObject (data.tempoMap))
            return 'no tempo map';
        change.set (state, 'tempoMap', tempoMapFrom (data.tempoMap));
        return 'tempo map';
    }
    const tempo = Math.trunc (Number.parseFloat (text (data.tempo)));
    if (! (tempo >= changeTempo.min && tempo <= changeTempo.max))
        return 'tempo out of range';
    change.set (state, 'tempoMap', { ...(isObject (state.tempoMap) ? state.tempoMap : {}), defaultTempo: tempo });
    return 'tempo';
}

function lanesOf (state, change)
{
    return change.container (change.container (state, 'automation'), 'lanes');
}

const pointFrom = (object) => pick (object, pointReaders);
const byTime = (a, b) => numberOr (a.timeTicks, 0) - numberOr (b.timeTicks, 0);

function laneFrom (object, id, points)
{
    return { ...pick (object, laneReaders), id, points };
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

    switch (event)
    {
        case 'automationLaneCreate':
        {
            if (lane || ! isObject (data.laneData))
                return 'exists';
            if (Object.keys (all).length >= bounds.lanes)
                return refuse (`The project holds ${bounds.lanes} automation lanes, the most it may`);
            const given = Array.isArray (data.laneData.points) ? data.laneData.points : [];
            if (given.length > bounds.pointsPerLane)
                return refuse (`An automation lane holds at most ${bounds.pointsPerLane} points`);
            change.set (all, laneId, laneFrom (data.laneData, laneId, given.filter (isObject).map (pointFrom)));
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
            change.set (all, laneId, laneFrom (data.laneData, laneId, points));
            return 'lane updated';
        case 'automationPointAdd':
        {
            if (! lane || ! isObject (data.pointData))
                return 'not found';
            const point = pointFrom (data.pointData);
            const index = points.findIndex ((p) => isObject (p) && p.id === point.id);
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
            if (! lane)
                return 'not found';
            change.set (all, laneId, { ...lane, points: points.filter ((p) => ! (isObject (p) && p.id === data.pointId)) });
            return 'point removed';
        case 'automationPointMove':
        {
            const index = points.findIndex ((p) => isObject (p) && p.id === data.pointId);
            if (index < 0)
                return 'not found';
            const next = points.slice ();
            next[index] = { ...points[index], timeTicks: Math.trunc (numberOr (data.newTime, 0)), value: numberOr (data.newValue, 0) };
            next.sort (byTime);
            change.set (all, laneId, { ...lane, points: next });
            return 'point moved';
        }
        default:
            return 'unknown';
    }
}

module.exports = { foldTempo, foldAutomation };
