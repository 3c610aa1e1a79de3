'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const path = require ('node:path');
const crypto = require ('node:crypto');
const Database = require ('better-sqlite3');

const { startBackend, juceJson, signUp } = require ('./support/backend');

const alice = {
    first_name: 'Alice',
    last_name: 'Archer',
    username: 'alice',
    email: 'alice@example.test',
    password: 'Alice pass 1',
};

describe ('registration', () =>
{
    let backend;
    before (async () => { backend = await startBackend(); });
    after (() => backend.stop());

    it ('creates an account from a multi-line CR LF body', async () =>
    {
        const body = juceJson (alice);
        assert.ok (body.includes ('\r\n  "username"'));

        const res = await backend.request ('POST', '/auth/register', { body });
        assert.equal (res.status, 201);
        assert.equal (res.json.message, 'User registered');
        assert.equal (typeof res.json.userId, 'string');
        assert.ok (res.json.userId.length > 0);
    });

    it ('refuses missing, empty or non-text fields with 400 naming them', async () =>
    {
        const cases = [
            { change: { first_name: undefined }, field: 'first_name' },
            { change: { last_name: '' }, field: 'last_name' },
            { change: { username: '   ' }, field: 'username' },
            { change: { email: null }, field: 'email' },
            { change: { password: '' }, field: 'password' },
            { change: { password: 12345678 }, field: 'password' },
            { change: { username: ['bob'] }, field: 'username' },
        ];
        for (const { change, field } of cases)
        {
            const body = { ...alice, username: 'fresh', email: 'fresh@example.test', ...change };
            const res = await backend.request ('POST', '/auth/register', { body });
            assert.equal (res.status, 400, JSON.stringify (change));
            assert.match (res.json.message, new RegExp (field), JSON.stringify (change));
        }

        const empty = await backend.request ('POST', '/auth/register', { body: {} });
        assert.equal (empty.status, 400);
        for (const field of ['first_name', 'last_name', 'username', 'email', 'password'])
            assert.match (empty.json.message, new RegExp (field));
    });

    it ('refuses a taken user name or e-mail with 409, ignoring case', async () =>
    {
        const cases = [
            { username: 'alice', email: 'other1@example.test', message: /username/i },
            { username: 'ALICE', email: 'other2@example.test', message: /username/i },
            { username: 'other3', email: 'alice@example.test', message: /email/i },
            { username: 'other4', email: 'Alice@Example.TEST', message: /email/i },
            { username: ' alice ', email: 'other5@example.test', message: /username/i },
        ];
        for (const c of cases)
        {
            const res = await backend.request ('POST', '/auth/register', { body: { ...alice, username: c.username, email: c.email } });
            assert.equal (res.status, 409, c.username);
            assert.match (res.json.message, c.message, c.username);
        }
    });
});

describe ('login', () =>
{
    let backend;
    let userId;
    before (async () =>
    {
        backend = await startBackend();
        userId = (await backend.request ('POST', '/auth/register', { body: alice })).json.userId;
    });
    after (() => backend.stop());

    it ('returns a token and the user id', async () =>
    {
        const res = await backend.request ('POST', '/auth/login', {
            body: { username: 'alice', password: alice.password, hwid: 'Studio_Mac_Main_User' },
        });
        assert.equal (res.status, 200);
        assert.match (res.json.token, /^[0-9a-f]{64}$/);
        assert.equal (res.json.userId, userId);
        assert.equal (res.json.username, 'alice');
        assert.equal (res.json.password, undefined);
        assert.equal (res.json.password_hash, undefined);
    });

    it ('issues a different token for every login', async () =>
    {
        const body = { username: 'alice', password: alice.password, hwid: 'h' };
        const first = await backend.request ('POST', '/auth/login', { body });
        const second = await backend.request ('POST', '/auth/login', { body });
        assert.notEqual (first.json.token, second.json.token);
    });

    it ('refuses wrong credentials with 401 and one message', async () =>
    {
        const cases = [
            { username: 'alice', password: 'wrong' },
            { username: 'alice', password: alice.password.toLowerCase() },
            { username: 'alice', password: `${alice.password} ` },
            { username: 'nobody', password: alice.password },
        ];
        for (const c of cases)
        {
            const res = await backend.request ('POST', '/auth/login', { body: { ...c, hwid: 'h' } });
            assert.equal (res.status, 401, JSON.stringify (c));
            assert.deepEqual (res.json, { message: 'Invalid username or password' });
        }
    });

    it ('refuses an empty user name or password with 400', async () =>
    {
        for (const body of [{ username: '', password: 'x' }, { username: 'alice', password: '' }, { hwid: 'h' }])
        {
            const res = await backend.request ('POST', '/auth/login', { body });
            assert.equal (res.status, 400, JSON.stringify (body));
            assert.equal (typeof res.json.message, 'string');
        }
    });

    it ('keeps neither passwords nor tokens in clear in the database', async () =>
    {
        const login = await backend.request ('POST', '/auth/login', { body: { username: 'alice', password: alice.password, hwid: 'h' } });
        const token = login.json.token;

        const db = new Database (path.join (backend.dataDir, 'lumivard.sqlite3'), { readonly: true });
        try
        {
            const dump = JSON.stringify ([
                db.prepare ('SELECT * FROM users').all(),
                db.prepare ('SELECT * FROM sessions').all(),
            ]);
            assert.ok (! dump.includes (alice.password));
            assert.ok (! dump.includes (token));

            const stored = db.prepare ('SELECT password_hash FROM users WHERE id = ?').get (login.json.userId);
            assert.match (stored.password_hash, /^scrypt\$/);
            const tokenHash = crypto.createHash ('sha256').update (token).digest ('hex');
            assert.ok (db.prepare ('SELECT 1 FROM sessions WHERE token_hash = ?').get (tokenHash));
        }
        finally
        {
            db.close();
        }
    });
});

describe ('bearer token check', () =>
{
    let backend;
    let user;
    before (async () =>
    {
        backend = await startBackend();
        user = await signUp (backend);
    });
    after (() => backend.stop());

    it ('accepts only a known token in an Authorization: Bearer header', async () =>
    {
        const cases = [
            { name: 'valid', header: () => `Bearer ${user.token}`, status: 200 },
            { name: 'scheme in lower case', header: () => `bearer ${user.token}`, status: 200 },
            { name: 'no header', header: () => undefined, status: 401 },
            { name: 'empty bearer', header: () => 'Bearer ', status: 401 },
            { name: 'other scheme', header: () => `Basic ${user.token}`, status: 401 },
            { name: 'bare token', header: () => user.token, status: 401 },
            { name: 'unknown token', header: () => `Bearer ${'0'.repeat (64)}`, status: 401 },
            { name: 'token with extra text', header: () => `Bearer ${user.token}x`, status: 401 },
            { name: 'token in upper case', header: () => `Bearer ${user.token.toUpperCase()}`, status: 401 },
            { name: 'hash of the token', header: () => `Bearer ${crypto.createHash ('sha256').update (user.token).digest ('hex')}`, status: 401 },
        ];
        for (const c of cases)
        {
            const header = c.header();
            const res = await backend.request ('GET', '/project', { headers: header === undefined ? {} : { Authorization: header } });
            assert.equal (res.status, c.status, c.name);
            if (c.status === 401)
                assert.deepEqual (res.json, { message: 'Unauthorized' }, c.name);
        }
    });

    it ('checks the token before it reads the body', async () =>
    {
        const res = await backend.request ('POST', '/project', { body: '{ not json' });
        assert.equal (res.status, 401);
    });
});

describe ('accounts and sessions across a restart', () =>
{
    it ('keeps users and their tokens in the data folder', async () =>
    {
        const first = await startBackend();
        const user = await signUp (first);
        await first.stop ({ keepData: true });

        const second = await startBackend ({ dataDir: first.dataDir });
        try
        {
            const withOldToken = await second.request ('GET', '/project', { token: user.token });
            assert.equal (withOldToken.status, 200);

            const login = await second.request ('POST', '/auth/login', { body: { username: user.username, password: user.password, hwid: 'h' } });
            assert.equal (login.status, 200);
            assert.equal (login.json.userId, user.userId);
        }
        finally
        {
            await second.stop();
        }
    });
});
