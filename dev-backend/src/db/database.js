'use strict';

const crypto = require ('node:crypto');
const fs = require ('node:fs');
const path = require ('node:path');
const Database = require ('better-sqlite3');
const { migrations: defaultMigrations } = require ('./schema');

const fileName = 'lumivard.sqlite3';

/** The SHA-256 of a text as hex, as content is named in the database (and in SQL, `sha256_hex`). */
function sha256Hex (text)
{
    return crypto.createHash ('sha256').update (text, 'utf8').digest ('hex');
}

function migrate (db, migrations = defaultMigrations)
{
    // Migrations may name content by its hash.
    db.function ('sha256_hex', { deterministic: true }, (text) => (text === null ? null : sha256Hex (text)));

    const current = db.pragma ('user_version', { simple: true });
    const latest = migrations.reduce ((max, m) => Math.max (max, m.version), 0);

    // A database written by a newer backend may hold data this one would damage.
    if (current > latest)
        throw new Error (`database schema version ${current} is newer than this server's ${latest}`);

    const pending = migrations
        .filter ((m) => m.version > current)
        .sort ((a, b) => a.version - b.version);

    for (const migration of pending)
    {
        db.transaction (() =>
        {
            db.exec (migration.sql);
            db.pragma (`user_version = ${Number (migration.version)}`);
        }) ();
    }

    return { from: current, to: Math.max (current, latest) };
}

function openDatabase (dataDir, { migrations } = {})
{
    fs.mkdirSync (dataDir, { recursive: true });
    const db = new Database (path.join (dataDir, fileName));
    try
    {
        db.pragma ('journal_mode = WAL');
        db.pragma ('foreign_keys = ON');
        db.pragma ('busy_timeout = 5000');
        // The server's thread and its sync worker each write through a connection of their own. A
        // transaction that reads before it writes would fail at once ("database is locked") when
        // the other connection wrote in between, so every transaction takes the write lock when it
        // begins (waiting for it as for any lock); one that only reads asks for .deferred.
        const transaction = db.transaction.bind (db);
        db.transaction = (fn) => transaction (fn).immediate;
        migrate (db, migrations);
    }
    catch (error)
    {
        db.close();
        throw error;
    }
    return db;
}

/** True for the error SQLite raises when a UNIQUE or PRIMARY KEY constraint is hit. */
function isUniqueViolation (error)
{
    return error && (error.code === 'SQLITE_CONSTRAINT_UNIQUE' || error.code === 'SQLITE_CONSTRAINT_PRIMARYKEY');
}

module.exports = { openDatabase, migrate, isUniqueViolation, sha256Hex, fileName };
