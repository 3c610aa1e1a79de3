'use strict';

const { HttpError } = require ('../http/errors');
const { optionalText } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');
const { readPage } = require ('../http/paging');
const { textLengths, pageSizes } = require ('../limits');
const { snapshotStore, snapshotJson } = require ('./snapshotStore');

const maxDescriptionLength = textLengths.description;
// Owners and editors change the project, so they take and restore its snapshots.
const editingRoles = new Set (['owner', 'editor']);

/** Runs a handler whose refusals the client reads as {"success": false, "message"}. */
function withSuccessFlag (handler)
{
    return async (request) =>
    {
        try
        {
            return await handler (request);
        }
        catch (error)
        {
            if (! (error instanceof HttpError))
                throw error;
            return { status: error.status, body: { success: false, message: error.message } };
        }
    };
}

/**
 * A snapshot keeps a copy of the project's merged state (every member's edits,
 * folded in order) with its revision at the time it was taken. Owners and
 * editors take them (the client takes one on every save) and restore them; a
 * restore first keeps the current state as a backup snapshot, then makes the
 * chosen one the state as a new edit (the next seq) and sends it to the whole
 * project room, which takes it in order over whatever it holds. The states are
 * serialised, stored and read back by the sync worker, never on this thread.
 */
function register (router, { db, sync, requireMember, events })
{
    const snapshots = snapshotStore (db);

    const requireEditor = (projectId, user, what) =>
    {
        const access = requireMember (projectId, user);
        if (! editingRoles.has (access.role))
            throw new HttpError (403, `Only owners and editors may ${what} snapshots`);
        return access;
    };

    const readDescription = (body) =>
    {
        const description = optionalText (body ?? {}, 'description');
        if (description.length > maxDescriptionLength)
            throw new HttpError (400, `description is longer than ${maxDescriptionLength} characters`);
        return description;
    };

    router.post ('/project/:id/snapshot', withSuccessFlag (async ({ params, body, user }) =>
    {
        const { project } = requireEditor (params.id, user, 'take');
        const description = readDescription (body);
        const row = await sync.snapshot (project.id, user.id, description);
        return {
            status: 201,
            body: { success: true, message: 'Snapshot created', ...snapshotJson ({ ...row, username: user.username }) },
        };
    }), { bodyLimit: smallJsonLimit });

    router.get ('/project/:id/snapshots', ({ params, query, user }) =>
    {
        requireMember (params.id, user);
        return { status: 200, body: snapshots.list (params.id, readPage (query, pageSizes.standard)) };
    });

    // The request body is empty or "{}"; only the path says what to restore.
    router.post ('/project/:id/restore/:snapshotId', withSuccessFlag (async ({ params, user }) =>
    {
        const { project } = requireEditor (params.id, user, 'restore');
        const restored = await sync.restore (project.id, params.snapshotId, user, events.syncFramePrefix ('projectState'));
        if (restored.notFound)
            throw new HttpError (404, 'Snapshot not found');
        if (restored.refused)
            throw new HttpError (409, restored.refused);
        events.notifyProjectRoomFrame (project.id, 'projectState', restored.frame);
        return {
            status: 200,
            body: { success: true, message: 'Snapshot restored', projectId: project.id, snapshotId: params.snapshotId, backupSnapshotId: restored.backup.id },
        };
    }), { bodyLimit: smallJsonLimit });
}

module.exports = { register };
