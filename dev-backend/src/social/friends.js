'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText } = require ('../http/validate');
const { smallJsonLimit } = require ('../http/body');
const { readPage } = require ('../http/paging');
const { pageSizes, quotas } = require ('../limits');

const hourMs = 60 * 60 * 1000;

const maxQueryLength = 100;
const maxSearchResults = 50;

/**
 * Friends: a request from one user to another; once the receiver accepts,
 * both are friends. The sender may cancel a request still pending; either
 * friend may end the friendship. Each step is told to the other party on the
 * "/ws" sockets and to both on the event sockets.
 */
function register (router, { db, events })
{
    const selectUser = db.prepare ('SELECT id, username, email, first_name, last_name FROM users WHERE id = ?');
    const joined = `
        SELECT r.*, s.username AS sender_username, s.email AS sender_email,
               v.username AS receiver_username, v.email AS receiver_email
        FROM friend_requests r JOIN users s ON s.id = r.sender_id JOIN users v ON v.id = r.receiver_id`;
    const selectRequest = db.prepare (`${joined} WHERE r.id = ?`);
    // Pending first, so that a page holds what still needs an answer; then newest first.
    const listOrder = `ORDER BY r.status = 'pending' DESC, r.created_at DESC, r.rowid DESC LIMIT ? OFFSET ?`;
    const selectReceived = db.prepare (`${joined} WHERE r.receiver_id = ? ${listOrder}`);
    const selectSent = db.prepare (`${joined} WHERE r.sender_id = ? ${listOrder}`);
    const selectPendingBetween = db.prepare (`
        SELECT * FROM friend_requests WHERE status = 'pending'
        AND ((sender_id = ? AND receiver_id = ?) OR (sender_id = ? AND receiver_id = ?))`);
    const selectFriendship = db.prepare ('SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?');
    const insertRequest = db.prepare (`
        INSERT INTO friend_requests (id, sender_id, receiver_id, status, created_at, updated_at)
        VALUES (?, ?, ?, 'pending', ?, ?)`);
    const updateRequest = db.prepare ('UPDATE friend_requests SET status = ?, updated_at = ? WHERE id = ?');
    const countSentSince = db.prepare ('SELECT COUNT(*) FROM friend_requests WHERE sender_id = ? AND created_at > ?');
    const countPendingOfSender = db.prepare (`SELECT COUNT(*) FROM friend_requests WHERE sender_id = ? AND status = 'pending'`);
    const insertFriendship = db.prepare (`
        INSERT OR IGNORE INTO friendships (id, user_id, friend_id, created_at) VALUES (?, ?, ?, ?)`);
    const deleteFriendship = db.prepare ('DELETE FROM friendships WHERE (user_id = ? AND friend_id = ?) OR (user_id = ? AND friend_id = ?)');
    const selectFriends = db.prepare (`
        SELECT f.id, f.created_at, u.id AS user_id, u.username, u.email, u.first_name, u.last_name
        FROM friendships f JOIN users u ON u.id = f.friend_id
        WHERE f.user_id = ? ORDER BY f.created_at, f.rowid LIMIT ? OFFSET ?`);
    // A user's e-mail address is shown, and matched in part, only to the user and their friends;
    // anyone finds a user by the whole address (which they then already know).
    const searchUsers = db.prepare (`
        SELECT u.id, u.username, CASE WHEN u.id = @caller OR f.user_id IS NOT NULL THEN u.email ELSE '' END AS email,
               u.first_name, u.last_name
        FROM users u LEFT JOIN friendships f ON f.user_id = @caller AND f.friend_id = u.id
        WHERE u.username LIKE @pattern ESCAPE '\\' OR u.first_name LIKE @pattern ESCAPE '\\' OR u.last_name LIKE @pattern ESCAPE '\\'
           OR (u.first_name || ' ' || u.last_name) LIKE @pattern ESCAPE '\\'
           OR u.email = @whole
           OR ((u.id = @caller OR f.user_id IS NOT NULL) AND u.email LIKE @pattern ESCAPE '\\')
        ORDER BY u.username LIMIT ${maxSearchResults}`);

    const requestJson = (row) => ({
        id: row.id, senderId: row.sender_id, receiverId: row.receiver_id, status: row.status,
        created_at: row.created_at, updated_at: row.updated_at,
    });
    // The received list names the sender, the sent list the receiver: the panel shows the other party.
    const receivedJson = (row) => ({
        id: row.id, status: row.status,
        sender: { id: row.sender_id, username: row.sender_username, email: row.sender_email },
        senderId: row.sender_id, receiverId: row.receiver_id, created_at: row.created_at, updated_at: row.updated_at,
    });
    const sentJson = (row) => ({
        id: row.id, status: row.status,
        receiver: { id: row.receiver_id, username: row.receiver_username, email: row.receiver_email },
        senderId: row.sender_id, receiverId: row.receiver_id, created_at: row.created_at, updated_at: row.updated_at,
    });
    const changeJson = (row) => ({
        id: row.id, status: row.status,
        sender: { id: row.sender_id, username: row.sender_username },
        receiver: { id: row.receiver_id, username: row.receiver_username },
        senderId: row.sender_id, receiverId: row.receiver_id, updated_at: row.updated_at,
    });

    const tellBoth = (row, event, data) =>
    {
        for (const userId of [row.receiver_id, row.sender_id])
            events.notifyUser (userId, 'friendRequests', event, data);
    };

    /** Checks the sender's quotas and stores a pending request, in one transaction (several servers may share the database). */
    const createRequest = db.transaction ((id, senderId, receiverId) =>
    {
        const now = new Date ();
        if (countSentSince.pluck ().get (senderId, new Date (now.getTime () - hourMs).toISOString ()) >= quotas.friendRequestsPerSenderPerHour)
            throw new HttpError (429, `You have sent ${quotas.friendRequestsPerSenderPerHour} friend requests in the last hour; try again later`, { 'Retry-After': '3600' });
        if (countPendingOfSender.pluck ().get (senderId) >= quotas.pendingFriendRequestsPerSender)
            throw new HttpError (409, `You have ${quotas.pendingFriendRequestsPerSender} friend requests waiting for an answer`);
        insertRequest.run (id, senderId, receiverId, now.toISOString (), now.toISOString ());
    });

    const befriend = db.transaction ((a, b) =>
    {
        const now = new Date ().toISOString ();
        insertFriendship.run (crypto.randomUUID (), a, b, now);
        insertFriendship.run (crypto.randomUUID (), b, a, now);
    });

    router.post ('/friend/request', ({ body, user }) =>
    {
        const { receiverId } = requireText (body, ['receiverId']);
        if (receiverId === user.id)
            throw new HttpError (400, 'You cannot befriend yourself');
        if (! selectUser.get (receiverId))
            throw new HttpError (404, 'User not found');
        if (selectFriendship.get (user.id, receiverId))
            throw new HttpError (409, 'Already friends');
        if (selectPendingBetween.get (user.id, receiverId, receiverId, user.id))
            throw new HttpError (409, 'A friend request is already pending');

        const id = crypto.randomUUID ();
        createRequest.immediate (id, user.id, receiverId);
        const row = selectRequest.get (id);
        const notice = receivedJson (row);
        events.notifyWs ([receiverId], 'friendRequests', 'friendRequestReceived', notice);
        tellBoth (row, 'friendRequestReceived', notice);
        return { status: 201, body: requestJson (row) };
    }, { bodyLimit: smallJsonLimit });

    // One page of each list (the same ?limit= and ?offset=).
    router.get ('/friend/requests', ({ query, user }) =>
    {
        const { limit, offset } = readPage (query, pageSizes.whole);
        return {
            status: 200,
            body: { received: selectReceived.all (user.id, limit, offset).map (receivedJson), sent: selectSent.all (user.id, limit, offset).map (sentJson) },
        };
    });

    const answer = (status) => ({ params, user }) =>
    {
        const row = selectRequest.get (params.id);
        if (! row || row.receiver_id !== user.id)
            throw new HttpError (404, 'Friend request not found');
        if (row.status !== 'pending')
            throw new HttpError (409, `The request was already ${row.status}`);
        updateRequest.run (status, new Date ().toISOString (), row.id);
        if (status === 'accepted')
            befriend (row.sender_id, row.receiver_id);
        const changed = selectRequest.get (row.id);
        events.notifyWs ([row.sender_id], 'friendRequests', 'friendRequestStatusChanged', changeJson (changed));
        tellBoth (changed, 'friendRequestStatusChanged', changeJson (changed));
        return { status: 200, body: { message: `Friend request ${status}`, request: requestJson (changed) } };
    };

    router.post ('/friend/request/:id/accept', answer ('accepted'), { bodyLimit: smallJsonLimit });
    router.post ('/friend/request/:id/reject', answer ('rejected'), { bodyLimit: smallJsonLimit });

    router.delete ('/friend/request/:id', ({ params, user }) =>
    {
        const row = selectRequest.get (params.id);
        if (! row || (row.sender_id !== user.id && row.receiver_id !== user.id))
            throw new HttpError (404, 'Friend request not found');
        if (row.sender_id !== user.id)
            throw new HttpError (403, 'Only the sender may cancel a friend request');
        if (row.status !== 'pending')
            throw new HttpError (409, `The request was already ${row.status}`);
        updateRequest.run ('cancelled', new Date ().toISOString (), row.id);
        const changed = selectRequest.get (row.id);
        tellBoth (changed, 'friendRequestStatusChanged', changeJson (changed));
        return { status: 200, body: { message: 'Friend request cancelled', request: requestJson (changed) } };
    });

    // 201, not 200: the client counts only 201 as removed. Both users' "/ws" sockets hear of it,
    // so that every window's friend list drops the other.
    router.post ('/friend/remove', ({ body, user }) =>
    {
        const { friendId } = requireText (body, ['friendId']);
        if (! selectFriendship.get (user.id, friendId))
            throw new HttpError (404, 'Not a friend');
        deleteFriendship.run (user.id, friendId, friendId, user.id);
        events.notifyWs ([friendId, user.id], 'friendRequests', 'friendRemoved', { userId: user.id, friendId });
        return { status: 201, body: { message: 'Friend removed', friendId } };
    }, { bodyLimit: smallJsonLimit });

    const friendsPage = (user, query) => { const { limit, offset } = readPage (query, pageSizes.whole); return selectFriends.all (user.id, limit, offset); };

    router.get ('/friend/list', ({ query, user }) => ({ status: 200, body: friendsPage (user, query) }));

    router.get ('/friend', ({ query, user }) => ({
        status: 200,
        body: friendsPage (user, query).map ((f) => ({ user_id: f.user_id, username: f.username, email: f.email })),
    }));

    // Matches any part of a user name or name, the whole e-mail address, and any part of the caller's
    // own and friends' addresses; the caller is not left out (the client drops itself).
    router.get ('/user/search', ({ query, user }) =>
    {
        const q = (query.get ('q') ?? '').trim ();
        if (q === '')
            throw new HttpError (400, 'Enter a name or e-mail address to search for');
        if (q.length > maxQueryLength)
            throw new HttpError (400, `The search text is longer than ${maxQueryLength} characters`);
        const pattern = `%${q.replace (/[\\%_]/g, (c) => `\\${c}`)}%`;
        return { status: 200, body: { users: searchUsers.all ({ pattern, whole: q, caller: user.id }) } };
    });
}

module.exports = { register };
