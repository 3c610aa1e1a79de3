'use strict';

// Sockets that stop reading, floods of events and floods of sockets from one
// signed-in user: the server bounds what it holds for each and keeps serving.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { connectSync, connected, nextEvent } = require ('./support/sockets');
const { people, projectWith, largeEdit } = require ('./support/world');
const { rawSocketIo, until } = require ('./support/raw');
const limits = require ('../src/limits');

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
        backend = await startBackend ({ connectionLimits });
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
        await until (() => read ('markerAdded', u.ann) > editsRead, 'the edit read').catch ((error) =>
        {
            throw new Error (`${error.message}; cursors read ${read ('cursorPosition', u.ann)} of ${cursors}\n${connectionLog ()}`);
        });
        stalled.ws.resume ();
        await stalled.next ('markerAdded');
        assert.ok (stalled.count ('cursorPosition') < cursors / 2, `${stalled.count ('cursorPosition')} of ${cursors} cursors were held for the stalled reader`);
        assert.equal (stalled.closed (), null, connectionLog ());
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
    });

    it ('reads a connection that sends faster than its rate more slowly, and loses none of its events', async () =>
    {
        const receiver = await member (u.bob);
        const sender = await member (u.cat);
        // Twice the burst: more than the bucket refills while the server reads them, however fast it is.
        const count = 2 * connectionLimits.connectionRate.burst;
        for (let i = 0; i < count; ++i)
            sender.send ('markerUpdated', { projectId, marker: { id: 'moved', name: `m${i}`, position: 1 } });
        await until (() => receiver.count ('markerUpdated') === count, 'every edit relayed');
        assert.deepEqual (receiver.named ('markerUpdated').map ((data) => data.marker.name), [...Array (count).keys ()].map ((i) => `m${i}`));
        assert.ok (backend.logLines.some ((l) => l.startsWith ('socket paused') && l.includes (`user=${u.cat.userId}`)));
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
