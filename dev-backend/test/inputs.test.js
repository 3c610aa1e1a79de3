'use strict';

// Issue 12, faults 3 and 4, as tables of inputs and the statuses they get.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const crypto = require ('node:crypto');
const fs = require ('node:fs');
const path = require ('node:path');
const Database = require ('better-sqlite3');

const { wavFile } = require ('./support/wav');
const { startBackend, signUp, fetchUrl, request } = require ('./support/backend');
const { connectSync, nextEvent, connected, addMember, waitFor, befriend, recorder } = require ('./support/sockets');
const { rawHttp, deepValue } = require ('./support/raw');

const openDb = (backend) => new Database (path.join (backend.dataDir, 'lumivard.sqlite3'));
const statusOf = (response) => Number (/^HTTP\/1\.1 (\d{3})/.exec (response)?.[1]);

describe ('activity metadata', () =>
{
    let backend, owner, projectId;
    before (async () =>
    {
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Feed' } })).json.id;
    });
    after (() => backend.stop ());

    // Compact JSON: the multi-line form of 4 000 levels would pass the body limit on indentation alone.
    const post = (metadata) => backend.request ('POST', `/project/${projectId}/activity`, {
        token: owner.token, body: JSON.stringify ({ actionType: 'note_added', metadata }) });

    it ('limits depth and size on the way in with 400, and the feed stays readable', async () =>
    {
        const cases = [
            ['nested 4 000 levels', deepValue (4000), 400],
            ['nested 17 levels', deepValue (17), 400],
            ['nested 16 levels', deepValue (16), 201],
            ['a 20 KiB string', { text: 'x'.repeat (20 * 1024) }, 400],
            ['5 000 numbers', Array.from ({ length: 5000 }, (_, i) => i), 400],
            ['a 10 KiB string', { text: 'x'.repeat (10 * 1024) }, 201],
            ['an ordinary note', { noteId: 'n1', pitch: 60, bars: [1, 2] }, 201],
        ];
        for (const [name, metadata, status] of cases)
        {
            const res = await post (metadata);
            assert.equal (res.status, status, name);
            if (status === 400)
                assert.match (res.json.message, /^metadata is (nested deeper|larger) than|^Request body is nested deeper/, name);
        }
        const feed = await backend.request ('GET', `/project/${projectId}/activity`, { token: owner.token });
        assert.equal (feed.status, 200);
        assert.equal (feed.json.length, 3);
    });

    it ('reads an entry stored before the limits with its metadata as null', async () =>
    {
        const db = openDb (backend);
        try
        {
            db.prepare (`INSERT INTO project_activity (id, project_id, user_id, action_type, description, metadata, created_at)
                         VALUES (?, ?, ?, 'old', '', ?, ?)`)
              .run (crypto.randomUUID (), projectId, owner.userId, '['.repeat (4000) + ']'.repeat (4000), new Date ().toISOString ());
        }
        finally
        {
            db.close ();
        }
        const feed = await backend.request ('GET', `/project/${projectId}/activity`, { token: owner.token });
        assert.equal (feed.status, 200);
        assert.equal (feed.json[0].actionType, 'old');
        assert.equal (feed.json[0].metadata, null);
    });
});

describe ('malformed requests and input errors', () =>
{
    let backend, owner;
    before (async () =>
    {
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
    });
    after (() => backend.stop ());

    it ('answers malformed request lines with 400', async () =>
    {
        const cases = [
            ['GET /health HTTP/1.1', 200],
            ['GET https://localhost/health HTTP/1.1', 200],
            ['GET // HTTP/1.1', 400],
            ['GET //[ HTTP/1.1', 400],
            ['GET * HTTP/1.1', 400],
            ['GET http://[/health HTTP/1.1', 400],
            ['GET /project/%ZZ/permissions HTTP/1.1', 400],
            ['G@T /health HTTP/1.1', 400],
            ['GET /health HTTP/9', 400],
            ['GET /he alth HTTP/1.1', 400],
            // Dot segments, plain or encoded, are refused rather than resolved into another route.
            ['GET /project/x/../../health HTTP/1.1', 400],
            ['GET /project/%2E%2E/health HTTP/1.1', 400],
            ['GET /friend/request/%2e/accept HTTP/1.1', 400],
            ['GET https://localhost/a/./health HTTP/1.1', 400],
            ['GET /health?x=/../ HTTP/1.1', 200],
            ['GET /project/%2E%2E%2Fx/permissions HTTP/1.1', 401],
        ];
        for (const [line, status] of cases)
        {
            const response = await rawHttp (backend.port, `${line}\r\nHost: localhost\r\nConnection: close\r\n\r\n`);
            assert.equal (statusOf (response), status, line);
        }
        const badHeader = await rawHttp (backend.port, 'GET /health HTTP/1.1\r\nHost: localhost\r\nBad Header\r\n\r\n');
        assert.equal (statusOf (badHeader), 400, 'a header line without a colon');
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
    });

    it ('normalises user names to NFC within a length limit and refuses control and format characters', async () =>
    {
        let n = 0;
        const account = (username, password = 'a-good-password') =>
        {
            ++n;
            return { first_name: 'A', last_name: 'B', username, email: `u${n}_${process.pid}@example.test`, password };
        };
        const cases = [
            ['a bell', 'bell\u0007name', 400],
            ['a line feed', 'two\nlines', 400],
            ['an escape sequence', 'red\u001b[31m', 400],
            ['a right-to-left override', 'abc\u202Egpj.exe', 400],
            ['a zero-width space', 'zero\u200Bwidth', 400],
            ['a byte order mark', 'b\uFEFFom', 400],
            ['a lone surrogate', 'half\uD800', 400],
            ['65 characters', 'n'.repeat (65), 400],
            ['64 characters', 'm'.repeat (64), 201],
            ['64 characters outside the BMP', '\u{1F3B5}'.repeat (64), 201],
            ['decomposed é', 'Cafe\u0301', 201],
            ['the same name composed', 'Caf\u00e9', 409],
            ['a password with a lone surrogate', ['lonepw', 'secret\uDC00'], 400],
            ['a password with an emoji', ['emojipw', 'secret \u{1F3B5}'], 201],
        ];
        for (const [name, input, status] of cases)
        {
            const [username, password] = Array.isArray (input) ? input : [input, undefined];
            const res = await backend.request ('POST', '/auth/register', { body: account (username, password) });
            assert.equal (res.status, status, `${name}: ${res.text}`);
            if (name === 'decomposed é')
                assert.equal (res.json.username, 'Caf\u00e9', 'stored in NFC');
        }

        const logins = [
            ['the decomposed form', { username: 'Cafe\u0301', password: 'a-good-password' }, 200],
            ['the composed form', { username: 'Caf\u00e9', password: 'a-good-password' }, 200],
            ['a password with a lone surrogate', { username: 'emojipw', password: 'secret \uD83C' }, 400],
            ['a user name with a control character', { username: 'Caf\u00e9\u0000', password: 'a-good-password' }, 400],
            ['a user name too long', { username: 'x'.repeat (65), password: 'a-good-password' }, 400],
        ];
        for (const [name, body, status] of logins)
            assert.equal ((await backend.request ('POST', '/auth/login', { body: { ...body, hwid: 'h' } })).status, status, name);
    });

    it ('answers other input errors with 400', async () =>
    {
        const cases = [
            ['a body that is not JSON', 'POST', '/project', '{"name":', 400],
            ['a body that is an array', 'POST', '/project', '[1]', 400],
            ['a name that is not text', 'POST', '/project', '{"name":{"a":1}}', 400],
            ['a body nested 100 levels', 'POST', '/project', JSON.stringify ({ name: 'x', deep: deepValue (100) }), 400],
            ['a bad limit', 'GET', '/project/00000000-0000-4000-8000-000000000000/activity?limit=x', undefined, 404],
            ['a percent escape that does not decode', 'GET', '/project/%E0%A4%A/permissions', undefined, 400],
        ];
        for (const [name, method, urlPath, body, status] of cases)
            assert.equal ((await backend.request (method, urlPath, { token: owner.token, body })).status, status, name);
    });
});

describe ('failed sign-ins', () =>
{
    let backend;
    before (async () => { backend = await startBackend (); });
    after (() => backend.stop ());

    const login = (username, password) => backend.request ('POST', '/auth/login', { body: { username, password, hwid: 'h' } });

    it ('slows a user name down with a growing delay after five failures, the right password included', async () =>
    {
        const user = await signUp (backend, 'target');
        const steps = [
            ...Array.from ({ length: 5 }, (_, i) => [`failure ${i + 1}`, 'wrong', 401]),
            ['failure 6: the delay starts', 'wrong', 401],
            ['the right password during the delay', user.password, 429],
        ];
        for (const [name, password, status] of steps)
        {
            const res = await login (user.username, password);
            assert.equal (res.status, status, name);
            if (status === 429)
            {
                assert.equal (res.headers['retry-after'], '1');
                assert.match (res.json.message, /Too many failed sign-ins/);
            }
        }
        // After the delay, another failure doubles it.
        await new Promise ((resolve) => setTimeout (resolve, 1100));
        assert.equal ((await login (user.username, 'wrong')).status, 401);
        const slowed = await login (user.username, user.password);
        assert.equal (slowed.status, 429);
        assert.equal (slowed.headers['retry-after'], '2');
        // Another user name from the same address is not slowed by it.
        const other = await signUp (backend, 'bystander');
        assert.equal ((await login (other.username, other.password)).status, 200);

        await new Promise ((resolve) => setTimeout (resolve, 2100));
        assert.equal ((await login (user.username, user.password)).status, 200, 'the delay has passed');
        assert.equal ((await login (user.username, 'wrong')).status, 401, 'a success cleared the count');
        assert.equal ((await login (user.username, user.password)).status, 200);
    });

    it ('slows an address down after twenty failures, whatever the user name', async () =>
    {
        // A server of its own, so that the failures above do not count.
        const fresh = await startBackend ();
        const login = (username, password) => fresh.request ('POST', '/auth/login', { body: { username, password, hwid: 'h' } });
        after (() => fresh.stop ());
        for (let i = 1; i <= 21; ++i)
            assert.equal ((await login (`nobody_${i}`, 'wrong')).status, 401, `failure ${i}`);
        const res = await login ('nobody_22', 'wrong');
        assert.equal (res.status, 429);
        assert.ok (Number (res.headers['retry-after']) >= 1);
    });

    it ('slows a user name down only from the address that failed with it', async (t) =>
    {
        if (backend.logLines.some ((l) => l.startsWith ('IPv6 loopback unavailable')))
            return t.skip ('no second loopback address');
        const user = await signUp (backend, 'owner');
        const from = (host, password) => backend.request ('POST', '/auth/login', { host, body: { username: user.username, password, hwid: 'h' } });
        for (let i = 0; i < 6; ++i)
            assert.equal ((await from ('127.0.0.1', 'wrong')).status, 401);
        assert.equal ((await from ('127.0.0.1', user.password)).status, 429, 'the guessing address waits');
        assert.equal ((await from ('::1', user.password)).status, 200, 'the owner elsewhere is not locked out');
    });

    it ('keeps the counts in the database, not in the process', async () =>
    {
        assert.equal ((await login ('Counted', 'wrong')).status, 401);
        const db = openDb (backend);
        try
        {
            const keys = db.prepare ('SELECT key FROM login_failures ORDER BY key').pluck ().all ();
            assert.ok (keys.some ((k) => k.startsWith ('address:')));
            assert.ok (keys.some ((k) => /^user:counted\|/.test (k)));
        }
        finally
        {
            db.close ();
        }
    });
});

describe ('names stamped by the server and shares', () =>
{
    let backend, owner, editor, friend, member, stranger, projectId, otherProjectId;
    const sockets = [];
    const open = async (user) =>
    {
        const socket = await connected (connectSync (backend, user.token));
        sockets.push (socket);
        return socket;
    };
    before (async () =>
    {
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
        editor = await signUp (backend, 'editor');
        friend = await signUp (backend, 'friend');
        member = await signUp (backend, 'member');
        stranger = await signUp (backend, 'stranger');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Names' } })).json.id;
        otherProjectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Mine alone' } })).json.id;
        addMember (backend, projectId, editor.userId, 'editor', owner.userId);
        addMember (backend, projectId, member.userId, 'viewer', owner.userId);
        await befriend (backend, owner, friend);
    });
    after (async () =>
    {
        for (const s of sockets)
            s.disconnect ();
        await backend.stop ();
    });

    it ('stamps "username", "senderName" and "senderUsername" with the signed-in user', async () =>
    {
        const from = await open (editor);
        const to = await open (owner);
        for (const [s, u] of [[from, editor], [to, owner]])
        {
            s.emit ('joinProject', { projectId, userId: u.userId });
            await nextEvent (s, 'joinProjectAck');
        }
        const cases = [
            ['cursorPosition', { username: 'owner', position: { x: 1, y: 1 } }],
            ['playlistSync', { senderName: 'owner', action: 'update', items: [] }],
            ['markerAdded', { senderUsername: 'owner', username: 'owner', marker: { name: 'Verse', position: 1 } }],
        ];
        for (const [event, payload] of cases)
        {
            from.emit (event, { projectId, userId: owner.userId, ...payload });
            const got = await nextEvent (to, event);
            assert.equal (got.userId, editor.userId, event);
            for (const member of ['username', 'senderName', 'senderUsername'])
                if (member in payload)
                    assert.equal (got[member], editor.username, `${event} ${member}`);
        }
    });

    it ('delivers shares only between friends or members of the shared project', async () =>
    {
        const sender = await open (owner);
        const receivers = Object.fromEntries (await Promise.all (
            [['friend', friend], ['member', member], ['stranger', stranger]].map (async ([k, u]) => [k, await open (u)])));
        const seen = Object.fromEntries (Object.entries (receivers).map (([k, s]) => [k, recorder (s)]));
        const cases = [
            ['a friend', friend, 'friend', {}, true],
            ['a member of the shared project (its id)', member, 'member', { projectId }, true],
            ['a member of the shared project (its data\'s id)', member, 'member', { projectData: { projectId, name: 'Names' } }, true],
            ['a stranger', stranger, 'stranger', {}, false],
            ['a stranger, naming a project only the sender is in', stranger, 'stranger', { projectId: otherProjectId }, false],
            ['a stranger, naming a project the stranger is not in', stranger, 'stranger', { projectId }, false],
        ];
        for (const [name, recipient, key, extra, delivered] of cases)
        {
            const before = seen[key].length;
            sender.emit ('shareProject', { senderUsername: 'someone', recipientId: recipient.userId, projectName: name, projectData: { name }, ...extra });
            const ack = await nextEvent (sender, 'shareProjectAck');
            assert.equal (ack.delivered, delivered, name);
            if (delivered)
            {
                await waitFor (() => seen[key].length > before);
                assert.equal (seen[key].at (-1).data.senderUsername, owner.username, name);
                assert.equal (seen[key].at (-1).data.senderId, owner.userId, name);
            }
            else
                assert.match (ack.message, /only with friends or members/, name);
        }
        // Updates follow the same rule; the friend's arrives after anything sent to the stranger before it.
        sender.emit ('shareProjectUpdate', { recipientId: stranger.userId, projectName: 'U', projectData: {} });
        sender.emit ('shareProjectUpdate', { recipientId: friend.userId, projectName: 'U', projectData: {} });
        await nextEvent (receivers.friend, 'shareProjectUpdate');
        assert.deepEqual (seen.stranger, []);
    });

    it ('escapes control characters in every logged value', async () =>
    {
        const socket = await open (owner);
        socket.emit ('evil\nsync connect user=forged\u001b[2J\u202e', { projectId });
        // A backslash typed by the client is doubled, so that it cannot pass for an escape.
        socket.emit ('typed\\n', { projectId });
        socket.emit ('registerUser', { userId: owner.userId });
        await nextEvent (socket, 'registerUser');
        assert.ok (backend.logLines.some ((l) => l.startsWith ('sync in typed\\\\n ')));
        const line = backend.logLines.find ((l) => l.startsWith ('sync in evil'));
        assert.ok (line, 'the event was logged');
        assert.match (line, /^sync in evil\\nsync connect user=forged\\x1b\[2J\\u202e \d+B user=/);
        for (const l of backend.logLines)
            assert.doesNotMatch (l, /[\u0000-\u001f\u007f-\u009f\u2028\u2029\u202a-\u202e]/, l);
        assert.ok (! backend.logLines.some ((l) => l.startsWith ('sync connect user=forged')));
    });
});

describe ('the object store', () =>
{
    let backend, owner, projectId;
    // 10 ms of mono audio at 44.1 kHz.
    const wav = wavFile ({ channels: 1, sampleRate: 44100, frames: 441 });
    const hash = crypto.createHash ('sha256').update (wav).digest ('hex');

    before (async () =>
    {
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Objects' } })).json.id;
    });
    after (() => backend.stop ());

    it ('refuses a PUT to an object that is registered, and handles an object that cannot be read', async () =>
    {
        const { json: { uploadUrl, dezodiKey } } = await backend.request ('POST', `/project/${projectId}/audio/upload-url`, {
            token: owner.token, body: { audioHash: hash, extension: 'wav' } });
        const put = (body) => fetchUrl (uploadUrl, { method: 'PUT', body, headers: { 'Content-Type': 'audio/wav' } });

        const steps = [
            ['the first upload', wav, 200],
            ['the same address again before registration', wav, 200],
        ];
        for (const [name, body, status] of steps)
            assert.equal ((await put (body)).status, status, name);
        const registered = await backend.request ('POST', `/project/${projectId}/audio/register`, { token: owner.token,
            body: { audioHash: hash, dezodiKey, fileSize: wav.length, durationMs: 10, sampleRate: 44100, channels: 1 } });
        assert.equal (registered.status, 201);

        const overwrite = await put (Buffer.from ('RIFF other bytes'));
        assert.equal (overwrite.status, 409, 'a registered object is never replaced');
        assert.match (overwrite.body.toString (), /<Code>ObjectAlreadyRegistered<\/Code>/);

        const { json: { downloadUrl } } = await backend.request ('GET', `/project/${projectId}/audio/${hash}/download-url`, { token: owner.token });
        assert.deepEqual ((await fetchUrl (downloadUrl)).body, wav);

        // An object the store cannot read (here a folder where its file should be): an XML error, the server lives on.
        const file = path.join (backend.dataDir, 'objects', ...dezodiKey.split ('/'));
        fs.rmSync (file);
        fs.mkdirSync (file);
        const unreadable = await fetchUrl (downloadUrl);
        assert.equal (unreadable.status, 500);
        assert.match (unreadable.body.toString (), /<Code>InternalError<\/Code>/);
        assert.ok (backend.logLines.some ((l) => /^object read failed: EISDIR/.test (l)));
        assert.equal ((await request (backend.port, 'GET', '/health')).status, 200);
    });
});
