'use strict';

const crypto = require ('node:crypto');
const { HttpError } = require ('../http/errors');
const { requireText } = require ('../http/validate');

/**
 * Friends: a request from one user to another; once the receiver accepts,
 * both are friends. The lists name friends by their user records.
 */
function register (router, { db, events })
{
    const selectUser = db.prepare ('SELECT id, username, email, first_name, last_name FROM users WHERE id = ?');
    const selectRequest = db.prepare ('SELECT * FROM friend_requests WHERE id = ?');
    const selectPendingBetween = db.prepare (`
        SELECT * FROM friend_requests WHERE status = 'pending'
        AND ((sender_id = ? AND receiver_id = ?) OR (sender_id = ? AND receiver_id = ?))`);
    const selectFriendship = db.prepare ('SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?');
    const insertRequest = db.prepare (`
        INSERT INTO friend_requests (id, sender_id, receiver_id, status, created_at, updated_at)
        VALUES (?, ?, ?, 'pending', ?, ?)`);
    const updateRequest = db.prepare ('UPDATE friend_requests SET status = ?, updated_at = ? WHERE id = ?');
    const insertFriendship = db.prepare (`
        INSERT OR IGNORE INTO friendships (id, user_id, friend_id, created_at) VALUES (?, ?, ?, ?)`);
    const selectFriends = db.prepare (`
        SELECT f.id, f.created_at, u.id AS user_id, u.username, u.email, u.first_name, u.last_name
        FROM friendships f JOIN users u ON u.id = f.friend_id
        WHERE f.user_id = ? ORDER BY f.created_at, f.rowid`);

    const requestJson = (row) => ({
        id: row.id, senderId: row.sender_id, receiverId: row.receiver_id, status: row.status,
        created_at: row.created_at, updated_at: row.updated_at,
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

        const now = new Date ().toISOString ();
        const id = crypto.randomUUID ();
        insertRequest.run (id, user.id, receiverId, now, now);
        const request = requestJson (selectRequest.get (id));
        events.notifyUser (receiverId, 'friendRequests', 'friendRequestReceived', request);
        return { status: 201, body: request };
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
        const request = requestJson (selectRequest.get (row.id));
        events.notifyUser (row.sender_id, 'friendRequests', 'friendRequestStatusChanged', request);
        return { status: 200, body: { message: `Friend request ${status}`, request } };
    };

    router.post ('/friend/request/:id/accept', answer ('accepted'));
    router.post ('/friend/request/:id/reject', answer ('rejected'));

    router.get ('/friend/list', ({ user }) => ({ status: 200, body: selectFriends.all (user.id) }));

    router.get ('/friend', ({ user }) => ({
        status: 200,
        body: selectFriends.all (user.id).map ((f) => ({ user_id: f.user_id, username: f.username, email: f.email })),
    }));
}

module.exports = { register };
