'use strict';

const fs = require ('node:fs');
const https = require ('node:https');
const net = require ('node:net');
const path = require ('node:path');

const { defaults } = require ('./config');
const { openDatabase } = require ('./db/database');
const { Router } = require ('./http/router');
const { logRequests } = require ('./http/requestLog');
const { defaultJsonLimit } = require ('./http/body');
const { userStore } = require ('./auth/users');
const { makeAuthenticate, makeUserOfToken } = require ('./auth/authenticate');
const testRoutes = require ('./testRoutes');
const { projectStore } = require ('./projects/store');
const { invitationStore } = require ('./projects/invitations');
const { lockStore } = require ('./projects/locks');
const { syncService } = require ('./projects/syncService');
const { makeRequireMember } = require ('./projects/access');
const { attachSockets } = require ('./sockets');
const { makeNotifier } = require ('./sockets/notifier');
const { objectStore } = require ('./objects/store');
const { audioStore } = require ('./audio/store');
const { friendStore } = require ('./social/store');
const { chatStore } = require ('./social/chatStore');
const { escapingLog } = require ('./limits/logText');

const routeModules = [
    require ('./health'),
    require ('./auth/routes'),
    require ('./projects/routes'),
    require ('./projects/activity'),
    require ('./projects/snapshots'),
    require ('./projects/invitations'),
    require ('./projects/comments'),
    require ('./audio/routes'),
    require ('./objects/routes'),
    require ('./social/friends'),
    require ('./social/chat'),
];

const primaryHost = '127.0.0.1';
const ipv6Host = '::1';
const ipv6Unavailable = new Set (['EADDRNOTAVAIL', 'EAFNOSUPPORT', 'EPROTONOSUPPORT']);

function listen (server, host, port)
{
    return new Promise ((resolve, reject) =>
    {
        server.once ('error', reject);
        server.listen ({ host, port }, () =>
        {
            server.off ('error', reject);
            resolve (server.address().port);
        });
    });
}

function closeServer (server)
{
    return new Promise ((resolve) => server.close (() => resolve()));
}

/**
 * The HTTPS server itself listens on 127.0.0.1; a plain TCP listener on ::1 hands
 * its connections to it, so both addresses share one server (one place for the
 * socket servers to attach) on the same port.
 */
async function listenOnLoopback (httpsServer, port, log)
{
    const chosenPort = await listen (httpsServer, primaryHost, port);
    const forwarder = net.createServer ((socket) => httpsServer.emit ('connection', socket));

    try
    {
        await listen (forwarder, ipv6Host, chosenPort);
        return { port: chosenPort, forwarder };
    }
    catch (error)
    {
        if (ipv6Unavailable.has (error.code))
        {
            log (`IPv6 loopback unavailable (${error.code}); listening on ${primaryHost} only`);
            return { port: chosenPort, forwarder: null };
        }
        await closeServer (httpsServer);
        throw error;
    }
}

/** Tries again when a port picked for 127.0.0.1 happens to be taken on ::1. */
async function listenWithRetry (httpsServer, port, log)
{
    const attempts = port === 0 ? 5 : 1;
    for (let attempt = 1; ; ++attempt)
    {
        try
        {
            return await listenOnLoopback (httpsServer, port, log);
        }
        catch (error)
        {
            if (error.code !== 'EADDRINUSE' || attempt >= attempts)
                throw error;
        }
    }
}

/**
 * A connection that has finished TLS but sent no request within `ms` (a WebSocket upgrade is a
 * request too) is closed: held open, it would cost a socket and its buffers for good. TLS itself
 * must finish within the same time (the server's handshakeTimeout).
 */
function closeSilentConnections (httpsServer, ms, log)
{
    httpsServer.on ('upgrade', (req) => { req.socket.lumivardRequested = true; });
    httpsServer.on ('secureConnection', (socket) =>
    {
        const timer = setTimeout (() =>
        {
            if (socket.lumivardRequested || socket.destroyed)
                return;
            log ('connection closed: no request within the handshake time');
            socket.destroy ();
        }, ms);
        timer.unref ();
        socket.once ('close', () => clearTimeout (timer));
    });
}

function defaultLog (line)
{
    console.log (line);
}

/**
 * Starts the backend. Options: port (0 picks a free one), dataDir, certFile,
 * keyFile, jsonBodyLimit (bytes), log (a function taking one line),
 * pingIntervalMs and pingTimeoutMs (socket.io), objectUrlTtlSeconds and
 * objectStoreSecret (pre-signed object storage addresses), authTimeoutMs (how
 * long a socket may stay unauthenticated), lockLifetimeMs (how long an edit lock lasts),
 * connectionLimits (smaller socket costs for tests: maxQueuedBytes, connectionRate, userRate),
 * sessionLifetimeMs (how long a sign-in lasts after its last use),
 * syncLimits (the bounds of the edit log, catch-up and merged states, see projects/projectSync.js),
 * addressLimits (what one network address may cost: { connections, packetRate, signUpsPerHour }),
 * handshakeMs (how long a connection may take to finish TLS, and then to send its first request).
 * Returns { port, url, sockets, sync (the project sync service), close() }.
 */
async function createServer (options = {})
{
    const {
        port = defaults.port,
        dataDir = defaults.dataDir,
        certFile = defaults.certFile,
        keyFile = defaults.keyFile,
        jsonBodyLimit = defaultJsonLimit,
        log: rawLog = defaultLog,
        pingIntervalMs = defaults.pingIntervalMs,
        pingTimeoutMs = defaults.pingTimeoutMs,
        objectUrlTtlSeconds = defaults.objectUrlTtlSeconds,
        objectStoreSecret,
        testMode = false,
        authTimeoutMs = defaults.authTimeoutMs,
        lockLifetimeMs = defaults.lockLifetimeMs,
        connectionLimits,
        sessionLifetimeMs = defaults.sessionLifetimeSeconds * 1000,
        syncLimits = {},
        addressLimits = defaults.addressLimits,
        handshakeMs = defaults.handshakeMs,
    } = options;
    // Every value in a log line may come from a client: control characters are escaped once, here.
    const log = escapingLog (rawLog);

    // Test mode lets users script replies and end sockets: only the test fixture, which marks the
    // fresh data folder it starts the server on, may turn it on.
    if (testMode && ! fs.existsSync (path.join (dataDir, testRoutes.testFixtureMarker)))
        throw new Error (`test mode is only for the test fixture: ${dataDir} has no ${testRoutes.testFixtureMarker} file`);

    const tls = { cert: fs.readFileSync (certFile), key: fs.readFileSync (keyFile) };
    const db = openDatabase (dataDir);

    const users = userStore (db, { sessionLifetimeMs });
    const authenticate = makeAuthenticate (users);
    const scripts = testMode ? testRoutes.scriptedReplies (db, makeUserOfToken (users)) : null;
    const router = new Router ({ authenticate, jsonBodyLimit, log, intercept: scripts ? scripts.intercept : null });
    const projects = projectStore (db);
    const locks = lockStore (db, { lifetimeMs: lockLifetimeMs });
    const sync = syncService (db, { dataDir, log, ...syncLimits });
    const requireMember = makeRequireMember (projects);
    const events = makeNotifier();
    // Pre-signed addresses name the address clients reach this server by, known once it listens.
    let publicUrl = null;
    const objects = objectStore ({ dataDir, secret: objectStoreSecret, ttlSeconds: objectUrlTtlSeconds, publicUrl: () => publicUrl });
    const audio = audioStore (db);
    const friends = friendStore (db);
    const chats = chatStore (db);
    const invitations = invitationStore (db, events);
    const deps = { db, users, authenticate, projects, sync, requireMember, events, invitations, objects, audio, friends, chats, log, addressLimits };
    for (const module of routeModules)
        module.register (router, deps);

    const httpsServer = https.createServer ({ ...tls, handshakeTimeout: handshakeMs }, (req, res) =>
    {
        req.socket.lumivardRequested = true;
        logRequests (req, res, log);
        // The router answers every error itself; anything that still escapes ends this request, not the process.
        router.handle (req, res).catch ((error) =>
        {
            log (`request failed outside the router: ${error && error.stack ? error.stack : error}`);
            res.destroy ();
        });
    });
    // A request the HTTP parser cannot read (a malformed request line or header) gets a 400; a
    // connection whose TLS failed (or took too long) is closed, as it cannot be answered.
    httpsServer.on ('clientError', (error, socket) =>
    {
        log (`bad request: ${error.code || error.message}`);
        const unreadable = typeof error.code === 'string' && error.code.startsWith ('HPE_');
        if (unreadable && socket.writable && ! socket.destroyed)
            socket.end ('HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: 27\r\n\r\n{"message":"Bad request"}\r\n');
        else
            socket.destroy ();
    });
    closeSilentConnections (httpsServer, handshakeMs, log);
    const sockets = attachSockets ({ httpsServer, users, projects, sync, locks, friends, chats, events, log, pingIntervalMs, pingTimeoutMs, authTimeoutMs, connectionLimits,
        addressLimits });

    if (testMode)
        testRoutes.register (router, { scripts, sockets, sync, projects });

    let listening;
    try
    {
        listening = await listenWithRetry (httpsServer, port, log);
    }
    catch (error)
    {
        await sockets.close();
        await sync.close();
        db.close();
        throw error;
    }

    publicUrl = `https://localhost:${listening.port}`;

    let closing = null;
    const close = () =>
    {
        closing ??= (async () =>
        {
            await sockets.close();
            const closed = [closeServer (httpsServer)];
            if (listening.forwarder)
                closed.push (closeServer (listening.forwarder));
            httpsServer.closeAllConnections();
            await Promise.all (closed);
            await sync.close();
            db.close();
        }) ();
        return closing;
    };

    return { port: listening.port, url: publicUrl, sockets, sync, close };
}

module.exports = { createServer };
