'use strict';

const { setFrameLimit, guarded } = require ('./connectionLimits');
const { hashToken } = require ('../auth/tokens');

/** The room of every socket that signed in with one session's token: a sign-out closes them. */
function sessionRoom (tokenHash)
{
    return `session:${tokenHash}`;
}

/** Lets an authenticated socket's connection send frames up to the full limit. */
function liftFrameLimit (socket, bytes)
{
    if (socket.conn.transport && socket.conn.transport.socket)
        setFrameLimit (socket.conn.transport.socket, bytes);
}

/**
 * The sockets each user has open on each namespace of this process, at most
 * `maxPerUser`: a user who opens hundreds cannot multiply what one event costs
 * (a room event goes to every other socket of the room).
 */
function socketQuota (maxPerUser)
{
    const counts = new Map (); // "<namespace> <user id>" -> sockets

    return {
        /** Counts the socket in until it leaves or its connection closes; false (nothing counted) when the user has the most already. */
        admit (socket, user)
        {
            const key = `${socket.nsp.name} ${user.id}`;
            const count = counts.get (key) ?? 0;
            if (count >= maxPerUser)
                return false;
            counts.set (key, count + 1);
            let released = false;
            const release = () =>
            {
                if (released)
                    return;
                released = true;
                socket.conn.off ('close', release);
                const left = counts.get (key) - 1;
                if (left > 0)
                    counts.set (key, left);
                else
                    counts.delete (key);
            };
            // A socket whose connection closes before it has joined never says "disconnect".
            socket.once ('disconnect', release);
            socket.conn.once ('close', release);
            return true;
        },
        count: (namespace, userId) => counts.get (`${namespace} ${userId}`) ?? 0,
    };
}

/**
 * Binds a socket to its user and the session of `token`: counted against the
 * user's sockets (false when there are too many), its connection's frame limit
 * lifted and its packets counted against the user's rate.
 */
function bindUser (socket, user, token, { limits, quota })
{
    if (! quota.admit (socket, user))
        return false;
    socket.data.user = user;
    socket.join (sessionRoom (hashToken (token)));
    socket.conn.request.lumivardUser ??= user;
    liftFrameLimit (socket, limits.authenticatedFrameBytes);
    return true;
}

/** Binds the socket to the user of the connect packet's token; refuses the namespace without a valid one. */
function requireToken ({ userOfToken, log, limits, quota })
{
    return guarded (log, 'socket.io authentication', (socket, next) =>
    {
        const token = socket.handshake.auth && socket.handshake.auth.token;
        const user = userOfToken (token);
        if (! user)
        {
            log (`socket.io refused socket=${socket.id} namespace=${socket.nsp.name}: no valid token`);
            next (new Error ('Unauthorized'));
            return;
        }
        if (! bindUser (socket, user, token, { limits, quota }))
        {
            log (`socket.io refused socket=${socket.id} namespace=${socket.nsp.name} user=${user.id}: too many sockets`);
            next (new Error ('Too many connections'));
            return;
        }
        next ();
    });
}

/**
 * As requireToken when the connect packet carries a token; without one the
 * socket joins unbound, to authenticate with its first message.
 */
function optionalToken ({ userOfToken, log, limits, quota })
{
    const strict = requireToken ({ userOfToken, log, limits, quota });
    return (socket, next) =>
    {
        const auth = socket.handshake.auth;
        if (auth && auth.token !== undefined)
            strict (socket, next);
        else
            next ();
    };
}

module.exports = { liftFrameLimit, socketQuota, sessionRoom, bindUser, requireToken, optionalToken };
