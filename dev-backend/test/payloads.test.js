'use strict';

// Issue 12, fault 1: a payload nested far too deep, at every entry point, is
// dropped before it is relayed or stored; the sender hears of it where the
// protocol has an error event; the server goes on answering and relaying.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend, signUp } = require ('./support/backend');
const { connectSync, nextEvent, connected, addMember, connectEventSocket, waitFor, befriend } = require ('./support/sockets');
const { rawSync, deepJson, deepValue } = require ('./support/raw');
const { guarded } = require ('../src/sockets/connectionLimits');

const levels = 100000;

describe ('payloads nested too deep', () =>
{
    let backend, owner, editor, viewer, friend, projectId;
    const closers = [];

    before (async () =>
    {
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
        editor = await signUp (backend, 'editor');
        viewer = await signUp (backend, 'viewer');
        friend = await signUp (backend, 'friend');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Deep' } })).json.id;
        addMember (backend, projectId, editor.userId, 'editor', owner.userId);
        addMember (backend, projectId, viewer.userId, 'viewer', owner.userId);
        await befriend (backend, owner, friend);
    });
    after (async () =>
    {
        for (const close of closers)
            close ();
        await backend.stop ();
    });

    const raw = async (user) =>
    {
        const socket = await rawSync (backend, user.token);
        closers.push (socket.close);
        return socket;
    };
    const joinRaw = async (socket, user) =>
    {
        socket.send ('joinProject', { projectId, userId: user.userId });
        const ack = await socket.next ('joinProjectAck');
        assert.deepEqual (ack, { projectId, seq: ack.seq, started: ack.started });
    };
    const droppedLine = (event, userId) =>
        backend.logLines.find ((l) => l.startsWith (`sync dropped ${event} from user=${userId}`) && l.includes ('nested deeper than 64 levels'));

    /** The server still answers /health and relays an ordinary event between two members. */
    async function stillServing ()
    {
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
        const a = await connected (connectSync (backend, owner.token));
        const b = await connected (connectSync (backend, editor.token));
        closers.push (() => a.disconnect (), () => b.disconnect ());
        for (const [s, u] of [[a, owner], [b, editor]])
        {
            s.emit ('joinProject', { projectId, userId: u.userId });
            await nextEvent (s, 'joinProjectAck');
        }
        a.emit ('cursorPosition', { projectId, userId: owner.userId, position: { x: 3, y: 4 } });
        assert.deepEqual ((await nextEvent (b, 'cursorPosition')).position, { x: 3, y: 4 });
        a.disconnect ();
        b.disconnect ();
    }

    it ('drops a "/sync" relay to a room (a viewer alone in its room)', async () =>
    {
        const socket = await raw (viewer);
        await joinRaw (socket, viewer);
        socket.sendText ('cursorPosition', `{"projectId":"${projectId}","position":${deepJson (levels)}}`);
        await waitFor (() => droppedLine ('cursorPosition', viewer.userId));
        // No error event exists for room events; the socket stays connected.
        socket.send ('registerUser', { userId: viewer.userId });
        assert.deepEqual (await socket.next ('registerUser'), { status: 'ok' });
        await stillServing ();
    });

    it ('drops a share to a user and tells the sender', async () =>
    {
        const sender = await raw (owner);
        const recipient = await raw (friend);
        sender.sendText ('shareProject', `{"recipientId":"${friend.userId}","projectName":"Deep","projectData":${deepJson (levels)}}`);
        assert.match ((await sender.next ('shareProjectError')).message, /nested deeper than 64 levels/);
        assert.ok (droppedLine ('shareProject', owner.userId));
        // An ordinary share still arrives, and the deep one never did.
        sender.send ('shareProject', { recipientId: friend.userId, projectName: 'Flat', projectData: { name: 'Flat' } });
        assert.equal ((await recipient.next ('shareProject')).projectName, 'Flat');
        assert.equal (recipient.count ('shareProject'), 1);
        await stillServing ();
    });

    it ('neither stores nor relays a full playlist nested too deep, so project state stays sendable', async () =>
    {
        const ownerSocket = await raw (owner);
        const editorSocket = await raw (editor);
        await joinRaw (ownerSocket, owner);
        await joinRaw (editorSocket, editor);

        const items = { notes: [{ track: 0, startBar: 1 }] };
        ownerSocket.send ('playlistSync', { projectId, action: 'fullSync', items });
        await editorSocket.next ('playlistSync');
        ownerSocket.sendText ('playlistSync', `{"projectId":"${projectId}","action":"fullSync","items":${deepJson (levels)}}`);
        await waitFor (() => droppedLine ('playlistSync', owner.userId));

        editorSocket.send ('requestProjectState', { projectId });
        const state = await editorSocket.next ('projectState');
        assert.deepEqual (state, { projectId, seq: state.seq, revision: state.seq, playlist: items });
        assert.equal (editorSocket.count ('playlistSync'), 1, 'the deep playlist was not relayed');
        await stillServing ();
    });

    it ('drops an event socket subscription and answers with an error', async () =>
    {
        const socket = connectEventSocket (backend, owner.token);
        closers.push (() => socket.ws.close ());
        await socket.opened;
        // As deep as a 64 KiB frame can nest.
        socket.ws.send (`{"event":"subscribeFriendRequests","data":{"userId":"${owner.userId}","extra":${deepJson (10000)}}}`);
        await waitFor (() => socket.messages.length === 1);
        assert.equal (socket.messages[0].event, 'error');
        assert.match (socket.messages[0].data.message, /nested deeper than 64 levels/);
        socket.send ('subscribeFriendRequests', { userId: owner.userId });
        await waitFor (() => socket.messages.length === 2);
        assert.equal (socket.messages[1].event, 'subscribed');
        await stillServing ();
    });

    it ('refuses a REST body with 400', async () =>
    {
        const res = await backend.request ('POST', '/project', { token: owner.token, body: `{"name":"Deep","extra":${deepJson (levels)}}` });
        assert.equal (res.status, 400);
        assert.match (res.json.message, /nested deeper than 64 levels/);
        // 64 levels are accepted.
        const ok = await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Fine', extra: deepValue (62) } });
        assert.equal (ok.status, 201);
        await stillServing ();
    });

    it ('keeps a handler that throws or rejects from reaching the event loop', async () =>
    {
        const lines = [];
        guarded ((l) => lines.push (l), 'sync test', () => { throw new RangeError ('Maximum call stack size exceeded'); }) ();
        guarded ((l) => lines.push (l), 'sync async test', async () => { throw new Error ('rejected'); }) ();
        await waitFor (() => lines.length === 2);
        assert.match (lines[0], /^sync test failed, dropped: RangeError/);
        assert.match (lines[1], /^sync async test failed, dropped: Error: rejected/);
    });
});
