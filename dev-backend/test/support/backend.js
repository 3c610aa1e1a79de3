'use strict';

const fs = require ('node:fs');
const os = require ('node:os');
const path = require ('node:path');
const https = require ('node:https');
const { execFileSync } = require ('node:child_process');

const { createServer } = require ('../../src/server');
const { defaults } = require ('../../src/config');
const { testFixtureMarker } = require ('../../src/testRoutes');

function caCertificate()
{
    const caRoot = process.env.CAROOT || execFileSync ('mkcert', ['-CAROOT'], { encoding: 'utf8' }).trim();
    const file = path.join (caRoot, 'rootCA.pem');
    if (! fs.existsSync (file) || ! fs.existsSync (defaults.certFile))
        throw new Error ('TLS files missing: run scripts/dev-certs.sh first');
    return fs.readFileSync (file);
}

const ca = caCertificate();

/** The JSON text the client sends: JUCE's multi-line form with CR LF line ends. */
function juceJson (value)
{
    return JSON.stringify (value, null, 2).replace (/\n/g, '\r\n');
}

/**
 * One HTTPS request with verification against the mkcert CA. `body` may be a
 * value (sent as multi-line JSON), a string or a Buffer. Resolves with
 * { status, headers, text, json }.
 */
function request (port, method, urlPath, { body, token, headers = {}, host = 'localhost' } = {})
{
    const payload = body === undefined ? null
        : Buffer.isBuffer (body) ? body
        : Buffer.from (typeof body === 'string' ? body : juceJson (body));

    const allHeaders = { ...headers };
    if (payload)
    {
        allHeaders['Content-Type'] ??= 'application/json';
        allHeaders['Content-Length'] = payload.length;
    }
    if (token)
        allHeaders.Authorization = `Bearer ${token}`;

    return new Promise ((resolve, reject) =>
    {
        const req = https.request ({
            host, port, method, path: urlPath, headers: allHeaders, ca, servername: 'localhost', agent: false,
        }, (res) =>
        {
            const chunks = [];
            res.on ('data', (chunk) => chunks.push (chunk));
            res.on ('end', () =>
            {
                const text = Buffer.concat (chunks).toString ('utf8');
                let json = null;
                try { json = JSON.parse (text); } catch { /* left null for non-JSON replies */ }
                resolve ({ status: res.statusCode, headers: res.headers, text, json });
            });
            res.on ('error', reject);
        });
        req.on ('error', reject);
        req.end (payload ?? undefined);
    });
}

/** A request to a full address (a pre-signed one), verified against the mkcert CA. */
function fetchUrl (address, { method = 'GET', body, headers = {} } = {})
{
    return new Promise ((resolve, reject) =>
    {
        const req = https.request (address, { method, headers: { ...headers, ...(body ? { 'Content-Length': body.length } : {}) }, ca, agent: false }, (res) =>
        {
            const chunks = [];
            res.on ('data', (c) => chunks.push (c));
            res.on ('end', () => resolve ({ status: res.statusCode, headers: res.headers, body: Buffer.concat (chunks) }));
            res.on ('error', reject);
        });
        req.on ('error', reject);
        req.end (body);
    });
}

// Every client of the tests comes from loopback: one address with the users and sockets of a
// whole suite. A test of the per-address limits passes its own.
const loopbackAddressLimits = { connections: 100000, packetRate: { perSecond: 1000000, burst: 1000000 }, relayRate: { perSecond: 1e8, burst: 2e8 }, signUpsPerHour: 1000000 };

// A heartbeat whose first ping comes long after any test: for suites whose clients stop reading on
// purpose, which a ping unanswered for 45 s would cut on a busy machine before what the test waits
// for (heartbeat.test.js tests the heartbeat itself).
const heartbeatAfterAnyTest = { pingIntervalMs: 30 * 60 * 1000, pingTimeoutMs: 30 * 60 * 1000 };

/**
 * Starts the real server in-process on a free port with a fresh data folder.
 * `stop()` closes it and removes the folder unless { keepData: true }.
 */
async function startBackend (options = {})
{
    const dataDir = options.dataDir ?? fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-backend-'));
    // Test mode is for the fixture's own fresh folders, which it marks.
    if (options.testMode && options.dataDir === undefined)
        fs.writeFileSync (path.join (dataDir, testFixtureMarker), '');
    const logLines = [];
    const server = await createServer ({ port: 0, log: (line) => logLines.push (line), addressLimits: loopbackAddressLimits, ...options, dataDir });

    return {
        ...server,
        dataDir,
        logLines,
        request: (method, urlPath, init) => request (server.port, method, urlPath, init),
        async stop ({ keepData = false } = {})
        {
            await server.close();
            if (! keepData)
                fs.rmSync (dataDir, { recursive: true, force: true });
        },
    };
}

let userCounter = 0;

/** Registers and signs in a new user; returns { userId, token, username, email, password }. */
async function signUp (backend, prefix = 'user')
{
    const n = `${process.pid}_${++userCounter}`;
    const account = {
        first_name: 'Test',
        last_name: `User ${n}`,
        username: `${prefix}_${n}`,
        email: `${prefix}_${n}@example.test`,
        password: `pw-${n}-secret`,
    };
    const registered = await backend.request ('POST', '/auth/register', { body: account });
    if (registered.status !== 201)
        throw new Error (`register failed: ${registered.status} ${registered.text}`);
    const login = await backend.request ('POST', '/auth/login', {
        body: { username: account.username, password: account.password, hwid: 'test-machine' },
    });
    if (login.status !== 200)
        throw new Error (`login failed: ${login.status} ${login.text}`);
    return { ...account, userId: login.json.userId, token: login.json.token };
}

module.exports = { startBackend, request, fetchUrl, juceJson, signUp, ca, loopbackAddressLimits, heartbeatAfterAnyTest };
