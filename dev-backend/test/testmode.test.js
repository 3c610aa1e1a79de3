'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const fs = require ('node:fs');
const os = require ('node:os');
const path = require ('node:path');
const { spawnSync } = require ('node:child_process');

const { startBackend } = require ('./support/backend');
const { eventWaitMs } = require ('./support/sockets');
const { people, projectWith } = require ('./support/world');
const { rawSocketIo, until } = require ('./support/raw');

describe ('test mode', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ({ testMode: true });
        u = await people (backend, 'ann', 'bob');
    });
    after (() => backend.stop ());

    const script = (user, body) => backend.request ('POST', '/test/replies', { token: user.token, body });

    it ('answers the next requests of the scripting user with the scripted replies, in order', async () =>
    {
        const path = '/friend/request/some-id/reject';
        assert.equal ((await script (u.ann, { method: 'post', path, replies: [{ status: 201, body: { message: 'scripted' } }, { status: 500 }] })).status, 201);
        // Another user's request is handled as usual.
        assert.equal ((await backend.request ('POST', path, { token: u.bob.token })).status, 404);
        const first = await backend.request ('POST', path, { token: u.ann.token });
        assert.deepEqual ([first.status, first.json], [201, { message: 'scripted' }]);
        const second = await backend.request ('POST', path, { token: u.ann.token });
        assert.deepEqual ([second.status, second.json], [500, {}]);
        assert.equal ((await backend.request ('POST', path, { token: u.ann.token })).status, 404);
    });

    it ('scripts nobody\'s requests but the caller\'s', async () =>
    {
        const refused = await script (u.ann, { method: 'GET', path: '/health', anyone: true, replies: [{ status: 503 }] });
        assert.deepEqual ([refused.status, refused.json.message], [400, 'replies are scripted for the caller\'s own requests only']);
        // A reply scripted by a user never answers a request without that user's token.
        await script (u.ann, { method: 'GET', path: '/health', replies: [{ status: 503 }] });
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
        assert.equal ((await backend.request ('GET', '/health', { token: u.bob.token })).status, 200);
        assert.equal ((await backend.request ('GET', '/health', { token: u.ann.token })).status, 503);
    });

    it ('drops the caller\'s replies still scripted for a method and path, and nobody else\'s', async () =>
    {
        await script (u.ann, { method: 'GET', path: '/health', replies: [{ status: 503 }, { status: 503 }] });
        await script (u.bob, { method: 'GET', path: '/health', replies: [{ status: 503 }] });
        const cleared = await backend.request ('POST', '/test/replies/clear', { token: u.ann.token, body: { method: 'get', path: '/health' } });
        assert.deepEqual ([cleared.status, cleared.json], [200, { cleared: 2 }]);
        assert.equal ((await backend.request ('GET', '/health', { token: u.ann.token })).status, 200);
        assert.equal ((await backend.request ('GET', '/health', { token: u.bob.token })).status, 503);
    });

    it ('refuses malformed scripts', async () =>
    {
        const table = [
            [{ path: '/health', replies: [{ status: 200 }] },                  'Missing required field: method'],
            [{ method: 'GET', path: '/health', replies: [] },                  'replies must be a list of 1 to 20 replies'],
            [{ method: 'GET', path: '/health', replies: [{ status: 99 }] },    'every reply needs a status from 100 to 599'],
            [{ method: 'GET', path: 'health', replies: [{ status: 200 }] },    'path must be a path outside /test/'],
            [{ method: 'GET', path: '/test/replies', replies: [{ status: 200 }] }, 'path must be a path outside /test/'],
        ];
        for (const [body, message] of table)
        {
            const res = await script (u.ann, body);
            assert.equal (res.status, 400, JSON.stringify (body));
            assert.equal (res.json.message, message);
        }
        assert.equal ((await backend.request ('POST', '/test/replies', { body: { method: 'GET', path: '/health', replies: [{ status: 500 }] } })).status, 401);
    });

    it ('ends the caller\'s sockets of one namespace', async () =>
    {
        const ws = await rawSocketIo (backend, '/ws', { auth: { token: u.ann.token } });
        const other = await rawSocketIo (backend, '/ws', { auth: { token: u.bob.token } });
        const res = await backend.request ('POST', '/test/sockets/disconnect', { token: u.ann.token, body: { namespace: '/ws' } });
        assert.equal (res.status, 200);
        await until (() => ws.closed (), 'the /ws socket closed');
        assert.equal (other.closed (), null);
        assert.equal ((await backend.request ('POST', '/test/sockets/disconnect', { token: u.ann.token, body: { namespace: '/' } })).status, 400);
        other.close ();
    });

    it ('tells a member the project\'s last sequence number, and no one else', async () =>
    {
        const projectId = await projectWith (backend, u.ann, 'Seq', [[u.bob, 'editor']]);
        const read = (user) => backend.request ('GET', `/test/sync/seq/${projectId}`, { token: user.token });
        assert.deepEqual ([(await read (u.bob)).status, (await read (u.bob)).json], [200, { seq: 0 }]);
        const [carl] = Object.values (await people (backend, 'carl'));
        assert.equal ((await read (carl)).status, 404);
    });
});

describe ('without test mode', () =>
{
    it ('refuses to start in test mode on a data folder the test fixture did not mark', async () =>
    {
        const dataDir = fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-unmarked-'));
        try
        {
            await assert.rejects (startBackend ({ testMode: true, dataDir }), /test mode is only for the test fixture/);
            const child = spawnSync (process.execPath, [path.join (__dirname, '..', 'src', 'main.js')], {
                env: { ...process.env, PORT: '0', DATA_DIR: dataDir, LUMIVARD_TEST_MODE: '1' }, encoding: 'utf8', timeout: eventWaitMs });
            assert.equal (child.status, 1);
            assert.match (child.stderr, /failed to start: test mode is only for the test fixture/);
        }
        finally
        {
            fs.rmSync (dataDir, { recursive: true, force: true });
        }
    });

    it ('has no test routes', async () =>
    {
        const backend = await startBackend ();
        try
        {
            const [ann] = Object.values (await people (backend, 'ann'));
            assert.equal ((await backend.request ('POST', '/test/replies', { token: ann.token, body: {} })).status, 404);
            assert.equal ((await backend.request ('POST', '/test/sockets/disconnect', { token: ann.token, body: {} })).status, 404);
            assert.equal ((await backend.request ('GET', '/test/sync/seq/any', { token: ann.token })).status, 404);
        }
        finally
        {
            await backend.stop ();
        }
    });
});
