'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const WebSocket = require ('ws');

const { startBackend, signUp, ca } = require ('./support/backend');
const { rawSocketIo } = require ('./support/raw');
const { authenticatedFrameBytes, socketFrames } = require ('../src/limits');
const { connectSync, nextEvent, recorder, connected, addMember, connectEventSocket, waitFor, befriend } = require ('./support/sockets');

describe ('"/sync" namespace', () =>
{
    let backend, owner, editor, viewer, stranger, projectId;
    const sockets = [];
    const open = async (user) =>
    {
        const socket = connectSync (backend, user.token);
        sockets.push (socket);
        return connected (socket);
    };

    before (async () =>
    {
        backend = await startBackend ({ pingIntervalMs: 500, pingTimeoutMs: 5000 });
        owner = await signUp (backend, 'owner');
        editor = await signUp (backend, 'editor');
        viewer = await signUp (backend, 'viewer');
        stranger = await signUp (backend, 'stranger');
        const created = await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Sync Song' } });
        projectId = created.json.id;
        addMember (backend, projectId, editor.userId, 'editor', owner.userId);
        addMember (backend, projectId, viewer.userId, 'viewer', owner.userId);
        await befriend (backend, owner, stranger);
    });
    after (async () =>
    {
        for (const s of sockets)
            s.disconnect ();
        await backend.stop ();
    });

    const join = async (socket, user) =>
    {
        socket.emit ('joinProject', { projectId, userId: user.userId });
        const ack = await nextEvent (socket, 'joinProjectAck');
        assert.deepEqual (ack, { projectId, seq: ack.seq, started: ack.started });
        assert.ok (Number.isInteger (ack.seq) && ack.seq >= 0, 'the ack names the last edit\'s seq');
        assert.equal (typeof ack.started, 'boolean', 'and whether the project\'s state was started');
        return ack;
    };

    it ('refuses a socket without a valid token', async () =>
    {
        for (const token of [undefined, '', 'f'.repeat (64), 'not-a-token'])
        {
            const socket = connectSync (backend, token);
            sockets.push (socket);
            const error = await new Promise ((resolve) => socket.once ('connect_error', resolve));
            assert.equal (error.message, 'Unauthorized', String (token));
        }
    });

    it ('answers the join with the raw frames a native client expects', async () =>
    {
        const ws = new WebSocket (`wss://localhost:${backend.port}/socket.io/?EIO=4&transport=websocket`, { ca });
        const frames = [];
        ws.on ('message', (raw) => frames.push (raw.toString ()));
        await new Promise ((resolve) => ws.once ('open', resolve));
        ws.send (`40/sync,${JSON.stringify ({ token: owner.token })}`);
        await waitFor (() => frames.length >= 2);
        const open = JSON.parse (frames[0].slice (1));
        assert.equal (frames[0][0], '0');
        assert.equal (open.pingInterval, 500);
        assert.equal (open.maxPayload, authenticatedFrameBytes);
        assert.match (frames[1], /^40\/sync,\{"sid":"[^"]+"\}$/);

        // A ping arrives, and a pong keeps the connection.
        await waitFor (() => frames.includes ('2'));
        ws.send ('3');
        ws.send ('42/sync,' + JSON.stringify (['registerUser', { userId: owner.userId }], null, 2));
        await waitFor (() => frames.some ((f) => f.startsWith ('42/sync,["registerUser"')));
        assert.deepEqual (JSON.parse (frames.find ((f) => f.startsWith ('42/sync,["registerUser"')).slice (8)),
                          ['registerUser', { status: 'ok' }]);
        ws.close ();
    });

    it ('registers only the signed-in user', async () =>
    {
        const socket = await open (editor);
        socket.emit ('registerUser', { userId: editor.userId });
        assert.deepEqual (await nextEvent (socket, 'registerUser'), { status: 'ok' });
        socket.emit ('registerUser', { userId: owner.userId });
        const refused = await nextEvent (socket, 'registerUser');
        assert.equal (refused.status, 'error');
        assert.match (refused.message, /does not match/);
    });

    it ('joins only projects of the user, as that user', async () =>
    {
        const socket = await open (stranger);
        socket.emit ('joinProject', { projectId, userId: stranger.userId });
        assert.match ((await nextEvent (socket, 'joinProjectError')).message, /not a member/);

        const other = await open (editor);
        other.emit ('joinProject', { projectId, userId: owner.userId });
        await nextEvent (other, 'joinProjectError');
    });

    it ('relays room events to every other socket of the room, the sender\'s second socket included, stamped with the sender', async () =>
    {
        const ownerA = await open (owner);
        const ownerB = await open (owner);
        const editorSocket = await open (editor);
        const outsider = await open (stranger);
        for (const [s, u] of [[ownerA, owner], [ownerB, owner], [editorSocket, editor]])
            await join (s, u);
        const seenA = recorder (ownerA);
        const seenOutsider = recorder (outsider);

        const payload = { projectId, userId: editor.userId, action: 'update', items: [{ track: 1, startBar: 4.0 }], timestamp: 1 };
        editorSocket.emit ('playlistSync', payload);
        const atB = await nextEvent (ownerB, 'playlistSync');
        assert.deepEqual (atB, { ...payload, seq: atB.seq });
        assert.ok (Number.isInteger (atB.seq) && atB.seq > 0);

        // An impersonating sender id is overwritten with the signed-in user's.
        // Both listen before it is sent: either may hear it first.
        const heard = Promise.all ([nextEvent (ownerA, 'markerAdded'), nextEvent (editorSocket, 'markerAdded')]);
        ownerB.emit ('markerAdded', { projectId, userId: editor.userId, marker: { name: 'Verse', position: 4 } });
        const [marker, atEditor] = await heard;
        assert.equal (marker.userId, owner.userId);
        assert.equal (atEditor.userId, owner.userId);

        // A later event reaches ownerA after anything relayed to it before: then no echo can be on its way.
        editorSocket.emit ('cursorPosition', { projectId, userId: editor.userId, position: { x: 0, y: 0 } });
        await nextEvent (ownerA, 'cursorPosition');
        assert.equal (seenA.filter ((e) => e.event === 'markerAdded').length, 1, 'no echo to the sending socket');
        assert.deepEqual (seenOutsider, []);
    });

    it ('drops edits from viewers but relays their cursors', async () =>
    {
        const viewerSocket = await open (viewer);
        const ownerSocket = await open (owner);
        await join (viewerSocket, viewer);
        await join (ownerSocket, owner);
        const seen = recorder (ownerSocket);

        viewerSocket.emit ('playlistSync', { projectId, userId: viewer.userId, action: 'add', items: [] });
        viewerSocket.emit ('undo', { projectId, userId: viewer.userId });
        viewerSocket.emit ('cursorPosition', { projectId, userId: viewer.userId, position: { x: 1, y: 2 } });
        // The cursor was sent last, so the edits before it have been handled once it arrives.
        await nextEvent (ownerSocket, 'cursorPosition');
        assert.deepEqual (seen.map ((e) => e.event), ['cursorPosition']);
        assert.ok (backend.logLines.some ((l) => /sync dropped playlistSync .*role viewer/.test (l)));
    });

    it ('keeps the owner\'s full playlist based on the last edit, marks it, and answers requestProjectState', async () =>
    {
        const ownerSocket = await open (owner);
        const editorSocket = await open (editor);
        const { seq } = await join (ownerSocket, owner);
        await join (editorSocket, editor);

        const items = { notes: [{ track: 0, startBar: 1 }], loopEndTime: 8, trackSettings: {} };
        ownerSocket.emit ('playlistSync', { projectId, userId: owner.userId, action: 'fullSync', items, timestamp: 5, baseRevision: seq });
        const relayed = await nextEvent (editorSocket, 'playlistSync');
        assert.equal (relayed.isFromOwner, true);
        assert.equal (relayed.seq, seq + 1);

        // An editor cannot pass itself off as the owner: its full push is neither taken nor relayed.
        const seenByOwner = recorder (ownerSocket);
        editorSocket.emit ('playlistSync', { projectId, userId: editor.userId, action: 'fullSync', items: { notes: [] }, isFromOwner: true, editId: 'editor-push' });
        assert.equal ((await nextEvent (editorSocket, 'editAck')).refused, true);
        editorSocket.emit ('markerAdded', { projectId, userId: editor.userId, marker: { id: 'after', name: 'After', position: 1 } });
        await nextEvent (ownerSocket, 'markerAdded');
        assert.deepEqual (seenByOwner.map ((e) => e.event), ['markerAdded']);

        editorSocket.emit ('requestProjectState', { projectId, userId: editor.userId });
        assert.deepEqual (await nextEvent (editorSocket, 'projectState'), { projectId, seq: seq + 2, revision: seq + 2, playlist: items });
    });

    // The join's "started" is read by the sync worker (from the log), and plug-in edits are folded
    // into the state like every other: the owner's first copy, pushed after a member's edits,
    // comes under them, and the state a member loads holds the plug-in and its knob.
    it ('tells a joining member whether the owner\'s first copy started the project, and folds plug-in edits into the state', async () =>
    {
        const created = await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Started Song' } });
        const id = created.json.id;
        addMember (backend, id, editor.userId, 'editor', owner.userId);
        const joinInto = async (socket, user) =>
        {
            socket.emit ('joinProject', { projectId: id, userId: user.userId });
            return nextEvent (socket, 'joinProjectAck');
        };
        const edit = async (socket, user, event, data, editId) =>
        {
            socket.emit (event, { projectId: id, userId: user.userId, editId, ...data });
            await waitFor (() => acks.some ((a) => a.editId === editId));
            const ack = acks.find ((a) => a.editId === editId);
            assert.equal (ack.refused, undefined, `${event}: ${ack.message}`);
            return ack;
        };
        const acks = [];

        const editorSocket = await open (editor);
        editorSocket.on ('editAck', (ack) => acks.push (ack));
        assert.deepEqual (await joinInto (editorSocket, editor), { projectId: id, seq: 0, started: false });
        await edit (editorSocket, editor, 'playlistSync', { action: 'add', items: { clipId: 'theirs', track: 1, startBar: 2, lengthBars: 1, patternName: 'Lead' } }, 's1');
        await edit (editorSocket, editor, 'plugin', { type: 'add', trackIndex: 1, slotIndex: 0, pluginTypeId: 'Gain' }, 's2');
        await edit (editorSocket, editor, 'plugin', { type: 'setParam', trackIndex: 1, slotIndex: 0, paramIndex: 3, value: 0.25 }, 's3');

        const ownerSocket = await open (owner);
        ownerSocket.on ('editAck', (ack) => acks.push (ack));
        assert.deepEqual (await joinInto (ownerSocket, owner), { projectId: id, seq: 3, started: false }, 'edited, but not started');
        const project = { tempoMap: { defaultTempo: 133 }, playlist: { notes: [{ clipId: 'mine', track: 0, startBar: 1, lengthBars: 1, patternName: 'Lead' }] } };
        await edit (ownerSocket, owner, 'playlistSync', { action: 'fullSync', baseRevision: 0, project, items: project.playlist }, 's4');

        const again = await open (editor);
        assert.deepEqual (await joinInto (again, editor), { projectId: id, seq: 4, started: true });
        again.emit ('requestProjectState', { projectId: id, full: true });
        const { state } = await nextEvent (again, 'projectState');
        assert.deepEqual (state.playlist.notes.map ((c) => c.clipId), ['mine', 'theirs']);
        assert.equal (state.tempoMap.defaultTempo, 133);
        assert.deepEqual (state.vstPlugins, { 1: [{ slotIndex: 0, pluginTypeId: 'Gain', bypassed: false, parameters: { 3: 0.25 } }] });
    });

    it ('delivers shares to the recipient\'s sockets and acknowledges them', async () =>
    {
        const sender = await open (owner);
        const recipientA = await open (stranger);
        const recipientB = await open (stranger);
        const share = { senderId: 'someone-else', senderUsername: owner.userId, recipientId: stranger.userId,
            recipientUsername: 'S', projectName: 'Sync Song', projectData: { name: 'Sync Song', patterns: [] }, recipientRole: 'editor' };
        sender.emit ('shareProject', share);
        const [a, b, ack] = await Promise.all ([nextEvent (recipientA, 'shareProject'), nextEvent (recipientB, 'shareProject'), nextEvent (sender, 'shareProjectAck')]);
        assert.deepEqual (a, { ...share, senderId: owner.userId, senderUsername: owner.username });
        assert.deepEqual (b, a);
        assert.deepEqual (ack, { delivered: true, recipientId: stranger.userId, projectName: 'Sync Song' });

        sender.emit ('shareProject', { ...share, recipientId: '00000000-0000-4000-8000-000000000000' });
        assert.equal ((await nextEvent (sender, 'shareProjectAck')).delivered, false);

        sender.emit ('shareProject', { projectName: 'x' });
        assert.match ((await nextEvent (sender, 'shareProjectError')).message, /recipient/);

        sender.emit ('shareProjectUpdate', { ...share, recipientRole: undefined });
        assert.equal ((await nextEvent (recipientA, 'shareProjectUpdate')).senderId, owner.userId);
    });

    it ('carries a frame far above socket.io\'s default limit', async () =>
    {
        // A pair of its own: the megabytes go to one socket, not to every socket the earlier tests left open.
        const [big, friendOfBig] = [await signUp (backend, 'big'), await signUp (backend, 'bigfriend')];
        await befriend (backend, big, friendOfBig);
        // Clients speaking the frames themselves, as the native client does: socket.io-client's own
        // ping watchdog, sharing this process with the server, would time the test machine, not the server.
        const sender = await rawSocketIo (backend, '/sync', { auth: { token: big.token } });
        const recipient = await rawSocketIo (backend, '/sync', { auth: { token: friendOfBig.token } });
        // As large as a "/sync" frame may be, six times socket.io's default limit.
        const projectData = { name: 'Big', audioData: 'A'.repeat (socketFrames['/sync'] - 64 * 1024) };
        sender.send ('shareProjectUpdate', { senderId: big.userId, recipientId: friendOfBig.userId, projectName: 'Big', projectData });
        // Generous: megabytes through TLS twice take seconds on a busy machine.
        const got = await recipient.next ('shareProjectUpdate');
        assert.equal (got.projectData.audioData.length, projectData.audioData.length);
        assert.ok (backend.logLines.some ((l) => /sync in shareProjectUpdate \d{7,}B/.test (l)));
        assert.equal (recipient.closed (), null);
        sender.close ();
        recipient.close ();
    });

    it ('ends a user\'s sockets by closing their connections', async () =>
    {
        const socket = await open (viewer);
        const gone = new Promise ((resolve) => socket.once ('disconnect', resolve));
        backend.sockets.sync.disconnectUser (viewer.userId);
        assert.equal (await gone, 'io server disconnect');
    });
});

describe ('event sockets at "/"', () =>
{
    let backend, owner, invitee, projectId;
    before (async () =>
    {
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
        invitee = await signUp (backend, 'invitee');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Events' } })).json.id;
    });
    after (() => backend.stop ());

    it ('tells subscribed users about invitations and their answers, beside socket.io on one server', async () =>
    {
        const inviteeSocket = connectEventSocket (backend, invitee.token);
        const ownerSocket = connectEventSocket (backend);
        await Promise.all ([inviteeSocket.opened, ownerSocket.opened]);
        inviteeSocket.send ('subscribeProjectInvitations', { userId: invitee.userId });
        ownerSocket.send ('subscribeProjectInvitations', { userId: owner.userId, token: owner.token });
        await waitFor (() => inviteeSocket.messages.length === 1 && ownerSocket.messages.length === 1);

        const invited = await backend.request ('POST', '/project/invite', { token: owner.token, body: { projectId, inviteeId: invitee.userId, role: 'editor' } });
        assert.equal (invited.status, 201);
        await waitFor (() => inviteeSocket.messages.length === 2);
        assert.equal (inviteeSocket.messages[1].event, 'projectInvitationReceived');
        assert.equal (inviteeSocket.messages[1].data.projectId, projectId);

        // Both parties' panels refresh on every step.
        await waitFor (() => ownerSocket.messages.length === 2);
        assert.equal (ownerSocket.messages[1].event, 'projectInvitationReceived');

        await backend.request ('POST', `/project/invitation/${invited.json.id}/accept`, { token: invitee.token, body: '{}' });
        await waitFor (() => ownerSocket.messages.length === 3 && inviteeSocket.messages.length === 3);
        for (const socket of [ownerSocket, inviteeSocket])
        {
            assert.equal (socket.messages[2].event, 'projectInvitationStatusChanged');
            assert.equal (socket.messages[2].data.status, 'accepted');
        }
        inviteeSocket.ws.close ();
        ownerSocket.ws.close ();
    });

    it ('refuses subscriptions without a token or for another user', async () =>
    {
        const anonymous = connectEventSocket (backend);
        await anonymous.opened;
        const closed = new Promise ((resolve) => anonymous.ws.once ('close', (code) => resolve (code)));
        anonymous.send ('subscribeFriendRequests', { userId: owner.userId });
        assert.equal (await closed, 4401);

        const other = connectEventSocket (backend, invitee.token);
        await other.opened;
        other.send ('subscribeFriendRequests', { userId: owner.userId });
        other.send ('subscribePermissions', { projectId: '00000000-0000-4000-8000-000000000000', userId: invitee.userId });
        // A token in the subscription must be the connection's user's too.
        other.send ('subscribeFriendRequests', { userId: invitee.userId, token: owner.token });
        other.send ('subscribeFriendRequests', { userId: invitee.userId, token: invitee.token });
        await waitFor (() => other.messages.length === 4);
        assert.deepEqual (other.messages.map ((m) => m.event), ['error', 'error', 'error', 'subscribed']);
        assert.equal (other.messages[2].data.message, 'The token does not belong to the signed-in user');
        other.ws.close ();
    });
});
