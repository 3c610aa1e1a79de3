'use strict';

const { addressOf } = require ('./addressBook');

/**
 * Guards on every engine.io connection (socket.io's transport), whatever
 * namespaces it joined:
 *
 * - Output: what is queued for a connection (engine.io's buffer and what the
 *   WebSocket has not yet handed to the network) is bounded per connection, per
 *   user (all the user's connections together) and for the whole server, so that
 *   sockets that stop reading cannot make the server hold everything sent to
 *   them. Past the bound of a connection it is dropped; past a user's, the user's
 *   connections with the most queued, and past the server's, the server's, until
 *   it is under again; but never one that is reading (its output moved on in the
 *   last two seconds) and holds no more than the largest frame.
 * - Input: a connection, all connections of one user, and all connections from
 *   one address get a number of packets per second each (a token bucket with a
 *   burst). A packet beyond any of them is held, with everything after it, and
 *   the connection is not read until the buckets have refilled: the packets of a
 *   chunk already read wait too, so nothing past the limit is handled early.
 *   Nothing is dropped: a flood only slows its sender down (TCP pushes back). A
 *   namespace may hold a connection's input too while it is busy with it.
 * - Relays: what a cursor or playback position costs is the sockets it goes
 *   to. All connections of one address get a number of such deliveries per
 *   second; past it, their cursors are not relayed (the next one replaces a
 *   lost one anyway), so that a crowd in one room from one address cannot keep
 *   the server busy delivering them.
 * - Heartbeat: engine.io ends a connection whose pong is late; but a pong cannot
 *   come before the client has read the megabytes queued ahead of the ping, nor
 *   while the client's own large frame is still arriving. The pong is given the
 *   time to read what the client has not yet confirmed at a minimum rate; a
 *   connection whose bytes keep arriving, or whose input is held, is kept; and a
 *   large packet goes out right behind a ping, so that a client watching for pings
 *   hears one just before a long read.
 *
 * Everything is per process: each server guards its own connections.
 */

// A packet this large gets a ping just ahead of it.
const pingAheadBytes = 1024 * 1024;
// Held packets handed on in one go, before the event loop serves others.
const releasedAtOnce = 64;
// How often the server's total of queued output is measured whole (between, it is kept up as
// packets are queued).
const serverRecountMs = 1000;
// A connection holding less than this is not counted up against its user's bound (however many
// connections a user has, they hold far less than the bound below it).
const userCheckBytes = 256 * 1024;
// A connection whose output moved on within this long (unless the limits say otherwise) is
// reading: holding no more than the largest frame, it is not dropped for its user's or the
// server's bound.
const readingMs = 2000;

/** Bytes (UTF-16 units for text, which is close enough for a bound) of an engine.io packet: of
    its WebSocket frame when it comes built already. */
function packetSize (packet)
{
    const frame = packet.options?.wsPreEncodedFrame;
    if (frame && ! packet.data)
        return frame.reduce ((sum, part) => sum + part.length, 0);
    const data = packet.data;
    if (typeof data === 'string')
        return data.length;
    return data ? (data.byteLength ?? data.length ?? 0) : 0;
}

/** A token bucket: `take (n)` spends n tokens (false, and none spent, while there are fewer);
    `waitMs ()` says when one is back. */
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
        canTake (count = 1)
        {
            refill ();
            return tokens >= count;
        },
        take (count = 1)
        {
            refill ();
            if (tokens < count)
                return false;
            tokens -= count;
            return true;
        },
        waitMs ()
        {
            refill ();
            return tokens >= 1 ? 0 : Math.ceil (((1 - tokens) * 1000) / perSecond);
        },
    };
}

/**
 * Hooks the guards into `engine` (io.engine). `limits`: maxQueuedBytes, maxUserQueuedBytes,
 * maxServerQueuedBytes, largestFrameBytes and readingMs (optional); connectionRate, userRate and addressRate
 * ({ perSecond, burst }), addressRelayRate (deliveries of volatile events); minReadBytesPerSecond and pingTimeoutMs (engine.io's). `userOf (conn)`
 * is the signed-in user of a connection, or null. Relies on engine.io's Socket keeping its
 * heartbeat in resetPingTimeout and onClose ("ping timeout"; test/heartbeat.test.js fails if a
 * release moves it), on its transport handing each packet to onPacket, and on its request
 * carrying the raw socket (set by the wsEngine as `lumivardSocket`).
 */
function guardConnections ({ engine, limits, userOf, log, now = () => Date.now () })
{
    // Shared buckets and the connections that pay into them: users by id, addresses by key.
    const shared = (map, key, rate) =>
    {
        let entry = map.get (key);
        if (! entry)
        {
            entry = { key, bucket: tokenBucket (rate, now), connections: new Set (), relays: null, unrelayed: 0, reportedAt: 0 };
            map.set (key, entry);
        }
        return entry;
    };
    const leave = (map, entry, guarded) =>
    {
        entry.connections.delete (guarded);
        if (entry.connections.size === 0)
            map.delete (entry.key);
    };
    const users = new Map ();
    const addresses = new Map ();

    const guards = new Map (); // conn -> its guard (below)
    let serverQueued = 0;      // the sum of every guard's `counted`, measured whole now and then

    const recountServer = () =>
    {
        serverQueued = 0;
        for (const guard of guards.values ())
        {
            guard.counted = guard.pending ();
            serverQueued += guard.counted;
        }
    };
    const recounter = setInterval (recountServer, serverRecountMs);
    recounter.unref ();

    const drop = (guard, why) =>
    {
        log (`socket dropped ${guard.who ()}: ${why}`);
        guard.ws.terminate ();
    };

    /** Drops the most burdened connections among these until their total is under the bound, but
        none that is reading and holds no more than the largest frame, nor one that holds little
        (dropping it would free nothing worth it). */
    const shed = (candidates, bound, what) =>
    {
        const time = now ();
        const reading = (guard, pending) => pending <= limits.largestFrameBytes && time - guard.movedAt < (limits.readingMs ?? readingMs);
        // One dropped already is on its way out (what it holds goes with it): it neither counts nor
        // is dropped again.
        const heaviest = [...candidates].filter ((g) => g.ws.readyState === g.ws.OPEN).map ((g) => [g, g.pending ()]).sort ((a, b) => b[1] - a[1]);
        let total = heaviest.reduce ((sum, [, pending]) => sum + pending, 0);
        for (const [guard, pending] of heaviest)
        {
            if (total <= bound || pending <= userCheckBytes)
                break;
            if (reading (guard, pending))
                continue;
            drop (guard, `${what} queued output of ${total} bytes is over ${bound}; this one holds ${pending}`);
            total -= pending;
        }
    };

    engine.on ('connection', (conn) =>
    {
        const ws = conn.transport.socket;
        const raw = conn.request.lumivardSocket;
        let user = null;
        const guard = {
            ws,
            counted: 0,
            // When its output last moved on: written out (a flush follows only once the last was).
            movedAt: now (),
            who: () => `connection=${conn.id} user=${userOf (conn)?.id ?? '-'}`,
            pending: () => queued + ws.bufferedAmount,
        };
        guards.set (conn, guard);
        const address = shared (addresses, addressOf (conn.request), limits.addressRate);
        address.relays ??= tokenBucket (limits.addressRelayRate, now);
        address.connections.add (guard);
        guard.address = address;

        // Output bounds.
        let queued = 0;
        const checkOutput = () =>
        {
            const pending = guard.pending ();
            serverQueued += pending - guard.counted;
            guard.counted = pending;
            if (ws.readyState !== ws.OPEN)
                return;
            if (pending > limits.maxQueuedBytes)
            {
                drop (guard, `a slow reader with ${pending} bytes queued`);
                return;
            }
            // A user's connections add up to the user's bound only once some hold a good deal.
            if (user && user.connections.size > 1 && pending > userCheckBytes)
            {
                let total = 0;
                for (const other of user.connections)
                    total += other.pending ();
                if (total > limits.maxUserQueuedBytes)
                    shed (user.connections, limits.maxUserQueuedBytes, `the user's`);
            }
            if (serverQueued > limits.maxServerQueuedBytes)
            {
                recountServer ();
                if (serverQueued > limits.maxServerQueuedBytes)
                    shed (guards.values (), limits.maxServerQueuedBytes, 'the server\'s');
            }
        };
        conn.on ('packetCreate', (packet) =>
        {
            // Nothing waiting: everything sent before went out, so it keeps up, however long ago its
            // output last moved (the packet is checked before it is flushed).
            const pending = guard.pending ();
            if (pending === 0)
                guard.movedAt = now ();
            const size = packetSize (packet);
            queued += size;
            // A slow reader is dropped before it takes what would pass its bound, not after: it
            // never holds more than the bound.
            if (pending + size > limits.maxQueuedBytes && ws.readyState === ws.OPEN)
            {
                drop (guard, `a slow reader with ${pending} bytes queued and ${size} more`);
                return;
            }
            checkOutput ();
        });
        conn.on ('flush', (packets) =>
        {
            for (const packet of packets)
                queued -= packetSize (packet);
            guard.movedAt = now ();
        });

        // Input rate: a message packet that finds a bucket empty is held, with all after it.
        const own = tokenBucket (limits.connectionRate, now);
        const held = [];
        const holds = new Set ();
        let releaseTimer = null;
        const transport = conn.transport;
        const deliver = transport.onPacket.bind (transport);

        const joinUser = () =>
        {
            const signedIn = userOf (conn);
            if (signedIn && ! user)
            {
                user = shared (users, signedIn.id, limits.userRate);
                user.connections.add (guard);
            }
        };
        const buckets = () => (user ? [own, user.bucket, address.bucket] : [own, address.bucket]);
        const mayRead = () => holds.size === 0 && buckets ().every ((b) => b.canTake ());
        const pay = () =>
        {
            for (const bucket of buckets ())
                bucket.take ();
        };
        // Whether the rate holds input now (logged once each time): told apart from a namespace's
        // hold, which may have paused reading already when the rate runs out.
        let heldForRate = false;
        const noteHeldForRate = () =>
        {
            if (heldForRate || holds.size > 0 || buckets ().every ((b) => b.canTake ()))
                return;
            heldForRate = true;
            log (`socket paused ${guard.who ()}: more packets than its rate allows`);
        };
        const pauseReading = () =>
        {
            noteHeldForRate ();
            if (! ws.isPaused)
                ws.pause ();
        };
        const releaseHeld = () =>
        {
            releaseTimer = null;
            let released = 0;
            joinUser ();
            while (held.length > 0 && conn.readyState === 'open' && mayRead () && released < releasedAtOnce)
            {
                pay ();
                deliver (held.shift ());
                ++released;
                joinUser ();
            }
            if (held.length === 0)
            {
                heldForRate = false;
                if (holds.size === 0)
                    ws.resume ();
                return;
            }
            if (holds.size > 0 || conn.readyState !== 'open')
                return;
            noteHeldForRate ();
            const wait = Math.max (...buckets ().map ((b) => b.waitMs ()));
            releaseTimer = wait > 0 ? setTimeout (releaseHeld, wait) : setImmediate (releaseHeld);
        };
        const scheduleRelease = () =>
        {
            if (releaseTimer === null && holds.size === 0)
                releaseTimer = setTimeout (releaseHeld, Math.max (...buckets ().map ((b) => b.waitMs ())));
        };
        transport.onPacket = (packet) =>
        {
            // Pings, pongs and closes are never held: the heartbeat goes on.
            if (packet.type !== 'message')
            {
                deliver (packet);
                return;
            }
            joinUser ();
            if (held.length === 0 && mayRead ())
            {
                pay ();
                deliver (packet);
                return;
            }
            held.push (packet);
            pauseReading ();
            scheduleRelease ();
        };
        guard.hold = (reason, on) =>
        {
            if (on)
            {
                holds.add (reason);
                ws.pause ();
                return;
            }
            if (! holds.delete (reason) || holds.size > 0)
                return;
            if (held.length > 0)
                scheduleRelease ();
            else
                ws.resume ();
        };
        const inputHeld = () => held.length > 0 || holds.size > 0;
        // A connection being closed is read again: its closing handshake must get through.
        const closeTransport = transport.close.bind (transport);
        transport.close = (...args) =>
        {
            held.length = 0;
            holds.clear ();
            ws.resume ();
            return closeTransport (...args);
        };

        // Heartbeat. A ping waits behind everything sent before it, which the client reads first:
        // its pong may be as much later as reading what the client has not yet confirmed (by a
        // pong) takes at the minimum rate. A large packet gets a ping of its own just ahead of it,
        // so that the client hears one right before a long read. Bytes arriving from the client
        // (a frame of its own still on its way, its pong behind it) and its input being held count
        // as signs of life.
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
                if (withinAllowance || bytesIn > ping.bytesIn || inputHeld ())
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
            guards.delete (conn);
            serverQueued -= guard.counted;
            clearTimeout (releaseTimer);
            clearImmediate (releaseTimer);
            releaseTimer = null;
            held.length = 0;
            raw?.off ('data', onData);
            leave (addresses, address, guard);
            if (user)
                leave (users, user, guard);
        });
    });

    return {
        /** Whether a volatile event of this socket.io socket may go to `recipients` sockets now,
            within what its address may have relayed (counted when it may). */
        mayRelayVolatile (socket, recipients)
        {
            const address = guards.get (socket.conn)?.address;
            if (! address || recipients <= 0 || address.relays.take (recipients))
                return true;
            ++address.unrelayed;
            const time = now ();
            if (time - address.reportedAt >= 1000)
            {
                log (`volatile events from address ${address.key} not relayed: ${address.unrelayed} past its deliveries a second`);
                address.reportedAt = time;
                address.unrelayed = 0;
            }
            return false;
        },

        /** Holds (or, with on false, releases) the input of a socket.io socket's connection for a
            reason of its own: nothing more is read from it while any reason holds it. */
        holdInput (socket, on)
        {
            guards.get (socket.conn)?.hold (`socket ${socket.id}`, on);
        },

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
                const guard = guards.get (this.conn);
                if (guard && guard.pending () > maxBacklogBytes)
                    return undefined;
                return writeToEngine.call (this, packets, { ...options, volatile: false });
            };
        },

        /** Stops the server's recount. */
        close: () => clearInterval (recounter),
    };
}

module.exports = { guardConnections, tokenBucket };
