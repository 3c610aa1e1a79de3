'use strict';

const { describe, it } = require ('node:test');
const assert = require ('node:assert/strict');
const Database = require ('better-sqlite3');

const { migrate } = require ('../src/db/database');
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
