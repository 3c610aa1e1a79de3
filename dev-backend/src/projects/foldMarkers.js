'use strict';

/**
 * Markers and regions in the merged state ("markers" "markers"), folded as each client's
 * MarkerSync and TrackMarkerManager apply "markerAdded", "markerUpdated" and "markerDeleted":
 * places within the arrangement, a region from its start to its end, and the list in the order
 * every member keeps it in (so that an edit naming a marker by its index finds the same one).
 */

const { bounds, isObject, isNumber, name: nameOf, idOf, clamp, intOr, numberOr, refuse, madeId } = require ('./foldValues');
const { maxBars } = require ('./editChecks');

/** A place in bars as a member reads one: not a number is 0, then 0 to the last bar. */
function place (bars)
{
    return isNumber (bars) ? clamp (bars, 0, maxBars) : 0;
}

// Places are ordered in millionths of a bar, as a member orders them.
const orderKey = (bars) => Math.round (place (bars) * 1e6);
const colourOf = (m) => (((intOr (m.colorA, 0) & 0xff) << 24) | ((intOr (m.colorR, 0) & 0xff) << 16) | ((intOr (m.colorG, 0) & 0xff) << 8) | (intOr (m.colorB, 0) & 0xff)) >>> 0;

/** Texts compared by their characters (code points), as a member compares them. */
function compareText (a, b)
{
    const x = [...a], y = [...b];
    for (let i = 0; i < x.length && i < y.length; ++i)
        if (x[i] !== y[i])
            return x[i].codePointAt (0) - y[i].codePointAt (0);
    return x.length - y.length;
}

/** The order every member keeps markers in: by place, name, colour, kind, end, then id. */
function compareMarkers (a, b)
{
    const m = isObject (a) ? a : {}, n = isObject (b) ? b : {};
    const byPlace = orderKey (m.position) - orderKey (n.position);
    if (byPlace !== 0)
        return byPlace;
    const byName = compareText (nameOf (m.name), nameOf (n.name));
    if (byName !== 0)
        return byName;
    const byColour = colourOf (m) - colourOf (n);
    if (byColour !== 0)
        return byColour;
    if (! ! m.isRegion !== ! ! n.isRegion)
        return m.isRegion ? 1 : -1;
    const byEnd = orderKey (m.isRegion ? m.endPosition : 0) - orderKey (n.isRegion ? n.endPosition : 0);
    if (byEnd !== 0)
        return byEnd;
    return compareText (typeof m.id === 'string' ? m.id : '', typeof n.id === 'string' ? n.id : '');
}

/** Puts the list in the members' order when it is not (a document pushed whole may not be). */
function keepInOrder (change, list)
{
    for (let i = 1; i < list.length; ++i)
    {
        if (compareMarkers (list[i - 1], list[i]) > 0)
        {
            change.sort (list, compareMarkers);
            return;
        }
    }
}

/** A marker's places as a member keeps them: a point within the arrangement, a region from its
    start to its end (ends given the other way round are swapped). */
function boundPlaces (marker)
{
    marker.position = place (marker.position);
    if (marker.isRegion)
    {
        marker.endPosition = place (marker.endPosition);
        if (marker.endPosition < marker.position)
            [marker.position, marker.endPosition] = [marker.endPosition, marker.position];
    }
    return marker;
}

function markerList (state, change)
{
    return change.container (change.container (state, 'markers'), 'markers');
}

function sameMarker (a, b)
{
    const close = (x, y) => Math.abs (numberOr (x, 0) - numberOr (y, 0)) < 0.0001;
    return isObject (a) && isObject (b) && nameOf (a.name) === nameOf (b.name) && ! ! a.isRegion === ! ! b.isRegion && close (a.position, b.position)
           && (! a.isRegion || close (a.endPosition, b.endPosition))
           && ['colorR', 'colorG', 'colorB', 'colorA'].every ((k) => (a[k] & 0xff) === (b[k] & 0xff));
}

function findMarker (list, id, index, previous)
{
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
        name: nameOf (marker.name),
        position: numberOr (marker.position, 0),
        isRegion: marker.isRegion === true,
        colorR: intOr (marker.colorR, 0) & 0xff,
        colorG: intOr (marker.colorG, 0) & 0xff,
        colorB: intOr (marker.colorB, 0) & 0xff,
        colorA: intOr (marker.colorA, 0) & 0xff,
    };
    if (values.isRegion)
        values.endPosition = numberOr (marker.endPosition, 0);
    return boundPlaces (values);
}

function foldMarker (state, change, event, data)
{
    const list = markerList (state, change);
    keepInOrder (change, list);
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
            change.set (list, index, { id, ...markerValues (marker) });
            keepInOrder (change, list);
            return 'updated';
        }
        if (list.length >= bounds.markers)
            return refuse (`The project holds ${bounds.markers} markers, the most it may`);
        change.push (list, { id: id || madeId (data, 0), ...markerValues (marker) });
        keepInOrder (change, list);
        return 'added';
    }

    const id = idOf ((event === 'markerUpdated' ? marker : previous)?.id);
    const index = findMarker (list, id, data.markerIndex, previous);
    if (index < 0)
        return 'not found';

    if (event === 'markerDeleted')
    {
        change.remove (list, index);
        return 'deleted';
    }

    if (! marker)
        return 'no marker';
    const current = { ...list[index] };
    const value = markerValues (marker);
    // A region's span moves only a region; a point value moves the start of either kind.
    current.position = value.position;
    if (value.isRegion && current.isRegion)
        current.endPosition = value.endPosition;
    current.name = value.name;
    for (const k of ['colorR', 'colorG', 'colorB', 'colorA'])
        current[k] = value[k];
    change.set (list, index, boundPlaces (current));
    keepInOrder (change, list);
    return 'updated';
}

module.exports = { foldMarker };
