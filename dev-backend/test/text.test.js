'use strict';

// Text that passes for other text: a path that climbs out of its segment with
// backslashes, user names that only look like another's, and lone surrogates
// that would come back as something else.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend, signUp } = require ('./support/backend');
const { befriend } = require ('./support/sockets');
const { rawHttp, rawSocketIo } = require ('./support/raw');

describe ('text that passes for other text', () =>
{
    let backend, ann;
    before (async () =>
    {
        backend = await startBackend ();
        ann = await signUp (backend, 'ann');
    });
    after (() => backend.stop ());

    it ('refuses a path with a backslash instead of resolving it into another route', async () =>
    {
        for (const target of ['/project/x\\..\\invitations', '/project\\invitations', '/health\\'])
        {
            const reply = await rawHttp (backend.port, `GET ${target} HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer ${ann.token}\r\nConnection: close\r\n\r\n`);
            assert.match (reply, /^HTTP\/1\.1 400 /, target);
        }
    });

    it ('refuses a user name that only looks like a taken one', async () =>
    {
        const register = (username) => backend.request ('POST', '/auth/register', {
            body: { first_name: 'F', last_name: 'L', username, email: `${Buffer.from (username).toString ('hex')}@example.test`, password: 'pw-secret' } });
        assert.equal ((await register ('admin')).status, 201);
        const table = [
            ['Cyrillic а', 'аdmin', 409],
            ['Greek capital alpha', 'Αdmin', 409],
            ['fullwidth letters', 'ａｄｍｉｎ', 409],
            ['another case', 'ADMIN', 409],
            ['a Cyrillic name of its own', 'админ', 201],
            ['a Latin name of its own', 'admins', 201],
        ];
        for (const [name, username, status] of table)
        {
            const res = await register (username);
            assert.equal (res.status, status, name);
            if (status === 409)
                assert.equal (res.json.message, 'Username already taken', name);
        }
    });

    it ('refuses text that is not well-formed Unicode instead of storing something else', async () =>
    {
        const refused = await backend.request ('POST', '/project', { token: ann.token, body: '{"name":"a\\ud800b"}' });
        assert.deepEqual ([refused.status, refused.json.message], [400, 'Request body holds text that is not well-formed Unicode (a lone surrogate)']);
        const kept = await backend.request ('POST', '/project', { token: ann.token, body: '{"name":"a\\ud83c\\udfb5b"}' });
        assert.equal (kept.status, 201);
        assert.equal ((await backend.request ('GET', '/project', { token: ann.token })).json.projects[0].name, 'a\u{1F3B5}b');

        const bob = await signUp (backend, 'bob');
        await befriend (backend, ann, bob);
        const chat = await rawSocketIo (backend, '/chat', { auth: { token: ann.token } });
        const room = [ann.userId, bob.userId].sort ().join ('_');
        chat.sendText (`42/chat,["sendMessage",{"room":"${room}","message":"x\\udc00"}]`);
        assert.equal ((await chat.next ('error')).message, 'A message must be well-formed Unicode');
        chat.close ();
    });

    it ('refuses a NUL in any text of a body, where it would come back cut, and in a chat message', async () =>
    {
        const table = [
            ['a project name', 'POST', '/project', '{"name":"Demo\\u0000 secret"}'],
            ['a key', 'POST', '/project', '{"name":"Demo","x\\u0000":1}'],
            ['a registration', 'POST', '/auth/register', '{"first_name":"F\\u0000","last_name":"L","username":"nul_name","email":"nul@example.test","password":"pw-secret"}'],
        ];
        for (const [what, method, path, body] of table)
        {
            const res = await backend.request (method, path, { token: ann.token, body });
            assert.deepEqual ([res.status, res.json.message], [400, 'Request body holds a NUL character'], what);
        }
        assert.equal ((await backend.request ('GET', '/project', { token: ann.token })).json.projects.some ((p) => p.name.startsWith ('Demo')), false);

        const cat = await signUp (backend, 'cat');
        await befriend (backend, ann, cat);
        const chat = await rawSocketIo (backend, '/chat', { auth: { token: ann.token } });
        const room = [ann.userId, cat.userId].sort ().join ('_');
        chat.sendText (`42/chat,["sendMessage",{"room":"${room}","message":"hello\\u0000 there"}]`);
        assert.equal ((await chat.next ('error')).message, 'A message may not hold a NUL character');
        chat.close ();
    });

    it ('refuses a body that is not UTF-8 with 400 instead of storing U+FFFD', async () =>
    {
        const table = [
            ['a stray continuation byte', Buffer.from ([0x7b, 0x22, 0x6e, 0x61, 0x6d, 0x65, 0x22, 0x3a, 0x22, 0x80, 0x22, 0x7d])],
            ['a cut sequence', Buffer.concat ([Buffer.from ('{"name":"a'), Buffer.from ([0xe2, 0x82]), Buffer.from ('"}')])],
            ['an overlong form', Buffer.concat ([Buffer.from ('{"name":"'), Buffer.from ([0xc0, 0xaf]), Buffer.from ('"}')])],
            ['a surrogate in UTF-8', Buffer.concat ([Buffer.from ('{"name":"'), Buffer.from ([0xed, 0xa0, 0x80]), Buffer.from ('"}')])],
        ];
        const before = (await backend.request ('GET', '/project', { token: ann.token })).json.projects.length;
        for (const [what, body] of table)
        {
            const res = await backend.request ('POST', '/project', { token: ann.token, body });
            assert.deepEqual ([res.status, res.json.message], [400, 'Request body is not valid UTF-8'], what);
        }
        assert.equal ((await backend.request ('GET', '/project', { token: ann.token })).json.projects.length, before);
        const kept = await backend.request ('POST', '/project', { token: ann.token, body: Buffer.from ('{"name":"Caf\u00e9 \u{1F3B5}"}', 'utf8') });
        assert.equal (kept.status, 201);
        assert.equal (kept.json.name, 'Caf\u00e9 \u{1F3B5}');
    });
});
