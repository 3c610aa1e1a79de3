'use strict';

/** SQL for friendships that other modules (the sockets) need. */
function friendStore (db)
{
    const selectFriendship = db.prepare ('SELECT 1 FROM friendships WHERE user_id = ? AND friend_id = ?');
    return {
        areFriends: (userId, otherId) => selectFriendship.get (userId, otherId) !== undefined,
    };
}

module.exports = { friendStore };
