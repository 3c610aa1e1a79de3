'use strict';

const { describe, it } = require ('node:test');
const assert = require ('node:assert/strict');
const fs = require ('node:fs');
const os = require ('node:os');
const path = require ('node:path');

const Database = require ('better-sqlite3');

const { migrate, openDatabase } = require ('../src/db/database');
const { migrations } = require ('../src/db/schema');
const { projectSync } = require ('../src/projects/projectSync');

/** Two connections to one database, as two server processes would have, with the project p1. */
function twoServers ()
{
    const dataDir = fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-order-'));
    const db = openDatabase (dataDir);
    const insertUser = db.prepare ('INSERT INTO users (id, username, email, first_name, last_name, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)');
    for (const id of ['owner', 'editor'])
        insertUser.run (id, id, `${id}@example.test`, 'T', 'U', 'x', 'now');
    db.prepare ('INSERT INTO projects (id, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run ('p1', 'p1', 'owner', 'now', 'now');
    const other = openDatabase (dataDir);
    return {
        here: projectSync (db),
        there: projectSync (other),
        done: () => { other.close (); db.close (); fs.rmSync (dataDir, { recursive: true, force: true }); },
    };
}

const clip = (clipId, track) => ({ clipId, track, startBar: 1, lengthBars: 1, patternName: 'Lead' });
const push = (clips) => ({ action: 'fullSync', items: { notes: clips } });

describe ('the order of a project shared by several servers', () =>
{
    it ('refuses a full push that misses an edit another server ordered after its base, and takes one that holds it', () =>
    {
        const { here, there, done } = twoServers ();
        try
        {
            const first = here.append ('p1', 'owner', 'o1', 'playlistSync', { action: 'add', items: clip ('a', 0) });
            assert.equal (here.state ('p1').revision, first.seq);

            // The other server orders an editor's edit; this one still holds the state before it.
            const theirs = there.append ('p1', 'editor', 'e1', 'playlistSync', { action: 'add', items: clip ('b', 1) });
            assert.equal (theirs.seq, first.seq + 1);

            const stale = here.append ('p1', 'owner', 'o2', 'playlistSync', push ([clip ('a', 0)]), { fullPush: true, fullPushBase: first.seq });
            assert.deepEqual (stale, { stale: true, revision: theirs.seq });
            assert.equal (there.seqOf ('p1'), theirs.seq, 'a refused push takes no seq');
            assert.deepEqual (there.state ('p1').state.playlist.notes.map ((c) => c.clipId), ['a', 'b']);

            const current = here.append ('p1', 'owner', 'o3', 'playlistSync', push ([clip ('a', 0), clip ('b', 1)]), { fullPush: true, fullPushBase: theirs.seq });
            assert.equal (current.seq, theirs.seq + 1);

            // What the pushing connection itself sent after the base is in the push, wherever it
            // was ordered; the same user's other connection is not. A resend of a taken push is not refused.
            const mine = there.append ('p1', 'owner', 'o4', 'playlistSync', { action: 'add', items: clip ('c', 2) }, { connectionId: 'owner-laptop' });
            const fromElsewhere = here.append ('p1', 'owner', 'o6', 'playlistSync', push ([clip ('c', 2)]), { fullPush: true, fullPushBase: current.seq, connectionId: 'owner-phone' });
            assert.deepEqual (fromElsewhere, { stale: true, revision: mine.seq });
            const withMine = here.append ('p1', 'owner', 'o5', 'playlistSync', push ([clip ('c', 2)]), { fullPush: true, fullPushBase: current.seq, connectionId: 'owner-laptop' });
            assert.equal (withMine.seq, mine.seq + 1);
            assert.deepEqual (here.append ('p1', 'owner', 'o3', 'playlistSync', push ([]), { fullPush: true, fullPushBase: 0 }), { seq: current.seq, duplicate: true });
        }
        finally
        {
            done ();
        }
    });

    it ('takes the owner\'s first copy into a project members edited before it, their edits folded on top, and only once', () =>
    {
        const { here, there, done } = twoServers ();
        try
        {
            // A member edits before the owner's first copy came (the owner's connection was away).
            there.append ('p1', 'editor', 'e1', 'playlistSync', { action: 'add', items: clip ('theirs', 1) });
            there.append ('p1', 'editor', 'e2', 'markerAdded', { marker: { id: 'm1', name: 'Verse', position: 4 } });
            assert.equal (here.isStarted ('p1'), false);

            const project = { patterns: { patterns: [{ id: 'pat1', name: 'Pattern1', notes: [] }] }, tempoMap: { defaultTempo: 133 }, playlist: { notes: [clip ('mine', 0)] } };
            const data = { action: 'fullSync', project, items: project.playlist };
            // As the server's worker orders it: with the text it came in, which is not what is stored.
            const first = here.append ('p1', 'owner', 'o1', 'playlistSync', data, { fullPush: true, fullPushBase: 0, text: JSON.stringify (data) });
            assert.equal (first.seq, 3);
            assert.equal (here.isStarted ('p1'), true);

            // What is relayed and what the state holds: the owner's copy with the member's edits on it.
            for (const document of [JSON.parse (first.text).project, there.state ('p1').state])
            {
                assert.deepEqual (document.playlist.notes.map ((c) => c.clipId), ['mine', 'theirs']);
                assert.deepEqual (document.markers.markers.map ((m) => m.name), ['Verse']);
                assert.equal (document.tempoMap.defaultTempo, 133);
                assert.deepEqual (document.patterns.patterns.map ((p) => p.name), ['Pattern1']);
            }

            // Once started, a copy based on 0 that misses an edit is stale, as before.
            there.append ('p1', 'editor', 'e3', 'playlistSync', { action: 'add', items: clip ('later', 2) });
            assert.deepEqual (here.append ('p1', 'owner', 'o2', 'playlistSync', push ([clip ('mine', 0)]), { fullPush: true, fullPushBase: 0 }), { stale: true, revision: 4 });
        }
        finally
        {
            done ();
        }
    });

    // Fault: a restore counted as the project's start, so the owner's first copy after it was stale
    // for good. On the copy, each restore keeps the edits of its snapshot's revision, as it did.
    it ('takes the owner\'s first copy after restores made before it, with the edits each restore kept', () =>
    {
        const { here, there, done } = twoServers ();
        try
        {
            const editor = { id: 'editor', username: 'editor' };
            const add = (id) => there.append ('p1', 'editor', id, 'playlistSync', { action: 'add', items: clip (id, 1) });
            add ('a');
            const first = there.snapshot ('p1', 'editor', 'a');
            add ('b');
            there.restore ('p1', first.id, editor);
            add ('c');
            const second = there.snapshot ('p1', 'editor', 'a and c');
            add ('d');
            there.restore ('p1', second.id, editor);
            add ('e');
            assert.deepEqual (there.state ('p1').state.playlist.notes.map ((c) => c.clipId), ['a', 'c', 'e']);
            assert.equal (here.isStarted ('p1'), false);

            const taken = here.append ('p1', 'owner', 'o1', 'playlistSync', push ([clip ('mine', 0)]), { fullPush: true, fullPushBase: 0 });
            assert.equal (taken.seq, 8);
            assert.deepEqual (there.state ('p1').state.playlist.notes.map ((c) => c.clipId), ['mine', 'a', 'c', 'e']);
        }
        finally
        {
            done ();
        }
    });

    // Fault: a restore names the snapshot it brought back; once the snapshot was deleted (its member
    // took 100 more), which edits the restore kept was no longer known, and the owner's first copy
    // was refused as stale. A restore an older server made keeps its snapshot's revision from the
    // upgrade on, while the snapshot is still there.
    it ('takes the owner\'s first copy after a restore made before an upgrade whose snapshot is deleted after it', () =>
    {
        const dataDir = fs.mkdtempSync (path.join (os.tmpdir (), 'lumivard-upgrade-'));
        try
        {
            // The database as the last version left it: two clips, a snapshot of the first, a restore of it.
            const older = new Database (path.join (dataDir, 'lumivard.sqlite3'));
            migrate (older, migrations.filter ((m) => m.version <= 15));
            const insertUser = older.prepare ('INSERT INTO users (id, username, email, first_name, last_name, password_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)');
            for (const id of ['owner', 'editor'])
                insertUser.run (id, id, `${id}@example.test`, 'T', 'U', 'x', 'now');
            older.prepare ('INSERT INTO projects (id, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)').run ('p1', 'p1', 'owner', 'now', 'now');
            const event = older.prepare ('INSERT INTO project_events (project_id, seq, user_id, event, data, created_at) VALUES (?, ?, ?, ?, ?, ?)');
            const added = (id, seq) => JSON.stringify ({ projectId: 'p1', action: 'add', items: clip (id, 1), seq });
            event.run ('p1', 1, 'editor', 'playlistSync', added ('kept', 1), 'now');
            event.run ('p1', 2, 'editor', 'playlistSync', added ('undone', 2), 'now');
            older.prepare ('INSERT INTO snapshot_states (hash, state) VALUES (?, ?)').run ('h1', JSON.stringify ({ playlist: { notes: [clip ('kept', 1)] } }));
            older.prepare (`INSERT INTO project_snapshots (id, project_id, created_by, description, state_hash, format, revision, created_at)
                            VALUES ('s1', 'p1', 'editor', 'early', 'h1', 2, 1, 'now')`).run ();
            event.run ('p1', 3, 'editor', 'projectState', JSON.stringify ({ projectId: 'p1', restoredSnapshotId: 's1', state: { playlist: { notes: [clip ('kept', 1)] } }, seq: 3 }), 'now');
            older.prepare ('INSERT INTO project_sync (project_id, seq) VALUES (?, ?)').run ('p1', 3);
            older.close ();

            const db = openDatabase (dataDir);
            try
            {
                db.prepare ('DELETE FROM project_snapshots').run ();
                const sync = projectSync (db);
                const taken = sync.append ('p1', 'owner', 'o1', 'playlistSync', push ([clip ('mine', 0)]), { fullPush: true, fullPushBase: 0 });
                assert.equal (taken.seq, 4);
                assert.deepEqual (sync.state ('p1').state.playlist.notes.map ((c) => c.clipId), ['mine', 'kept']);
            }
            finally
            {
                db.close ();
            }
        }
        finally
        {
            fs.rmSync (dataDir, { recursive: true, force: true });
        }
    });

    it ('lets a deleted pattern take every clip of its name from the state, audio clips too, as each member does', () =>
    {
        const { here, done } = twoServers ();
        try
        {
            here.append ('p1', 'owner', 'p', 'patternSync', { action: 'add', patternId: 'pat1', name: 'Lead', pattern: { name: 'Lead', notes: [] } });
            here.append ('p1', 'owner', 'c1', 'playlistSync', { action: 'add', items: clip ('midi', 0) });
            here.append ('p1', 'owner', 'c2', 'playlistSync', { action: 'add', items: { ...clip ('audio', 1), isAudioPattern: true } });
            here.append ('p1', 'owner', 'c3', 'playlistSync', { action: 'add', items: { ...clip ('other', 2), patternName: 'Bass' } });
            here.append ('p1', 'owner', 'd', 'patternSync', { action: 'delete', patternId: 'pat1', name: 'Lead' });
            assert.deepEqual (here.state ('p1').state.playlist.notes.map ((c) => c.clipId), ['other']);
        }
        finally
        {
            done ();
        }
    });
});
