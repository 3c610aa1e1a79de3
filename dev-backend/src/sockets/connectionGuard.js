'use strict';

/**
 * Guards on every engine.io connection (socket.io's transport), whatever
 * namespaces it joined:
 *
 * - Output: what is queued for a connection (engine.io's write buffer and what
 *   the WebSocket has not yet handed to the network) is bounded; a reader that
 *   lets it pass the bound is dropped, so that a socket that stops reading cannot
 *   make the server hold everything sent to it.
 * - Input: a connection, and all connections of one user together, get a number
 *   of packets per second (a token bucket with a burst); past it the connection
 *   is not read until the bucket has refilled. Nothing is dropped: a flood only
 *   slows its sender down (TCP pushes back).
 * - Heartbeat: engine.io ends a connection whose pong is late; but a pong cannot
 *   come before the client has read the megabytes queued ahead of the ping, nor
 *   while the client's own large frame is still arriving. The pong is given the
 *   time to read what the client has not yet confirmed at a minimum rate; a
 *   connection whose bytes keep arriving, or that the input limit holds back,
 *   is kept; and a large packet goes out right behind a ping, so that a client
 *   watching for pings hears one just before a long read.
 *
 * Everything is per process: each server guards its own connections.
 */

// A packet this large gets a ping just ahead of it.
const pingAheadBytes = 1024 * 1024;

/** Bytes (UTF-16 units for text, which is close enough for a bound) of an engine.io packet. */
function packetSize (packet)
{
    const data = packet.data;
    if (typeof data === 'string')
        return data.length;
    return data ? (data.byteLength ?? data.length ?? 0) : 0;
}

/** A token bucket: `take ()` is false while empty; `waitMs ()` says when a token is back. */
function tokenBucket ({ perSecond, burst }, now)
{
    let tokens = burst;
    let at = now ();
    const refill = () =>
    {
        const time = now ();
        tokens = Math.min (burst, tokens + ((time - at) * perSecond) / 1000);
        at = time;
    };
    return {
        take ()
        {
            refill ();
            tokens -= 1;
            return tokens >= 0;
        },
        waitMs ()
        {
            refill ();
            return tokens >= 0 ? 0 : Math.ceil ((-tokens * 1000) / perSecond);
        },
    };
}

/**
 * Hooks the guards into `engine` (io.engine). `limits`: maxQueuedBytes,
 * connectionRate and userRate ({ perSecond, burst }), minReadBytesPerSecond and
 * pingTimeoutMs (engine.io's). `userOf (conn)` is the
 * signed-in user of a connection, or null. Relies on engine.io's Socket keeping
 * its heartbeat in resetPingTimeout and onClose ("ping timeout"; test/heartbeat.test.js
 * fails if a release moves it), and on its request carrying the raw socket (set
 * by the wsEngine as `lumivardSocket`).
 */
function guardConnections ({ engine, limits, userOf, log, now = () => Date.now () })
{
    const userBuckets = new Map (); // userId -> { bucket, connections }

    const userBucket = (userId) =>
    {
        let entry = userBuckets.get (userId);
        if (! entry)
        {
            entry = { userId, bucket: tokenBucket (limits.userRate, now), connections: new Set () };
            userBuckets.set (userId, entry);
        }
        return entry;
    };

    const backlogs = new WeakMap (); // conn -> () => bytes queued for it

    engine.on ('connection', (conn) =>
    {
        const ws = conn.transport.socket;
        const raw = conn.request.lumivardSocket;
        const who = () => `connection=${conn.id} user=${userOf (conn)?.id ?? '-'}`;

        // Output bound.
        let queued = 0;
        conn.on ('packetCreate', (packet) =>
        {
            queued += packetSize (packet);
            const pending = queued + ws.bufferedAmount;
            if (pending > limits.maxQueuedBytes && ws.readyState === ws.OPEN)
            {
                log (`socket dropped ${who ()}: a slow reader with ${pending} bytes queued`);
                ws.terminate ();
            }
        });
        conn.on ('flush', (packets) =>
        {
            for (const packet of packets)
                queued -= packetSize (packet);
        });
        backlogs.set (conn, () => queued + ws.bufferedAmount);

        // Input rate.
        const own = tokenBucket (limits.connectionRate, now);
        let user = null;
        let resumeTimer = null;
        const waitMs = () => Math.max (own.waitMs (), user ? user.bucket.waitMs () : 0);
        const resumeWhenRefilled = () =>
        {
            const wait = waitMs ();
            if (wait > 0)
            {
                resumeTimer = setTimeout (resumeWhenRefilled, wait);
                return;
            }
            resumeTimer = null;
            ws.resume ();
        };
        conn.on ('message', () =>
        {
            const signedIn = userOf (conn);
            if (signedIn && ! user)
            {
                user = userBucket (signedIn.id);
                user.connections.add (conn);
            }
            // Both buckets pay for every packet.
            const ownAllows = own.take ();
            const userAllows = user ? user.bucket.take () : true;
            if (! (ownAllows && userAllows) && resumeTimer === null)
            {
                log (`socket paused ${who ()}: more packets than its rate allows`);
                ws.pause ();
                resumeTimer = setTimeout (resumeWhenRefilled, waitMs ());
            }
        });

        // Heartbeat. A ping waits behind everything sent before it, which the client reads first:
        // its pong may be as much later as reading what the client has not yet confirmed (by a
        // pong) takes at the minimum rate. A large packet gets a ping of its own just ahead of it,
        // so that the client hears one right before a long read. Bytes arriving from the client
        // (a frame of its own still on its way, its pong behind it) and the input limit holding its
        // connection back count as signs of life.
        let bytesIn = 0;
        let sentTotal = 0;
        let confirmed = 0;      // bytes sent before the last ping the client answered
        const pingMarks = [];   // bytes sent before each ping still unanswered
        const onData = (chunk) => { bytesIn += chunk.length; };
        raw?.on ('data', onData);
        conn.on ('packetCreate', (packet) =>
        {
            if (packet.type === 'ping')
            {
                pingMarks.push (sentTotal);
                return;
            }
            const size = packetSize (packet);
            if (size >= pingAheadBytes && conn.readyState === 'open')
                conn.sendPacket ('ping');
            sentTotal += size;
        });
        conn.on ('heartbeat', () => { confirmed = pingMarks.shift () ?? confirmed; });
        let ping = null; // { at, allowanceMs, bytesIn } of the ping awaiting its pong
        let rearming = false;
        const resetPingTimeout = conn.resetPingTimeout;
        conn.resetPingTimeout = function (...args)
        {
            if (! rearming)
                ping = { at: now (), allowanceMs: ((sentTotal - confirmed) * 1000) / limits.minReadBytesPerSecond, bytesIn };
            return resetPingTimeout.apply (this, args);
        };
        const onClose = conn.onClose;
        conn.onClose = function (reason, ...rest)
        {
            if (reason !== 'ping timeout' || this.readyState === 'closed' || ping === null)
                return onClose.call (this, reason, ...rest);
            // Decided once the I/O waiting behind this timer has been read.
            setImmediate (() =>
            {
                if (this.readyState === 'closed')
                    return;
                const withinAllowance = now () < ping.at + limits.pingTimeoutMs + ping.allowanceMs;
                if (withinAllowance || bytesIn > ping.bytesIn || resumeTimer !== null)
                {
                    ping.bytesIn = bytesIn;
                    rearming = true;
                    this.resetPingTimeout ();
                    rearming = false;
                    return;
                }
                onClose.call (this, reason, ...rest);
            });
        };

        conn.once ('close', () =>
        {
            backlogs.delete (conn);
            clearTimeout (resumeTimer);
            resumeTimer = null;
            raw?.off ('data', onData);
            if (user)
            {
                user.connections.delete (conn);
                if (user.connections.size === 0)
                    userBuckets.delete (user.userId);
            }
        });
    });

    return {
        /**
         * Makes volatile packets to this socket.io client (a socket's `client`) wait for no write in
         * flight, as socket.io's own volatile flag does: they go unless the connection has more than
         * `maxBacklogBytes` queued, so that a reader who keeps up gets every one and a slow reader
         * none to pile up.
         */
        dropVolatileOnlyWhenBehind (client, maxBacklogBytes)
        {
            if (client.lumivardVolatile)
                return;
            client.lumivardVolatile = true;
            const writeToEngine = client.writeToEngine;
            client.writeToEngine = function (packets, options)
            {
                if (! options || ! options.volatile)
                    return writeToEngine.call (this, packets, options);
                const backlog = backlogs.get (this.conn);
                if (backlog && backlog () > maxBacklogBytes)
                    return undefined;
                return writeToEngine.call (this, packets, { ...options, volatile: false });
            };
        },
    };
}

module.exports = { guardConnections, tokenBucket };
