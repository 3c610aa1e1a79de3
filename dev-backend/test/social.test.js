'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { befriend, connectEventSocket, waitFor } = require ('./support/sockets');
const crypto = require ('node:crypto');

const { people, withDatabase } = require ('./support/world');
const { quotas } = require ('../src/limits');

const unknownId = '00000000-0000-4000-8000-000000000000';

describe ('friends and friend requests', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'ann', 'bob', 'cat', 'dan');
        await befriend (backend, u.ann, u.bob);
    });
    after (() => backend.stop ());

    const send = (from, receiverId) => backend.request ('POST', '/friend/request', { token: from.token, body: { receiverId } });

    it ('refuses requests to oneself, to nobody, to a friend and duplicates, with a message', async () =>
    {
        const pending = await send (u.cat, u.ann.userId);
        assert.equal (pending.status, 201);
        assert.deepEqual (Object.keys (pending.json), ['id', 'senderId', 'receiverId', 'status', 'created_at', 'updated_at']);
        assert.equal (pending.json.status, 'pending');
        const table = [
            [u.ann, u.ann.userId, 400, 'You cannot befriend yourself'],
            [u.ann, unknownId,    404, 'User not found'],
            [u.ann, u.bob.userId, 409, 'Already friends'],
            [u.cat, u.ann.userId, 409, 'A friend request is already pending'],
            [u.ann, u.cat.userId, 409, 'A friend request is already pending'],
            [u.ann, '',           400, 'Missing required field: receiverId'],
        ];
        for (const [from, receiverId, status, message] of table)
        {
            const res = await send (from, receiverId);
            assert.equal (res.status, status, `${from.username} -> ${receiverId}`);
            assert.equal (res.json.message, message);
        }
    });

    it ('lists received requests with their sender and sent ones with their receiver', async () =>
    {
        const ofAnn = (await backend.request ('GET', '/friend/requests', { token: u.ann.token })).json;
        const fromCat = ofAnn.received.find ((r) => r.senderId === u.cat.userId);
        assert.deepEqual (Object.keys (fromCat), ['id', 'status', 'sender', 'senderId', 'receiverId', 'created_at', 'updated_at']);
        assert.deepEqual (fromCat.sender, { id: u.cat.userId, username: u.cat.username, email: u.cat.email });
        assert.equal (fromCat.status, 'pending');
        const ofCat = (await backend.request ('GET', '/friend/requests', { token: u.cat.token })).json;
        assert.deepEqual (ofCat.received, []);
        assert.equal (ofCat.sent.length, 1);
        assert.deepEqual (Object.keys (ofCat.sent[0]), ['id', 'status', 'receiver', 'senderId', 'receiverId', 'created_at', 'updated_at']);
        assert.deepEqual (ofCat.sent[0].receiver, { id: u.ann.userId, username: u.ann.username, email: u.ann.email });
        // The accepted request between ann and bob stays listed with its status.
        const ofBob = (await backend.request ('GET', '/friend/requests', { token: u.bob.token })).json;
        assert.equal (ofBob.received[0].status, 'accepted');
    });

    it ('lets only the sender cancel a pending request', async () =>
    {
        const request = (await send (u.dan, u.cat.userId)).json;
        const cancel = (user, id = request.id) => backend.request ('DELETE', `/friend/request/${id}`, { token: user.token });
        const table = [
            [u.cat, 403, 'Only the sender may cancel a friend request'],
            [u.ann, 404, 'Friend request not found'],
            [u.dan, 200, 'Friend request cancelled'],
            [u.dan, 409, 'The request was already cancelled'],
        ];
        for (const [user, status, message] of table)
        {
            const res = await cancel (user);
            assert.equal (res.status, status, user.username);
            assert.equal (res.json.message, message);
        }
        assert.equal ((await cancel (u.dan, unknownId)).status, 404);
        assert.equal ((await backend.request ('POST', `/friend/request/${request.id}/accept`, { token: u.cat.token })).status, 409);
        assert.equal ((await backend.request ('GET', '/friend/requests', { token: u.dan.token })).json.sent[0].status, 'cancelled');
        // A cancelled request no longer blocks a new one.
        assert.equal ((await send (u.dan, u.cat.userId)).status, 201);
    });

    it ('removes a friend with 201, both ways', async () =>
    {
        const [eve, fay] = Object.values (await people (backend, 'eve', 'fay'));
        await befriend (backend, eve, fay);
        const remove = (user, friendId) => backend.request ('POST', '/friend/remove', { token: user.token, body: { friendId } });
        const table = [
            [eve, u.ann.userId, 404, 'Not a friend'],
            [eve, '',           400, 'Missing required field: friendId'],
            [eve, fay.userId,   201, 'Friend removed'],
            [fay, eve.userId,   404, 'Not a friend'],
        ];
        for (const [user, friendId, status, message] of table)
        {
            const res = await remove (user, friendId);
            assert.equal (res.status, status, `${user.username} ${friendId}`);
            assert.equal (res.json.message, message);
        }
        assert.deepEqual ((await backend.request ('GET', '/friend/list', { token: fay.token })).json, []);
        assert.equal ((await send (fay, eve.userId)).status, 201);
    });

    it ('tells both parties\' event sockets about requests and their answers', async () =>
    {
        const [gus, hal] = Object.values (await people (backend, 'gus', 'hal'));
        const sockets = [connectEventSocket (backend, gus.token), connectEventSocket (backend, hal.token)];
        await Promise.all (sockets.map ((s) => s.opened));
        sockets[0].send ('subscribeFriendRequests', { userId: gus.userId });
        sockets[1].send ('subscribeFriendRequests', { userId: hal.userId, token: hal.token });
        await waitFor (() => sockets.every ((s) => s.messages.length === 1));
        const request = (await send (gus, hal.userId)).json;
        await backend.request ('POST', `/friend/request/${request.id}/reject`, { token: hal.token });
        await waitFor (() => sockets.every ((s) => s.messages.length === 3));
        for (const socket of sockets)
            assert.deepEqual (socket.messages.map ((m) => m.event), ['subscribed', 'friendRequestReceived', 'friendRequestStatusChanged']);
        const again = (await send (gus, hal.userId)).json;
        await backend.request ('DELETE', `/friend/request/${again.id}`, { token: gus.token });
        await waitFor (() => sockets.every ((s) => s.messages.length === 5));
        assert.equal (sockets[1].messages[4].data.status, 'cancelled');
        for (const socket of sockets)
            socket.ws.close ();
    });

    it ('limits the requests one sender makes in an hour and has waiting, as for invitations', async () =>
    {
        const sender = (await people (backend, 'eager')).eager;
        const strangers = await people (backend, ...Array.from ({ length: 3 }, (_, i) => `stranger${i}`));
        // Requests made before this hour's, straight in the database, fill the sender's pending quota but not its hourly one.
        const insert = (receiverId, at) => withDatabase (backend, (db) => db.prepare (`INSERT INTO friend_requests (id, sender_id, receiver_id, status, created_at, updated_at)
            VALUES (?, ?, ?, 'pending', ?, ?)`).run (crypto.randomUUID (), sender.userId, receiverId, at, at));
        const lastHour = new Date (Date.now () - 2 * 60 * 60 * 1000).toISOString ();
        const pendingNow = () => withDatabase (backend, (db) => db.prepare (`SELECT COUNT(*) AS n FROM friend_requests WHERE sender_id = ? AND status = 'pending'`).get (sender.userId).n);

        for (let i = 0; i < quotas.pendingFriendRequestsPerSender - 1; ++i)
            insert (u.dan.userId, lastHour);
        assert.equal ((await send (sender, strangers.stranger0.userId)).status, 201);
        const full = await send (sender, strangers.stranger1.userId);
        assert.deepEqual ([full.status, full.json.message], [409, `You have ${quotas.pendingFriendRequestsPerSender} friend requests waiting for an answer`]);
        assert.equal (pendingNow (), quotas.pendingFriendRequestsPerSender);

        // Answered requests of this hour count against the hourly quota.
        withDatabase (backend, (db) => db.prepare (`UPDATE friend_requests SET status = 'rejected' WHERE sender_id = ?`).run (sender.userId));
        const now = new Date ().toISOString ();
        withDatabase (backend, (db) => db.prepare (`UPDATE friend_requests SET created_at = ? WHERE sender_id = ?`).run (now, sender.userId));
        const tooMany = await send (sender, strangers.stranger2.userId);
        assert.deepEqual ([tooMany.status, tooMany.headers['retry-after']], [429, '3600']);
        assert.equal (tooMany.json.message, `You have sent ${quotas.friendRequestsPerSenderPerHour} friend requests in the last hour; try again later`);
        // Another sender is not held back.
        assert.equal ((await send (u.dan, strangers.stranger2.userId)).status, 201);
    });
});

describe ('user search', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'zed', 'zelda', 'quinn');
    });
    after (() => backend.stop ());

    const search = (user, q) => backend.request ('GET', `/user/search?q=${encodeURIComponent (q)}`, { token: user.token });

    it ('finds users by any part of their user name or name, or their whole e-mail address, the caller included', async () =>
    {
        const found = await search (u.zed, 'ZE');
        assert.equal (found.status, 200);
        assert.deepEqual (found.json.users.map ((x) => x.id).sort (), [u.zed.userId, u.zelda.userId].sort ());
        assert.deepEqual (Object.keys (found.json.users[0]), ['id', 'username', 'email', 'first_name', 'last_name']);
        assert.deepEqual ((await search (u.zed, u.quinn.email)).json.users.map ((x) => x.id), [u.quinn.userId]);
        assert.deepEqual ((await search (u.zed, `Test ${u.quinn.last_name}`)).json.users.map ((x) => x.id), [u.quinn.userId]);
        // Wildcards are plain characters.
        for (const q of ['%', '_', '\\'])
            assert.deepEqual ((await search (u.zed, q)).json.users.filter ((x) => ! x.username.includes (q)), [], q);
    });

    it ('shows and matches in part e-mail addresses of the caller and their friends only', async () =>
    {
        const { ann, friend, stranger } = await people (backend, 'ann', 'friend', 'stranger');
        await befriend (backend, ann, friend);
        const emailOf = async (who) => (await search (ann, who.username)).json.users.find ((x) => x.id === who.userId).email;
        assert.equal (await emailOf (ann), ann.email);
        assert.equal (await emailOf (friend), friend.email);
        assert.equal (await emailOf (stranger), '');
        // Part of an address finds only the caller's and friends'; a stranger's whole address finds the stranger.
        const found = async (q) => (await search (ann, q)).json.users.map ((x) => x.id);
        assert.deepEqual (await found (friend.email.slice (0, -4)), [friend.userId]);
        assert.deepEqual (await found (stranger.email.slice (0, -4)), []);
        assert.deepEqual (await found (stranger.email.toUpperCase ()), [stranger.userId]);
    });

    it ('refuses an empty or overlong search with a message', async () =>
    {
        const table = [
            ['',                400, 'Enter a name or e-mail address to search for'],
            ['   ',             400, 'Enter a name or e-mail address to search for'],
            ['x'.repeat (101),  400, 'The search text is longer than 100 characters'],
        ];
        for (const [q, status, message] of table)
        {
            const res = await search (u.zed, q);
            assert.equal (res.status, status, JSON.stringify (q));
            assert.equal (res.json.message, message);
        }
        assert.equal ((await backend.request ('GET', '/user/search?q=ze')).status, 401);
    });

});
