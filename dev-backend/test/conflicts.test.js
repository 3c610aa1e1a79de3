'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend, signUp } = require ('./support/backend');
const { connectSync, nextEvent, recorder, connected, addMember } = require ('./support/sockets');
const { createConflictWatch, placesOf } = require ('../src/sockets/conflictWatch');

describe ('conflict notices', () =>
{
    it ('reads the places of adds, deletes and moves, and nothing else', () =>
    {
        const cases = [
            [{ action: 'add', items: { track: 1, startBar: 2 } }, [{ track: 1, startBar: 2 }]],
            [{ action: 'update', items: { track: 1, startBar: 3, reverseData: { track: 0, startBar: 2 } } }, [{ track: 1, startBar: 3 }, { track: 0, startBar: 2 }]],
            [{ action: 'delete', items: [{ track: 4, startBar: 0.5 }] }, [{ track: 4, startBar: 0.5 }]],
            [{ action: 'fullSync', items: { track: 1, startBar: 2 } }, []],
            [{ action: 'add', items: { track: '1', startBar: 2 } }, []],
            [{ action: 'add', items: { track: 1, startBar: null } }, []],
            [{ action: 'add', items: Array.from ({ length: 100 }, () => ({ track: 1, startBar: 1 })) }, Array.from ({ length: 16 }, () => ({ track: 1, startBar: 1 }))],
        ];
        for (const [data, places] of cases)
            assert.deepEqual (placesOf (data), places, JSON.stringify (data).slice (0, 80));
    });

    it ('reports two users naming one place within the window, not one user twice or after the window', () =>
    {
        let time = 1000;
        const sent = [];
        const nsp = { in: (room) => ({ fetchSockets: async () => [{ rooms: new Set (['project:p']), emit: (e, n) => sent.push ([room, e, n.userIds]) }] }) };
        const watch = createConflictWatch ({ nsp, roomOf: (p) => `project:${p}`, userRoom: (u) => `user:${u}`, windowMs: 2000, now: () => time });
        const update = (track, startBar) => ({ action: 'update', items: { track, startBar } });

        watch.note ('p', 'a', update (1, 4));
        watch.note ('p', 'a', update (1, 4));
        watch.note ('p', 'b', update (2, 4));
        watch.note ('p', 'b', update (1, 4.02));
        watch.note ('q', 'b', update (1, 4));
        assert.equal (sent.length, 0);

        time += 1999;
        watch.note ('p', 'b', update (1, 4.005));
        return new Promise ((resolve) => setImmediate (resolve)).then (() =>
        {
            assert.deepEqual (sent, [['user:a', 'playlistSyncConflict', ['a', 'b']], ['user:b', 'playlistSyncConflict', ['a', 'b']]]);
            time += 5000;
            watch.note ('p', 'a', update (1, 4));
            return new Promise ((resolve) => setImmediate (resolve));
        }).then (() => assert.equal (sent.length, 2));
    });

    describe ('through the server', () =>
    {
        let backend, owner, editor, projectId;
        const sockets = [];
        const open = async (user) =>
        {
            const socket = connectSync (backend, user.token);
            sockets.push (socket);
            await connected (socket);
            socket.emit ('joinProject', { projectId, userId: user.userId });
            await nextEvent (socket, 'joinProjectAck');
            return socket;
        };

        before (async () =>
        {
            backend = await startBackend ();
            owner = await signUp (backend, 'owner');
            editor = await signUp (backend, 'editor');
            const created = await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Conflict Song' } });
            projectId = created.json.id;
            addMember (backend, projectId, editor.userId, 'editor', owner.userId);
        });
        after (async () =>
        {
            for (const s of sockets)
                s.disconnect ();
            await backend.stop ();
        });

        it ('sends both members a notice, on every socket of theirs in the room, and still relays the edits', async () =>
        {
            const ownerEdits = await open (owner);
            const ownerCloud = await open (owner);
            const editorEdits = await open (editor);
            const seenByOwner = recorder (ownerEdits);

            ownerEdits.emit ('playlistSync', { projectId, userId: owner.userId, action: 'update', items: { track: 3, startBar: 8, reverseData: { track: 3, startBar: 7 } } });
            await nextEvent (editorEdits, 'playlistSync');
            const atCloud = nextEvent (ownerCloud, 'playlistSyncConflict');
            const atEditor = nextEvent (editorEdits, 'playlistSyncConflict');
            const atOwnerEdits = nextEvent (ownerEdits, 'playlistSyncConflict');
            editorEdits.emit ('playlistSync', { projectId, userId: editor.userId, action: 'delete', items: { track: 3, startBar: 8 } });

            const notice = await atCloud;
            assert.equal (notice.projectId, projectId);
            assert.equal (notice.track, 3);
            assert.equal (notice.startBar, 8);
            assert.deepEqual (notice.userIds, [owner.userId, editor.userId]);
            assert.match (notice.message, /track 3, bar 8/);
            assert.deepEqual ((await atEditor).userIds, notice.userIds);
            await atOwnerEdits;
            assert.ok (seenByOwner.some ((e) => e.event === 'playlistSync'), 'the edit itself is relayed as before');
        });
    });
});
