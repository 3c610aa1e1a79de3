'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { befriend, connectSync, connected, nextEvent } = require ('./support/sockets');
const { people, projectWith, notificationClient, settle } = require ('./support/world');
const { rawSocketIo, until, deepJson } = require ('./support/raw');

const names = (client) => client.events ().map (([name]) => name);

describe ('the "/ws" notification namespace', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ({ authTimeoutMs: 2000 });
        u = await people (backend, 'ann', 'bob', 'cat');
    });
    after (() => backend.stop ());

    it ('answers the three subscriptions of a connection joined without auth, and never echoes the token', async () =>
    {
        const client = await notificationClient (backend, u.ann);
        assert.deepEqual (client.named ('subscribed'), [{ channel: 'projectInvitations' }, { channel: 'friendRequests' }]);
        assert.deepEqual (client.named ('registerUser'), [{ status: 'ok', userId: u.ann.userId }]);
        // The client re-sends all three on every join: answered again, the same way.
        const data = { userId: u.ann.userId, token: u.ann.token };
        client.send ('subscribeProjectInvitations', data);
        await client.next ('subscribed', 2);
        assert.equal (client.frames.some ((f) => f.includes (u.ann.token)), false);
        // Nothing is ever sent with an ack id, even to a client that asks for one.
        client.sendText (`42/ws,1${JSON.stringify (['subscribeFriendRequests', data])}`);
        await client.next ('subscribed', 3);
        assert.equal (client.frames.some ((f) => /^43/.test (f)), false);
        client.close ();
    });

    it ('refuses subscriptions that prove no user, or another user, with an error event', async () =>
    {
        const table = [
            // event,                         data,                                              reply event,   message
            ['subscribeProjectInvitations',   { userId: u.ann.userId },                          'error',       'Invalid token'],
            ['subscribeFriendRequests',       { userId: u.ann.userId, token: 'f'.repeat (64) },  'error',       'Invalid token'],
            ['subscribeFriendRequests',       { userId: u.bob.userId, token: u.ann.token },      'error',       'User id does not match the signed-in user'],
            ['subscribeFriendRequests',       'ann',                                             'error',       'A subscription needs "userId" and "token"'],
            ['registerUser',                  { userId: u.ann.userId, token: 'nope' },           'registerUser', 'Invalid token'],
            ['registerUser',                  { userId: u.bob.userId, token: u.ann.token },      'registerUser', 'User id does not match the signed-in user'],
        ];
        for (const [event, data, replyEvent, message] of table)
        {
            const client = await rawSocketIo (backend, '/ws');
            client.send (event, data);
            const reply = await client.next (replyEvent);
            assert.equal (reply.message, message, `${event} ${JSON.stringify (data)}`);
            if (replyEvent === 'registerUser')
                assert.equal (reply.status, 'error');
            assert.equal (client.count ('subscribed'), 0);
            client.close ();
        }

        // Once bound, a socket stays its first user's.
        const bound = await notificationClient (backend, u.ann);
        bound.send ('subscribeFriendRequests', { userId: u.bob.userId, token: u.bob.token });
        assert.equal ((await bound.next ('error')).message, 'The token belongs to another user than this connection');
        bound.close ();
    });

    it ('drops a deep or large payload with an error and keeps serving the socket', async () =>
    {
        const client = await notificationClient (backend, u.ann);
        client.sendText (`42/ws,["subscribeFriendRequests",${deepJson (100000)}]`);
        assert.equal ((await client.next ('error')).message, 'The subscribeFriendRequests payload is nested too deeply.');
        client.send ('registerUser', { userId: u.ann.userId, token: u.ann.token, padding: 'x'.repeat (20000) });
        assert.equal ((await client.next ('error', 1)).message, 'The registerUser payload is too large.');
        client.send ('subscribeFriendRequests', { userId: u.ann.userId, token: u.ann.token });
        await client.next ('subscribed', 2);
        client.close ();
    });

    it ('binds a socket whose connect packet carries the token, and refuses a bad one', async () =>
    {
        const client = await rawSocketIo (backend, '/ws', { auth: { token: u.bob.token } });
        client.send ('subscribeFriendRequests', { userId: u.bob.userId });
        assert.deepEqual (await client.next ('subscribed'), { channel: 'friendRequests' });
        client.close ();

        const refused = await rawSocketIo (backend, '/ws', { auth: { token: 'bad' }, expectJoin: false });
        await until (() => refused.frames.find ((f) => f.startsWith ('44/ws,')), 'the refusal');
        assert.match (refused.frames.find ((f) => f.startsWith ('44/ws,')), /Unauthorized/);
        refused.close ();
    });

    it ('closes a connection that has not subscribed with a valid token in time', async () =>
    {
        const idle = await rawSocketIo (backend, '/ws');
        const wrong = await rawSocketIo (backend, '/ws');
        wrong.send ('subscribeFriendRequests', { userId: u.ann.userId, token: 'bad' });
        const kept = await notificationClient (backend, u.cat);
        // On a connection that signed in to "/sync" as well, only the "/ws" namespace goes.
        const shared = await rawSocketIo (backend, '/sync', { auth: { token: u.cat.token } });
        shared.sendText ('40/ws');
        await until (() => shared.frames.some ((f) => f.startsWith ('40/ws,')), 'the /ws join');
        await until (() => idle.closed () && wrong.closed (), 'the unauthenticated sockets closed');
        await until (() => shared.frames.some ((f) => f.startsWith ('41/ws')), 'the /ws namespace closed');
        assert.equal (kept.closed (), null);
        assert.equal (shared.closed (), null);
        shared.send ('registerUser', { userId: u.cat.userId });
        assert.deepEqual (await shared.next ('registerUser'), { status: 'ok' });
        kept.close ();
        shared.close ();
    });

    it ('sends friend request and invitation notices to their user only', async () =>
    {
        const clients = { ann: await notificationClient (backend, u.ann), bob: await notificationClient (backend, u.bob), cat: await notificationClient (backend, u.cat) };
        const everyone = Object.entries (clients).map (([name, client]) => ({ client, user: u[name] }));

        const request = await backend.request ('POST', '/friend/request', { token: u.bob.token, body: { receiverId: u.ann.userId } });
        const received = await clients.ann.next ('friendRequestReceived');
        assert.deepEqual (Object.keys (received).slice (0, 3), ['id', 'status', 'sender']);
        assert.equal (received.id, request.json.id);
        assert.deepEqual (received.sender, { id: u.bob.userId, username: u.bob.username, email: u.bob.email });
        await backend.request ('POST', `/friend/request/${request.json.id}/accept`, { token: u.ann.token });
        const changed = await clients.bob.next ('friendRequestStatusChanged');
        assert.equal (changed.status, 'accepted');
        assert.deepEqual (changed.sender, { id: u.bob.userId, username: u.bob.username });
        assert.deepEqual (changed.receiver, { id: u.ann.userId, username: u.ann.username });

        const projectId = await projectWith (backend, u.bob, 'Song');
        const invite = (user, role, message) => backend.request ('POST', '/project/invite', { token: u.bob.token, body: { projectId, inviteeId: user.userId, role, message } });
        const toCat = await invite (u.cat, 'commenter', 'Come and add the drums');
        const invitation = await clients.cat.next ('projectInvitationReceived');
        assert.equal (invitation.id, toCat.json.id);
        assert.equal (invitation.projectName, 'Song');
        assert.equal (invitation.role, 'commenter');
        assert.equal (invitation.message, 'Come and add the drums');
        assert.deepEqual (invitation.inviter, { id: u.bob.userId, username: u.bob.username });
        await backend.request ('POST', `/project/invitation/${toCat.json.id}/accept`, { token: u.cat.token, body: '{}' });
        assert.equal ((await clients.bob.next ('projectInvitationStatusChanged')).status, 'accepted');
        assert.deepEqual (await clients.bob.next ('projectInvitationAccepted'), {
            projectId, projectName: 'Song', inviteeId: u.cat.userId, inviteeName: u.cat.username, role: 'commenter',
            invitee: { id: u.cat.userId, username: u.cat.username },
        });

        const toAnn = await invite (u.ann, 'editor');
        await clients.ann.next ('projectInvitationReceived');
        await backend.request ('POST', `/project/invitation/${toAnn.json.id}/reject`, { token: u.ann.token });
        assert.equal ((await clients.bob.next ('projectInvitationStatusChanged', 1)).status, 'rejected');
        const again = await invite (u.ann, 'viewer');
        assert.equal ((await clients.ann.next ('projectInvitationReceived', 1)).message, '');
        await backend.request ('DELETE', `/project/invitation/${again.json.id}`, { token: u.bob.token });
        assert.equal ((await clients.ann.next ('projectInvitationStatusChanged')).status, 'cancelled');

        // Ending the friendship is told to both, so that each window's friend list drops the other.
        await backend.request ('POST', '/friend/remove', { token: u.ann.token, body: { friendId: u.bob.userId } });
        assert.deepEqual (await clients.bob.next ('friendRemoved'), { userId: u.ann.userId, friendId: u.bob.userId });
        assert.deepEqual (await clients.ann.next ('friendRemoved'), { userId: u.ann.userId, friendId: u.bob.userId });

        await settle (backend, everyone);
        const notices = (client) => names (client).filter ((name) => name !== 'subscribed' && name !== 'registerUser');
        assert.deepEqual (notices (clients.ann), ['friendRequestReceived', 'projectInvitationReceived', 'projectInvitationReceived', 'projectInvitationStatusChanged', 'friendRemoved']);
        assert.deepEqual (notices (clients.bob), ['friendRequestStatusChanged', 'projectInvitationStatusChanged', 'projectInvitationAccepted', 'projectInvitationStatusChanged', 'friendRemoved']);
        assert.deepEqual (notices (clients.cat), ['projectInvitationReceived']);
        for (const client of Object.values (clients))
            client.close ();
    });

    it ('drops notices and shares that a client sends itself', async () =>
    {
        const bob = await notificationClient (backend, u.bob);
        const cat = await notificationClient (backend, u.cat);
        for (const event of ['projectInvitationAccepted', 'shareProject', 'shareProjectUpdate', 'friendRequestReceived', 'patternCommentCreated'])
            cat.send (event, { projectId: 'p', inviteeId: u.cat.userId, recipientId: u.bob.userId, senderId: u.bob.userId, role: 'owner' });
        await settle (backend, [{ client: cat, user: u.cat }, { client: bob, user: u.bob }]);
        assert.deepEqual (names (bob).filter ((name) => name !== 'subscribed' && name !== 'registerUser'), []);
        assert.ok (backend.logLines.some ((line) => /ws dropped projectInvitationAccepted from user=/.test (line)));
        bob.close ();
        cat.close ();
    });

    it ('delivers a live share on "/ws" to a user without a "/sync" socket, once, with the sender stamped', async () =>
    {
        const [dan, eve] = Object.values (await people (backend, 'dan', 'eve'));
        await befriend (backend, dan, eve);
        const eveWs = await notificationClient (backend, eve);
        const danSync = await connected (connectSync (backend, dan.token));
        try
        {
            danSync.emit ('shareProject', { senderId: eve.userId, senderUsername: 'forged', recipientId: eve.userId, projectName: 'Tune', projectData: { name: 'Tune' } });
            assert.deepEqual (await nextEvent (danSync, 'shareProjectAck'), { delivered: true, recipientId: eve.userId, projectName: 'Tune' });
            const share = await eveWs.next ('shareProject');
            assert.equal (share.senderId, dan.userId);
            assert.equal (share.senderUsername, dan.username);

            // With a "/sync" socket of her own, the share goes there only.
            const eveSync = await connected (connectSync (backend, eve.token));
            const onSync = nextEvent (eveSync, 'shareProject');
            danSync.emit ('shareProject', { recipientId: eve.userId, projectName: 'Tune 2', projectData: {} });
            assert.equal ((await onSync).projectName, 'Tune 2');
            await nextEvent (danSync, 'shareProjectAck');
            await settle (backend, [{ client: eveWs, user: eve }]);
            assert.equal (eveWs.count ('shareProject'), 1);
            eveSync.close ();
        }
        finally
        {
            danSync.close ();
            eveWs.close ();
        }
    });
});
