'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const crypto = require ('node:crypto');
const fs = require ('node:fs');
const path = require ('node:path');
const Database = require ('better-sqlite3');

const { startBackend, signUp, fetchUrl } = require ('./support/backend');
const { wavFile } = require ('./support/wav');
const { addMember, sleep } = require ('./support/sockets');

const sha256 = (bytes) => crypto.createHash ('sha256').update (bytes).digest ('hex');

describe ('clip audio and its object store', () =>
{
    let backend, owner, viewer, stranger, projectId;
    // One second of stereo audio at 44.1 kHz, as the registration below describes it.
    const wav = wavFile ({ channels: 2, sampleRate: 44100, frames: 44100 });
    const hash = crypto.createHash ('sha256').update (wav).digest ('hex');

    before (async () =>
    {
        // The server's own lifetime of an address: a test's requests between getting one and using
        // it may take seconds on a busy machine.
        backend = await startBackend ();
        owner = await signUp (backend, 'owner');
        viewer = await signUp (backend, 'viewer');
        stranger = await signUp (backend, 'stranger');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Audio' } })).json.id;
        addMember (backend, projectId, viewer.userId, 'viewer', owner.userId);
    });
    after (() => backend.stop ());

    const uploadUrl = (user, audioHash = hash) => backend.request ('POST', `/project/${projectId}/audio/upload-url`, {
        token: user.token, body: { audioHash, extension: 'wav', contentType: 'audio/wav', originalFilename: 'Kick.wav' } });
    const registration = (user, dezodiKey) => backend.request ('POST', `/project/${projectId}/audio/register`, {
        token: user.token,
        body: { audioHash: hash, dezodiKey, extension: 'wav', originalFilename: 'Kick.wav', fileSize: wav.length, durationMs: 1000, sampleRate: 44100, channels: 2 } });

    it ('uploads through a pre-signed address, registers, and serves it back', async () =>
    {
        const first = await uploadUrl (owner);
        assert.equal (first.status, 200);
        assert.equal (first.json.exists, false);
        assert.match (first.json.uploadUrl, /^https:\/\/localhost:\d+\/objects\/audio\/[0-9a-f-]{36}\/[0-9a-f]{64}\.wav\?expires=\d+&signature=[0-9a-f]{64}$/);

        // Registering before the object exists is refused.
        assert.equal ((await registration (owner, first.json.dezodiKey)).status, 409);

        const put = await fetchUrl (first.json.uploadUrl, { method: 'PUT', body: wav, headers: { 'Content-Type': 'audio/wav' } });
        assert.equal (put.status, 200);
        assert.equal ((await registration (owner, 'audio/other.wav')).status, 400);
        assert.equal ((await registration (owner, first.json.dezodiKey)).status, 201);

        const again = await uploadUrl (owner);
        assert.deepEqual (again.json, { exists: true, audioHash: hash });

        const download = await backend.request ('GET', `/project/${projectId}/audio/${hash}/download-url`, { token: viewer.token });
        assert.equal (download.status, 200);
        assert.equal (download.json.originalFilename, 'Kick.wav');
        const got = await fetchUrl (download.json.downloadUrl);
        assert.equal (got.status, 200);
        assert.equal (got.headers['content-type'], 'audio/wav');
        assert.ok (got.body.equals (wav));
    });

    it ('refuses tampered and wrongly typed requests with an XML error', async () =>
    {
        const { json } = await uploadUrl (owner, 'a'.repeat (64));
        const cases = [
            // Flip the signature's first digit, whatever it was.
            [json.uploadUrl.replace (/signature=(.)/, (_, c) => 'signature=' + (c === '0' ? '1' : '0')), 'audio/wav'],
            [json.uploadUrl.replace ('a'.repeat (64), 'b'.repeat (64)), 'audio/wav'],
            [json.uploadUrl.split ('?')[0], 'audio/wav'],
            [json.uploadUrl, 'application/octet-stream'],
        ];
        for (const [address, type] of cases)
        {
            const res = await fetchUrl (address, { method: 'PUT', body: wav, headers: { 'Content-Type': type } });
            assert.equal (res.status, 403, address);
            assert.match (res.body.toString (), /^<\?xml[\s\S]*<Error><Code>/);
        }

        // A PUT address does not read.
        assert.equal ((await fetchUrl (json.uploadUrl)).status, 403);
        assert.ok (! backend.logLines.some ((l) => l.includes ('signature=')), 'no credential in the log');
    });

    it ('registers an object only when it is the WAV file the registration describes', async () =>
    {
        const described = { channels: 1, sampleRate: 48000, frames: 4800 };
        const register = (audioHash, dezodiKey, fields) => backend.request ('POST', `/project/${projectId}/audio/register`, { token: owner.token,
            body: { audioHash, dezodiKey, extension: 'wav', originalFilename: 'Snare.wav', fileSize: wavFile (described).length,
                    durationMs: 100, sampleRate: 48000, channels: 1, ...fields } });
        const table = [
            ['bytes that are no WAV file', Buffer.concat ([Buffer.from ('RIFF'), crypto.randomBytes (9644)]), {}, 409],
            ['another channel count', wavFile ({ ...described, channels: 2, frames: 2400 }), {}, 409],
            ['another sample rate', wavFile ({ ...described, sampleRate: 44100, frames: 4800 }), {}, 409],
            ['another length', wavFile ({ ...described, frames: 9600 }), { fileSize: wavFile ({ ...described, frames: 9600 }).length }, 409],
            ['the file described', wavFile (described), {}, 201],
        ];
        for (const [name, bytes, fields, status] of table)
        {
            // An address of its own for each upload.
            const audioHash = sha256 (bytes);
            const { json } = await uploadUrl (owner, audioHash);
            assert.equal ((await fetchUrl (json.uploadUrl, { method: 'PUT', body: bytes, headers: { 'Content-Type': 'audio/wav' } })).status, 200, name);
            assert.equal ((await register (audioHash, json.dezodiKey, fields)).status, status, name);
        }
    });

    it ('stores only bytes that hash to the name they are uploaded under', async () =>
    {
        const clip = wavFile ({ channels: 1, sampleRate: 48000, frames: 4800 });
        const clipHash = sha256 (clip);
        const folder = path.join (backend.dataDir, 'objects', 'audio', projectId);
        const register = (audioHash) => backend.request ('POST', `/project/${projectId}/audio/register`, { token: owner.token,
            body: { audioHash, dezodiKey: `audio/${projectId}/${audioHash}.wav`, extension: 'wav', originalFilename: 'Hat.wav',
                    fileSize: clip.length, durationMs: 100, sampleRate: 48000, channels: 1 } });

        // Other audio, and the audio with one byte changed, under the clip's name: refused, nothing kept.
        const changed = Buffer.from (clip);
        changed[changed.length - 1] ^= 1;
        for (const [name, bytes] of [['other audio', wavFile ({ channels: 1, sampleRate: 48000, frames: 4800 })], ['one byte changed', changed]])
        {
            const { json } = await uploadUrl (owner, clipHash);
            const put = await fetchUrl (json.uploadUrl, { method: 'PUT', body: bytes, headers: { 'Content-Type': 'audio/wav' } });
            assert.equal (put.status, 400, name);
            assert.match (put.body.toString (), /<Code>BadDigest<\/Code>/, name);
            assert.deepEqual (fs.readdirSync (folder).filter ((f) => f.startsWith (clipHash)), [], name);
            assert.equal ((await register (clipHash)).status, 409, name);
        }

        // An object left in the store under a name its bytes do not hash to (as uploads were
        // before they were checked) is not registered either.
        const leftoverHash = sha256 ('not these bytes');
        fs.writeFileSync (path.join (folder, `${leftoverHash}.wav`), clip);
        assert.equal ((await register (leftoverHash)).status, 409);
        assert.equal ((await uploadUrl (owner, leftoverHash)).json.exists, false);

        const { json } = await uploadUrl (owner, clipHash);
        assert.equal ((await fetchUrl (json.uploadUrl, { method: 'PUT', body: clip, headers: { 'Content-Type': 'audio/wav' } })).status, 200);
        assert.equal ((await register (clipHash)).status, 201);
        const { json: { downloadUrl } } = await backend.request ('GET', `/project/${projectId}/audio/${clipHash}/download-url`, { token: viewer.token });
        assert.ok ((await fetchUrl (downloadUrl)).body.equals (clip));
    });

    it ('still serves audio registered under a hash of its samples, as stored projects name it', async () =>
    {
        // Before uploads were checked, the client named audio by a hash of its float samples.
        const legacyHash = sha256 ('float samples of an old clip');
        const legacy = wavFile ({ channels: 2, sampleRate: 44100, frames: 4410 });
        const key = `audio/${projectId}/${legacyHash}.wav`;
        fs.writeFileSync (path.join (backend.dataDir, 'objects', ...key.split ('/')), legacy);
        const db = new Database (path.join (backend.dataDir, 'lumivard.sqlite3'));
        try
        {
            db.prepare (`INSERT INTO project_audio (project_id, audio_hash, object_key, original_filename, file_size, duration_ms,
                                                    sample_rate, channels, uploaded_by, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`)
              .run (projectId, legacyHash, key, 'Old.wav', legacy.length, 100, 44100, 2, owner.userId, new Date ().toISOString ());
        }
        finally
        {
            db.close ();
        }

        assert.deepEqual ((await uploadUrl (owner, legacyHash)).json, { exists: true, audioHash: legacyHash });
        const download = await backend.request ('GET', `/project/${projectId}/audio/${legacyHash}/download-url`, { token: viewer.token });
        assert.equal (download.status, 200);
        assert.ok ((await fetchUrl (download.json.downloadUrl)).body.equals (legacy));
    });

    it ('checks hashes, membership and the right to edit', async () =>
    {
        for (const bad of ['', 'A'.repeat (64), 'a'.repeat (63), '../../etc/passwd', 7])
            assert.equal ((await uploadUrl (owner, bad)).status, 400, String (bad));
        assert.equal ((await uploadUrl (viewer)).status, 403);
        assert.equal ((await uploadUrl (stranger)).status, 403);
        assert.equal ((await backend.request ('GET', `/project/${projectId}/audio/${hash}/download-url`, { token: stranger.token })).status, 403);
        assert.equal ((await backend.request ('GET', `/project/${projectId}/audio/${'c'.repeat (64)}/download-url`, { token: owner.token })).status, 404);
        assert.equal ((await backend.request ('GET', `/project/${projectId}/audio/XYZ/download-url`, { token: owner.token })).status, 400);
    });
});

describe ('addresses that expire', () =>
{
    let backend;
    // This server's addresses last a second.
    before (async () => { backend = await startBackend ({ objectUrlTtlSeconds: 1 }); });
    after (() => backend.stop ());

    it ('refuses an upload to an expired address with an XML error', async () =>
    {
        const owner = await signUp (backend, 'owner');
        const projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Late' } })).json.id;
        const { json } = await backend.request ('POST', `/project/${projectId}/audio/upload-url`, {
            token: owner.token, body: { audioHash: 'a'.repeat (64), extension: 'wav', contentType: 'audio/wav', originalFilename: 'Kick.wav' } });
        // Past the second it lasts, whatever part of a second it was made in.
        await sleep (2100);
        const late = await fetchUrl (json.uploadUrl, { method: 'PUT', body: wavFile ({ channels: 1, sampleRate: 44100, frames: 10 }), headers: { 'Content-Type': 'audio/wav' } });
        assert.equal (late.status, 403);
        assert.match (late.body.toString (), /^<\?xml[\s\S]*<Error><Code>[\s\S]*expired/);
        assert.ok (! backend.logLines.some ((l) => l.includes ('signature=')), 'no credential in the log');
    });
});

describe ('friends and project invitations', () =>
{
    let backend, a, b, projectId;
    before (async () =>
    {
        backend = await startBackend ();
        a = await signUp (backend, 'alice');
        b = await signUp (backend, 'bob');
        projectId = (await backend.request ('POST', '/project', { token: a.token, body: { name: 'Duet' } })).json.id;
    });
    after (() => backend.stop ());

    it ('makes friends through an accepted request', async () =>
    {
        const sent = await backend.request ('POST', '/friend/request', { token: a.token, body: { receiverId: b.userId } });
        assert.equal (sent.status, 201);
        assert.equal ((await backend.request ('POST', '/friend/request', { token: a.token, body: { receiverId: b.userId } })).status, 409);
        assert.equal ((await backend.request ('POST', `/friend/request/${sent.json.id}/accept`, { token: a.token })).status, 404);
        assert.equal ((await backend.request ('POST', `/friend/request/${sent.json.id}/accept`, { token: b.token })).status, 200);

        const list = await backend.request ('GET', '/friend/list', { token: a.token });
        assert.equal (list.status, 200);
        assert.equal (list.json.length, 1);
        assert.deepEqual (Object.keys (list.json[0]).sort (), ['created_at', 'email', 'first_name', 'id', 'last_name', 'user_id', 'username']);
        assert.equal (list.json[0].user_id, b.userId);
        assert.deepEqual ((await backend.request ('GET', '/friend', { token: b.token })).json, [{ user_id: a.userId, username: a.username, email: a.email }]);
    });

    it ('lists, accepts and rejects invitations as the client reads them', async () =>
    {
        const invite = await backend.request ('POST', '/project/invite', { token: a.token, body: { projectId, inviteeId: b.userId, role: 'viewer' } });
        assert.equal (invite.status, 201);
        assert.equal ((await backend.request ('POST', '/project/invite', { token: b.token, body: { projectId, inviteeId: a.userId, role: 'editor' } })).status, 403);

        const ofB = (await backend.request ('GET', '/project/invitations', { token: b.token })).json;
        assert.equal (ofB.received.length, 1);
        assert.equal (ofB.received[0].projectId, projectId);
        assert.equal (ofB.received[0].status, 'pending');
        assert.deepEqual (ofB.received[0].inviter, { id: a.userId, username: a.username, first_name: a.first_name, last_name: a.last_name, email: a.email });
        const ofA = (await backend.request ('GET', '/project/invitations', { token: a.token })).json;
        assert.equal (ofA.sent[0].invitee.id, b.userId);

        assert.equal ((await backend.request ('POST', `/project/invitation/${invite.json.id}/accept`, { token: a.token, body: '{}' })).status, 404);
        assert.equal ((await backend.request ('POST', `/project/invitation/${invite.json.id}/accept`, { token: b.token, body: '{}' })).status, 200);
        assert.equal ((await backend.request ('POST', `/project/invitation/${invite.json.id}/reject`, { token: b.token })).status, 409);
        const perms = (await backend.request ('GET', `/project/${projectId}/permissions`, { token: b.token })).json;
        assert.equal (perms.find ((p) => p.userId === b.userId).role, 'viewer');
        assert.equal ((await backend.request ('GET', '/project/invitations', { token: a.token })).json.sent[0].status, 'accepted');
    });
});
