'use strict';

// One address, one user or one flood takes at most its share of the server: input is read no
// faster than the limits of its connection, user and address (and not past them within a chunk
// already read), output queued is bounded per user and per server, connections and sign-ups per
// address, and a connection that never finishes its handshake is closed.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const net = require ('node:net');
const tls = require ('node:tls');

const { startBackend, ca, loopbackAddressLimits } = require ('./support/backend');
const { connectEventSocket } = require ('./support/sockets');
const { people, projectWith, largeEdit } = require ('./support/world');
const { rawSocketIo, until } = require ('./support/raw');
const { addressKey } = require ('../src/sockets/addressBook');

const KiB = 1024;
const MiB = 1024 * KiB;
// A refill so slow that no token comes back while a test runs.
const never = 1 / 3600;

/** A raw "/sync" client of the user in the project room, from the given loopback address. */
async function member (backend, user, projectId, host = '127.0.0.1')
{
    const client = await rawSocketIo (backend, '/sync', { auth: { token: user.token }, host });
    client.send ('joinProject', { projectId });
    await client.next ('joinProjectAck');
    return client;
}

describe ('input within its limits', () =>
{
    const burst = 20;
    let backend, u, projectId;
    before (async () =>
    {
        backend = await startBackend ({
            connectionLimits: { connectionRate: { perSecond: never, burst }, userRate: { perSecond: 1000, burst: 100000 } },
            addressLimits: { ...loopbackAddressLimits, packetRate: { perSecond: never, burst: 3 * burst } },
        });
        u = await people (backend, 'ann', 'bob', 'cat', 'dan', 'eve');
        projectId = await projectWith (backend, u.ann, 'Flood', [[u.bob, 'editor'], [u.cat, 'editor'], [u.dan, 'editor'], [u.eve, 'editor']]);
    });
    after (() => backend.stop ());

    const pausedLine = (user) => backend.logLines.some ((l) => l.startsWith ('socket paused') && l.includes (`user=${user.userId}`));

    // Fault: a connection past its rate was paused only once the whole chunk it had sent was
    // handled, so thousands of edits in one chunk held everyone up.
    it ('handles no packet of a chunk past a connection\'s limit, and the rest waits for its turn', async () =>
    {
        const reader = await member (backend, u.bob, projectId, '[::1]');
        const flooder = await member (backend, u.ann, projectId);
        // The connect and the join took two of the burst.
        const taken = burst - 2;
        const text = Array.from ({ length: 3 * burst }, (_, i) => `42/sync,["cursorPosition",{"projectId":"${projectId}","position":{"x":${i},"y":0}}]`);
        for (const frame of text)
            flooder.ws.send (frame);
        await until (() => pausedLine (u.ann), 'the flooder paused');

        // A marker from another address, relayed after whatever the flooder's connection had handed on.
        const marker = await member (backend, u.cat, projectId, '[::1]');
        marker.send ('markerAdded', { projectId, marker: { id: 'm1', name: 'Marker', position: 1 } });
        await reader.next ('markerAdded');
        assert.deepEqual (reader.named ('cursorPosition').map ((c) => c.position.x), [...Array (taken).keys ()]);
        for (const client of [reader, flooder, marker])
            client.close ();
    });
});

describe ('input of one address', () =>
{
    const burst = 20;
    const addressBurst = 30;
    let backend, u, projectId;
    before (async () =>
    {
        backend = await startBackend ({
            connectionLimits: { connectionRate: { perSecond: never, burst }, userRate: { perSecond: 1000, burst: 100000 } },
            addressLimits: { ...loopbackAddressLimits, packetRate: { perSecond: never, burst: addressBurst } },
        });
        u = await people (backend, 'ann', 'bob', 'cat', 'dan');
        projectId = await projectWith (backend, u.ann, 'Shared', [[u.bob, 'editor'], [u.cat, 'editor'], [u.dan, 'editor']]);
    });
    after (() => backend.stop ());

    // Fault: many users of one address each kept within their own limits and together held the server.
    it ('shares one limit among every connection of an address', async () =>
    {
        const reader = await member (backend, u.bob, projectId, '[::1]');
        // Two connections, each within its own limit: together past their address's.
        const first = await member (backend, u.ann, projectId);
        const second = await member (backend, u.dan, projectId);
        const send = (client, from) =>
        {
            for (let i = 0; i < burst - 2; ++i)
                client.send ('cursorPosition', { projectId, position: { x: from + i, y: 0 } });
        };
        send (first, 0);
        send (second, 100);
        const paused = () => backend.logLines.some ((l) => l.startsWith ('socket paused'));
        await until (paused, 'a connection of the address paused');
        const marker = await member (backend, u.cat, projectId, '[::1]');
        marker.send ('markerAdded', { projectId, marker: { id: 'm2', name: 'Marker', position: 2 } });
        await reader.next ('markerAdded');
        // The address's burst, less the connects and joins of its two connections.
        assert.equal (reader.count ('cursorPosition'), addressBurst - 4);
        for (const client of [reader, first, second, marker])
            client.close ();
    });
});

describe ('output within its bounds', () =>
{
    let backend;
    // A reader that keeps up holds a few of the 1 MiB edits at most: no more than the largest frame.
    const limits = { maxQueuedBytes: 64 * MiB, maxUserQueuedBytes: 6 * MiB, maxServerQueuedBytes: 12 * MiB, largestFrameBytes: 4 * MiB };
    before (async () => { backend = await startBackend ({ connectionLimits: limits }); });
    after (() => backend.stop ());

    const dropped = () => backend.logLines.filter ((l) => l.startsWith ('socket dropped'));

    /** Sends 1 MiB edits one by one until `done ()`, each once the server has read it and the
        readers that keep up have it. */
    const flood = async (sender, projectId, keepers, done) =>
    {
        const read = () => backend.logLines.filter ((l) => l.startsWith ('sync in patternSync')).length;
        const edit = largeEdit (projectId, MiB);
        for (let i = 0; i < 200 && ! done (); ++i)
        {
            const before = read ();
            sender.send (...edit);
            await until (() => read () > before || done (), 'the edit read');
            await until (() => keepers.every ((k) => k.count ('patternSync') > i || k.closed ()) || done (), 'the edit at the readers');
        }
        await until (done, 'the bound reached');
    };

    // Fault: seven stalled sockets of one user each held up to the bound of a connection, together
    // hundreds of megabytes.
    it ('drops the user\'s connections with the most queued once all of theirs together pass the user\'s bound', async () =>
    {
        const u = await people (backend, 'ann', 'bob', 'cat');
        const projectId = await projectWith (backend, u.ann, 'Stalled', [[u.bob, 'editor'], [u.cat, 'editor']]);
        const stalled = [];
        for (let i = 0; i < 4; ++i)
            stalled.push (await member (backend, u.bob, projectId));
        const reader = await member (backend, u.cat, projectId);
        const sender = await member (backend, u.ann, projectId);
        for (const client of stalled)
            client.ws.pause ();
        await flood (sender, projectId, [reader], () => dropped ().some ((l) => l.includes ('the user\'s queued output')));
        const lines = dropped ();
        assert.ok (lines.every ((l) => l.includes (`user=${u.bob.userId}`)), lines.join ('\n'));
        assert.equal (reader.closed (), null, 'a reader that keeps up stays');
        assert.equal (sender.closed (), null);
        // A paused client cannot read a closing handshake: its connection is cut.
        for (const client of stalled)
            client.ws.terminate ();
        for (const client of [reader, sender])
            client.close ();
    });

    it ('drops the connections with the most queued once all together pass the server\'s bound, never one that keeps up', async () =>
    {
        const u = await people (backend, 'owner', 'one', 'two', 'three', 'four', 'keeper');
        const others = ['one', 'two', 'three', 'four', 'keeper'];
        const projectId = await projectWith (backend, u.owner, 'Server', others.map ((name) => [u[name], 'editor']));
        const stalled = [];
        for (const name of ['one', 'two', 'three', 'four'])
            stalled.push (await member (backend, u[name], projectId));
        const keeper = await member (backend, u.keeper, projectId);
        const sender = await member (backend, u.owner, projectId);
        for (const client of stalled)
            client.ws.pause ();
        await flood (sender, projectId, [keeper], () => dropped ().some ((l) => l.includes ('the server\'s queued output')));
        const lines = dropped ().filter ((l) => l.includes ('the server\'s queued output'));
        assert.ok (lines.every ((l) => ! l.includes (`user=${u.keeper.userId}`) && ! l.includes (`user=${u.owner.userId}`)), lines.join ('\n'));
        assert.equal (keeper.closed (), null);
        for (const client of stalled)
            client.ws.terminate ();
        for (const client of [keeper, sender])
            client.close ();
    });
});

describe ('sign-ups from one address', () =>
{
    let backend;
    const addressLimits = { ...loopbackAddressLimits, signUpsPerHour: 3 };
    before (async () => { backend = await startBackend ({ addressLimits }); });
    after (() => backend.stop ());

    it ('counts an IPv6 address by its /64 and an IPv4 one in IPv6 form as itself', () =>
    {
        const table = [
            ['127.0.0.1', '127.0.0.1'],
            ['::ffff:10.1.2.3', '10.1.2.3'],
            ['2001:db8:1:2:3:4:5:6', '2001:db8:1:2::/64'],
            ['2001:db8:1:2::9', '2001:db8:1:2::/64'],
            ['::1', '0:0:0:0::/64'],
            [undefined, 'unknown'],
        ];
        for (const [address, key] of table)
            assert.equal (addressKey (address), key, String (address));
    });

    // Fault: 2 000 accounts were made from one address in a minute.
    it ('refuses sign-ups from an address past its bound in an hour, with when to try again', async () =>
    {
        const register = (n, host) => backend.request ('POST', '/auth/register', { host, body: { first_name: 'F', last_name: 'L', username: `signup${n}`, email: `signup${n}@example.test`, password: 'pw-secret' } });
        for (let n = 0; n < addressLimits.signUpsPerHour; ++n)
            assert.equal ((await register (n, '127.0.0.1')).status, 201);
        const refused = await register (9, '127.0.0.1');
        assert.equal (refused.status, 429);
        assert.ok (Number (refused.headers['retry-after']) > 0 && Number (refused.headers['retry-after']) <= 3600);
        assert.match (refused.json.message, /^Too many accounts were made from this address; try again in \d+ s$/);
        // Another address is not held back; a name already taken is refused before it counts.
        assert.equal ((await register (10, '::1')).status, 201);
        assert.equal ((await register (10, '::1')).status, 409);
    });
});

describe ('connections from one address', () =>
{
    let backend;
    const addressLimits = { ...loopbackAddressLimits, connections: 4 };
    before (async () => { backend = await startBackend ({ addressLimits, handshakeMs: 300 }); });
    after (() => backend.stop ());

    // Fault: sixty users of one address held 480 sockets of the server.
    it ('refuses real-time connections from an address past its bound, socket.io and event sockets alike', async () =>
    {
        const u = await people (backend, 'ann', 'bob');
        const open = [];
        for (let i = 0; i < addressLimits.connections; ++i)
            open.push (await rawSocketIo (backend, '/chat', { auth: { token: (i % 2 ? u.ann : u.bob).token }, host: '127.0.0.1' }));
        await assert.rejects (rawSocketIo (backend, '/chat', { auth: { token: u.ann.token }, host: '127.0.0.1' }));
        const events = connectEventSocket (backend, u.ann.token, '127.0.0.1');
        await assert.rejects (events.opened);
        assert.ok (backend.logLines.some ((l) => l.startsWith ('socket.io handshake refused: address 127.0.0.1')));
        assert.ok (backend.logLines.some ((l) => l.startsWith ('event socket refused: address 127.0.0.1')));

        // Another address is served; once one closes, the address gets one again.
        const other = await rawSocketIo (backend, '/chat', { auth: { token: u.ann.token }, host: '[::1]' });
        const left = backend.logLines.length;
        open[0].close ();
        await until (() => backend.logLines.slice (left).some ((l) => l.startsWith ('chat disconnect')), 'the connection counted out');
        const again = await rawSocketIo (backend, '/chat', { auth: { token: u.ann.token }, host: '127.0.0.1' });
        for (const client of [...open, other, again])
            client.close ();
    });

    // Fault: a thousand connections that never finished TLS were still open minutes later.
    it ('closes a connection that does not finish TLS, or sends no request after it, within the handshake time', async () =>
    {
        const closed = (socket) => new Promise ((resolve) => socket.once ('close', resolve));
        const silent = net.connect ({ host: '127.0.0.1', port: backend.port });
        const halfHello = net.connect ({ host: '127.0.0.1', port: backend.port }, () => halfHello.write (Buffer.from ([0x16, 0x03, 0x01, 0x02, 0x00, 0x01])));
        const noRequest = tls.connect ({ host: '127.0.0.1', port: backend.port, ca, servername: 'localhost' });
        for (const socket of [silent, halfHello, noRequest])
            socket.on ('error', () => {});
        await Promise.all ([closed (silent), closed (halfHello), closed (noRequest)]);
        assert.ok (backend.logLines.some ((l) => l === 'connection closed: no request within the handshake time'));
        // A client that speaks is served as before.
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
    });
});
