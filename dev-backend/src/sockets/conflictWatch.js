'use strict';

// Two updates of one place closer together than this are a conflict.
const defaultWindowMs = 2000;
// Start bars this close name the same place (clients compare within 0.01 bar too).
const barTolerance = 0.01;
// Bounds on what one project remembers, so that a busy or hostile room cannot grow it.
const maxPlacesPerProject = 256;
const maxPlacesPerUpdate = 16;

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

function placeOf (item)
{
    if (! isObject (item))
        return null;
    const track = item.track;
    const startBar = item.startBar;
    if (! Number.isInteger (track) || typeof startBar !== 'number' || ! Number.isFinite (startBar))
        return null;
    return { track, startBar };
}

/** The places a "playlistSync" names: each item's place and, for a move, the place it left. */
function placesOf (data)
{
    if (! ['add', 'delete', 'update'].includes (data.action))
        return [];
    const items = Array.isArray (data.items) ? data.items : [data.items];
    const places = [];
    for (const item of items.slice (0, maxPlacesPerUpdate))
    {
        for (const candidate of [item, isObject (item) ? item.reverseData : null])
        {
            const place = placeOf (candidate);
            if (place)
                places.push (place);
        }
    }
    return places;
}

/**
 * Conflict notices: when two members' playlist updates name the same place (track and start bar)
 * within a short window, both members' sockets in the project's room get a "playlistSyncConflict"
 * {projectId, message, track, startBar, userIds}. Only the last few seconds of updates are kept,
 * in memory, per project.
 */
function createConflictWatch ({ nsp, roomOf, userRoom, windowMs = defaultWindowMs, now = () => Date.now () })
{
    const recent = new Map (); // projectId -> [{ userId, track, startBar, at }]

    const notify = async (projectId, userIds, place) =>
    {
        const notice = {
            projectId,
            message: `Conflicting edits at track ${place.track}, bar ${place.startBar}`,
            track: place.track,
            startBar: place.startBar,
            userIds,
        };
        for (const userId of userIds)
        {
            const sockets = await nsp.in (userRoom (userId)).fetchSockets ();
            for (const s of sockets)
                if (s.rooms.has (roomOf (projectId)))
                    s.emit ('playlistSyncConflict', notice);
        }
    };

    /** Records an update of the user and reports a conflict with another member's recent one. */
    const note = (projectId, userId, data) =>
    {
        const places = placesOf (data);
        if (places.length === 0)
            return;

        const time = now ();
        const kept = (recent.get (projectId) || []).filter ((entry) => time - entry.at < windowMs);
        const reported = new Set ();

        for (const place of places)
        {
            const other = kept.find ((entry) => entry.userId !== userId && entry.track === place.track
                                                && Math.abs (entry.startBar - place.startBar) < barTolerance);
            if (other && ! reported.has (other.userId))
            {
                reported.add (other.userId);
                notify (projectId, [other.userId, userId], place).catch (() => {});
            }
            kept.push ({ userId, track: place.track, startBar: place.startBar, at: time });
        }

        recent.set (projectId, kept.slice (-maxPlacesPerProject));
    };

    return { note };
}

module.exports = { createConflictWatch, placesOf, defaultWindowMs };
