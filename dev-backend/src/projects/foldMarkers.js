'use strict';

/**
 * Markers and regions in the merged state ("markers" "markers"), folded as each client's
 * MarkerSync applies "markerAdded", "markerUpdated" and "markerDeleted".
 */

const { bounds, isObject, text, idOf, intOr, numberOr, refuse, madeId } = require ('./foldValues');

function markerList (state, change)
{
    return change.container (change.container (state, 'markers'), 'markers');
}

function sameMarker (a, b)
{
    const close = (x, y) => Math.abs (numberOr (x, 0) - numberOr (y, 0)) < 0.0001;
    return isObject (a) && isObject (b) && text (a.name) === text (b.name) && ! ! a.isRegion === ! ! b.isRegion && close (a.position, b.position)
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

function foldMarker (state, change, event, data)
{
    const list = markerList (state, change);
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
            return 'updated';
        }
        if (list.length >= bounds.markers)
            return refuse (`The project holds ${bounds.markers} markers, the most it may`);
        change.push (list, { id: id || madeId (data, 0), ...markerValues (marker) });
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
    change.set (list, index, current);
    return 'updated';
}

module.exports = { foldMarker };
