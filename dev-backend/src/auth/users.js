'use strict';

const crypto = require ('node:crypto');

/** SQL for users and their sessions. */
function userStore (db)
{
    const insertUser = db.prepare (`
        INSERT INTO users (id, username, email, first_name, last_name, password_hash, created_at)
        VALUES (@id, @username, @email, @first_name, @last_name, @password_hash, @created_at)`);
    const selectByUsername = db.prepare ('SELECT * FROM users WHERE username = ?');
    const selectByEmail = db.prepare ('SELECT * FROM users WHERE email = ?');
    const insertSession = db.prepare (`
        INSERT INTO sessions (token_hash, user_id, hwid, created_at) VALUES (?, ?, ?, ?)`);
    const selectSessionUser = db.prepare (`
        SELECT u.id, u.username, u.email, u.first_name, u.last_name
        FROM sessions s JOIN users u ON u.id = s.user_id
        WHERE s.token_hash = ?`);

    return {
        create (fields)
        {
            const user = { id: crypto.randomUUID(), created_at: new Date().toISOString(), ...fields };
            insertUser.run (user);
            return user;
        },
        findByUsername: (username) => selectByUsername.get (username),
        findByEmail: (email) => selectByEmail.get (email),
        addSession: (tokenHash, userId, hwid) =>
            insertSession.run (tokenHash, userId, hwid, new Date().toISOString()),
        findBySessionHash: (tokenHash) => selectSessionUser.get (tokenHash),
    };
}

module.exports = { userStore };
