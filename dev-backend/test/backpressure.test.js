'use strict';

// Sockets that stop reading, floods of events and floods of sockets from one
// signed-in user: the server bounds what it holds for each and keeps serving.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend, heartbeatAfterAnyTest } = require ('./support/backend');
const { connectSync, connected, nextEvent, eventWaitMs, sleep } = require ('./support/sockets');
const { people, projectWith, largeEdit } = require ('./support/world');
const { rawSocketIo, until } = require ('./support/raw');
const limits = require ('../src/limits');
const { maxWaitingEvents } = require ('../src/sockets/syncNamespace');

const { KiB, MiB } = limits;

// Smaller than the server's own, so that the bounds are reached in a few seconds.
const connectionLimits = {
    maxQueuedBytes: 8 * MiB,
    connectionRate: { perSecond: 100, burst: 200 },
    userRate: { perSecond: 200, burst: 400 },
};

describe ('backpressure', () =>
{
    let backend, u, projectId;
    const closers = [];

    before (async () =>
    {
        backend = await startBackend ({ connectionLimits, ...heartbeatAfterAnyTest });
        u = await people (backend, 'ann', 'bob', 'cat');
        projectId = await projectWith (backend, u.ann, 'Pressure', [[u.bob, 'editor'], [u.cat, 'editor']]);
    });
    after (async () =>
    {
        for (const close of closers)
            close ();
        await backend.stop ();
    });

    /** A raw "/sync" client of the user in the project room. */
    const member = async (user) =>
    {
        const client = await rawSocketIo (backend, '/sync', { auth: { token: user.token } });
        closers.push (client.close);
        client.send ('joinProject', { projectId });
        await client.next ('joinProjectAck');
        return client;
    };
    const droppedAsSlow = () => backend.logLines.some ((l) => /^socket dropped .* a slow reader/.test (l));
    /** How many of the user's events of that name the server has read so far. */
    const read = (event, user) => backend.logLines.filter ((l) => l.startsWith (`sync in ${event} `) && l.includes (`user=${user.userId}`)).length;

    it ('drops a socket that stops reading once its queued output passes the bound', async () =>
    {
        const stalled = await member (u.bob);
        const sender = await member (u.ann);
        stalled.ws.pause ();
        const edit = largeEdit (projectId, MiB);
        // Past the bound and whatever the network holds on the way.
        const edits = Math.ceil (connectionLimits.maxQueuedBytes / MiB) + 32;
        for (let i = 0; i < edits && ! droppedAsSlow (); ++i)
        {
            sender.send (...edit);
            // Sent one by one, so that the sender's own connection never holds more than one.
            await until (() => read ('patternSync', u.ann) > i || droppedAsSlow (), 'the edit read');
        }
        await until (droppedAsSlow, 'the slow reader dropped');
        // The sender keeps its connection, and the server its service.
        sender.send ('registerUser', { userId: u.ann.userId });
        assert.deepEqual (await sender.next ('registerUser'), { status: 'ok' });
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
        // A paused client cannot read a closing handshake: its connection is cut. The room is left
        // to the next test.
        stalled.ws.terminate ();
        sender.close ();
    });

    it ('sends cursors as volatile: a socket that stops reading misses them instead of piling them up', async () =>
    {
        const stalled = await member (u.cat);
        const sender = await member (u.ann);
        stalled.ws.pause ();
        const cursors = 300;
        const cursor = (n) => ({ projectId, n, position: { x: n, y: 0 }, padding: 'c'.repeat (60 * KiB) });
        for (let i = 0; i < cursors; ++i)
            sender.send ('cursorPosition', cursor (i));
        // An edit after them, which is not volatile: once the reader reads again it gets it.
        const editsRead = read ('markerAdded', u.ann);
        sender.send ('markerAdded', { projectId, marker: { name: 'after the cursors', position: 1 } });
        // What the server did with these connections, for a failure's message.
        const connectionLog = () => backend.logLines.filter ((l) => /paused|dropped|closed|disconnect|slow|shed/.test (l)).slice (-30).join ('\n');
        // 18 MB to read, parse and relay: seconds alone, up to minutes on a busy 2-core machine.
        await until (() => read ('markerAdded', u.ann) > editsRead, 'the edit read', 3 * eventWaitMs).catch ((error) =>
        {
            throw new Error (`${error.message}; cursors read ${read ('cursorPosition', u.ann)} of ${cursors}\n${connectionLog ()}`);
        });
        stalled.ws.resume ();
        await stalled.next ('markerAdded');
        assert.ok (stalled.count ('cursorPosition') < cursors / 2, `${stalled.count ('cursorPosition')} of ${cursors} cursors were held for the stalled reader`);
        assert.equal (stalled.closed (), null, connectionLog ());
        stalled.close ();
        sender.close ();
    });

    it ('relays every cursor to a reader that keeps up, however fast they come', async () =>
    {
        const pair = await people (backend, 'fast', 'reader');
        const room = await projectWith (backend, pair.fast, 'Cursors', [[pair.reader, 'viewer']]);
        const join = async (user) =>
        {
            const client = await rawSocketIo (backend, '/sync', { auth: { token: user.token } });
            closers.push (client.close);
            client.send ('joinProject', { projectId: room });
            await client.next ('joinProjectAck');
            return client;
        };
        const [sender, reader] = [await join (pair.fast), await join (pair.reader)];
        const cursors = 150;
        for (let i = 0; i < cursors; ++i)
            sender.send ('cursorPosition', { projectId: room, position: { x: i, y: 0 } });
        await until (() => reader.count ('cursorPosition') === cursors, 'every cursor');
        assert.deepEqual (reader.named ('cursorPosition').map ((c) => c.position.x), [...Array (cursors).keys ()]);
        sender.close ();
        reader.close ();
    });

    it ('refuses a user\'s sockets on a namespace past the bound, and takes one again once another has gone', async () =>
    {
        const { dan } = await people (backend, 'dan');
        const sockets = [];
        for (let i = 0; i < limits.maxSocketsPerUser; ++i)
            sockets.push (await connected (connectSync (backend, dan.token)));
        const refused = connectSync (backend, dan.token);
        assert.equal ((await nextEvent (refused, 'connect_error')).message, 'Too many connections');
        // Another user, and another namespace of the same user, are not affected.
        const other = await connected (connectSync (backend, u.cat.token));
        const chat = await rawSocketIo (backend, '/chat', { auth: { token: dan.token } });

        const left = sockets[0].id;
        sockets[0].disconnect ();
        await until (() => backend.logLines.some ((l) => l.startsWith (`sync disconnect user=${dan.userId} socket=${left} `)), 'the socket gone');
        const again = await connected (connectSync (backend, dan.token));
        for (const socket of [...sockets, refused, other, again])
            socket.disconnect ();
        chat.close ();
    });
});

describe ('a user\'s queued output past its bound', () =>
{
    // Two relays of the edit below pass the user's bound; a connection whose output moved on within
    // readingMs counts as reading.
    const readingMs = 200;
    const userLimits = { maxUserQueuedBytes: 3 * MiB / 2, readingMs };
    let backend, u, projectId;
    const closers = [];
    before (async () =>
    {
        backend = await startBackend ({ connectionLimits: userLimits, ...heartbeatAfterAnyTest });
        u = await people (backend, 'ann', 'bob');
        projectId = await projectWith (backend, u.ann, 'Quiet readers', [[u.bob, 'editor']]);
    });
    after (async () =>
    {
        for (const close of closers)
            close ();
        await backend.stop ();
    });

    // Fault: a connection was judged by when its output last moved, before the packet in hand went
    // out: a reader whose sockets had been quiet a moment lost one of them when a large edit came
    // to all at once, however fast it read (the benchmark's readers, between two edits).
    it ('keeps every socket of a reader that keeps up when a large edit goes to all of them after a quiet moment', async () =>
    {
        const sockets = [];
        for (const user of [u.bob, u.bob, u.ann])
        {
            const client = await rawSocketIo (backend, '/sync', { auth: { token: user.token } });
            closers.push (client.close);
            client.send ('joinProject', { projectId });
            await client.next ('joinProjectAck');
            sockets.push (client);
        }
        const [first, second, sender] = sockets;
        // Quiet for longer than a connection counts as reading after its output last moved.
        await sleep (3 * readingMs);

        const edit = largeEdit (projectId, MiB);
        sender.send (...edit);
        const dropped = () => backend.logLines.some ((l) => l.startsWith ('socket dropped'));
        await until (() => dropped () || (first.count ('patternSync') === 1 && second.count ('patternSync') === 1), 'the edit relayed');
        assert.equal (dropped (), false, backend.logLines.find ((l) => l.startsWith ('socket dropped')));
        assert.deepEqual ([first.closed (), second.closed ()], [null, null]);
    });
});

describe ('input past its rate', () =>
{
    // A refill so slow that no token comes back while a test runs.
    const never = 1 / 3600;
    const ample = { perSecond: 100000, burst: 100000 };
    let u;
    const start = async (connectionRate) =>
    {
        const backend = await startBackend ({ connectionLimits: { connectionRate, userRate: ample } });
        u = await people (backend, 'ann', 'bob');
        const projectId = await projectWith (backend, u.ann, 'Rate', [[u.bob, 'editor']]);
        const member = async (user) =>
        {
            const client = await rawSocketIo (backend, '/sync', { auth: { token: user.token } });
            client.send ('joinProject', { projectId });
            await client.next ('joinProjectAck');
            return client;
        };
        return { backend, projectId, sender: await member (u.ann), receiver: await member (u.bob) };
    };
    const pausedLine = (backend) => backend.logLines.some ((l) => l.startsWith ('socket paused') && l.includes (`user=${u.ann.userId}`));
    const marker = (projectId, i) => ({ projectId, marker: { id: 'moved', name: `m${i}`, position: 1 } });

    it ('reads a connection that sends faster than its rate more slowly, and loses none of its events', async () =>
    {
        // A rate any server reads faster than, however busy: twice the burst passes it unless the
        // server reads fewer than seven edits a second.
        const rate = { perSecond: 4, burst: 10 };
        const { backend, projectId, sender, receiver } = await start (rate);
        try
        {
            const count = 2 * rate.burst;
            for (let i = 0; i < count; ++i)
                sender.send ('markerUpdated', marker (projectId, i));
            await until (() => receiver.count ('markerUpdated') === count, 'every edit relayed');
            assert.deepEqual (receiver.named ('markerUpdated').map ((data) => data.marker.name), [...Array (count).keys ()].map ((i) => `m${i}`));
            assert.ok (pausedLine (backend));
        }
        finally
        {
            sender.close ();
            receiver.close ();
            await backend.stop ();
        }
    });

    // Fault: while a connection's edits waited for their order (the sync worker busy), its input
    // was held and reading paused; the rate that ran out then went unlogged.
    it ('logs a connection past its rate while its edits waiting for their order hold its input too', async () =>
    {
        // The connect and the join, the edits that may wait for their order at once, and one more.
        const rate = { perSecond: never, burst: 2 + maxWaitingEvents + 1 };
        const { backend, projectId, sender, receiver } = await start (rate);
        const append = backend.sync.append;
        let orderEdits;
        const busy = new Promise ((resolve) => { orderEdits = resolve; });
        backend.sync.append = (...args) => busy.then (() => append (...args));
        try
        {
            const read = () => backend.logLines.filter ((l) => l.startsWith ('sync in markerUpdated ') && l.includes (`user=${u.ann.userId}`)).length;
            for (let i = 0; i < maxWaitingEvents - 1; ++i)
                sender.send ('markerUpdated', marker (projectId, i));
            // The last that may wait and those behind it in one chunk: the ones behind are read and
            // held with the input, not left unread.
            sender.sendTogether ([...Array (10).keys ()].map ((i) => ['markerUpdated', marker (projectId, maxWaitingEvents - 1 + i)]));
            await until (() => read () === maxWaitingEvents, 'the edits waiting for their order');
            orderEdits ();
            // Once they are ordered, the one the burst has left, and then the rate holds the rest.
            await until (() => receiver.count ('markerUpdated') === maxWaitingEvents + 1, 'the burst relayed');
            await until (() => pausedLine (backend), 'the rate logged');
        }
        finally
        {
            backend.sync.append = append;
            sender.close ();
            receiver.close ();
            await backend.stop ();
        }
    });
});
