'use strict';

const { setFrameLimit, guarded } = require ('./connectionLimits');

/** Lets an authenticated socket's connection send frames up to the full limit. */
function liftFrameLimit (socket, bytes)
{
    if (socket.conn.transport && socket.conn.transport.socket)
        setFrameLimit (socket.conn.transport.socket, bytes);
}

/** Binds the socket to the user of the connect packet's token; refuses the namespace without a valid one. */
function requireToken ({ userOfToken, log, limits })
{
    return guarded (log, 'socket.io authentication', (socket, next) =>
    {
        const user = userOfToken (socket.handshake.auth && socket.handshake.auth.token);
        if (! user)
        {
            log (`socket.io refused socket=${socket.id} namespace=${socket.nsp.name}: no valid token`);
            next (new Error ('Unauthorized'));
            return;
        }
        socket.data.user = user;
        liftFrameLimit (socket, limits.authenticatedFrameBytes);
        next ();
    });
}

/**
 * As requireToken when the connect packet carries a token; without one the
 * socket joins unbound, to authenticate with its first message.
 */
function optionalToken ({ userOfToken, log, limits })
{
    const strict = requireToken ({ userOfToken, log, limits });
    return (socket, next) =>
    {
        const auth = socket.handshake.auth;
        if (auth && auth.token !== undefined)
            strict (socket, next);
        else
            next ();
    };
}

module.exports = { liftFrameLimit, requireToken, optionalToken };
