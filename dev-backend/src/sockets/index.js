'use strict';

const { Server } = require ('socket.io');

const { attachSyncNamespace } = require ('./syncNamespace');
const { attachEventSockets } = require ('./eventSockets');
const { limitedWebSocketServer } = require ('./connectionLimits');
const { bearerToken } = require ('../auth/tokens');
const { makeUserOfToken } = require ('../auth/authenticate');
const { MiB } = require ('../http/body');

// Shares carry whole projects with their audio in one frame.
const maxSocketMessageBytes = 512 * MiB;
// Before a connection has authenticated: room for a connect packet with its token.
const unauthenticatedFrameBytes = 16 * 1024;
// How long a connection may stay without an authenticated namespace or subscription.
const defaultAuthTimeoutMs = 10000;

/**
 * Real-time connections share the HTTPS server with the REST routes:
 * - socket.io (namespace "/sync") takes WebSocket upgrades under "/socket.io/";
 *   it is attached with destroyUpgrade: false so that it leaves other upgrades alone;
 * - a `ws` server in noServer mode takes the plain event-socket upgrades at "/"
 *   from the server's 'upgrade' event.
 * Both authenticate with the same bearer tokens as the REST routes.
 *
 * Nothing large is buffered before a connection has authenticated: a bearer
 * token on the upgrade request is checked first (engine.io's allowRequest; a bad
 * one is refused), and a connection without one may send frames of at most
 * 16 KiB until its namespace connect (or subscription) carries a valid token;
 * one that has not within `authTimeoutMs` is closed.
 *
 * `events` is the notifier that REST routes use to reach event sockets; it is
 * connected here.
 */
function attachSockets ({ httpsServer, users, projects, friends, events, log, pingIntervalMs, pingTimeoutMs, authTimeoutMs = defaultAuthTimeoutMs })
{
    const userOfToken = makeUserOfToken (users);

    const io = new Server (httpsServer, {
        path: '/socket.io/',
        serveClient: false,
        destroyUpgrade: false,
        // Every client speaks WebSocket; long-polling would buffer whole request bodies before any check.
        transports: ['websocket'],
        // Announced in the open packet and given to connections once authenticated.
        maxHttpBufferSize: maxSocketMessageBytes,
        wsEngine: limitedWebSocketServer (unauthenticatedFrameBytes, (req) => (req.lumivardUser ? maxSocketMessageBytes : 0)),
        allowRequest: (req, callback) =>
        {
            if (req.headers.authorization === undefined)
            {
                callback (null, true);
                return;
            }
            const user = userOfToken (bearerToken (req));
            if (! user)
            {
                log ('socket.io handshake refused: invalid bearer token');
                callback ('Unauthorized', false);
                return;
            }
            req.lumivardUser = user;
            callback (null, true);
        },
        // Closes a connection that has joined no namespace (none authenticated) in time.
        connectTimeout: authTimeoutMs,
        perMessageDeflate: false,
        httpCompression: false,
        pingInterval: pingIntervalMs,
        pingTimeout: pingTimeoutMs,
    });

    const limits = { authenticatedFrameBytes: maxSocketMessageBytes };
    const sync = attachSyncNamespace ({ io, userOfToken, projects, friends, log, limits });
    const eventSockets = attachEventSockets ({ httpsServer, userOfToken, projects, log, authTimeoutMs, unauthenticatedFrameBytes });
    events.connect (eventSockets);

    return {
        io,
        sync,
        async close()
        {
            events.connect (null);
            eventSockets.close();
            // Ends every client and its transport; the HTTPS server is closed by its owner.
            io.disconnectSockets (true);
            io.engine.close();
        },
    };
}

module.exports = { attachSockets, maxSocketMessageBytes, unauthenticatedFrameBytes, defaultAuthTimeoutMs };
