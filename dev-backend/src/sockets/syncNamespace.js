'use strict';

const WebSocket = require ('ws');

const { loggedSize, measure } = require ('../limits/payload');
const { maxPayloadDepth, syncSmallEventBytes } = require ('../limits');
const { refusalOf, packetBytes } = require ('./boundedParser');
const { guarded } = require ('./connectionLimits');
const { requireToken } = require ('./socketAuth');
const { createConflictWatch } = require ('./conflictWatch');
const { createEditLocks } = require ('./editLocks');
const { keptEdit } = require ('../projects/editShapes');

// Events that change the project: viewers and commenters may not send them.
const editEvents = new Set ([
    'playlistSync', 'undo', 'redo',
    'markerAdded', 'markerUpdated', 'markerDeleted',
    'tempoChange', 'tempoAutomation',
    'automationLaneCreate', 'automationLaneDelete', 'automationLaneUpdate',
    'automationPointAdd', 'automationPointRemove', 'automationPointMove',
    'plugin', 'audioUploaded', 'patternSync',
]);

// Events relayed to the other sockets of the sender's project room.
const volatileEvents = new Set (['cursorPosition', 'playbackState']);
const roomEvents = new Set ([...editEvents, ...volatileEvents]);

// Edits that the server puts in order ("seq"), keeps and folds into the project's state; an
// audioUploaded is a notice, not an edit.
const sequencedEvents = new Set ([...editEvents].filter ((event) => event !== 'audioUploaded'));

// What a client may name its edits by.
const maxEditIdLength = 64;

// Events of one socket waiting for their turn (each edit waits for its place in the order): past
// this many its connection is read no further until they are down to a quarter.
const maxWaitingEvents = 64;

// Small by nature: a larger one is not a cursor or a join.
const smallEvents = new Set (['registerUser', 'joinProject', 'leaveProject', 'requestProjectState', 'cursorPosition', 'playbackState',
                              'lockRequest', 'lockReleased']);

/** The byte limit of one event's packet beyond the namespace's frame limit (the decoder applies it). */
function syncEventBytes (event)
{
    return smallEvents.has (event) ? syncSmallEventBytes : Infinity;
}

// Stamped with the signed-in user wherever a payload carries them.
const senderIdMembers = ['userId', 'senderId'];
const senderNameMembers = ['username', 'senderName', 'senderUsername'];

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

function roomOf (projectId)
{
    return `project:${projectId}`;
}

/** Every socket of a user joins this room, on whichever server it is connected to. */
function userRoom (userId)
{
    return `user:${userId}`;
}

/** The "/ws" sockets of a user that registered to receive shares. */
function shareRoom (userId)
{
    return `share:${userId}`;
}

/** The project a share names: its own projectId, else the project data's. */
function sharedProjectId (data)
{
    if (typeof data.projectId === 'string' && data.projectId)
        return data.projectId;
    const project = data.projectData;
    if (isObject (project))
        for (const member of ['projectId', 'id'])
            if (typeof project[member] === 'string' && project[member])
                return project[member];
    return '';
}

/**
 * The "/sync" namespace: live collaboration and live project sharing.
 *
 * Every socket authenticates with its login token in the namespace's connect
 * packet and is bound to that user: it may register and join rooms only as that
 * user, joins only rooms of projects its user belongs to, and the sender ids and
 * names of what it sends are stamped with its user. Payloads are relayed
 * unchanged otherwise (never wrapped), so that clients read them as they were sent; an
 * edit is relayed as the project's log keeps it (its known members, see editShapes.js).
 *
 * Every incoming event is measured by the decoder before it is parsed: one nested
 * deeper than 64 levels or larger than its event's limit is dropped with a log line
 * (and an error event where the protocol has one), and no handler error reaches
 * socket.io. Nothing is kept in this process: rooms reach users' sockets through
 * the socket.io adapter, the last full playlist lives in the database.
 */
/** A socket.io event packet of a namespace up to its payload, as engine.io sends it as a text
    frame ('42/sync,["projectState",'): the payload and "]" follow. */
function framePrefix (namespace, event)
{
    return `42${namespace === '/' ? '' : `${namespace},`}[${JSON.stringify (event)},`;
}

/**
 * Sends an event whose frame was built elsewhere (a project's state, serialised and encoded by the
 * sync worker): `bytes` are the frame's whole text, prefix, payload and "]". The frame is made
 * once and may go to many sockets.
 */
function sendFrame (socket, event, frame, log = () => {})
{
    if (! socket.connected)
        return;
    socket.conn.write (undefined, { wsPreEncodedFrame: frame });
    const bytes = frame.reduce ((sum, part) => sum + part.length, 0);
    log (`sync out ${event} ${bytes > 65536 ? '>65536B' : `${bytes}B`} user=${socket.data.user?.id ?? '-'} socket=${socket.id}`);
}

/** The WebSocket frame of a text frame's bytes, ready to go to any number of sockets. */
function textFrame (bytes)
{
    return WebSocket.Sender.frame (bytes, { readOnly: true, mask: false, rsv1: false, opcode: 1, fin: true });
}

function editIdOf (data)
{
    return isObject (data) && typeof data.editId === 'string' && data.editId.length > 0 && data.editId.length <= maxEditIdLength ? data.editId : '';
}

function attachSyncNamespace ({ io, userOfToken, projects, projectSync, friends, locks, log, limits, quota, keepVolatileWhileKeepingUp = () => {},
                              holdInput = () => {}, mayRelayVolatile = () => true })
{
    const nsp = io.of ('/sync');
    // The sync worker keeps in memory the states of projects some socket here has open.
    nsp.adapter.on ('create-room', (room) =>
    {
        if (typeof room === 'string' && room.startsWith ('project:'))
            projectSync.projectOpened (room.slice ('project:'.length));
    });
    nsp.adapter.on ('delete-room', (room) =>
    {
        if (typeof room === 'string' && room.startsWith ('project:'))
            projectSync.projectClosed (room.slice ('project:'.length));
    });
    const conflicts = createConflictWatch ({ nsp, roomOf, userRoom });
    const editLocks = createEditLocks ({ nsp, locks, roomOf, log });

    const authenticate = requireToken ({ userOfToken, log, limits, quota });
    nsp.use (authenticate);
    // The default namespace serves nothing, but a connection may still join it only signed in.
    io.of ('/').use (authenticate);

    const stampSender = (data, user) =>
    {
        for (const member of senderIdMembers)
            if (member in data)
                data[member] = user.id;
        for (const member of senderNameMembers)
            if (member in data)
                data[member] = user.username;
    };

    const mayShare = (user, recipientId, data) =>
    {
        if (recipientId === user.id || friends.areFriends (user.id, recipientId))
            return true;
        const projectId = sharedProjectId (data);
        return projectId !== '' && projects.roleOf (projectId, user.id) !== null && projects.roleOf (projectId, recipientId) !== null;
    };

    nsp.on ('connection', (socket) =>
    {
        const user = socket.data.user;
        const who = `user=${user.id} socket=${socket.id}`;

        const on = (event, handler) => socket.on (event, guarded (log, `sync ${event} from ${who}`, handler));

        // Room events and state requests are taken in the order the socket sent them: each is
        // checked (and an edit sent to be ordered) as it arrives, and finished (acknowledged,
        // relayed, answered) only after the ones before it, so that what a socket sends after an
        // edit is never relayed ahead of it. A handler returns its finishing step (a function, or
        // a promise of one).
        let turn = Promise.resolve ();
        let waiting = 0;
        let holding = false;
        const inOrder = (event, handler) => socket.on (event, (...args) =>
        {
            const failed = (error) => log (`sync ${event} from ${who} failed, dropped: ${error && error.stack ? error.stack : error}`);
            let step;
            try
            {
                step = handler (...args);
            }
            catch (error)
            {
                failed (error);
                return;
            }
            if (++waiting >= maxWaitingEvents && ! holding)
            {
                holding = true;
                holdInput (socket, true);
            }
            const released = () =>
            {
                if (--waiting <= maxWaitingEvents / 4 && holding)
                {
                    holding = false;
                    holdInput (socket, false);
                }
            };
            const next = turn.then (() => step);
            turn = next
                .then ((finish) => (typeof finish === 'function' ? finish () : undefined))
                .catch (failed)
                .finally (released);
        });
        const drop = (event, why) => log (`sync dropped ${event} from ${who}: ${why}`);

        socket.join (userRoom (user.id));
        keepVolatileWhileKeepingUp (socket);
        log (`sync connect ${who}`);

        // Presence in a project: the room hears when a member's first socket joins it and when
        // the member's last socket leaves it (left, switched project, disconnected).
        const announceJoin = (projectId) =>
            socket.to (roomOf (projectId)).emit ('userJoinedProject', { projectId, userId: user.id, username: user.username });
        const announceLeave = guarded (log, `sync presence of ${who}`, async (projectId) =>
        {
            const stillThere = (await nsp.in (roomOf (projectId)).fetchSockets ())
                .some ((other) => other.id !== socket.id && other.data.user && other.data.user.id === user.id);
            if (! stillThere)
                nsp.to (roomOf (projectId)).except (socket.id).emit ('userLeftProject', { projectId, userId: user.id });
        });

        // The decoder measured every event before parsing it; one it refused is dropped here.
        socket.use (guarded (log, `sync check from ${who}`, (packet, next) =>
        {
            const [event, ...args] = packet;
            log (`sync in ${event} ${packet[packetBytes]}B ${who}`);
            const refusal = refusalOf (args);
            if (! refusal)
            {
                next ();
                return;
            }
            drop (event, refusal.why);
            const message = `The ${event} payload is ${refusal.reason === 'tooDeep' ? `nested deeper than ${maxPayloadDepth} levels` : 'too large'}.`;
            // An edit is answered as every edit not taken is, under the id read from its frame.
            const editId = editIdOf (refusal.texts);
            if (sequencedEvents.has (event) && editId)
            {
                const why = { tooLarge: `The edit is too large: its frame is larger than ${refusal.limit} bytes`,
                              tooManyValues: `The edit is too large: it holds more than ${refusal.limit} values`,
                              tooDeep: `The edit is not taken: it is nested deeper than ${refusal.limit} levels` }[refusal.reason];
                const projectId = typeof refusal.texts.projectId === 'string' && refusal.texts.projectId ? refusal.texts.projectId : socket.data.projectId ?? '';
                socket.emit ('editAck', { projectId, editId, refused: true, message: why });
            }
            else if (event === 'shareProject')
                socket.emit ('shareProjectError', { message });
            else if (event === 'joinProject')
                socket.emit ('joinProjectError', { projectId: '', message });
            else if (event === 'registerUser')
                socket.emit ('registerUser', { status: 'error', message });
        }));
        // Cursors and playback positions go to every other socket of a room many times a second: their
        // relays are not logged one line per recipient (the incoming event is).
        socket.onAnyOutgoing (guarded (log, 'sync out log', (event, ...args) =>
        {
            if (! volatileEvents.has (event))
                log (`sync out ${event} ${loggedSize (args)} ${who}`);
        }));
        // Errors passed on by middlewares; logged rather than left to the default handler.
        socket.on ('error', (error) => log (`sync error ${who}: ${error && error.message}`));

        on ('registerUser', (data) =>
        {
            if (! isObject (data) || data.userId !== user.id)
            {
                drop ('registerUser', 'user id does not match the signed-in user');
                socket.emit ('registerUser', { status: 'error', message: 'User id does not match the signed-in user' });
                return;
            }
            socket.emit ('registerUser', { status: 'ok' });
        });

        inOrder ('joinProject', (data) =>
        {
            const projectId = isObject (data) && typeof data.projectId === 'string' ? data.projectId : '';
            if (! projectId || (data.userId !== undefined && data.userId !== user.id))
            {
                drop ('joinProject', 'missing project id or another user id');
                socket.emit ('joinProjectError', { projectId, message: 'Cannot join this project' });
                return undefined;
            }
            if (! projects.roleOf (projectId, user.id))
            {
                drop ('joinProject', `not a member of project ${projectId}`);
                socket.emit ('joinProjectError', { projectId, message: 'You are not a member of this project' });
                return undefined;
            }
            const previous = socket.data.projectId;
            if (previous && previous !== projectId)
            {
                socket.leave (roomOf (previous));
                announceLeave (previous);
            }
            socket.join (roomOf (projectId));
            socket.data.projectId = projectId;
            announceJoin (projectId);
            // "started": false while no owner's first copy started the state, though members may
            // have edited (and restored): its owner then pushes its first copy. The worker reads it
            // from the log with the seq; the socket is in the room already, so what is ordered after
            // that seq reaches it. Without the worker the ack says only the seq, as an older server's did.
            const acknowledge = (state) => () =>
            {
                if (socket.connected && socket.data.projectId === projectId)
                    socket.emit ('joinProjectAck', { projectId, ...state });
            };
            return projectSync.joinState (projectId).then (acknowledge, (error) =>
            {
                log (`sync joinProject from ${who}: the project's start is not known (${error && error.message}); acknowledged without it`);
                return acknowledge ({ seq: projectSync.seqOf (projectId) });
            });
        });

        on ('leaveProject', (data) =>
        {
            const projectId = isObject (data) && typeof data.projectId === 'string' ? data.projectId : socket.data.projectId;
            if (! projectId || ! socket.rooms.has (roomOf (projectId)))
                return;
            socket.leave (roomOf (projectId));
            if (socket.data.projectId === projectId)
                socket.data.projectId = undefined;
            announceLeave (projectId);
        });

        inOrder ('requestProjectState', (data) =>
        {
            const projectId = isObject (data) && typeof data.projectId === 'string' && data.projectId ? data.projectId : socket.data.projectId;
            if (! projectId || ! socket.rooms.has (roomOf (projectId)) || ! projects.roleOf (projectId, user.id))
            {
                drop ('requestProjectState', 'not in that project room');
                return undefined;
            }

            // Catch-up: the events after the last one the client applied, or the state when it is
            // too far behind or asks for it ("full"). The worker serialises it after the edits before.
            const full = isObject (data) && data.full === true;
            const afterSeq = isObject (data) && Number.isInteger (data.afterSeq) && data.afterSeq >= 0 ? data.afterSeq : null;
            return projectSync.stateReplyFrame (projectId, framePrefix (nsp.name, 'projectState'), { afterSeq, full })
                .then ((bytes) => () => sendFrame (socket, 'projectState', textFrame (bytes), log));
        });

        /** The project of an event for the sender's project room and the sender's role there, or
            null (dropped with a log line). */
        const projectOf = (event, data, { edit, refused }) =>
        {
            // The reason goes to the log and, for an edit the sender named, back to the sender.
            const fail = (why) =>
            {
                drop (event, why);
                refused?.(why);
                return null;
            };
            if (! isObject (data))
                return fail ('payload is not an object');
            const projectId = typeof data.projectId === 'string' && data.projectId ? data.projectId : socket.data.projectId;
            if (! projectId || ! socket.rooms.has (roomOf (projectId)))
                return fail ('not in that project room');
            // Cursors and playback positions come many times a second: being in the room (which a
            // member leaves when removed) is enough for them, without a look-up each.
            if (volatileEvents.has (event) && ! edit)
                return { projectId, role: null };
            const role = projects.roleOf (projectId, user.id);
            if (! role)
                return fail (`no longer a member of project ${projectId}`);
            if (edit && (role === 'viewer' || role === 'commenter'))
                return fail (`role ${role} may not edit`);
            return { projectId, role };
        };

        editLocks.listen ({ socket, user, on, drop, projectOf });

        /** Tells the sender that its edit was not taken, when it named the edit. */
        const refuse = (projectId, data, message) =>
        {
            const editId = editIdOf (data);
            if (editId)
                socket.emit ('editAck', { projectId, editId, refused: true, message });
        };

        /** Every other socket of the room gets it, the sender's own other sockets included. Cursors and
            playback positions are volatile: a socket whose connection has fallen behind misses them
            (the next one replaces them anyway), as does everyone when the sender's address has had
            its deliveries of them for now. */
        const relay = (projectId, event, data) =>
        {
            const room = socket.to (roomOf (projectId));
            if (! volatileEvents.has (event))
            {
                room.emit (event, data);
                return;
            }
            const recipients = (nsp.adapter.rooms.get (roomOf (projectId))?.size ?? 1) - 1;
            if (mayRelayVolatile (socket, recipients))
                room.volatile.emit (event, data);
        };

        /** What follows an edit's place in the order: its acknowledgement and its relay, or why it was not taken. */
        const afterOrdering = (projectId, event, data) => (ordered) => () =>
        {
            if (ordered.refused)
            {
                drop (event, ordered.refused);
                refuse (projectId, data, ordered.refused);
                return;
            }
            if (ordered.stale)
            {
                drop (event, `full push based on revision ${data.baseRevision} of ${ordered.revision}`);
                socket.emit ('playlistSyncConflict', {
                    projectId,
                    message: 'The project changed since this full push was made',
                    revision: ordered.revision,
                    reason: 'staleRevision',
                });
                refuse (projectId, data, 'Stale full push');
                return;
            }
            data.seq = ordered.seq;
            // Clip edits are watched for crossing edits in their order (the owner's full push once taken).
            if (event === 'playlistSync')
                conflicts.note (projectId, user.id, data);
            const editId = editIdOf (data);
            if (editId)
                socket.emit ('editAck', { projectId, editId, seq: ordered.seq });
            // A resend of an edit already ordered: relayed the first time.
            if (ordered.duplicate)
                return;
            if (! ordered.frame)
            {
                relay (projectId, event, { ...keptEdit (event, data).kept, seq: ordered.seq });
                return;
            }
            // Relayed as the worker stored it: this thread neither encodes nor copies it again.
            const frame = textFrame (ordered.frame);
            for (const id of nsp.adapter.rooms.get (roomOf (projectId)) ?? [])
            {
                const other = id !== socket.id && nsp.sockets.get (id);
                if (other)
                    sendFrame (other, event, frame, log);
            }
        };

        for (const event of roomEvents)
        {
            inOrder (event, (data) =>
            {
                let why = 'The edit was not taken';
                const found = projectOf (event, data, { edit: editEvents.has (event), refused: (reason) => { why = reason; } });
                if (! found)
                {
                    if (sequencedEvents.has (event) && isObject (data))
                        return () => refuse (typeof data.projectId === 'string' ? data.projectId : '', data, why);
                    return undefined;
                }
                const { projectId, role } = found;

                stampSender (data, user);

                if (event === 'playlistSync')
                {
                    if (role === 'owner')
                        data.isFromOwner = true;
                    else
                        delete data.isFromOwner;
                }

                if (event === 'playlistSync' && data.action === 'fullSync' && role !== 'owner')
                {
                    // Only an owner's full push becomes the state: another member's is not taken, so
                    // it reaches nobody, as no edit that is not taken does.
                    const why = 'Only an owner of the project pushes it whole';
                    drop (event, `full push from role ${role}`);
                    return () => refuse (projectId, data, why);
                }
                if (! sequencedEvents.has (event))
                    return () => relay (projectId, event, data);

                const size = measure ([data]).bytes;
                if (size > projectSync.limits.maxEventBytes)
                {
                    drop (event, `edit of ${size} bytes is larger than ${projectSync.limits.maxEventBytes}`);
                    return () => refuse (projectId, data, 'The edit is too large');
                }

                // The owner's full push replaces the merged state only when it holds all of it
                // (checked as it is ordered): what came after its base was sent on this connection.
                const fullPush = event === 'playlistSync' && data.action === 'fullSync';
                const options = { connectionId: socket.id, ...(fullPush ? { fullPush: true, fullPushBase: data.baseRevision } : {}) };
                return projectSync.append (projectId, user.id, editIdOf (data), event, data, options, framePrefix (nsp.name, event))
                    .then (afterOrdering (projectId, event, data), (error) => () =>
                    {
                        drop (event, `not ordered: ${error.message}`);
                        refuse (projectId, data, 'The edit was not taken: the server could not store it');
                    });
            });
        }

        /**
         * Delivers a share on one channel only: the recipient's "/sync" sockets (all but this
         * one), else their "/ws" sockets registered for shares. Resolves with whether any got it.
         */
        const deliverToUser = async (event, data, recipientId) =>
        {
            const reached = await nsp.in (userRoom (recipientId)).except (socket.id).fetchSockets ();
            if (reached.length > 0)
            {
                nsp.to (userRoom (recipientId)).except (socket.id).emit (event, data);
                return true;
            }
            const notifications = io.of ('/ws');
            const registered = await notifications.in (shareRoom (recipientId)).fetchSockets ();
            if (registered.length === 0)
                return false;
            notifications.to (shareRoom (recipientId)).emit (event, data);
            return true;
        };

        const readShare = (event, data) =>
        {
            if (! isObject (data) || typeof data.recipientId !== 'string' || data.recipientId === '')
            {
                drop (event, 'no recipient');
                return { refused: 'A share needs a recipient.' };
            }
            if (! mayShare (user, data.recipientId, data))
            {
                drop (event, `recipient ${data.recipientId} is neither a friend nor a member of the shared project`);
                return { refused: 'Projects are shared only with friends or members of the project.', recipientId: data.recipientId };
            }
            data.senderId = user.id;
            data.senderUsername = user.username;
            if ('senderName' in data)
                data.senderName = user.username;
            return { recipientId: data.recipientId };
        };

        on ('shareProject', async (data) =>
        {
            const share = readShare ('shareProject', data);
            const projectName = isObject (data) && typeof data.projectName === 'string' ? data.projectName : '';
            if (share.refused && ! share.recipientId)
            {
                socket.emit ('shareProjectError', { message: share.refused });
                return;
            }
            // Not allowed reads as not delivered, as for an offline recipient: the client stops sharing quietly.
            const delivered = share.refused ? false : await deliverToUser ('shareProject', data, share.recipientId);
            const ack = { delivered, recipientId: share.recipientId, projectName };
            if (share.refused)
                ack.message = share.refused;
            socket.emit ('shareProjectAck', ack);
        });

        on ('shareProjectUpdate', async (data) =>
        {
            const share = readShare ('shareProjectUpdate', data);
            if (! share.refused)
                await deliverToUser ('shareProjectUpdate', data, share.recipientId);
        });

        socket.on ('disconnect', (reason) =>
        {
            log (`sync disconnect ${who} (${reason})`);
            if (socket.data.projectId)
                announceLeave (socket.data.projectId);
        });
    });

    return {
        namespace: nsp,
        /** Stops the lock expiry timers. */
        close: () => editLocks.close (),
        /** Ends every "/sync" socket of a user (closing their connections), on every server. */
        disconnectUser (userId)
        {
            nsp.in (userRoom (userId)).disconnectSockets (true);
        },
    };
}

module.exports = { attachSyncNamespace, syncEventBytes, editEvents, roomEvents, maxWaitingEvents, userRoom, shareRoom, roomOf, framePrefix, sendFrame, textFrame,
                   maxEditIdLength };
