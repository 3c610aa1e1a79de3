'use strict';

const { HttpError } = require ('../http/errors');
const { roomId, otherUserOf } = require ('./chatStore');
const { smallJsonLimit } = require ('../http/body');

const defaultPageSize = 100;
const maxPageSize = 200;
const maxReadIds = 500;
const maxIdLength = 200;
const maxUnreadSenders = 1000;

function readPositive (query, name, fallback, max)
{
    if (! query.has (name))
        return fallback;
    const text = query.get (name);
    if (! /^\d{1,9}$/.test (text) || Number (text) < 1)
        throw new HttpError (400, `${name} must be a positive integer`);
    return Math.min (Number (text), max);
}

/**
 * Chat history and read marks. A user reads only conversations they are part
 * of, with a friend (or a former friend they have a history with), and marks
 * read only messages sent to them.
 */
function register (router, { db, chats, friends })
{
    const userExists = db.prepare ('SELECT 1 FROM users WHERE id = ?');

    router.get ('/chat/history/between/:userId1/:userId2', ({ params, query, user }) =>
    {
        const { userId1, userId2 } = params;
        if (userId1 !== user.id && userId2 !== user.id)
            throw new HttpError (403, 'You can read only your own conversations');
        const other = userId1 === user.id ? userId2 : userId1;
        if (! userExists.get (other))
            throw new HttpError (404, 'User not found');
        const room = roomId (user.id, other);
        if (! friends.areFriends (user.id, other) && ! chats.hasHistory (room))
            throw new HttpError (403, 'You can chat only with friends');
        const page = readPositive (query, 'page', 1, 1e6);
        const limit = readPositive (query, 'limit', defaultPageSize, maxPageSize);
        return { status: 200, body: { messages: chats.page (room, limit, (page - 1) * limit), room, page, limit } };
    });

    // What arrived while the reader was away: per sender, the messages not yet marked read.
    router.get ('/chat/unread', ({ user }) =>
    {
        return { status: 200, body: { unread: chats.unreadCounts (user.id, maxUnreadSenders) } };
    });

    router.post ('/chat/markAsRead', ({ body, user }) =>
    {
        if (body.messageIds !== undefined)
        {
            const ids = body.messageIds;
            if (! Array.isArray (ids) || ids.length > maxReadIds || ! ids.every ((id) => typeof id === 'string' && id.length <= maxIdLength))
                throw new HttpError (400, `messageIds must be a list of at most ${maxReadIds} ids`);
            return { status: 200, body: { success: true, updated: chats.markRead (user.id, ids.filter ((id) => id !== '')) } };
        }
        if (typeof body.room === 'string' && body.room !== '')
        {
            if (otherUserOf (body.room, user.id) === null)
                throw new HttpError (403, 'You can mark only your own conversations');
            return { status: 200, body: { success: true, updated: chats.markRoomRead (user.id, body.room) } };
        }
        throw new HttpError (400, 'Missing required field: messageIds or room');
    }, { bodyLimit: 4 * smallJsonLimit });
}

module.exports = { register };
