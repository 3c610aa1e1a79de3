'use strict';

const { loggedSize } = require ('../limits/payload');
const { wsEventBytes } = require ('../limits');
const { refusalOf, packetBytes } = require ('./boundedParser');
const { guarded } = require ('./connectionLimits');
const { optionalToken, bindUser } = require ('./socketAuth');
const { shareRoom } = require ('./syncNamespace');

/** Subscriptions are an id and a token; nothing on this namespace comes near the limit. */
function notificationEventBytes ()
{
    return wsEventBytes;
}

const subscriptions = {
    subscribeProjectInvitations: { room: (userId) => `invitations:${userId}`, reply: ['subscribed', { channel: 'projectInvitations' }] },
    subscribeFriendRequests: { room: (userId) => `friendRequests:${userId}`, reply: ['subscribed', { channel: 'friendRequests' }] },
    registerUser: { room: shareRoom, reply: null },
};

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

/** The room a notice channel ("invitations", "friendRequests", or "user" for every bound socket) has for a user. */
function channelRoom (channel, userId)
{
    return `${channel}:${userId}`;
}

/**
 * The "/ws" namespace: notices for one user (invitations, friend requests,
 * comments, live shares). The client joins it without a token and sends its
 * login token in each subscription ({"userId", "token"}); a token in the connect
 * packet binds the socket at once. The first valid token binds the socket to
 * its user for good: later subscriptions must name that user, and the socket
 * joins only that user's rooms, so each user hears only their own notices. A
 * socket that has no valid subscription within `authTimeoutMs` is closed.
 *
 * Nothing is sent with an ack; replies are events. Events that only the server
 * may originate ("projectInvitationAccepted", shares, ...) are dropped when a
 * client sends them. State lives in socket.io rooms, reached through the adapter.
 */
function attachNotificationNamespace ({ io, userOfToken, log, limits, quota, authTimeoutMs })
{
    const nsp = io.of ('/ws');
    nsp.use (optionalToken ({ userOfToken, log, limits, quota }));

    /** Once the socket is bound to its user (by its connect packet or its first subscription). */
    const bound = (socket, user) =>
    {
        socket.join (channelRoom ('user', user.id));
        clearTimeout (socket.data.authTimer);
    };

    nsp.on ('connection', (socket) =>
    {
        const who = () => `user=${socket.data.user ? socket.data.user.id : '-'} socket=${socket.id}`;
        const drop = (event, why) => log (`ws dropped ${event} from ${who ()}: ${why}`);
        log (`ws connect ${who ()}`);

        if (socket.data.user)
            bound (socket, socket.data.user);
        else
            socket.data.authTimer = setTimeout (() =>
            {
                if (socket.data.user || ! socket.connected)
                    return;
                log (`ws closed ${who ()}: not authenticated in time`);
                socket.emit ('error', { message: 'Unauthorized' });
                // The whole connection goes, unless another namespace on it has signed in.
                const signedInElsewhere = [...socket.client.nsps.values ()].some ((other) => other !== socket && other.data.user);
                socket.disconnect (! signedInElsewhere);
            }, authTimeoutMs);

        // The decoder measured every event before parsing it; one it refused is answered with an error.
        socket.use (guarded (log, 'ws check', (packet, next) =>
        {
            const [event, ...args] = packet;
            log (`ws in ${event} ${packet[packetBytes]}B ${who ()}`);
            const refusal = refusalOf (args);
            if (! refusal)
            {
                next ();
                return;
            }
            drop (event, refusal.why);
            socket.emit ('error', { message: `The ${event} payload is ${refusal.reason === 'tooDeep' ? 'nested too deeply' : 'too large'}.` });
        }));
        socket.onAnyOutgoing (guarded (log, 'ws out log', (event, ...args) => log (`ws out ${event} ${loggedSize (args)} ${who ()}`)));
        socket.on ('error', (error) => log (`ws error ${who ()}: ${error && error.message}`));

        /** The user a subscription proves, binding the socket on the first; null (after an error event) when it proves none. */
        const subscriber = (event, data) =>
        {
            const fail = (message) =>
            {
                drop (event, message);
                if (event === 'registerUser')
                    socket.emit ('registerUser', { status: 'error', message });
                else
                    socket.emit ('error', { message });
                return null;
            };
            if (! isObject (data) || typeof data.userId !== 'string')
                return fail ('A subscription needs "userId" and "token"');
            let user = socket.data.user;
            if (data.token !== undefined || ! user)
            {
                const tokenUser = userOfToken (data.token);
                if (! tokenUser)
                    return fail ('Invalid token');
                if (user && tokenUser.id !== user.id)
                    return fail ('The token belongs to another user than this connection');
                user = tokenUser;
            }
            if (data.userId !== user.id)
                return fail ('User id does not match the signed-in user');
            if (! socket.data.user)
            {
                if (! bindUser (socket, user, data.token, { limits, quota }))
                {
                    fail ('Too many connections');
                    socket.disconnect ();
                    return null;
                }
                bound (socket, user);
            }
            return user;
        };

        for (const [event, { room, reply }] of Object.entries (subscriptions))
        {
            socket.on (event, guarded (log, `ws ${event}`, (data) =>
            {
                const user = subscriber (event, data);
                if (! user)
                    return;
                socket.join (room (user.id));
                if (reply)
                    socket.emit (...reply);
                else
                    socket.emit ('registerUser', { status: 'ok', userId: user.id });
            }));
        }

        socket.onAny ((event) =>
        {
            if (! (event in subscriptions))
                drop (event, 'not an event clients send');
        });

        socket.on ('disconnect', (reason) =>
        {
            clearTimeout (socket.data.authTimer);
            log (`ws disconnect ${who ()} (${reason})`);
        });
    });

    return {
        namespace: nsp,
        /** Emits to the "/ws" sockets of the users in the channel's rooms (one delivery per socket). */
        notify (userIds, channel, event, data)
        {
            const rooms = [...new Set (userIds)].map ((userId) => channelRoom (channel, userId));
            if (rooms.length > 0)
                nsp.to (rooms).emit (event, data);
        },
    };
}

module.exports = { attachNotificationNamespace, notificationEventBytes, channelRoom };
