'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { befriend } = require ('./support/sockets');
const { people } = require ('./support/world');
const { rawSocketIo, until, deepJson } = require ('./support/raw');
const { roomId, otherUserOf } = require ('../src/social/chatStore');

const isoUtc = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

/** A "/chat" client as the native client opens it: token in the connect packet, then "registerChatUser". */
async function chatClient (backend, user)
{
    const client = await rawSocketIo (backend, '/chat', { auth: { token: user.token } });
    client.send ('registerChatUser', { userId: user.userId });
    await client.next ('registerChatUserAck');
    return client;
}

async function joinRoom (client, user, friend, seen = 0)
{
    client.send ('joinRoomBetweenUsers', { userId1: user.userId, userId2: friend.userId });
    return client.next ('roomJoined', seen);
}

describe ('room ids', () =>
{
    it ('orders the two ids by code point, as the client does', () =>
    {
        const table = [
            ['9', '10', '10_9'],
            ['10', '9', '10_9'],
            ['a', 'a', 'a_a'],
            ['ab', 'a', 'a_ab'],
            ['\uffff', '\u{1f600}', '\uffff_\u{1f600}'],
        ];
        for (const [a, b, room] of table)
            assert.equal (roomId (a, b), room, `${a} ${b}`);
        assert.equal (otherUserOf ('10_9', '9'), '10');
        assert.equal (otherUserOf ('10_9', '1'), null);
        assert.equal (otherUserOf ('9_10', '9'), null);
    });
});

describe ('chat', () =>
{
    let backend, u, room;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'ann', 'bob', 'cat');
        await befriend (backend, u.ann, u.bob);
        room = roomId (u.ann.userId, u.bob.userId);
    });
    after (() => backend.stop ());

    it ('refuses a "/chat" connect packet without a valid token', async () =>
    {
        for (const auth of [undefined, {}, { token: 'x' }, { token: 'f'.repeat (64) }])
        {
            const client = await rawSocketIo (backend, '/chat', { auth, expectJoin: false });
            await until (() => client.frames.find ((f) => f.startsWith ('44/chat,')), 'the refusal');
            assert.match (client.frames.find ((f) => f.startsWith ('44/chat,')), /Unauthorized/, JSON.stringify (auth));
            client.close ();
        }
    });

    it ('carries messages between friends both ways, stored, with the sender the signed-in user', async () =>
    {
        const ann = await chatClient (backend, u.ann);
        const bob = await chatClient (backend, u.bob);
        assert.deepEqual (await joinRoom (ann, u.ann, u.bob), { room });
        await joinRoom (bob, u.bob, u.ann);

        const texts = [
            [ann, u.ann, 'He said "hi" and left \\ a backslash'],
            [bob, u.bob, 'Grüße, naïve café — 日本語 🎵'],
            [ann, u.ann, '  {"id":"forged","sender":{"username":"mallory"}}  '],
        ];
        for (const [i, [client, sender, text]] of texts.entries ())
        {
            // The sender id sent is ignored: the bound user is the sender.
            client.send ('sendMessage', { room, senderId: u.cat.userId, message: text });
            for (const receiver of [ann, bob])
            {
                const message = await receiver.next ('newMessage', i);
                assert.deepEqual (Object.keys (message), ['id', 'sender_id', 'receiver_id', 'message', 'created_at', 'read_at', 'room', 'sender']);
                assert.equal (message.sender_id, sender.userId);
                assert.deepEqual (message.sender, { id: sender.userId, username: sender.username });
                assert.equal (message.message, text.trim ());
                assert.equal (message.room, room);
                assert.match (message.created_at, isoUtc);
            }
        }
        // In the room, nobody gets the notification as well.
        assert.equal (ann.count ('newMessageNotification') + bob.count ('newMessageNotification'), 0);
        // A request for an ack is answered with events only.
        ann.sendText (`42/chat,7${JSON.stringify (['registerChatUser', { userId: u.ann.userId }])}`);
        await ann.next ('registerChatUserAck', 1);
        assert.equal ([...ann.frames, ...bob.frames].some ((f) => /^43/.test (f)), false);
        ann.close ();
        bob.close ();
    });

    it ('notifies the receiver\'s sockets that are not in the room, and joins the sender to it', async () =>
    {
        const ann = await chatClient (backend, u.ann);
        const bobElsewhere = await chatClient (backend, u.bob);
        ann.send ('sendMessage', { room, senderId: u.ann.userId, message: 'are you there?' });
        const own = await ann.next ('newMessage');
        assert.deepEqual (await bobElsewhere.next ('newMessageNotification'), own);
        assert.equal (bobElsewhere.count ('newMessage'), 0);
        ann.close ();
        bobElsewhere.close ();
    });

    it ('refuses rooms and messages with anyone but a friend', async () =>
    {
        const cat = await chatClient (backend, u.cat);
        const table = [
            ['joinRoomBetweenUsers', { userId1: u.cat.userId, userId2: u.ann.userId },          'You can chat only with friends'],
            ['joinRoomBetweenUsers', { userId1: u.ann.userId, userId2: u.bob.userId },          'userId1 must be the signed-in user and userId2 a friend'],
            ['joinRoomBetweenUsers', { userId1: u.cat.userId },                                 'userId1 must be the signed-in user and userId2 a friend'],
            ['sendMessage',          { room: roomId (u.cat.userId, u.ann.userId), message: 'hi' }, 'You can chat only with friends'],
            ['sendMessage',          { room, senderId: u.ann.userId, message: 'hi' },           'You can chat only with friends'],
            ['sendMessage',          { room: u.cat.userId, message: 'hi' },                     'You can chat only with friends'],
            ['sendMessage',          { room },                                                  'A message needs "room" and "message"'],
            ['registerChatUser',     { userId: u.ann.userId },                                  'User id does not match the signed-in user'],
        ];
        for (const [i, [event, data, message]] of table.entries ())
        {
            cat.send (event, data);
            assert.equal ((await cat.next ('error', i)).message, message, `${event} ${JSON.stringify (data)}`);
        }
        const ann = await chatClient (backend, u.ann);
        await joinRoom (ann, u.ann, u.bob);
        for (const [i, message] of ['   ', 'x'.repeat (10001)].entries ())
        {
            ann.send ('sendMessage', { room, message });
            assert.match ((await ann.next ('error', i)).message, /A message has 1 to 10000 characters/);
        }
        ann.sendText (`42/chat,["sendMessage",${deepJson (100000)}]`);
        assert.equal ((await ann.next ('error', 2)).message, 'The sendMessage payload is nested too deeply.');
        ann.send ('sendMessage', { room, message: 'x'.repeat (140 * 1024) });
        assert.equal ((await ann.next ('error', 3)).message, 'The sendMessage payload is too large.');
        assert.equal (cat.count ('roomJoined') + cat.count ('newMessage'), 0);
        cat.close ();
        ann.close ();
    });

    it ('gives the history newest first, page by page, to the two users only', async () =>
    {
        const path = (a, b, query = '?page=1&limit=100') => `/chat/history/between/${a.userId}/${b.userId}${query}`;
        const ofAnn = await backend.request ('GET', path (u.ann, u.bob), { token: u.ann.token });
        assert.equal (ofAnn.status, 200);
        assert.deepEqual (ofAnn.json.messages.map ((m) => m.message), [
            'are you there?',
            '{"id":"forged","sender":{"username":"mallory"}}',
            'Grüße, naïve café — 日本語 🎵',
            'He said "hi" and left \\ a backslash',
        ]);
        const ofBob = await backend.request ('GET', path (u.bob, u.ann), { token: u.bob.token });
        assert.deepEqual (ofBob.json.messages, ofAnn.json.messages);
        const second = await backend.request ('GET', path (u.ann, u.bob, '?page=2&limit=1'), { token: u.ann.token });
        assert.deepEqual (second.json.messages.map ((m) => m.message), ['{"id":"forged","sender":{"username":"mallory"}}']);

        const table = [
            [u.cat, path (u.ann, u.bob), 403, 'You can read only your own conversations'],
            [u.cat, path (u.cat, u.ann), 403, 'You can chat only with friends'],
            [u.ann, path (u.ann, { userId: '00000000-0000-4000-8000-000000000000' }), 404, 'User not found'],
            [u.ann, path (u.ann, u.bob, '?page=0'), 400, 'page must be a positive integer'],
            [u.ann, path (u.ann, u.bob, '?limit=x'), 400, 'limit must be a positive integer'],
        ];
        for (const [user, urlPath, status, message] of table)
        {
            const res = await backend.request ('GET', urlPath, { token: user.token });
            assert.equal (res.status, status, urlPath);
            assert.equal (res.json.message, message);
        }
        assert.equal ((await backend.request ('GET', path (u.ann, u.bob))).status, 401);
    });

    it ('marks read only messages sent to the reader, by ids or by room', async () =>
    {
        const history = (await backend.request ('GET', `/chat/history/between/${u.ann.userId}/${u.bob.userId}`, { token: u.ann.token })).json.messages;
        const toBob = history.filter ((m) => m.receiver_id === u.bob.userId).map ((m) => m.id);
        const toAnn = history.filter ((m) => m.receiver_id === u.ann.userId).map ((m) => m.id);
        const mark = (user, body) => backend.request ('POST', '/chat/markAsRead', { token: user.token, body });

        assert.deepEqual ((await mark (u.ann, { messageIds: toBob })).json, { success: true, updated: 0 });
        assert.deepEqual ((await mark (u.cat, { messageIds: [...toBob, ...toAnn] })).json, { success: true, updated: 0 });
        assert.deepEqual ((await mark (u.bob, { messageIds: [...toBob, ''] })).json, { success: true, updated: toBob.length });
        assert.deepEqual ((await mark (u.bob, { messageIds: toBob })).json, { success: true, updated: 0 });
        assert.deepEqual ((await mark (u.ann, { room })).json, { success: true, updated: toAnn.length });

        const table = [
            [u.cat, { room },                                  403, 'You can mark only your own conversations'],
            [u.ann, {},                                        400, 'Missing required field: messageIds or room'],
            [u.ann, { messageIds: 'x' },                       400, 'messageIds must be a list of at most 500 ids'],
            [u.ann, { messageIds: [7] },                       400, 'messageIds must be a list of at most 500 ids'],
            [u.ann, { messageIds: Array (501).fill ('x') },    400, 'messageIds must be a list of at most 500 ids'],
        ];
        for (const [user, body, status, message] of table)
        {
            const res = await mark (user, body);
            assert.equal (res.status, status, JSON.stringify (body).slice (0, 80));
            assert.equal (res.json.message, message);
        }
        const after = (await backend.request ('GET', `/chat/history/between/${u.ann.userId}/${u.bob.userId}`, { token: u.bob.token })).json.messages;
        assert.ok (after.every ((m) => typeof m.read_at === 'string' && isoUtc.test (m.read_at)));
    });

    it ('keeps the history of a former friend readable and closes the room', async () =>
    {
        assert.equal ((await backend.request ('POST', '/friend/remove', { token: u.bob.token, body: { friendId: u.ann.userId } })).status, 201);
        const res = await backend.request ('GET', `/chat/history/between/${u.ann.userId}/${u.bob.userId}`, { token: u.ann.token });
        assert.equal (res.status, 200);
        const ann = await chatClient (backend, u.ann);
        ann.send ('sendMessage', { room, message: 'still there?' });
        assert.equal ((await ann.next ('error')).message, 'You can chat only with friends');
        ann.close ();
    });

    it ('never logs message texts or tokens', () =>
    {
        const logged = backend.logLines.join ('\n');
        for (const secret of ['naïve café', 'are you there?', u.ann.token, u.bob.token])
            assert.equal (logged.includes (secret), false, secret);
    });
});

describe ('chat after a lost connection', () =>
{
    let backend, u, room;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'dee', 'eve', 'fay');
        await befriend (backend, u.dee, u.eve);
        await befriend (backend, u.fay, u.eve);
        room = roomId (u.dee.userId, u.eve.userId);
    });
    after (() => backend.stop ());

    it ('stores a message sent again with its clientId once, and gives it back to its sender only', async () =>
    {
        const dee = await chatClient (backend, u.dee);
        const eve = await chatClient (backend, u.eve);
        await joinRoom (eve, u.eve, u.dee);

        dee.send ('sendMessage', { room, message: 'sent twice', clientId: 'c-1' });
        const first = await dee.next ('newMessage');
        assert.equal (first.clientId, 'c-1');
        assert.deepEqual (await eve.next ('newMessage'), first);

        // The same message again, as after a connection lost before its echo: found, not stored anew.
        const again = await chatClient (backend, u.dee);
        again.send ('sendMessage', { room, message: 'sent twice', clientId: 'c-1' });
        assert.deepEqual (await again.next ('newMessage'), first);
        // Another sender's id of the same text is another message.
        const fay = await chatClient (backend, u.fay);
        fay.send ('sendMessage', { room: roomId (u.fay.userId, u.eve.userId), message: 'sent twice', clientId: 'c-1' });
        assert.notEqual ((await fay.next ('newMessage')).id, first.id);

        dee.send ('sendMessage', { room, message: 'marker' });
        await eve.next ('newMessage', 1);
        assert.equal (eve.count ('newMessage'), 2);
        const history = (await backend.request ('GET', `/chat/history/between/${u.dee.userId}/${u.eve.userId}`, { token: u.dee.token })).json.messages;
        assert.deepEqual (history.map ((m) => m.message), ['marker', 'sent twice']);

        for (const [i, clientId] of ['', 'x'.repeat (65), 'a b', 7].entries ())
        {
            dee.send ('sendMessage', { room, message: 'hi', clientId });
            assert.equal ((await dee.next ('error', i)).message, '"clientId" must be 1 to 64 letters, digits, "-" or "_"', JSON.stringify (clientId));
        }
        for (const client of [dee, eve, again, fay])
            client.close ();
    });

    it ('counts the unread messages of each sender for the reader', async () =>
    {
        const unread = async (user) => (await backend.request ('GET', '/chat/unread', { token: user.token })).json.unread;
        assert.deepEqual (await unread (u.eve), [{ userId: u.dee.userId, count: 2 }, { userId: u.fay.userId, count: 1 }].sort ((a, b) => (a.userId < b.userId ? -1 : 1)));
        assert.deepEqual (await unread (u.dee), []);
        assert.equal ((await backend.request ('POST', '/chat/markAsRead', { token: u.eve.token, body: { room } })).status, 200);
        assert.deepEqual (await unread (u.eve), [{ userId: u.fay.userId, count: 1 }]);
        assert.equal ((await backend.request ('GET', '/chat/unread')).status, 401);
    });
});
