'use strict';
// The development backend under hostile load, from outside its process:
//   node load.js <backend url> <backend pid> flood|slow|frames|users|stalled|slowbig|burst|snapshots
// Prints JSON for one scenario, each on a fresh server (memory a server once grew to it keeps, so
// that a second scenario on it would grow less): flood, the p99 of "/health" while 500 sockets of
// one user flood it with events; slow, the peak growth of the server's resident memory while four
// sockets stop reading and a fifth sends cursors; frames, its peak growth while a signed-in user
// sends the largest frame each namespace takes; users, the p99 of "/health" while 60 users of one
// address, 8 sockets each, flood one project room with cursors; stalled, the peak growth while
// seven sockets of one user stop reading and another member sends 5 MiB edits (taken whole, and
// padded with a field the fold ignores); slowbig, the peak growth while a member's socket reads at
// 2 MiB a second and another member sends 5 MiB edits (taken and relayed whole) one after another;
// burst, the p99 of
// "/health" while 3 000 edits arrive at once over 4 sockets of a project whose log is full;
// snapshots, the longest "/health" round trip while a project filled to its bound is snapshotted,
// loaded by a member and restored.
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

/** A project of `owner` with these users as editors (invited and accepted through the routes). */
async function projectOf (owner, name, members)
{
    const project = await call ('POST', '/project', { name }, owner.token);
    for (const member of members)
    {
        const invite = await call ('POST', '/project/invite', { projectId: project.id, inviteeId: member.userId, role: 'editor' }, owner.token);
        await call ('POST', `/project/invitation/${invite.id}/accept`, {}, member.token);
    }
    return project.id;
}

/** Sends edits on a raw socket and resolves each with its acknowledgement. */
function editor (socket, projectId)
{
    let n = 0;
    const acks = new Map ();
    socket.ws.on ('message', (raw) =>
    {
        const text = raw.toString ();
        if (! text.startsWith ('42/sync,["editAck"'))
            return;
        const ack = JSON.parse (text.slice (8))[1];
        acks.get (ack.editId)?. (ack);
        acks.delete (ack.editId);
    });
    const send = (event, data) => new Promise ((resolve) =>
    {
        const editId = `b${++n}`;
        acks.set (editId, resolve);
        socket.emit (event, { projectId, ...data, editId });
    });
    return { send, waiting: () => acks.size };
}

const usersOfOneAddress = 60;
const socketsPerUser = 8;
const cursorsPerSocketPerSecond = 20;

async function manyUsersFlood ()
{
    const owner = await user ('owner');
    const others = [];
    for (let i = 1; i < usersOfOneAddress; ++i)
        others.push (await user (`member${i}`));
    const projectId = await projectOf (owner, 'Many users', others);
    const sockets = [];
    for (const member of [owner, ...others])
        for (let i = 0; i < socketsPerUser; ++i)
            sockets.push (rawSocket ('/sync', member.token));
    await until (() => sockets.every ((s) => s.joined || s.refused || s.closed), 'every socket answered', 120000);
    const accepted = sockets.filter ((s) => s.joined);
    await Promise.all (accepted.map ((s) => joinProject (s, projectId)));

    // Each socket moves its cursor as often as the client does, every socket of every user at once.
    const probe = healthProbe ();
    let sent = 0;
    const ticker = setInterval (() =>
    {
        for (const s of accepted)
            s.emit ('cursorPosition', { projectId, position: { x: ++sent, y: 1.5 }, context: 'playlist' });
    }, 1000 / cursorsPerSocketPerSecond);
    await sleep (floodMs);
    clearInterval (ticker);
    const times = await probe.stop ();
    for (const s of sockets)
        s.close ();
    return { p99: percentile (times, 0.99), probes: times.length, accepted: accepted.length, sent };
}

const stalledSockets = 7;
const warmUpEdits = 4;
const bigEditBytes = 5 * MiB;
const bigEdits = 8;

async function stalledReadersBigEdits ()
{
    const sender = await user ('bigeditor');
    const reader = await user ('stalled');
    const projectId = await projectOf (sender, 'Stalled readers', [reader]);
    const readers = [];
    for (let i = 0; i < stalledSockets; ++i)
    {
        const socket = await joinedSocket ('/sync', reader.token);
        await joinProject (socket, projectId);
        readers.push (socket);
    }
    const source = await joinedSocket ('/sync', sender.token);
    await joinProject (source, projectId);

    // Edits as large as an edit is taken, each once the one before is acknowledged: every other one
    // the owner's copy of a project holding a plug-in state that large (the new state, relayed
    // whole), the others padded with a field that large that the fold ignores (relayed without
    // it). A few copies go out while every reader reads, so that the server has grown what
    // handling such edits takes before the baseline: what is measured is what the stalled readers
    // cost.
    const edits = editor (source, projectId);
    const state = 'QUJD'.repeat (bigEditBytes / 4);
    let base = 0;
    const push = async (n) =>
    {
        const project = { vstPlugins: { 1: [{ slotIndex: 0, pluginTypeId: 'Big', bypassed: false, stateBase64: state }] }, playlist: { notes: [] }, n };
        const ack = await edits.send ('playlistSync', { action: 'fullSync', baseRevision: base, items: project.playlist, project });
        if (ack.refused)
            throw new Error (`the copy was refused: ${ack.message}`);
        base = ack.seq;
    };
    const padded = async (n) =>
    {
        const ack = await edits.send ('automationLaneCreate', { laneId: `padded${n}`, laneData: { displayName: 'Padded', points: [], padding: state } });
        if (ack.refused)
            throw new Error (`the padded edit was refused: ${ack.message}`);
        base = ack.seq;
    };
    let sent = 0;
    for (let i = 0; i < warmUpEdits; ++i)
    {
        const before = readers.map ((r) => r.received);
        await push (++sent);
        await until (() => readers.every ((r, k) => r.received > before[k]), 'the warm-up edit read');
    }
    await sleep (1000);
    for (const r of readers)
        r.ws.pause ();
    const growth = await peakGrowth (async () =>
    {
        for (let i = 0; i < bigEdits; i += 2)
        {
            await push (++sent);
            await padded (++sent);
        }
    });
    for (const s of [...readers, source])
        s.close ();
    return { growth, sent: sent - warmUpEdits, dropped: readers.filter ((r) => r.closed).length };
}

const slowReadBytesPerSecond = 2 * MiB;
const slowReadMs = 10000;

async function slowReaderBigEdits ()
{
    const sender = await user ('bigsender');
    const slow = await user ('slowbigreader');
    const projectId = await projectOf (sender, 'Slow reader', [slow]);
    const reader = await joinedSocket ('/sync', slow.token);
    await joinProject (reader, projectId);
    const source = await joinedSocket ('/sync', sender.token);
    await joinProject (source, projectId);

    // The owner's copy of a project holding a 5 MiB plug-in state, taken and relayed whole, one
    // after another as each is acknowledged; a few first while the reader reads at full speed.
    const edits = editor (source, projectId);
    const state = 'QUJD'.repeat (bigEditBytes / 4);
    let base = 0;
    let sent = 0;
    const push = async () =>
    {
        const project = { vstPlugins: { 1: [{ slotIndex: 0, pluginTypeId: 'Big', bypassed: false, stateBase64: state }] }, playlist: { notes: [] }, n: ++sent };
        const ack = await edits.send ('playlistSync', { action: 'fullSync', baseRevision: base, items: project.playlist, project });
        if (ack.refused)
            throw new Error (`the copy was refused: ${ack.message}`);
        base = ack.seq;
    };
    for (let i = 0; i < warmUpEdits; ++i)
    {
        const before = reader.received;
        await push ();
        await until (() => reader.received > before, 'the warm-up edit read');
    }
    await sleep (1000);

    // The reader takes what its rate allows, and no more.
    let read = 0;
    reader.ws._socket.on ('data', (chunk) => { read += chunk.length; });
    const started = Date.now ();
    const throttle = setInterval (() =>
    {
        if (read > (slowReadBytesPerSecond * (Date.now () - started)) / 1000)
            reader.ws.pause ();
        else
            reader.ws.resume ();
    }, 10);
    const growth = await peakGrowth (async () =>
    {
        while (Date.now () - started < slowReadMs)
            await push ();
    });
    clearInterval (throttle);
    const dropped = reader.closed;
    for (const s of [reader, source])
        s.close ();
    return { growth, sent: sent - warmUpEdits, readMiB: read / MiB, dropped };
}

const burstEdits = 3000;
const burstSockets = 4;
const fullLog = 5000;

async function editBurst ()
{
    const owner = await user ('burstowner');
    const members = [];
    for (let i = 1; i < burstSockets; ++i)
        members.push (await user (`burst${i}`));
    const projectId = await projectOf (owner, 'Burst', members);
    const sockets = [];
    for (const member of [owner, ...members])
    {
        const socket = await joinedSocket ('/sync', member.token);
        await joinProject (socket, projectId);
        sockets.push ({ socket, edits: editor (socket, projectId) });
    }
    // A log as full as it gets first, so that the burst finds it so.
    const filler = sockets[0].edits;
    for (let i = 0; i < fullLog; i += 100)
        await Promise.all (Array.from ({ length: 100 }, (_, k) => filler.send ('playlistSync', { action: 'add', items: { clipId: `fill${i + k}`, track: (i + k) % 500, startBar: (i + k) % 64, lengthBars: 1, patternName: 'Fill' } })));

    const probe = healthProbe ();
    const started = Date.now ();
    const acked = [];
    for (let i = 0; i < burstEdits; ++i)
    {
        const { edits } = sockets[i % burstSockets];
        acked.push (edits.send ('playlistSync', { action: 'add', items: { clipId: `burst${i}`, track: i % 500, startBar: 64 + (i % 64), lengthBars: 1, patternName: 'Burst' } }));
    }
    await Promise.all (acked);
    const seconds = (Date.now () - started) / 1000;
    const times = await probe.stop ();
    for (const { socket } of sockets)
        socket.close ();
    return { p99: percentile (times, 0.99), probes: times.length, seconds };
}

async function largestStateSnapshots ()
{
    const owner = await user ('fullowner');
    const member = await user ('fullmember');
    const projectId = await projectOf (owner, 'Full', [member]);
    const socket = await joinedSocket ('/sync', owner.token);
    await joinProject (socket, projectId);
    const edits = editor (socket, projectId);

    // Patterns of as many notes as a pattern holds until the project is full.
    const noteCount = limits.projectState.notesPerPattern;
    let patterns = 0;
    for (;;)
    {
        const notes = Array.from ({ length: noteCount }, (_, i) => ({ uuid: `${patterns}-${i}-${'u'.repeat (24)}`, note: 36 + (i % 60), velocity: 100, startTime: i * 120, noteLength: 120 }));
        const ack = await edits.send ('patternSync', { patternId: `full${patterns}`, action: 'add', name: `Full ${patterns}`, pattern: { name: `Full ${patterns}`, notes } });
        if (ack.refused)
            break;
        ++patterns;
    }

    const reader = await joinedSocket ('/sync', member.token);
    await joinProject (reader, projectId);
    const probe = healthProbe ();
    const snapshots = [];
    for (let i = 0; i < 5; ++i)
    {
        // A small change first, so that each snapshot has a state of its own to store.
        await edits.send ('markerAdded', { marker: { id: `m${i}`, name: `Take ${i}`, position: i } });
        snapshots.push (await call ('POST', `/project/${projectId}/snapshot`, { description: `take ${i}` }, owner.token));
        const before = reader.events.length;
        reader.emit ('requestProjectState', { projectId, full: true });
        await until (() => reader.events.slice (before).includes ('projectState'), 'the state loaded', 120000);
    }
    await call ('POST', `/project/${projectId}/restore/${snapshots[0].id}`, {}, owner.token);
    const times = await probe.stop ();
    for (const s of [socket, reader])
        s.close ();
    return { max: Math.max (...times), p99: percentile (times, 0.99), probes: times.length, patterns };
}

const scenarios = {
    flood,
    slow: slowReadersWithCursors,
    frames: largestFrames,
    users: manyUsersFlood,
    stalled: stalledReadersBigEdits,
    slowbig: slowReaderBigEdits,
    burst: editBurst,
    snapshots: largestStateSnapshots,
};

(async () =>
{
    console.log (JSON.stringify (await scenarios[scenario] ()));
    process.exit (0);
}) ().catch ((e) => { console.error (e); process.exit (1); });
