'use strict';

/**
 * Real-time connections share the HTTPS server with the REST routes:
 * - socket.io (namespaces "/sync", "/ws", "/chat") takes upgrades and polling
 *   under "/socket.io/"; attach it with destroyUpgrade: false so that it leaves
 *   other upgrades alone;
 * - a `ws` server in noServer mode takes the plain event-socket upgrades at "/"
 *   from the server's 'upgrade' event.
 * Both authenticate with the same bearer tokens as the REST routes.
 *
 * Nothing is attached yet; close() is where they will be shut down.
 */
function attachSockets (/* { httpsServer, db, authenticate, log } */)
{
    return {
        async close() {},
    };
}

module.exports = { attachSockets };
