'use strict';

const crypto = require ('node:crypto');

const maxMessageLength = 10000;
const maxClientIdLength = 64;

/** A sender's id for its message, or '' for none or one that is not 1 to 64 of [0-9A-Za-z_-]. */
function clientIdOf (value)
{
    return typeof value === 'string' && value.length > 0 && value.length <= maxClientIdLength && /^[0-9A-Za-z_-]+$/.test (value) ? value : '';
}

/** Compares two texts by Unicode code point (a proper prefix first), as the client orders room ids. */
function compareCodePoints (a, b)
{
    const left = [...a];
    const right = [...b];
    for (let i = 0; i < Math.min (left.length, right.length); ++i)
    {
        const difference = left[i].codePointAt (0) - right[i].codePointAt (0);
        if (difference !== 0)
            return difference;
    }
    return left.length - right.length;
}

/** The room of two users: the smaller id, "_", the larger. */
function roomId (a, b)
{
    return compareCodePoints (a, b) <= 0 ? `${a}_${b}` : `${b}_${a}`;
}

/** The other user of a room that contains userId, or null when the room is not one of userId's. */
function otherUserOf (room, userId)
{
    if (typeof room !== 'string')
        return null;
    const candidates = [];
    if (room.startsWith (`${userId}_`))
        candidates.push (room.slice (userId.length + 1));
    if (room.endsWith (`_${userId}`))
        candidates.push (room.slice (0, room.length - userId.length - 1));
    return candidates.find ((other) => other !== '' && roomId (userId, other) === room) ?? null;
}

/** A stored message as clients read it: "id" first, the sender's names last (the chat socket scans for the first "id"). */
function messageJson (row)
{
    const json = {
        id: row.id,
        sender_id: row.sender_id,
        receiver_id: row.receiver_id,
        message: row.message,
        created_at: row.created_at,
        read_at: row.read_at,
        room: row.room,
        sender: { id: row.sender_id, username: row.sender_username },
    };
    if (row.client_id)
        json.clientId = row.client_id;
    return json;
}

/** SQL for chat messages, shared by the chat routes and the "/chat" namespace. */
function chatStore (db)
{
    const joined = 'SELECT m.*, u.username AS sender_username FROM chat_messages m JOIN users u ON u.id = m.sender_id';
    const insert = db.prepare (`
        INSERT INTO chat_messages (id, room, sender_id, receiver_id, message, created_at, client_id)
        VALUES (@id, @room, @sender_id, @receiver_id, @message, @created_at, @client_id)`);
    const selectOne = db.prepare (`${joined} WHERE m.id = ?`);
    const selectByClientId = db.prepare (`${joined} WHERE m.sender_id = ? AND m.client_id = ?`);
    const selectUnread = db.prepare (`
        SELECT sender_id AS userId, COUNT(*) AS count FROM chat_messages WHERE receiver_id = ? AND read_at IS NULL
        GROUP BY sender_id ORDER BY sender_id LIMIT ?`);
    const selectPage = db.prepare (`${joined} WHERE m.room = ? ORDER BY m.seq DESC LIMIT ? OFFSET ?`);
    const selectAny = db.prepare ('SELECT 1 FROM chat_messages WHERE room = ? LIMIT 1');
    const markIds = db.prepare (`
        UPDATE chat_messages SET read_at = ? WHERE receiver_id = ? AND read_at IS NULL
        AND id IN (SELECT value FROM json_each (?))`);
    const markRoom = db.prepare ('UPDATE chat_messages SET read_at = ? WHERE room = ? AND receiver_id = ? AND read_at IS NULL');

    return {
        /** Stores a message; clientId (checked with clientIdOf) names it for its sender, who may send
            it again: { message, duplicate } with the message stored first under that id then. */
        add (senderId, receiverId, message, clientId = '')
        {
            const named = clientIdOf (clientId);
            if (named)
            {
                const earlier = selectByClientId.get (senderId, named);
                if (earlier)
                    return { message: messageJson (earlier), duplicate: true };
            }
            const id = crypto.randomUUID ();
            insert.run ({ id, room: roomId (senderId, receiverId), sender_id: senderId, receiver_id: receiverId, message, created_at: new Date ().toISOString (),
                          client_id: named || null });
            return { message: messageJson (selectOne.get (id)), duplicate: false };
        },
        /** Per sender, how many messages to the reader are unread: [{ userId, count }], at most limit senders. */
        unreadCounts: (readerId, limit) => selectUnread.all (readerId, limit),
        /** Newest first. */
        page: (room, limit, offset) => selectPage.all (room, limit, offset).map (messageJson),
        hasHistory: (room) => selectAny.get (room) !== undefined,
        /** Marks read those of the messages that were sent to the reader; returns how many changed. */
        markRead: (readerId, ids) => markIds.run (new Date ().toISOString (), readerId, JSON.stringify (ids)).changes,
        markRoomRead: (readerId, room) => markRoom.run (new Date ().toISOString (), room, readerId).changes,
    };
}

module.exports = { chatStore, roomId, otherUserOf, compareCodePoints, clientIdOf, maxMessageLength };
