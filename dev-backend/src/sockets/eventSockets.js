'use strict';

const { WebSocketServer } = require ('ws');

const { bearerToken, hashToken } = require ('../auth/tokens');

const tokenPattern = /^[0-9a-f]{64}$/;
const maxEventBytes = 1024 * 1024;

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

/**
 * Event sockets: plain WebSockets at "/" (no Socket.IO), one JSON object
 * {"event", "data"} per text frame. A panel subscribes to what it wants to hear
 * about and is told when it changed:
 * - "subscribeProjectInvitations" {"userId"}: "projectInvitationReceived",
 *   "projectInvitationStatusChanged";
 * - "subscribeFriendRequests" {"userId"}: "friendRequestReceived",
 *   "friendRequestStatusChanged";
 * - "subscribePermissions" {"projectId", "userId"}: "permissionChanged",
 *   "permissionAdded", "permissionRemoved".
 * The socket is bound to the user of the bearer token sent with the upgrade
 * request (or, failing that, of a "token" member of a subscription); it may
 * subscribe only as that user and only to projects that user belongs to.
 */
function attachEventSockets ({ httpsServer, users, projects, log })
{
    const wss = new WebSocketServer ({ noServer: true, maxPayload: maxEventBytes, perMessageDeflate: false });
    const subscriptions = new Map (); // ws -> { user, topics: Set }

    const userOfToken = (token) =>
        typeof token === 'string' && tokenPattern.test (token) ? users.findBySessionHash (hashToken (token)) : null;

    const onUpgrade = (req, socket, head) =>
    {
        const path = (req.url || '').split ('?')[0];
        if (path.startsWith ('/socket.io/'))
            return; // socket.io's own
        if (path !== '/')
        {
            socket.destroy ();
            return;
        }
        wss.handleUpgrade (req, socket, head, (ws) => accept (ws, userOfToken (bearerToken (req))));
    };
    httpsServer.on ('upgrade', onUpgrade);

    const send = (ws, event, data) =>
    {
        const text = JSON.stringify ({ event, data }, null, 2);
        log (`event out ${event} ${Buffer.byteLength (text)}B user=${subscriptions.get (ws)?.user?.id ?? '-'}`);
        ws.send (text);
    };

    const subscribe = (ws, state, event, data) =>
    {
        if (! state.user && isObject (data))
            state.user = userOfToken (data.token);
        if (! state.user)
        {
            send (ws, 'error', { message: 'Unauthorized' });
            ws.close (4401, 'Unauthorized');
            return;
        }
        if (! isObject (data) || data.userId !== state.user.id)
        {
            send (ws, 'error', { message: 'User id does not match the signed-in user' });
            return;
        }
        if (event === 'subscribeProjectInvitations')
            state.topics.add ('invitations');
        else if (event === 'subscribeFriendRequests')
            state.topics.add ('friendRequests');
        else if (event === 'subscribePermissions')
        {
            if (typeof data.projectId !== 'string' || ! projects.roleOf (data.projectId, state.user.id))
            {
                send (ws, 'error', { message: 'You are not a member of this project' });
                return;
            }
            state.topics.add (`permissions:${data.projectId}`);
        }
        send (ws, 'subscribed', { event });
    };

    function accept (ws, user)
    {
        const state = { user, topics: new Set () };
        subscriptions.set (ws, state);
        log (`event connect user=${user ? user.id : '-'}`);

        ws.on ('message', (raw, isBinary) =>
        {
            if (isBinary)
                return;
            log (`event in ${raw.length}B user=${state.user ? state.user.id : '-'}`);
            let message;
            try
            {
                message = JSON.parse (raw.toString ('utf8'));
            }
            catch
            {
                return;
            }
            if (! isObject (message) || typeof message.event !== 'string')
                return;
            if (message.event.startsWith ('subscribe'))
                subscribe (ws, state, message.event, message.data);
        });
        ws.on ('close', () => subscriptions.delete (ws));
        ws.on ('error', () => subscriptions.delete (ws));
    }

    return {
        /** Tells every event socket of the user that subscribed to the topic. */
        notifyUser (userId, topic, event, data)
        {
            for (const [ws, state] of subscriptions)
                if (state.user && state.user.id === userId && state.topics.has (topic))
                    send (ws, event, data);
        },
        /** Tells every event socket subscribed to the project's permissions. */
        notifyProject (projectId, event, data)
        {
            for (const [ws, state] of subscriptions)
                if (state.topics.has (`permissions:${projectId}`))
                    send (ws, event, data);
        },
        close ()
        {
            httpsServer.off ('upgrade', onUpgrade);
            for (const ws of wss.clients)
                ws.terminate ();
            wss.close ();
        },
    };
}

module.exports = { attachEventSockets };
