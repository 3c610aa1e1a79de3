'use strict';

const { io } = require ('socket.io-client');
const WebSocket = require ('ws');
const path = require ('node:path');
const Database = require ('better-sqlite3');

const { ca } = require ('./backend');

/** A "/sync" client of the real server, signed in with the token (verified TLS, WebSocket only). */
function connectSync (backend, token, options = {})
{
    return io (`${backend.url}/sync`, {
        transports: ['websocket'],
        auth: token === undefined ? {} : { token },
        ca,
        forceNew: true,
        reconnection: false,
        ...options,
    });
}

// Waits on events and conditions are generous: the suite must pass on a busy 2-core machine.
const eventWaitMs = 60000;

/** Resolves with the first event of that name (its first argument), or rejects after ms. */
function nextEvent (socket, event, ms = eventWaitMs)
{
    return new Promise ((resolve, reject) =>
    {
        const timer = setTimeout (() => { socket.off (event, handler); reject (new Error (`no ${event} within ${ms} ms`)); }, ms);
        const handler = (data) => { clearTimeout (timer); resolve (data); };
        socket.once (event, handler);
    });
}

/** Records every event a socket receives, in order. */
function recorder (socket)
{
    const seen = [];
    socket.onAny ((event, data) => seen.push ({ event, data }));
    return seen;
}

async function connected (socket)
{
    if (socket.connected)
        return socket;
    await new Promise ((resolve, reject) =>
    {
        socket.once ('connect', resolve);
        socket.once ('connect_error', reject);
    });
    return socket;
}

const sleep = (ms) => new Promise ((resolve) => setTimeout (resolve, ms));

/** Adds a member straight in the database. */
function addMember (backend, projectId, userId, role, grantedBy)
{
    const db = new Database (path.join (backend.dataDir, 'lumivard.sqlite3'));
    try
    {
        db.prepare (`INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at)
                     VALUES (?, ?, ?, ?, ?, ?)`)
          .run (`perm-${projectId}-${userId}`, projectId, userId, role, grantedBy, new Date ().toISOString ());
    }
    finally
    {
        db.close ();
    }
}

/** An event socket at "/" (plain WebSocket), optionally with a bearer token on the upgrade, to `host`. */
function connectEventSocket (backend, token, host = 'localhost')
{
    const headers = token ? { Authorization: `Bearer ${token}` } : {};
    const ws = new WebSocket (`wss://${host}:${backend.port}/`, { ca, headers, perMessageDeflate: false });
    const messages = [];
    ws.on ('message', (raw) => messages.push (JSON.parse (raw.toString ('utf8'))));
    const opened = new Promise ((resolve, reject) => { ws.once ('open', resolve); ws.once ('error', reject); });
    return { ws, messages, opened, send: (event, data) => ws.send (JSON.stringify ({ event, data }, null, 2)) };
}

async function waitFor (condition, ms = eventWaitMs)
{
    const end = Date.now () + ms;
    while (! condition ())
    {
        if (Date.now () > end)
            throw new Error ('condition not met in time');
        await sleep (20);
    }
}

/** Makes two users friends through the friend request routes. */
async function befriend (backend, a, b)
{
    const request = await backend.request ('POST', '/friend/request', { token: a.token, body: { receiverId: b.userId } });
    if (request.status !== 201)
        throw new Error (`friend request failed: ${request.status} ${request.text}`);
    const accepted = await backend.request ('POST', `/friend/request/${request.json.id}/accept`, { token: b.token, body: '{}' });
    if (accepted.status !== 200)
        throw new Error (`friend accept failed: ${accepted.status} ${accepted.text}`);
}

module.exports = { eventWaitMs, befriend, connectSync, nextEvent, recorder, connected, sleep, addMember, connectEventSocket, waitFor };
