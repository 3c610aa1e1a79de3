'use strict';

const crypto = require ('node:crypto');
const { sessions: sessionLimits } = require ('../limits');

/**
 * SQL for users and their sessions. A session lasts `sessionLifetimeMs` from its
 * last use: using it renews it (written at most once per `renewEveryMs`, not on
 * every request). Each user keeps their newest sessions up to a bound.
 */
function userStore (db, { sessionLifetimeMs = sessionLimits.lifetimeMs, now = () => Date.now () } = {})
{
    const renewEveryMs = Math.min (sessionLimits.renewEveryMs, sessionLifetimeMs / 2);
    const insertUser = db.prepare (`
        INSERT INTO users (id, username, email, first_name, last_name, password_hash, created_at)
        VALUES (@id, @username, @email, @first_name, @last_name, @password_hash, @created_at)`);
    const selectByUsername = db.prepare ('SELECT * FROM users WHERE username = ?');
    const selectByEmail = db.prepare ('SELECT * FROM users WHERE email = ?');
    const insertSession = db.prepare (`
        INSERT INTO sessions (token_hash, user_id, hwid, created_at, expires_at) VALUES (?, ?, ?, ?, ?)`);
    const selectSessionUser = db.prepare (`
        SELECT u.id, u.username, u.email, u.first_name, u.last_name, s.expires_at
        FROM sessions s JOIN users u ON u.id = s.user_id
        WHERE s.token_hash = ? AND s.expires_at > ?`);
    const renewSession = db.prepare ('UPDATE sessions SET expires_at = ? WHERE token_hash = ?');
    const deleteSession = db.prepare ('DELETE FROM sessions WHERE token_hash = ?');
    const deleteExpired = db.prepare ('DELETE FROM sessions WHERE expires_at <= ?');
    const deleteOldestOfUser = db.prepare (`
        DELETE FROM sessions WHERE token_hash IN (
            SELECT token_hash FROM sessions WHERE user_id = ? ORDER BY expires_at DESC, rowid DESC LIMIT -1 OFFSET ?)`);

    const addSession = db.transaction ((tokenHash, userId, hwid) =>
    {
        const time = now ();
        deleteExpired.run (time);
        insertSession.run (tokenHash, userId, hwid, new Date (time).toISOString (), time + sessionLifetimeMs);
        deleteOldestOfUser.run (userId, sessionLimits.maxPerUser);
    });

    return {
        create (fields)
        {
            const user = { id: crypto.randomUUID(), created_at: new Date().toISOString(), ...fields };
            insertUser.run (user);
            return user;
        },
        findByUsername: (username) => selectByUsername.get (username),
        findByEmail: (email) => selectByEmail.get (email),
        /** Starts a session; expired ones go, and the user's oldest beyond the bound. */
        addSession: (tokenHash, userId, hwid) => addSession (tokenHash, userId, hwid),
        /** The user of a session in force, renewing it; undefined for an unknown or expired one. */
        findBySessionHash (tokenHash)
        {
            const time = now ();
            const row = selectSessionUser.get (tokenHash, time);
            if (! row)
                return undefined;
            const { expires_at: expiresAt, ...user } = row;
            if (expiresAt - time < sessionLifetimeMs - renewEveryMs)
                renewSession.run (time + sessionLifetimeMs, tokenHash);
            return user;
        },
        /** Ends a session: its token is refused from now on. */
        endSession: (tokenHash) => deleteSession.run (tokenHash).changes > 0,
    };
}

module.exports = { userStore };
