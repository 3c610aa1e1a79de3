'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { people } = require ('./support/world');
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

    it ('scripts unauthenticated routes for anyone', async () =>
    {
        await script (u.ann, { method: 'GET', path: '/health', anyone: true, replies: [{ status: 503 }] });
        assert.equal ((await backend.request ('GET', '/health')).status, 503);
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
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
});

describe ('without test mode', () =>
{
    it ('has no test routes', async () =>
    {
        const backend = await startBackend ();
        try
        {
            const [ann] = Object.values (await people (backend, 'ann'));
            assert.equal ((await backend.request ('POST', '/test/replies', { token: ann.token, body: {} })).status, 404);
            assert.equal ((await backend.request ('POST', '/test/sockets/disconnect', { token: ann.token, body: {} })).status, 404);
        }
        finally
        {
            await backend.stop ();
        }
    });
});
