'use strict';

// A share of megabytes over a slow link takes longer than the ping time-out; the
// pong waits behind it. The server keeps a connection that is moving data, so
// that the share arrives instead of being lost with its connection.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { socketFrames } = require ('../src/limits');
const { startBackend } = require ('./support/backend');
const { befriend } = require ('./support/sockets');
const { people } = require ('./support/world');
const { rawSocketIo } = require ('./support/raw');
const { slowReading, slowWriting, slowSocketIo } = require ('./support/slowLink');

const MiB = 1024 * 1024;

describe ('heartbeat while megabytes are in flight', () =>
{
    let backend;
    // A ping every 200 ms, answered within 600 ms: far less than the seconds a share takes here.
    before (async () => { backend = await startBackend ({ pingIntervalMs: 200, pingTimeoutMs: 600 }); });
    after (() => backend.stop ());

    it ('sends a ping right ahead of a large frame, so that a client watching for pings hears one before the long read', async () =>
    {
        const u = await people (backend, 'ann', 'bob');
        await befriend (backend, u.ann, u.bob);
        const sender = await rawSocketIo (backend, '/sync', { auth: { token: u.ann.token } });
        const recipient = await rawSocketIo (backend, '/sync', { auth: { token: u.bob.token } });
        sender.send ('shareProjectUpdate', { recipientId: u.bob.userId, projectName: 'Big', projectData: { audioData: 'A'.repeat (2 * MiB) } });
        await recipient.next ('shareProjectUpdate');
        const at = recipient.frames.findIndex ((f) => f.startsWith ('42/sync,["shareProjectUpdate"'));
        assert.equal (recipient.frames[at - 1], '2');
        sender.close ();
        recipient.close ();
    });

    const cases = [
        ['a sender whose share is still arriving', { sender: slowWriting }],
        ['a recipient still reading the share', { recipient: slowReading }],
    ];
    for (const [name, links] of cases)
    {
        it (`keeps ${name}`, async () =>
        {
            const u = await people (backend, 'ann', 'bob');
            await befriend (backend, u.ann, u.bob);
            const open = (user, link) => (link ? slowSocketIo (backend, '/sync', user.token, link) : rawSocketIo (backend, '/sync', { auth: { token: user.token } }));
            const sender = await open (u.ann, links.sender);
            const recipient = await open (u.bob, links.recipient);

            // As large as a "/sync" frame may be: seconds over this link.
            const audioData = 'A'.repeat (socketFrames['/sync'] - 64 * 1024);
            sender.send ('shareProjectUpdate', { recipientId: u.bob.userId, projectName: 'Big', projectData: { name: 'Big', audioData } });
            const got = await recipient.next ('shareProjectUpdate');
            assert.equal (got.projectData.audioData.length, audioData.length);
            assert.equal (sender.closed (), null);
            assert.equal (recipient.closed (), null);
            assert.ok (! backend.logLines.some ((l) => l.includes ('ping timeout')));
            sender.close ();
            recipient.close ();
        });
    }
});
