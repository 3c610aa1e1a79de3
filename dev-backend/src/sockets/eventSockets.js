'use strict';

const { WebSocketServer } = require ('ws');

const { bearerToken, hashToken } = require ('../auth/tokens');
const { eventSocketFrameBytes, maxPayloadDepth, maxFrameValues, maxEventSocketQueuedBytes, connectionPacketRate, maxSocketsPerUser } = require ('../limits');
const { scanJson } = require ('./boundedParser');
const { tokenBucket } = require ('./connectionGuard');
const { setFrameLimit, guarded } = require ('./connectionLimits');
const { addressOf } = require ('./addressBook');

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
 *
 * A bad bearer token refuses the upgrade (401). Without one, the socket may send
 * frames of at most `unauthenticatedFrameBytes` until a subscription carries a
 * valid token, and is closed (4401) if none has within `authTimeoutMs`; signed
 * in, frames of at most 64 KiB.
 */
function attachEventSockets ({ httpsServer, userOfToken, projects, log, authTimeoutMs, unauthenticatedFrameBytes, perAddress })
{
    const wss = new WebSocketServer ({ noServer: true, maxPayload: unauthenticatedFrameBytes, perMessageDeflate: false });
    const subscriptions = new Map (); // ws -> { user, topics: Set }

    const refuseUpgrade = (socket, status, text) =>
    {
        socket.end (`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
        socket.destroy ();
    };

    const onUpgrade = guarded (log, 'event socket upgrade', (req, socket, head) =>
    {
        const path = (req.url || '').split ('?')[0];
        if (path.startsWith ('/socket.io/'))
            return; // socket.io's own
        if (path !== '/')
        {
            socket.destroy ();
            return;
        }
        const address = addressOf (req);
        if (perAddress && ! perAddress.mayOpen (address))
        {
            log (`event socket refused: address ${address} has too many connections open`);
            refuseUpgrade (socket, 429, 'Too Many Requests');
            return;
        }
        let user = null;
        const token = bearerToken (req);
        if (req.headers.authorization !== undefined)
        {
            user = userOfToken (token);
            if (! user)
            {
                log ('event socket refused: invalid bearer token');
                refuseUpgrade (socket, 401, 'Unauthorized');
                return;
            }
        }
        wss.handleUpgrade (req, socket, head, (ws) =>
        {
            if (perAddress)
                ws.once ('close', perAddress.opened (address));
            accept (ws, user, token);
        });
    });
    httpsServer.on ('upgrade', onUpgrade);

    const send = (ws, event, data) =>
    {
        if (ws.readyState !== ws.OPEN)
            return;
        const text = JSON.stringify ({ event, data }, null, 2);
        const who = `user=${subscriptions.get (ws)?.user?.id ?? '-'}`;
        // A socket that stopped reading is dropped rather than left to hold every notice.
        if (ws.bufferedAmount + text.length > maxEventSocketQueuedBytes)
        {
            log (`event socket dropped ${who}: a slow reader with ${ws.bufferedAmount} bytes queued`);
            ws.terminate ();
            return;
        }
        log (`event out ${event} ${Buffer.byteLength (text)}B ${who}`);
        ws.send (text);
    };

    const subscribe = (ws, state, event, data) =>
    {
        if (! state.user && isObject (data))
            authenticated (ws, state, userOfToken (data.token), data.token);
        else if (state.user && isObject (data) && data.token !== undefined && userOfToken (data.token)?.id !== state.user.id)
        {
            send (ws, 'error', { message: 'The token does not belong to the signed-in user' });
            return;
        }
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

    const socketsOfUser = (userId) => [...subscriptions.values ()].filter ((other) => other.user && other.user.id === userId).length;

    function authenticated (ws, state, user, token)
    {
        if (! user)
            return;
        if (socketsOfUser (user.id) >= maxSocketsPerUser)
        {
            log (`event socket closed user=${user.id}: too many sockets`);
            ws.close (1008, 'Too many connections');
            return;
        }
        state.user = user;
        state.tokenHash = hashToken (token);
        clearTimeout (state.authTimer);
        setFrameLimit (ws, eventSocketFrameBytes);
    }

    function accept (ws, user, token)
    {
        const state = { user: null, topics: new Set (), authTimer: null };
        subscriptions.set (ws, state);
        log (`event connect user=${user ? user.id : '-'}`);
        if (user)
            authenticated (ws, state, user, token);
        else
            state.authTimer = setTimeout (() =>
            {
                if (state.user)
                    return;
                log ('event socket closed: not authenticated in time');
                ws.close (4401, 'Unauthorized');
            }, authTimeoutMs);

        // As for socket.io connections: past its rate, the socket is not read until its bucket refills.
        const bucket = tokenBucket (connectionPacketRate, Date.now);
        let resumeTimer = null;
        const resume = () =>
        {
            const wait = bucket.waitMs ();
            resumeTimer = wait > 0 ? setTimeout (resume, wait) : null;
            if (resumeTimer === null)
                ws.resume ();
        };
        ws.on ('message', guarded (log, 'event socket message', (raw, isBinary) =>
        {
            if (! bucket.take () && resumeTimer === null)
            {
                ws.pause ();
                resumeTimer = setTimeout (resume, bucket.waitMs ());
            }
            if (isBinary)
                return;
            log (`event in ${raw.length}B user=${state.user ? state.user.id : '-'}`);
            const text = raw.toString ('utf8');
            // Measured before it is parsed, as socket.io packets are.
            const problem = scanJson (text, 0, { maxDepth: maxPayloadDepth, maxValues: maxFrameValues });
            if (problem)
            {
                const why = problem === 'tooDeep' ? `nested deeper than ${maxPayloadDepth} levels` : `of more than ${maxFrameValues} values`;
                log (`event dropped from user=${state.user ? state.user.id : '-'}: payload ${why}`);
                send (ws, 'error', { message: `The payload is ${why}.` });
                return;
            }
            let message;
            try
            {
                message = JSON.parse (text);
            }
            catch
            {
                return;
            }
            if (! isObject (message) || typeof message.event !== 'string')
                return;
            if (message.event.startsWith ('subscribe'))
                subscribe (ws, state, message.event, message.data);
        }));
        const forget = () =>
        {
            clearTimeout (state.authTimer);
            clearTimeout (resumeTimer);
            subscriptions.delete (ws);
        };
        ws.on ('close', forget);
        ws.on ('error', (error) =>
        {
            log (`event socket error: ${error && error.message}`);
            forget ();
        });
    }

    return {
        /** Tells every event socket of the user that subscribed to the topic. */
        notifyUser (userId, topic, event, data)
        {
            for (const [ws, state] of subscriptions)
                if (state.user && state.user.id === userId && state.topics.has (topic))
                    send (ws, event, data);
        },
        /**
         * Tells every event socket subscribed to the project's permissions whose user is
         * still a member; a removed member hears of the removal, then nothing more.
         */
        notifyProject (projectId, event, data)
        {
            const topic = `permissions:${projectId}`;
            for (const [ws, state] of subscriptions)
            {
                if (! state.topics.has (topic))
                    continue;
                if (projects.roleOf (projectId, state.user.id))
                    send (ws, event, data);
                else
                {
                    state.topics.delete (topic);
                    if (isObject (data) && data.userId === state.user.id)
                        send (ws, event, data);
                }
            }
        },
        /** Closes the event sockets that signed in with that session's token. */
        endSession (tokenHash)
        {
            for (const [ws, state] of subscriptions)
                if (state.tokenHash === tokenHash)
                    ws.close (4401, 'Signed out');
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
