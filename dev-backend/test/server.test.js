'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const https = require ('node:https');
const path = require ('node:path');
const os = require ('node:os');
const fs = require ('node:fs');
const { spawn } = require ('node:child_process');

const { startBackend, request, ca } = require ('./support/backend');

describe ('server basics', () =>
{
    let backend;
    before (async () => { backend = await startBackend(); });
    after (() => backend.stop());

    it ('answers the health check on every loopback address', async (t) =>
    {
        const ipv6 = ! backend.logLines.some ((line) => line.includes ('IPv6 loopback unavailable'));
        for (const host of ['localhost', '127.0.0.1', '::1'])
        {
            await t.test (host, { skip: host === '::1' && ! ipv6 && 'no IPv6 loopback here' }, async () =>
            {
                const res = await request (backend.port, 'GET', '/health', { host });
                assert.equal (res.status, 200);
                assert.deepEqual (res.json, { status: 'ok' });
                assert.match (res.headers['content-type'], /^application\/json/);
            });
        }
    });

    it ('returns JSON errors for unknown routes and methods', async () =>
    {
        const cases = [
            { method: 'GET', path: '/nothing-here', status: 404, message: 'Not found' },
            { method: 'GET', path: '/health/extra', status: 404, message: 'Not found' },
            { method: 'POST', path: '/no/such/route', status: 404, message: 'Not found' },
            { method: 'DELETE', path: '/health', status: 405, message: 'Method not allowed' },
            { method: 'GET', path: '/auth/login', status: 405, message: 'Method not allowed' },
        ];
        for (const c of cases)
        {
            const res = await backend.request (c.method, c.path);
            assert.equal (res.status, c.status, `${c.method} ${c.path}`);
            assert.deepEqual (res.json, { message: c.message }, `${c.method} ${c.path}`);
        }
    });

    it ('rejects bodies that are not a JSON object with 400', async () =>
    {
        const bodies = ['{"username": "a",', 'not json', '[1, 2]', '"text"', '42', 'null'];
        for (const body of bodies)
        {
            const res = await backend.request ('POST', '/auth/login', { body });
            assert.equal (res.status, 400, body);
            assert.equal (typeof res.json.message, 'string', body);
        }
    });

    it ('logs one line per request and never a secret', async () =>
    {
        const password = 'correct horse battery staple';
        const account = { first_name: 'Log', last_name: 'Check', username: 'logcheck', email: 'log@example.test', password };
        await backend.request ('POST', '/auth/register', { body: account });
        const login = await backend.request ('POST', '/auth/login', { body: { username: 'logcheck', password, hwid: 'hw' } });
        const token = login.json.token;
        await backend.request ('GET', `/health?token=${token}`, { token });

        const text = backend.logLines.join ('\n');
        assert.ok (! text.includes (password), 'password in log');
        assert.ok (! text.includes (token), 'token in log');
        assert.ok (! /authorization|bearer/i.test (text), 'authorization header in log');
        for (const line of ['POST /auth/register 201', 'POST /auth/login 200', 'GET /health 200'])
            assert.ok (backend.logLines.some ((l) => new RegExp (`^${line} \\d+(\\.\\d+)?ms$`).test (l)), line);
    });
});

describe ('body size limit', () =>
{
    const limit = 1024;
    let backend;
    before (async () => { backend = await startBackend ({ jsonBodyLimit: limit }); });
    after (() => backend.stop());

    function jsonOfSize (size)
    {
        const shell = '{"username":"x","password":""}';
        return shell.replace ('""', `"${'a'.repeat (size - shell.length)}"`);
    }

    it ('accepts a body of exactly the limit', async () =>
    {
        const res = await backend.request ('POST', '/auth/login', { body: jsonOfSize (limit) });
        assert.equal (res.status, 401);
    });

    it ('refuses a larger body with 413, declared or streamed', async () =>
    {
        const declared = await backend.request ('POST', '/auth/login', { body: jsonOfSize (limit + 1) });
        assert.equal (declared.status, 413);
        assert.deepEqual (declared.json, { message: 'Request body too large' });

        // Chunked, so the server only finds out while reading.
        const streamed = await new Promise ((resolve, reject) =>
        {
            const req = https.request ({
                host: 'localhost', port: backend.port, method: 'POST', path: '/auth/login', ca, agent: false,
                headers: { 'Content-Type': 'application/json', 'Transfer-Encoding': 'chunked' },
            }, (res) =>
            {
                res.resume();
                resolve (res.statusCode);
            });
            req.on ('error', reject);
            req.write (jsonOfSize (limit * 4));
            req.end();
        });
        assert.equal (streamed, 413);
    });
});

describe ('command line start', () =>
{
    it ('prints its address once ready and stops on SIGTERM', async () =>
    {
        const dataDir = fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-cli-'));
        const child = spawn (process.execPath, [path.join (__dirname, '..', 'src', 'main.js')], {
            env: { ...process.env, PORT: '0', DATA_DIR: dataDir },
            stdio: ['ignore', 'pipe', 'inherit'],
        });
        try
        {
            const firstLine = await new Promise ((resolve, reject) =>
            {
                let text = '';
                child.stdout.on ('data', (chunk) =>
                {
                    text += chunk;
                    if (text.includes ('\n'))
                        resolve (text.split ('\n')[0]);
                });
                child.once ('exit', (code) => reject (new Error (`exited early with ${code}`)));
            });
            const found = /^listening https:\/\/localhost:(\d+)$/.exec (firstLine);
            assert.ok (found, firstLine);

            const res = await request (Number (found[1]), 'GET', '/health');
            assert.equal (res.status, 200);
            assert.ok (fs.existsSync (path.join (dataDir, 'lumivard.sqlite3')));

            const exited = new Promise ((resolve) => child.once ('exit', (code) => resolve (code)));
            child.kill ('SIGTERM');
            assert.equal (await exited, 0);
        }
        finally
        {
            if (child.exitCode === null)
                child.kill ('SIGKILL');
            fs.rmSync (dataDir, { recursive: true, force: true });
        }
    });
});
