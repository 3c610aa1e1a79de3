'use strict';

const { Server } = require ('socket.io');

const { attachSyncNamespace, userRoom, roomOf, syncEventBytes, framePrefix, sendFrame, textFrame, maxEditIdLength } = require ('./syncNamespace');
const { attachNotificationNamespace, notificationEventBytes } = require ('./notificationNamespace');
const { attachChatNamespace } = require ('./chatNamespace');
const { attachEventSockets } = require ('./eventSockets');
const { limitedWebSocketServer } = require ('./connectionLimits');
const { boundedParser } = require ('./boundedParser');
const { guardConnections } = require ('./connectionGuard');
const { addressOf, connectionCounter } = require ('./addressBook');
const { socketQuota, sessionRoom } = require ('./socketAuth');
const { bearerToken } = require ('../auth/tokens');
const { makeUserOfToken } = require ('../auth/authenticate');
const limits = require ('../limits');

const { authenticatedFrameBytes, unauthenticatedFrameBytes } = limits;
const eventLimits = { '/sync': syncEventBytes, '/ws': notificationEventBytes };

// Every packet is measured against its namespace's limits before it is parsed.
const parser = boundedParser ({
    frameBytes: (nsp) => limits.socketFrames[nsp] ?? null,
    otherFrameBytes: limits.otherFrameBytes,
    eventBytes: (nsp, event) => (eventLimits[nsp] ? eventLimits[nsp] (event) : Infinity),
    // The arguments list is one level above the payload.
    maxDepth: limits.maxPayloadDepth + 1,
    maxValues: (nsp) => (nsp === '/sync' ? limits.syncFrameValues : limits.maxFrameValues),
    // An edit refused unparsed is still answered under its id, in its project.
    refusedPayloadTexts: ['editId', 'projectId'],
    maxRefusedPayloadText: maxEditIdLength,
});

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
 * one that has not within `authTimeoutMs` is closed. Once signed in, a
 * connection may send frames up to the largest namespace's limit, and each
 * packet is held to its own namespace's limit by the decoder.
 *
 * `events` is the notifier that REST routes use to reach event sockets; it is
 * connected here.
 */
function attachSockets ({ httpsServer, users, projects, sync: projectSync, locks, friends, chats, events, log, pingIntervalMs, pingTimeoutMs,
                          authTimeoutMs = defaultAuthTimeoutMs, connectionLimits = {}, addressLimits = limits.addressLimits })
{
    // What one connection, one user, one address and the whole server may cost; a test may make them smaller.
    const costs = {
        maxQueuedBytes: limits.maxQueuedOutputBytes,
        maxUserQueuedBytes: limits.maxUserQueuedOutputBytes,
        maxServerQueuedBytes: limits.maxServerQueuedOutputBytes,
        largestFrameBytes: limits.largestSentFrameBytes,
        connectionRate: limits.connectionPacketRate,
        userRate: limits.userPacketRate,
        addressRate: addressLimits.packetRate,
        addressRelayRate: addressLimits.relayRate ?? limits.addressLimits.relayRate,
        minReadBytesPerSecond: limits.minReadBytesPerSecond,
        pingTimeoutMs,
        ...connectionLimits,
    };
    // Real-time connections open at once from one address, socket.io's and event sockets alike.
    const perAddress = connectionCounter (addressLimits.connections);
    const userOfToken = makeUserOfToken (users);

    const io = new Server (httpsServer, {
        path: '/socket.io/',
        serveClient: false,
        destroyUpgrade: false,
        parser,
        // Every client speaks WebSocket; long-polling would buffer whole request bodies before any check.
        transports: ['websocket'],
        // Announced in the open packet and given to connections once authenticated.
        maxHttpBufferSize: authenticatedFrameBytes,
        wsEngine: limitedWebSocketServer (unauthenticatedFrameBytes, (req) => (req.lumivardUser ? authenticatedFrameBytes : 0)),
        allowRequest: (req, callback) =>
        {
            if (! perAddress.mayOpen (addressOf (req)))
            {
                log (`socket.io handshake refused: address ${addressOf (req)} has ${addressLimits.connections} connections open`);
                callback ('Too many connections from this address', false);
                return;
            }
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

    const guard = guardConnections ({
        engine: io.engine,
        limits: costs,
        userOf: (conn) => conn.request.lumivardUser ?? null,
        log,
    });
    io.engine.on ('connection', (conn) => conn.once ('close', perAddress.opened (addressOf (conn.request))));

    const frameLimits = { authenticatedFrameBytes };
    const quota = socketQuota (limits.maxSocketsPerUser);
    const sync = attachSyncNamespace ({ io, userOfToken, projects, projectSync, friends, locks, log, limits: frameLimits, quota,
        keepVolatileWhileKeepingUp: (socket) => guard.dropVolatileOnlyWhenBehind (socket.client, limits.volatileBacklogBytes),
        holdInput: (socket, on) => guard.holdInput (socket, on),
        mayRelayVolatile: (socket, recipients) => guard.mayRelayVolatile (socket, recipients) });
    const notifications = attachNotificationNamespace ({ io, userOfToken, log, limits: frameLimits, quota, authTimeoutMs });
    const chat = attachChatNamespace ({ io, userOfToken, friends, chats, log, limits: frameLimits, quota });
    const eventSockets = attachEventSockets ({ httpsServer, userOfToken, projects, log, authTimeoutMs, unauthenticatedFrameBytes, perAddress });
    // Every namespace puts a user's sockets in the room "user:<id>" (and the session's room): a
    // sign-out reaches them all. Presence is not read from these: a member is online in a project
    // while a "/sync" socket of theirs is in its room (usersInProject).
    const userNamespaces = [sync.namespace, notifications.namespace, chat.namespace];
    events.connect ({
        notifyUser: eventSockets.notifyUser,
        notifyProject: eventSockets.notifyProject,
        notifyWs: notifications.notify,
        notifyProjectRoom: (projectId, event, data) => sync.namespace.to (roomOf (projectId)).emit (event, data),
        syncFramePrefix: (event) => framePrefix (sync.namespace.name, event),
        notifyProjectRoomFrame (projectId, event, bytes)
        {
            const frame = textFrame (bytes);
            for (const id of sync.namespace.adapter.rooms.get (roomOf (projectId)) ?? [])
            {
                const socket = sync.namespace.sockets.get (id);
                if (socket)
                    sendFrame (socket, event, frame, log);
            }
        },
        leaveProject (projectId, userId)
        {
            sync.namespace.in (userRoom (userId)).socketsLeave (roomOf (projectId));
            sync.namespace.to (roomOf (projectId)).emit ('userLeftProject', { projectId, userId });
        },
        async usersInProject (projectId, userIds)
        {
            const wanted = new Set (userIds);
            const found = new Set ();
            for (const socket of await sync.namespace.in (roomOf (projectId)).fetchSockets ())
                if (socket.data.user && wanted.has (socket.data.user.id))
                    found.add (socket.data.user.id);
            return found;
        },
        endSession (tokenHash)
        {
            for (const namespace of [...userNamespaces, io.of ('/')])
                namespace.in (sessionRoom (tokenHash)).disconnectSockets (true);
            eventSockets.endSession (tokenHash);
        },
    });

    return {
        io,
        sync,
        notifications,
        chat,
        async close()
        {
            events.connect (null);
            sync.close();
            eventSockets.close();
            guard.close();
            // Ends every client and its transport; the HTTPS server is closed by its owner.
            io.disconnectSockets (true);
            io.engine.close();
        },
    };
}

module.exports = { attachSockets, unauthenticatedFrameBytes, defaultAuthTimeoutMs };
