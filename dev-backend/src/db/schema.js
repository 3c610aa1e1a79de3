'use strict';

/**
 * Numbered migrations. The database's PRAGMA user_version holds the number of
 * the last one applied; each runs once, in its own transaction. Never edit a
 * migration that has shipped: add the next one.
 */
const migrations = [
    {
        version: 1,
        name: 'users and sessions',
        sql: `
            CREATE TABLE users (
                id            TEXT PRIMARY KEY,
                username      TEXT NOT NULL UNIQUE COLLATE NOCASE,
                email         TEXT NOT NULL UNIQUE COLLATE NOCASE,
                first_name    TEXT NOT NULL,
                last_name     TEXT NOT NULL,
                password_hash TEXT NOT NULL,
                created_at    TEXT NOT NULL
            );

            -- Only the SHA-256 of a token is kept, so a copy of the database
            -- does not let anyone sign in.
            CREATE TABLE sessions (
                token_hash TEXT PRIMARY KEY,
                user_id    TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
                hwid       TEXT NOT NULL DEFAULT '',
                created_at TEXT NOT NULL
            );
            CREATE INDEX sessions_user ON sessions(user_id);
        `,
    },
];

module.exports = { migrations };
