'use strict';

const crypto = require ('node:crypto');
const { sessions: sessionLimits } = require ('../limits');
const { usernameKey } = require ('./names');

/**
 * SQL for users and their sessions. A session lasts `sessionLifetimeMs` from its
 * last use: using it renews it (written at most once per `renewEveryMs`, not on
 * every request). Each user keeps their newest sessions up to a bound.
 */
function userStore (db, { sessionLifetimeMs = sessionLimits.lifetimeMs, now = () => Date.now () } = {})
{
    const renewEveryMs = Math.min (sessionLimits.renewEveryMs, sessionLifetimeMs / 2);
    const insertUser = db.prepare (`
        INSERT INTO users (id, username, username_key, email, first_name, last_name, password_hash, created_at)
        VALUES (@id, @username, @username_key, @email, @first_name, @last_name, @password_hash, @created_at)`);
    const selectByKey = db.prepare ('SELECT 1 FROM users WHERE username_key = ?');
    const selectUnkeyed = db.prepare ('SELECT id, username FROM users WHERE username_key IS NULL');
    const setKey = db.prepare ('UPDATE users SET username_key = ? WHERE id = ?');
    // Users registered before names were keyed.
    db.transaction (() =>
    {
        for (const row of selectUnkeyed.all ())
            setKey.run (usernameKey (row.username), row.id);
    }) ();

    /** Inserts the user unless a name that looks the same is taken (null then); one transaction, as several servers may race. */
    const insertUnlessLookalike = db.transaction ((user) =>
    {
        if (selectByKey.get (user.username_key))
            return null;
        insertUser.run (user);
        return user;
    });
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
        /** Registers the user; null when a user name that looks the same is taken. */
        create (fields)
        {
            const user = { id: crypto.randomUUID(), created_at: new Date().toISOString(), ...fields, username_key: usernameKey (fields.username) };
            return insertUnlessLookalike.immediate (user);
        },
        /** Whether a user name that looks like this one is taken. */
        isLookalikeTaken: (username) => selectByKey.get (usernameKey (username)) !== undefined,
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
