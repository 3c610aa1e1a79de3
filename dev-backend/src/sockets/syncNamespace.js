'use strict';

const { hashToken } = require ('../auth/tokens');

const tokenPattern = /^[0-9a-f]{64}$/;

// Events that change the project: viewers and commenters may not send them.
const editEvents = new Set ([
    'playlistSync', 'undo', 'redo',
    'markerAdded', 'markerUpdated', 'markerDeleted',
    'tempoChange', 'tempoAutomation',
    'automationLaneCreate', 'automationLaneDelete', 'automationLaneUpdate',
    'automationPointAdd', 'automationPointRemove', 'automationPointMove',
    'plugin', 'audioUploaded',
]);

// Events relayed to the other sockets of the sender's project room.
const roomEvents = new Set ([...editEvents, 'cursorPosition', 'playbackState']);

const senderMembers = ['userId', 'senderId'];

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

function roomOf (projectId)
{
    return `project:${projectId}`;
}

function frameSize (event, args)
{
    try
    {
        return Buffer.byteLength (JSON.stringify ([event, ...args]));
    }
    catch
    {
        return -1;
    }
}

/**
 * The "/sync" namespace: live collaboration and live project sharing.
 *
 * Every socket authenticates with its login token in the namespace's connect
 * packet and is bound to that user: it may register and join rooms only as that
 * user, joins only rooms of projects its user belongs to, and the sender ids of
 * what it sends are stamped with its user. Payloads are relayed unchanged
 * otherwise (never wrapped), so that clients read them as they were sent.
 */
function attachSyncNamespace ({ io, users, projects, log })
{
    const nsp = io.of ('/sync');
    const socketsByUser = new Map ();      // user id -> Set of sockets
    const latestPlaylist = new Map ();     // project id -> the owner's last full playlist

    const userOfToken = (token) =>
        typeof token === 'string' && tokenPattern.test (token) ? users.findBySessionHash (hashToken (token)) : null;

    nsp.use ((socket, next) =>
    {
        const user = userOfToken (socket.handshake.auth && socket.handshake.auth.token);
        if (! user)
        {
            log (`sync refused socket=${socket.id}: no valid token`);
            next (new Error ('Unauthorized'));
            return;
        }
        socket.data.user = user;
        next ();
    });

    const socketsOf = (userId) => socketsByUser.get (userId) ?? new Set ();

    const stampSender = (data, userId) =>
    {
        for (const member of senderMembers)
            if (member in data)
                data[member] = userId;
    };

    nsp.on ('connection', (socket) =>
    {
        const user = socket.data.user;
        const who = `user=${user.id} socket=${socket.id}`;

        if (! socketsByUser.has (user.id))
            socketsByUser.set (user.id, new Set ());
        socketsByUser.get (user.id).add (socket);
        log (`sync connect ${who}`);

        socket.onAny ((event, ...args) => log (`sync in ${event} ${frameSize (event, args)}B ${who}`));
        socket.onAnyOutgoing ((event, ...args) => log (`sync out ${event} ${frameSize (event, args)}B ${who}`));

        const drop = (event, why) => log (`sync dropped ${event} from ${who}: ${why}`);

        socket.on ('registerUser', (data) =>
        {
            if (! isObject (data) || data.userId !== user.id)
            {
                drop ('registerUser', 'user id does not match the signed-in user');
                socket.emit ('registerUser', { status: 'error', message: 'User id does not match the signed-in user' });
                return;
            }
            socket.emit ('registerUser', { status: 'ok' });
        });

        socket.on ('joinProject', (data) =>
        {
            const projectId = isObject (data) && typeof data.projectId === 'string' ? data.projectId : '';
            if (! projectId || (data.userId !== undefined && data.userId !== user.id))
            {
                drop ('joinProject', 'missing project id or another user id');
                socket.emit ('joinProjectError', { projectId, message: 'Cannot join this project' });
                return;
            }
            if (! projects.roleOf (projectId, user.id))
            {
                drop ('joinProject', `not a member of project ${projectId}`);
                socket.emit ('joinProjectError', { projectId, message: 'You are not a member of this project' });
                return;
            }
            const previous = socket.data.projectId;
            if (previous && previous !== projectId)
                socket.leave (roomOf (previous));
            socket.join (roomOf (projectId));
            socket.data.projectId = projectId;
            socket.emit ('joinProjectAck', { projectId });
        });

        socket.on ('leaveProject', (data) =>
        {
            const projectId = isObject (data) && typeof data.projectId === 'string' ? data.projectId : socket.data.projectId;
            if (! projectId)
                return;
            socket.leave (roomOf (projectId));
            if (socket.data.projectId === projectId)
                socket.data.projectId = undefined;
        });

        socket.on ('requestProjectState', (data) =>
        {
            const projectId = isObject (data) && typeof data.projectId === 'string' && data.projectId ? data.projectId : socket.data.projectId;
            if (! projectId || ! socket.rooms.has (roomOf (projectId)) || ! projects.roleOf (projectId, user.id))
            {
                drop ('requestProjectState', 'not in that project room');
                return;
            }
            const state = { projectId };
            if (latestPlaylist.has (projectId))
                state.playlist = latestPlaylist.get (projectId);
            socket.emit ('projectState', state);
        });

        for (const event of roomEvents)
        {
            socket.on (event, (data) =>
            {
                if (! isObject (data))
                {
                    drop (event, 'payload is not an object');
                    return;
                }
                const projectId = typeof data.projectId === 'string' && data.projectId ? data.projectId : socket.data.projectId;
                if (! projectId || ! socket.rooms.has (roomOf (projectId)))
                {
                    drop (event, 'not in that project room');
                    return;
                }
                const role = projects.roleOf (projectId, user.id);
                if (! role)
                {
                    drop (event, `no longer a member of project ${projectId}`);
                    return;
                }
                if (editEvents.has (event) && (role === 'viewer' || role === 'commenter'))
                {
                    drop (event, `role ${role} may not edit`);
                    return;
                }

                stampSender (data, user.id);

                if (event === 'playlistSync')
                {
                    const fromOwner = role === 'owner';
                    if (fromOwner)
                        data.isFromOwner = true;
                    else
                        delete data.isFromOwner;
                    if (fromOwner && data.action === 'fullSync')
                        latestPlaylist.set (projectId, data.items);
                }

                // Every other socket of the room gets it, the sender's own other sockets included.
                socket.to (roomOf (projectId)).emit (event, data);
            });
        }

        const deliverToUser = (event, data) =>
        {
            const recipientId = typeof data.recipientId === 'string' ? data.recipientId : '';
            let delivered = 0;
            for (const target of socketsOf (recipientId))
            {
                if (target.id === socket.id)
                    continue;
                target.emit (event, data);
                ++delivered;
            }
            return delivered > 0;
        };

        socket.on ('shareProject', (data) =>
        {
            if (! isObject (data) || typeof data.recipientId !== 'string' || data.recipientId === '')
            {
                drop ('shareProject', 'no recipient');
                socket.emit ('shareProjectError', { message: 'A share needs a recipient.' });
                return;
            }
            data.senderId = user.id;
            const delivered = deliverToUser ('shareProject', data);
            socket.emit ('shareProjectAck', {
                delivered,
                recipientId: data.recipientId,
                projectName: typeof data.projectName === 'string' ? data.projectName : '',
            });
        });

        socket.on ('shareProjectUpdate', (data) =>
        {
            if (! isObject (data) || typeof data.recipientId !== 'string' || data.recipientId === '')
            {
                drop ('shareProjectUpdate', 'no recipient');
                return;
            }
            data.senderId = user.id;
            deliverToUser ('shareProjectUpdate', data);
        });

        socket.on ('disconnect', (reason) =>
        {
            const set = socketsByUser.get (user.id);
            if (set)
            {
                set.delete (socket);
                if (set.size === 0)
                    socketsByUser.delete (user.id);
            }
            log (`sync disconnect ${who} (${reason})`);
        });
    });

    return {
        namespace: nsp,
        /** Ends every "/sync" socket of a user (closing their connections). */
        disconnectUser (userId)
        {
            for (const socket of [...socketsOf (userId)])
                socket.disconnect (true);
        },
        isOnline: (userId) => socketsOf (userId).size > 0,
    };
}

module.exports = { attachSyncNamespace, editEvents, roomEvents };
