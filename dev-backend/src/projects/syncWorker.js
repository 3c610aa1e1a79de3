'use strict';

/**
 * The worker thread that orders every project's edits and keeps their merged states
 * (projectSync.js): folding, serialising a state of megabytes, writing checkpoints and snapshots
 * and reading a state back all happen here, so that the server's own thread never waits on them.
 * It has a database connection of its own. Requests come from syncService.js as
 * { id, op, args } and are answered { id, result } or { id, error, status? } in the order they
 * came; edits that arrive together are ordered in one transaction. A state to send goes back as
 * the bytes of its frame, handed over, so that the server's thread neither copies nor encodes it.
 */

const { parentPort, workerData } = require ('node:worker_threads');

const { openDatabase } = require ('../db/database');
const { projectSync, foldsEvent } = require ('./projectSync');
const { HttpError } = require ('../http/errors');
const { handledLarge } = require ('../limits/collection');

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

function reply (id, result, transfer = [])
{
    // A frame handed over leaves the texts it was made of behind.
    const frameBytes = result?.frame?.byteLength ?? 0;
    parentPort.postMessage ({ id, result }, transfer);
    handledLarge (frameBytes);
}

/** The bytes of a text frame that carries `prefix` + payload + "]" (a socket.io event packet as
    engine.io sends it), handed to the server's thread without a copy. */
function frameOf (prefix, payloadText)
{
    // Written part by part: a payload of megabytes is not copied into a joined text first.
    const head = Buffer.byteLength (prefix);
    const body = Buffer.byteLength (payloadText);
    const bytes = new Uint8Array (head + body + 1);
    const buffer = Buffer.from (bytes.buffer);
    buffer.write (prefix, 0);
    buffer.write (payloadText, head);
    buffer[head + body] = 0x5d; // ']'
    return bytes;
}

function fail (id, error)
{
    parentPort.postMessage ({ id, error: error && error.message ? error.message : String (error), status: error instanceof HttpError ? error.status : undefined });
}

// Each answers with its result, and what of it is handed over rather than copied.
const ops = {
    stateReply: ({ projectId, afterSeq, full, prefix }) =>
    {
        const frame = frameOf (prefix, sync.stateReplyText (projectId, { afterSeq, full }));
        return [{ frame }, [frame.buffer]];
    },
    joinState: ({ projectId }) => [sync.joinState (projectId)],
    snapshot: ({ projectId, userId, description }) => [sync.snapshot (projectId, userId, description)],
    restore: ({ projectId, snapshotId, user, prefix }) =>
    {
        const { text, ...restored } = sync.restore (projectId, snapshotId, user);
        if (text === undefined)
            return [restored];
        const frame = frameOf (prefix, text);
        return [{ ...restored, frame }, [frame.buffer]];
    },
    opened: ({ projectId }) => { open.add (projectId); return [undefined]; },
    closed: ({ projectId }) => { open.delete (projectId); return [undefined]; },
    cachedProjects: () => [sync.cachedProjects ()],
    dropIdle: () => [sync.dropIdle (open)],
    close: () =>
    {
        sync.checkpointAll ();
        db.close ();
        return [undefined];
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
        handledLarge (text.length);
        try
        {
            // Parsed only when it is to be folded; stored as it came, with its seq.
            const data = foldsEvent (event) ? JSON.parse (text) : null;
            batch.push ({ message, edit: { projectId, userId, editId, event, data, options: { ...options, text } } });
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
        {
            // An edit ordered now goes to the room as it is stored: its frame is made here.
            const prefix = message.args.relayPrefix;
            const frame = result.text !== undefined && prefix ? frameOf (prefix, result.text) : undefined;
            reply (message.id, { seq: result.seq, duplicate: result.duplicate, stale: result.stale, revision: result.revision, refused: result.refused, frame },
                   frame ? [frame.buffer] : []);
        }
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
            const [result, transfer] = handler (args ?? {});
            if (id !== undefined)
                reply (id, result, transfer);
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
