'use strict';

/**
 * The worker thread that orders every project's edits and keeps their merged states
 * (projectSync.js): folding, serialising a state of megabytes, writing checkpoints and snapshots
 * and reading a state back all happen here, so that the server's own thread never waits on them.
 * It has a database connection of its own. Requests come from syncService.js as
 * { id, op, args } and are answered { id, result } or { id, error, status? } in the order they
 * came; edits that arrive together are ordered in one transaction.
 */

const { parentPort, workerData } = require ('node:worker_threads');

const { openDatabase } = require ('../db/database');
const { projectSync } = require ('./projectSync');
const { HttpError } = require ('../http/errors');

const log = (line) => parentPort.postMessage ({ log: line });
const db = openDatabase (workerData.dataDir);
const sync = projectSync (db, { log, ...workerData.limits });

// Projects some "/sync" socket of this server has open: their states stay in memory.
const open = new Set ();

// Edits ordered in one transaction hold the write lock no longer than this, nor more of them.
const batchMs = 20;
const batchEdits = 256;

const queue = [];
let scheduled = false;

function reply (id, result)
{
    parentPort.postMessage ({ id, result });
}

function fail (id, error)
{
    parentPort.postMessage ({ id, error: error && error.message ? error.message : String (error), status: error instanceof HttpError ? error.status : undefined });
}

const ops = {
    stateReply: ({ projectId, afterSeq, full }) => ({ text: sync.stateReplyText (projectId, { afterSeq, full }) }),
    snapshot: ({ projectId, userId, description }) => sync.snapshot (projectId, userId, description),
    restore: ({ projectId, snapshotId, userId }) => sync.restore (projectId, snapshotId, userId),
    opened: ({ projectId }) => { open.add (projectId); },
    closed: ({ projectId }) => { open.delete (projectId); },
    cachedProjects: () => sync.cachedProjects (),
    dropIdle: () => sync.dropIdle (open),
    close: () =>
    {
        sync.checkpointAll ();
        db.close ();
    },
};

/** Orders the edits at the head of the queue together (within the batch bounds). */
function appendBatch ()
{
    const started = Date.now ();
    const batch = [];
    while (queue.length > 0 && queue[0].op === 'append' && batch.length < batchEdits && Date.now () - started < batchMs)
    {
        const message = queue.shift ();
        const { projectId, userId, editId, event, text, options } = message.args;
        try
        {
            batch.push ({ message, edit: { projectId, userId, editId, event, data: JSON.parse (text), options } });
        }
        catch (error)
        {
            fail (message.id, error);
        }
    }
    const results = sync.appendMany (batch.map ((b) => b.edit));
    batch.forEach (({ message }, i) =>
    {
        const result = results[i];
        if (result.error)
            fail (message.id, new Error (result.error));
        else
            reply (message.id, { seq: result.seq, duplicate: result.duplicate, stale: result.stale, revision: result.revision, refused: result.refused });
    });
}

function drain ()
{
    scheduled = false;
    const started = Date.now ();
    // Other messages (new edits among them) are read between rounds.
    while (queue.length > 0 && Date.now () - started < batchMs)
    {
        if (queue[0].op === 'append')
        {
            appendBatch ();
            continue;
        }
        const { id, op, args } = queue.shift ();
        try
        {
            const handler = ops[op];
            if (! handler)
                throw new Error (`unknown operation ${op}`);
            const result = handler (args ?? {});
            if (id !== undefined)
                reply (id, result);
            if (op === 'close')
            {
                parentPort.close ();
                return;
            }
        }
        catch (error)
        {
            if (id !== undefined)
                fail (id, error);
        }
    }
    schedule ();
}

function schedule ()
{
    if (scheduled || queue.length === 0)
        return;
    scheduled = true;
    setImmediate (drain);
}

parentPort.on ('message', (message) =>
{
    queue.push (message);
    schedule ();
});

// States of projects nobody here has open leave memory once idle.
const sweep = setInterval (() =>
{
    queue.push ({ op: 'dropIdle' });
    schedule ();
}, Math.max (250, Math.floor (sync.limits.idleStateMs / 2)));
sweep.unref ();
