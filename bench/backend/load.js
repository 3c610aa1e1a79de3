'use strict';
// The development backend under hostile load, from outside its process:
//   node load.js <backend url> <backend pid> flood|slow|frames
// Prints JSON for one scenario, each on a fresh server (memory a server once grew to it keeps, so
// that a second scenario on it would grow less): flood, the p99 of "/health" while 500 sockets of
// one user flood it with events; slow, the peak growth of the server's resident memory while four
// sockets stop reading and a fifth sends cursors; frames, its peak growth while a signed-in user
// sends the largest frame each namespace takes.
const fs = require ('node:fs');
const https = require ('node:https');
const WebSocket = require ('ws');
const { client } = require ('../common/backend.js');
const limits = require ('../../dev-backend/src/limits');

const [base, pidText, scenario] = process.argv.slice (2);
const pid = Number (pidText);
const { call, user } = client (base);
const MiB = 1024 * 1024;

const floodSockets = 500;
const floodEventsPerSecond = 4000;
const floodMs = 10000;
const slowReaders = 4;
const slowReaderMs = 8000;

const sleep = (ms) => new Promise ((resolve) => setTimeout (resolve, ms));

/** The server's resident memory in bytes. */
function serverRss ()
{
    const status = fs.readFileSync (`/proc/${pid}/status`, 'utf8');
    return Number (/VmRSS:\s+(\d+) kB/.exec (status)[1]) * 1024;
}

/** Samples the server's memory every 20 ms while `work` runs; resolves with the peak growth in MiB. */
async function peakGrowth (work)
{
    const baseline = serverRss ();
    let peak = baseline;
    const timer = setInterval (() => { peak = Math.max (peak, serverRss ()); }, 20);
    try
    {
        await work ();
        await sleep (200);
        peak = Math.max (peak, serverRss ());
    }
    finally
    {
        clearInterval (timer);
    }
    return (peak - baseline) / MiB;
}

/** Resolves once condition () holds (checked every 10 ms), or rejects after ms. */
function until (condition, what, ms = 60000)
{
    return new Promise ((resolve, reject) =>
    {
        const started = Date.now ();
        const timer = setInterval (() =>
        {
            if (condition ())
            {
                clearInterval (timer);
                resolve ();
            }
            else if (Date.now () - started > ms)
            {
                clearInterval (timer);
                reject (new Error (`${what} not within ${ms} ms`));
            }
        }, 10);
    });
}

/** A socket.io client of one namespace speaking the frames itself, as the native client does. */
function rawSocket (namespace, token, { headers = {} } = {})
{
    const ws = new WebSocket (`${base.replace ('https', 'wss')}/socket.io/?EIO=4&transport=websocket`, { perMessageDeflate: false, maxPayload: 0, headers });
    const socket = { ws, joined: false, refused: false, closed: false, received: 0, events: [] };
    ws.on ('message', (raw) =>
    {
        const text = raw.toString ();
        if (text === '2')
            ws.send ('3');
        else if (text.startsWith (`40${namespace},{"sid"`))
            socket.joined = true;
        else if (text.startsWith (`44${namespace},`))
            socket.refused = true;
        else if (text.startsWith (`42${namespace},`))
        {
            ++socket.received;
            // Only the event name is kept: a big relay is not held twice.
            socket.events.push (/^42[^,]*,\["([^"]*)"/.exec (text)?.[1]);
        }
    });
    ws.on ('close', () => { socket.closed = true; });
    ws.on ('error', () => { socket.refused = true; });
    ws.on ('open', () => ws.send (`40${namespace},${JSON.stringify ({ token })}`));
    socket.emit = (event, data) => ws.send (`42${namespace},${JSON.stringify ([event, data])}`);
    socket.emitText = (event, payloadText) => ws.send (`42${namespace},[${JSON.stringify (event)},${payloadText}]`);
    socket.close = () => ws.terminate ();
    return socket;
}

async function joinedSocket (namespace, token)
{
    const socket = rawSocket (namespace, token);
    await until (() => socket.joined || socket.refused, `the ${namespace} join`);
    if (! socket.joined)
        throw new Error (`${namespace} refused the join`);
    return socket;
}

async function joinProject (socket, projectId)
{
    const before = socket.events.length;
    socket.emit ('joinProject', { projectId });
    await until (() => socket.events.slice (before).some ((e) => e === 'joinProjectAck' || e === 'joinProjectError'), 'the project join');
}

/** "/health" round trips one after the other on one kept-alive connection until stopped; their times in ms. */
function healthProbe ()
{
    const agent = new https.Agent ({ keepAlive: true, maxSockets: 1 });
    const times = [];
    let running = true;
    const once = () => new Promise ((resolve) =>
    {
        const started = process.hrtime.bigint ();
        https.get (`${base}/health`, { agent }, (res) =>
        {
            res.resume ();
            res.on ('end', () => { times.push (Number (process.hrtime.bigint () - started) / 1e6); resolve (); });
        }).on ('error', () => resolve ());
    });
    const done = (async () =>
    {
        while (running)
        {
            await once ();
            await sleep (5);
        }
        agent.destroy ();
    }) ();
    return { stop: async () => { running = false; await done; return times; } };
}

function percentile (values, q)
{
    const sorted = [...values].sort ((a, b) => a - b);
    return sorted[Math.min (sorted.length - 1, Math.floor (q * sorted.length))];
}

async function flood ()
{
    const flooder = await user ('flooder');
    const project = await call ('POST', '/project', { name: 'Flood' }, flooder.token);
    const sockets = Array.from ({ length: floodSockets }, () => rawSocket ('/sync', flooder.token));
    await until (() => sockets.every ((s) => s.joined || s.refused || s.closed), 'every flood socket answered', 120000);
    const accepted = sockets.filter ((s) => s.joined);
    await Promise.all (accepted.map ((s) => joinProject (s, project.id)));

    const probe = healthProbe ();
    const perTick = floodEventsPerSecond / 100;
    let sent = 0;
    const started = Date.now ();
    const ticker = setInterval (() =>
    {
        for (let i = 0; i < perTick; ++i, ++sent)
            accepted[sent % accepted.length].emit ('cursorPosition', { projectId: project.id, position: { x: sent, y: 1.5 }, context: 'playlist' });
    }, 10);
    await sleep (floodMs);
    clearInterval (ticker);
    const times = await probe.stop ();
    for (const s of sockets)
        s.close ();
    return { p99: percentile (times, 0.99), probes: times.length, accepted: accepted.length, sent, seconds: (Date.now () - started) / 1000 };
}

async function slowReadersWithCursors ()
{
    const sender = await user ('cursorsender');
    const project = await call ('POST', '/project', { name: 'Slow readers' }, sender.token);
    const readers = [];
    for (let i = 0; i < slowReaders; ++i)
    {
        const reader = await user (`slowreader${i}`);
        const invite = await call ('POST', '/project/invite', { projectId: project.id, inviteeId: reader.userId, role: 'editor' }, sender.token);
        await call ('POST', `/project/invitation/${invite.id}/accept`, {}, reader.token);
        const socket = await joinedSocket ('/sync', reader.token);
        await joinProject (socket, project.id);
        readers.push (socket);
    }
    const source = await joinedSocket ('/sync', sender.token);
    await joinProject (source, project.id);
    for (const reader of readers)
        reader.ws.pause ();

    // Cursors as large as a cursor event may be, as fast as the connection takes them.
    const padding = 'p'.repeat (60 * 1024);
    const growth = await peakGrowth (async () =>
    {
        const end = Date.now () + slowReaderMs;
        let n = 0;
        while (Date.now () < end)
        {
            if (source.ws.bufferedAmount < 4 * MiB)
                source.emit ('cursorPosition', { projectId: project.id, position: { x: ++n, y: 0 }, padding });
            else
                await sleep (5);
            if (n % 64 === 0)
                await sleep (0);
        }
    });
    for (const s of [...readers, source])
        s.close ();
    return growth;
}

async function largestFrames ()
{
    const a = await user ('bigsender');
    const b = await user ('bigrecipient');
    const request = await call ('POST', '/friend/request', { receiverId: b.userId }, a.token);
    await call ('POST', `/friend/request/${request.id}/accept`, {}, b.token);
    const frameOf = (namespace, event, payloadText) => `42${namespace},[${JSON.stringify (event)},${payloadText}]`.length;
    const growths = {};

    // "/sync": a live share as large as a frame may be, relayed to the recipient, who reads it:
    // mostly one long text (as embedded audio is), and made of as many values as a frame may hold
    // (empty objects, the costliest value to parse).
    const frameBytes = limits.socketFrames['/sync'];
    const notes = Array.from ({ length: 2000 }, (_, i) => ({ track: i % 16, startBar: i / 4, length: 0.25, pitch: 60 + (i % 24), velocity: 100 }));
    const shares = {
        sync (head)
        {
            const room = frameBytes - frameOf ('/sync', 'shareProject', head);
            return head.replace ('"audioData":""', `"audioData":"${'QUJD'.repeat (Math.floor (room / 4))}"`);
        },
        sync_values (head)
        {
            // Each empty object counts twice (its brace and its comma); the packet's own values too
            // (its argument list, the comma after the event name and the head's).
            const packetValues = (head.match (/[[{,]/g) ?? []).length + 3;
            const objects = Math.floor ((limits.syncFrameValues - packetValues) / 2);
            return head.replace ('"audioData":""', `"audioData":[${Array (objects).fill ('{}').join (',')}]`);
        },
    };
    for (const [name, make] of Object.entries (shares))
    {
        const sender = await joinedSocket ('/sync', a.token);
        const recipient = await joinedSocket ('/sync', b.token);
        const head = JSON.stringify ({ recipientId: b.userId, projectName: 'Big', projectData: { name: 'Big', notes, audioData: '' } });
        const payload = make (head);
        if (frameOf ('/sync', 'shareProject', payload) > frameBytes)
            throw new Error (`the ${name} share is larger than a frame`);
        growths[name] = await peakGrowth (async () =>
        {
            sender.emitText ('shareProject', payload);
            await until (() => recipient.events.includes ('shareProject') || sender.events.includes ('shareProjectError'), `the ${name} share relayed`);
        });
        if (! recipient.events.includes ('shareProject'))
            throw new Error (`the server refused the ${name} share`);
        sender.close ();
        recipient.close ();
    }

    // "/chat", "/ws" and an event socket: 64 KiB frames.
    for (const [name, namespace, event] of [['chat', '/chat', 'sendMessage'], ['ws', '/ws', 'registerUser']])
    {
        const socket = await joinedSocket (namespace, a.token);
        const head = JSON.stringify ({ userId: a.userId, room: 'r', message: '' });
        const payload = head.replace ('"message":""', `"message":"${'m'.repeat (64 * 1024 - frameOf (namespace, event, head))}"`);
        growths[name] = await peakGrowth (async () =>
        {
            const before = socket.received;
            socket.emitText (event, payload);
            await until (() => socket.received > before, `the ${namespace} answer`);
        });
        socket.close ();
    }
    {
        const ws = new WebSocket (base.replace ('https', 'wss') + '/', { perMessageDeflate: false, headers: { Authorization: `Bearer ${a.token}` } });
        const replies = [];
        ws.on ('message', (raw) => replies.push (raw.toString ()));
        await new Promise ((resolve, reject) => { ws.once ('open', resolve); ws.once ('error', reject); });
        const head = JSON.stringify ({ event: 'subscribeFriendRequests', data: { userId: a.userId, padding: '' } });
        const text = head.replace ('"padding":""', `"padding":"${'e'.repeat (64 * 1024 - head.length)}"`);
        growths.events = await peakGrowth (async () =>
        {
            ws.send (text);
            await until (() => replies.length > 0, 'the event socket answer');
        });
        ws.terminate ();
    }
    return growths;
}

const scenarios = { flood, slow: slowReadersWithCursors, frames: largestFrames };

(async () =>
{
    console.log (JSON.stringify (await scenarios[scenario] ()));
    process.exit (0);
}) ().catch ((e) => { console.error (e); process.exit (1); });
