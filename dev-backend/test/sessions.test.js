'use strict';

// Sign-ins expire unless used, each use renews them, and signing out ends one.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend, signUp } = require ('./support/backend');
const { connectSync, connected, nextEvent } = require ('./support/sockets');
const { withDatabase } = require ('./support/world');
const { hashToken } = require ('../src/auth/tokens');
const { sessions } = require ('../src/limits');

describe ('sessions', () =>
{
    let backend;
    const lifetimeMs = 60 * 60 * 1000;
    before (async () => { backend = await startBackend ({ sessionLifetimeMs: lifetimeMs }); });
    after (() => backend.stop ());

    const expiresAt = (user) => withDatabase (backend, (db) => db.prepare ('SELECT expires_at FROM sessions WHERE token_hash = ?').pluck ().get (hashToken (user.token)));
    const setExpiresAt = (user, at) => withDatabase (backend, (db) => db.prepare ('UPDATE sessions SET expires_at = ? WHERE token_hash = ?').run (at, hashToken (user.token)));
    const projects = (user) => backend.request ('GET', '/project', { token: user.token });

    it ('refuses a token whose session has expired, on routes and sockets', async () =>
    {
        const user = await signUp (backend, 'idle');
        assert.equal ((await projects (user)).status, 200);
        setExpiresAt (user, Date.now () - 1);
        assert.equal ((await projects (user)).status, 401);
        const socket = connectSync (backend, user.token);
        assert.equal ((await nextEvent (socket, 'connect_error')).message, 'Unauthorized');
        socket.disconnect ();
    });

    it ('renews a session each time it is used', async () =>
    {
        const user = await signUp (backend, 'busy');
        assert.ok (Math.abs (expiresAt (user) - (Date.now () + lifetimeMs)) < 60000);
        // As if last used almost a lifetime ago.
        setExpiresAt (user, Date.now () + 60000);
        assert.equal ((await projects (user)).status, 200);
        assert.ok (expiresAt (user) > Date.now () + lifetimeMs - 60000, 'a full lifetime from this use');
    });

    it ('ends a session on sign-out, with the sockets it opened, and no other', async () =>
    {
        const user = await signUp (backend, 'leaving');
        const second = await backend.request ('POST', '/auth/login', { body: { username: user.username, password: user.password, hwid: 'h' } });
        const socket = await connected (connectSync (backend, user.token));
        const closed = nextEvent (socket, 'disconnect');

        const out = await backend.request ('POST', '/auth/logout', { token: user.token, body: '' });
        assert.deepEqual ([out.status, out.json.message], [200, 'Signed out']);
        assert.equal (await closed, 'io server disconnect');
        assert.equal ((await projects (user)).status, 401);
        assert.equal ((await backend.request ('POST', '/auth/logout', { token: user.token })).status, 401);
        assert.equal ((await backend.request ('GET', '/project', { token: second.json.token })).status, 200, 'the other sign-in lives on');
    });

    it ('keeps each user\'s newest sessions up to the bound', async () =>
    {
        const user = await signUp (backend, 'many');
        withDatabase (backend, (db) =>
        {
            const insert = db.prepare ('INSERT INTO sessions (token_hash, user_id, hwid, created_at, expires_at) VALUES (?, ?, ?, ?, ?)');
            for (let i = 0; i < sessions.maxPerUser; ++i)
                insert.run (`old-${i}`, user.userId, '', new Date ().toISOString (), Date.now () + 600000 + i);
        });
        const login = await backend.request ('POST', '/auth/login', { body: { username: user.username, password: user.password, hwid: 'h' } });
        assert.equal (login.status, 200);
        const kept = withDatabase (backend, (db) => db.prepare ('SELECT token_hash FROM sessions WHERE user_id = ?').pluck ().all (user.userId));
        assert.equal (kept.length, sessions.maxPerUser);
        assert.ok (kept.includes (hashToken (login.json.token)));
        assert.ok (! kept.includes ('old-0'), 'the oldest went');
    });
});
