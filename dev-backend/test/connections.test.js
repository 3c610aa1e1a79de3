'use strict';

// Issue 12, fault 2: nothing large is buffered before a connection has
// authenticated, bad tokens are refused before the upgrade, and connections that
// do not authenticate are closed within a few seconds.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const crypto = require ('node:crypto');
const WebSocket = require ('ws');

const { startBackend, signUp, ca } = require ('./support/backend');
const { connectSync, connected, connectEventSocket, eventWaitMs, nextEvent } = require ('./support/sockets');
const { rawHttp } = require ('./support/raw');
const { sendHugeFrame } = require ('./support/frames');
const { setFrameLimit } = require ('../src/sockets/connectionLimits');
const { unauthenticatedFrameBytes } = require ('../src/sockets');

const MiB = 1024 * 1024;

describe ('connections before authentication', () =>
{
    let backend, user;
    before (async () =>
    {
        backend = await startBackend ({ authTimeoutMs: 2000 });
        user = await signUp (backend, 'user');
    });
    after (() => backend.stop ());

    for (const [name, path] of [['socket.io', '/socket.io/?EIO=4&transport=websocket'], ['an event socket', '/']])
    {
        it (`closes ${name} connection that sends a large frame unauthenticated before buffering it`, async (t) =>
        {
            const declared = 256 * MiB;
            const { written, closeCode, growth } = await sendHugeFrame (backend.port, path, declared);
            t.diagnostic (`${name}: wrote ${written / MiB} MiB of a declared ${declared / MiB} MiB frame, close code ${closeCode}, peak ArrayBuffer growth ${(growth / MiB).toFixed (1)} MiB`);
            assert.equal (closeCode, 1009, 'closed as too large');
            assert.ok (written < 64 * MiB, `the server stopped it after ${written / MiB} MiB`);
            assert.ok (growth < 32 * MiB, `memory grew by ${(growth / MiB).toFixed (1)} MiB`);
            assert.equal ((await backend.request ('GET', '/health')).status, 200);
        });
    }

    it ('lets a connection send large frames once its namespace connect carried a valid token', async () =>
    {
        const socket = await connected (connectSync (backend, user.token));
        const echoed = Promise.race ([
            nextEvent (socket, 'joinProjectError'),
            new Promise ((resolve, reject) => socket.once ('disconnect', (reason) => reject (new Error (`disconnected: ${reason}`)))),
        ]);
        // Larger than the unauthenticated limit, far smaller than the authenticated one.
        socket.emit ('joinProject', { projectId: 'x'.repeat (2 * unauthenticatedFrameBytes) });
        assert.match ((await echoed).message, /not a member/);
        assert.equal (socket.connected, true);
        socket.disconnect ();
    });

    it ('refuses an upgrade with a bad bearer token before it is accepted', async () =>
    {
        const bad = `Bearer ${'0'.repeat (64)}`;
        const engine = await rawHttp (backend.port, `GET /socket.io/?EIO=4&transport=websocket HTTP/1.1\r\nHost: localhost\r\nAuthorization: ${bad}\r\n`
            + `Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ${crypto.randomBytes (16).toString ('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
        // engine.io answers every refused upgrade with 400, the message being allowRequest's.
        assert.match (engine, /^HTTP\/1\.1 400 [\s\S]*\r\n\r\nUnauthorized$/);
        const events = await rawHttp (backend.port, `GET / HTTP/1.1\r\nHost: localhost\r\nAuthorization: ${bad}\r\n`
            + `Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ${crypto.randomBytes (16).toString ('base64')}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
        assert.match (events, /^HTTP\/1\.1 401/);
    });

    it ('accepts a valid bearer token on the socket.io upgrade', async () =>
    {
        const socket = await connected (connectSync (backend, user.token, { extraHeaders: { Authorization: `Bearer ${user.token}` } }));
        assert.equal (socket.connected, true);
        socket.disconnect ();
    });

    it ('closes connections that have not authenticated within the time allowed', async () =>
    {
        const closedWithin = (ws) => new Promise ((resolve) =>
        {
            const started = Date.now ();
            ws.once ('close', (code) => resolve ({ code, ms: Date.now () - started }));
        });

        // An engine.io connection that joins no namespace.
        const bare = new WebSocket (`wss://localhost:${backend.port}/socket.io/?EIO=4&transport=websocket`, { ca });
        bare.on ('error', () => {});
        // One that joins the default namespace without a token (refused, so it joined none).
        const defaultNsp = new WebSocket (`wss://localhost:${backend.port}/socket.io/?EIO=4&transport=websocket`, { ca });
        defaultNsp.on ('error', () => {});
        defaultNsp.once ('open', () => defaultNsp.send ('40'));
        // An event socket that never subscribes with a token.
        const events = connectEventSocket (backend);
        events.ws.on ('error', () => {});

        const [a, b, c] = await Promise.all ([closedWithin (bare), closedWithin (defaultNsp), closedWithin (events.ws)]);
        assert.ok (a.ms < eventWaitMs && b.ms < eventWaitMs && c.ms < eventWaitMs);
        assert.equal (c.code, 4401);

        // The default namespace with a token is accepted and kept.
        const signedIn = await connected (connectSync (backend, user.token, {}));
        assert.equal (signedIn.connected, true);
        signedIn.disconnect ();
    });

    it ('sets the frame limit where ws keeps it', () =>
    {
        // Guards the one private field this server relies on (see src/sockets/connectionLimits.js).
        const ws = new WebSocket (null, undefined, {});
        assert.throws (() => setFrameLimit (ws, 1), /ws no longer keeps/);
        const fake = { _receiver: { _maxPayload: 10 } };
        setFrameLimit (fake, 20);
        assert.equal (fake._receiver._maxPayload, 20);
    });
});
