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
});
