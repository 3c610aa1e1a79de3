'use strict';

const { describe, it } = require ('node:test');
const assert = require ('node:assert/strict');
const fs = require ('node:fs');
const os = require ('node:os');
const path = require ('node:path');
const Database = require ('better-sqlite3');

const { migrate, openDatabase } = require ('../src/db/database');
const { migrations } = require ('../src/db/schema');

const tableNames = (db) => db.prepare ("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name").pluck().all();
const version = (db) => db.pragma ('user_version', { simple: true });

describe ('schema migrations', () =>
{
    const steps = [
        { version: 1, sql: 'CREATE TABLE a (x INTEGER);' },
        { version: 2, sql: 'CREATE TABLE b (y INTEGER);' },
    ];

    it ('numbers the shipped migrations 1, 2, 3, ... without gaps', () =>
    {
        assert.deepEqual (migrations.map ((m) => m.version), migrations.map ((_, i) => i + 1));
    });

    it ('applies only the migrations a database has not seen yet', () =>
    {
        const db = new Database (':memory:');
        assert.deepEqual (migrate (db, steps.slice (0, 1)), { from: 0, to: 1 });
        assert.deepEqual (tableNames (db), ['a']);

        db.exec ('INSERT INTO a VALUES (7)');
        assert.deepEqual (migrate (db, steps), { from: 1, to: 2 });
        assert.deepEqual (tableNames (db), ['a', 'b']);
        assert.equal (db.prepare ('SELECT x FROM a').pluck().get(), 7);

        assert.deepEqual (migrate (db, steps), { from: 2, to: 2 });
        assert.equal (version (db), 2);
    });

    it ('rolls a failing migration back whole', () =>
    {
        const db = new Database (':memory:');
        migrate (db, steps.slice (0, 1));
        const broken = [...steps.slice (0, 1), { version: 2, sql: 'CREATE TABLE c (z INTEGER); INSERT INTO missing VALUES (1);' }];
        assert.throws (() => migrate (db, broken));
        assert.equal (version (db), 1);
        assert.deepEqual (tableNames (db), ['a']);
    });

    it ('refuses a database written by a newer schema', () =>
    {
        const db = new Database (':memory:');
        db.pragma ('user_version = 99');
        assert.throws (() => migrate (db, steps), /newer/);
    });
});

describe ('two connections to one database', () =>
{
    // Fault: the sync worker's connection wrote beside the server's, and a transaction that read
    // before it wrote (a snapshot counting the project's snapshots first) failed at once with
    // "database is locked" when the other connection wrote in between: the snapshot was answered 500.
    it ('lets a transaction that reads before it writes finish while the other connection writes', () =>
    {
        const dir = fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-db-'));
        const server = openDatabase (dir, { migrations: [{ version: 1, sql: 'CREATE TABLE t (x INTEGER);' }] });
        const worker = openDatabase (dir, { migrations: [{ version: 1, sql: 'CREATE TABLE t (x INTEGER);' }] });
        try
        {
            // The other connection does not wait here: it finds the lock taken or writes at once.
            server.pragma ('busy_timeout = 0');
            const othersWrite = () =>
            {
                try
                {
                    server.prepare ('INSERT INTO t VALUES (2)').run ();
                    return 'written';
                }
                catch (error)
                {
                    return error.code;
                }
            };
            const readThenWrite = worker.transaction (() =>
            {
                const count = worker.prepare ('SELECT count (*) FROM t').pluck ().get ();
                const other = othersWrite ();
                worker.prepare ('INSERT INTO t VALUES (?)').run (count + 1);
                return other;
            });
            assert.equal (readThenWrite (), 'SQLITE_BUSY', 'the other connection waits for the write lock');
            assert.deepEqual (server.prepare ('SELECT x FROM t').pluck ().all (), [1]);
            assert.equal (othersWrite (), 'written', 'and takes it once the transaction is done');

            // A transaction that only reads takes no write lock.
            const onlyRead = worker.transaction (() => [worker.prepare ('SELECT count (*) FROM t').pluck ().get (), othersWrite ()]).deferred;
            assert.deepEqual (onlyRead (), [2, 'written']);
        }
        finally
        {
            server.close ();
            worker.close ();
            fs.rmSync (dir, { recursive: true, force: true });
        }
    });
});
