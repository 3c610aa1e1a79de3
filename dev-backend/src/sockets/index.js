'use strict';

const { Server } = require ('socket.io');

const { attachSyncNamespace } = require ('./syncNamespace');
const { attachEventSockets } = require ('./eventSockets');
const { MiB } = require ('../http/body');

// Shares carry whole projects with their audio in one frame.
const maxSocketMessageBytes = 512 * MiB;

/**
 * Real-time connections share the HTTPS server with the REST routes:
 * - socket.io (namespace "/sync") takes upgrades and polling under "/socket.io/";
 *   it is attached with destroyUpgrade: false so that it leaves other upgrades alone;
 * - a `ws` server in noServer mode takes the plain event-socket upgrades at "/"
 *   from the server's 'upgrade' event.
 * Both authenticate with the same bearer tokens as the REST routes.
 *
 * `events` is the notifier that REST routes use to reach event sockets; it is
 * connected here.
 */
function attachSockets ({ httpsServer, users, projects, events, log, pingIntervalMs, pingTimeoutMs })
{
    const io = new Server (httpsServer, {
        path: '/socket.io/',
        serveClient: false,
        destroyUpgrade: false,
        maxHttpBufferSize: maxSocketMessageBytes,
        perMessageDeflate: false,
        httpCompression: false,
        pingInterval: pingIntervalMs,
        pingTimeout: pingTimeoutMs,
    });

    const sync = attachSyncNamespace ({ io, users, projects, log });
    const eventSockets = attachEventSockets ({ httpsServer, users, projects, log });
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

module.exports = { attachSockets, maxSocketMessageBytes };
