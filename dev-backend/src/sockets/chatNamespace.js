'use strict';

const { loggedSize } = require ('../limits/payload');
const { refusalOf, packetBytes } = require ('./boundedParser');
const { guarded } = require ('./connectionLimits');
const { requireToken } = require ('./socketAuth');
const { roomId, otherUserOf, clientIdOf, maxMessageLength } = require ('../social/chatStore');

function isObject (value)
{
    return value !== null && typeof value === 'object' && ! Array.isArray (value);
}

function chatRoom (room)
{
    return `chat:${room}`;
}

function userRoom (userId)
{
    return `user:${userId}`;
}

/**
 * The "/chat" namespace. The socket authenticates with the login token in the
 * connect packet and is bound to that user: "registerChatUser" must name it,
 * "joinRoomBetweenUsers" joins only the room shared with a friend, and a
 * message's sender is always the bound user, whatever "senderId" says. Messages
 * are stored, then sent as "newMessage" to the room (the sender's socket joins
 * it on sending, so the sender sees the echo) and as "newMessageNotification"
 * to the receiver's sockets that are not in the room. No acks; refusals are
 * "error" events. A message may carry "clientId" (its sender's name for it): sent again with the
 * same one, it is not stored twice, and only the sender's socket gets it back. The message text
 * is never logged.
 */
function attachChatNamespace ({ io, userOfToken, friends, chats, log, limits, quota })
{
    const nsp = io.of ('/chat');
    nsp.use (requireToken ({ userOfToken, log, limits, quota }));

    nsp.on ('connection', (socket) =>
    {
        const user = socket.data.user;
        const who = `user=${user.id} socket=${socket.id}`;
        const on = (event, handler) => socket.on (event, guarded (log, `chat ${event} from ${who}`, handler));
        const refuse = (event, message) =>
        {
            log (`chat dropped ${event} from ${who}: ${message}`);
            socket.emit ('error', { message });
        };

        socket.join (userRoom (user.id));
        log (`chat connect ${who}`);

        // The decoder measured every event (64 KiB, which a message of maxMessageLength escaped characters fits) before parsing it.
        socket.use (guarded (log, `chat check from ${who}`, (packet, next) =>
        {
            const [event, ...args] = packet;
            log (`chat in ${event} ${packet[packetBytes]}B ${who}`);
            const refusal = refusalOf (args);
            if (! refusal)
            {
                next ();
                return;
            }
            refuse (event, `The ${event} payload is ${refusal.reason === 'tooDeep' ? 'nested too deeply' : 'too large'}.`);
        }));
        socket.onAnyOutgoing (guarded (log, 'chat out log', (event, ...args) => log (`chat out ${event} ${loggedSize (args)} ${who}`)));
        socket.on ('error', (error) => log (`chat error ${who}: ${error && error.message}`));

        on ('registerChatUser', (data) =>
        {
            if (isObject (data) && data.userId !== undefined && data.userId !== user.id)
            {
                refuse ('registerChatUser', 'User id does not match the signed-in user');
                return;
            }
            socket.emit ('registerChatUserAck', { ok: true, userId: user.id });
        });

        on ('joinRoomBetweenUsers', (data) =>
        {
            if (! isObject (data) || data.userId1 !== user.id || typeof data.userId2 !== 'string' || data.userId2 === '')
            {
                refuse ('joinRoomBetweenUsers', 'userId1 must be the signed-in user and userId2 a friend');
                return;
            }
            if (! friends.areFriends (user.id, data.userId2))
            {
                refuse ('joinRoomBetweenUsers', 'You can chat only with friends');
                return;
            }
            const room = roomId (user.id, data.userId2);
            socket.join (chatRoom (room));
            socket.emit ('roomJoined', { room });
        });

        on ('sendMessage', (data) =>
        {
            if (! isObject (data) || typeof data.message !== 'string')
            {
                refuse ('sendMessage', 'A message needs "room" and "message"');
                return;
            }
            if (data.clientId !== undefined && ! clientIdOf (data.clientId))
            {
                refuse ('sendMessage', '"clientId" must be 1 to 64 letters, digits, "-" or "_"');
                return;
            }
            const receiverId = otherUserOf (data.room, user.id);
            if (receiverId === null || receiverId === user.id || ! friends.areFriends (user.id, receiverId))
            {
                refuse ('sendMessage', 'You can chat only with friends');
                return;
            }
            const text = data.message.trim ();
            if (! text.isWellFormed ())
            {
                refuse ('sendMessage', 'A message must be well-formed Unicode');
                return;
            }
            // Kept in SQLite, whose text functions would end the message there.
            if (text.includes ('\0'))
            {
                refuse ('sendMessage', 'A message may not hold a NUL character');
                return;
            }
            if (text === '' || text.length > maxMessageLength)
            {
                refuse ('sendMessage', `A message has 1 to ${maxMessageLength} characters`);
                return;
            }
            // A message sent again after a lost connection (its "clientId" known): the sender's
            // socket gets it back, stored and relayed once.
            const { message, duplicate } = chats.add (user.id, receiverId, text, data.clientId);
            if (duplicate)
            {
                socket.emit ('newMessage', message);
                return;
            }
            const room = chatRoom (message.room);
            socket.join (room);
            nsp.to (room).emit ('newMessage', message);
            nsp.to (userRoom (receiverId)).except (room).emit ('newMessageNotification', message);
        });

        socket.on ('disconnect', (reason) => log (`chat disconnect ${who} (${reason})`));
    });

    return { namespace: nsp };
}

module.exports = { attachChatNamespace };
