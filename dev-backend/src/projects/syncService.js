'use strict';

const path = require ('node:path');
const { Worker } = require ('node:worker_threads');

const { defaults, invalidEdit } = require ('./projectSync');
const { keptEdit } = require ('./editShapes');
const { HttpError } = require ('../http/errors');

/**
 * The server's side of the project sync worker (syncWorker.js, over projectSync.js): every
 * operation on the order and the merged states is a request to it, answered by a promise, in the
 * order they were made, so that this thread never waits on folding, serialising or writing a
 * state. Only a project's last seq is read here (from this thread's own database connection).
 *
 * If the worker ends unasked, what was waiting on it fails and a new one starts (the states come
 * back from the database).
 */
function syncService (db, { dataDir, log = () => {}, ...options } = {})
{
    const limits = { ...defaults, ...options };
    const selectSeq = db.prepare ('SELECT seq FROM project_sync WHERE project_id = ?');

    const pending = new Map (); // id -> { resolve, reject }
    const open = new Set ();
    let nextId = 0;
    let worker = null;
    let closing = null;

    const start = () =>
    {
        const started = new Worker (path.join (__dirname, 'syncWorker.js'), { workerData: { dataDir, limits: options } });
        started.on ('message', (message) =>
        {
            if (message.log !== undefined)
            {
                log (message.log);
                return;
            }
            const waiting = pending.get (message.id);
            if (! waiting)
                return;
            pending.delete (message.id);
            if (message.error !== undefined)
                waiting.reject (message.status ? new HttpError (message.status, message.error) : new Error (message.error));
            else
                waiting.resolve (message.result);
        });
        started.on ('error', (error) => log (`sync worker failed: ${error && error.stack ? error.stack : error}`));
        started.on ('exit', (code) =>
        {
            if (worker !== started)
                return;
            worker = null;
            for (const [, waiting] of pending)
                waiting.reject (new Error ('The sync worker ended'));
            pending.clear ();
            if (closing)
                return;
            log (`sync worker ended (${code}); starting another`);
            start ();
            for (const projectId of open)
                tell ('opened', { projectId });
        });
        worker = started;
    };

    const call = (op, args) =>
    {
        if (! worker)
            return Promise.reject (new Error ('The sync worker is not running'));
        const id = ++nextId;
        return new Promise ((resolve, reject) =>
        {
            pending.set (id, { resolve, reject });
            worker.postMessage ({ id, op, args });
        });
    };

    const tell = (op, args) =>
    {
        if (worker)
            worker.postMessage ({ op, args });
    };

    start ();

    return {
        limits,

        /** The project's last seq, as the database has it now. */
        seqOf: (projectId) => selectSeq.pluck ().get (projectId) ?? 0,

        /** Orders one edit (see projectSync.append); resolves with { seq, duplicate, frame } or
            { stale, revision } or { refused }. What is kept of `data` (see editShapes.js) is sent as
            it is now; its seq is not stamped here. With `relayPrefix` (the start of the event's
            frame), an edit ordered now comes back with `frame`: the bytes of the frame that relays
            it as stored, with its seq. */
        append: async (projectId, userId, editId, event, data, options, relayPrefix) =>
        {
            // Checked and trimmed here, so that what nobody reads (however large) is neither copied
            // to the worker nor parsed again there; the worker checks and trims what it orders too.
            const refused = invalidEdit (event, data);
            if (refused)
                return { refused };
            // A seq the sender put in is not kept: the worker adds the one it takes.
            const { seq, ...rest } = keptEdit (event, data).kept;
            const ordered = await call ('append', { projectId, userId, editId, event, text: JSON.stringify (rest), options, relayPrefix });
            if (ordered.frame)
                ordered.frame = Buffer.from (ordered.frame.buffer);
            return ordered;
        },

        /** The frame of the "projectState" reply (see projectSync.stateReplyText): the bytes of
            `prefix` (the packet up to its payload, '42/sync,["projectState",'), the payload and "]". */
        stateReplyFrame: async (projectId, prefix, { afterSeq = null, full = false } = {}) =>
            Buffer.from ((await call ('stateReply', { projectId, afterSeq, full, prefix })).frame.buffer),

        /** What a member joining the project's room is told, read by the worker after the edits
            before: { seq, started } (see projectSync.joinState). */
        joinState: (projectId) => call ('joinState', { projectId }),

        /** Keeps a snapshot of the merged state; resolves with its row (rejects with an HttpError past a quota). */
        snapshot: (projectId, userId, description) => call ('snapshot', { projectId, userId, description }),

        /** Restores a snapshot (see projectSync.restore): its "projectState" event for the room comes
            as the bytes of a frame of `prefix`, the event and "]". */
        restore: async (projectId, snapshotId, user, prefix) =>
        {
            const restored = await call ('restore', { projectId, snapshotId, user: { id: user.id, username: user.username }, prefix });
            if (restored.frame)
                restored.frame = Buffer.from (restored.frame.buffer);
            return restored;
        },

        /** Some "/sync" socket of this server has the project open (its room exists) or no longer has. */
        projectOpened (projectId)
        {
            open.add (projectId);
            tell ('opened', { projectId });
        },
        projectClosed (projectId)
        {
            open.delete (projectId);
            tell ('closed', { projectId });
        },

        /** The projects whose states the worker holds in memory. */
        cachedProjects: () => call ('cachedProjects'),
        /** Drops the idle states of projects nobody has open now (rather than at the next sweep). */
        dropIdle: () => call ('dropIdle'),

        /** Writes back what changed and ends the worker. */
        close ()
        {
            closing ??= (async () =>
            {
                const running = worker;
                if (! running)
                    return;
                const exited = new Promise ((resolve) => running.once ('exit', resolve));
                try
                {
                    await call ('close');
                }
                catch (error)
                {
                    log (`sync worker did not close cleanly: ${error.message}`);
                    await running.terminate ();
                }
                await exited;
            }) ();
            return closing;
        },
    };
}

module.exports = { syncService };
