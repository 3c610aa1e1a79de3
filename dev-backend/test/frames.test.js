'use strict';

// Socket frames from signed-in users: each namespace takes frames up to its own
// limit, checked before the packet is parsed; a frame larger than any namespace
// takes is refused before it is buffered.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const WebSocket = require ('ws');

const { startBackend, signUp, ca } = require ('./support/backend');
const { until } = require ('./support/raw');
const { connectEventSocket } = require ('./support/sockets');
const { sendHugeFrame } = require ('./support/frames');
const limits = require ('../src/limits');

const { MiB, KiB } = limits;

/** One connection, signed in on its upgrade, that joins several namespaces as the native client could. */
async function multiplexed (backend, user, namespaces)
{
    const ws = new WebSocket (`wss://localhost:${backend.port}/socket.io/?EIO=4&transport=websocket`,
                              { ca, perMessageDeflate: false, headers: { Authorization: `Bearer ${user.token}` } });
    const frames = [];
    let closed = null;
    ws.on ('message', (raw) =>
    {
        const text = raw.toString ();
        if (text === '2')
            ws.send ('3');
        frames.push (text);
    });
    ws.on ('close', (code) => { closed = code; });
    ws.on ('error', () => {});
    await new Promise ((resolve, reject) => { ws.once ('open', resolve); ws.once ('error', reject); });
    for (const nsp of namespaces)
    {
        ws.send (`40${nsp},${JSON.stringify ({ token: user.token })}`);
        await until (() => frames.some ((f) => f.startsWith (`40${nsp},{"sid"`)), `the ${nsp} connect`);
    }
    const named = (nsp, event) => frames.filter ((f) => f.startsWith (`42${nsp},`)).map ((f) => JSON.parse (f.slice (nsp.length + 3)))
        .filter (([name]) => name === event).map (([, data]) => data);
    return {
        ws,
        closed: () => closed,
        sendText: (nsp, event, payloadText) => ws.send (`42${nsp},[${JSON.stringify (event)},${payloadText}]`),
        /** The payload of the event numbered `seen` (from 0) of that name on that namespace. */
        next: (nsp, event, seen = 0) => until (() => named (nsp, event).length > seen && named (nsp, event), `${nsp} ${event}`).then ((all) => all[seen]),
        close: () => ws.close (),
    };
}

describe ('socket frames of signed-in users', () =>
{
    let backend, ann;
    before (async () =>
    {
        backend = await startBackend ();
        ann = await signUp (backend, 'ann');
    });
    after (() => backend.stop ());

    it ('holds each namespace of one connection to its own frame limit', async () =>
    {
        const client = await multiplexed (backend, ann, ['/sync', '/chat']);
        const share = (bytes) => `{"projectName":"Big","projectData":"${'x'.repeat (bytes)}"}`;
        // The frame as it travels: engine.io's "4", socket.io's "2", the namespace and the arguments.
        const frameOf = (nsp, payloadText) => `42${nsp},["shareProject",${payloadText}]`.length;

        // A frame of exactly "/sync"'s limit is read (and refused for want of a recipient) ...
        const fits = limits.socketFrames['/sync'] - frameOf ('/sync', share (0));
        client.sendText ('/sync', 'shareProject', share (fits));
        assert.equal ((await client.next ('/sync', 'shareProjectError')).message, 'A share needs a recipient.');
        // ... one byte more is not.
        client.sendText ('/sync', 'shareProject', share (fits + 1));
        assert.equal ((await client.next ('/sync', 'shareProjectError', 1)).message, 'The shareProject payload is too large.');

        // "/chat" on the same connection takes far less.
        client.sendText ('/chat', 'sendMessage', `{"room":"r","message":"${'x'.repeat (70 * KiB)}"}`);
        assert.equal ((await client.next ('/chat', 'error')).message, 'The sendMessage payload is too large.');
        client.sendText ('/chat', 'sendMessage', `{"room":"r","message":"${'x'.repeat (20 * KiB)}"}`);
        assert.equal ((await client.next ('/chat', 'error', 1)).message, 'You can chat only with friends');
        assert.equal (client.closed (), null, 'refusals leave the connection open');
        client.close ();
    });

    it ('refuses a frame of too many values before parsing it', async () =>
    {
        const client = await multiplexed (backend, ann, ['/sync']);
        const values = `[${'[],'.repeat (limits.syncFrameValues)}[]]`;
        const parsed = [];
        const parse = JSON.parse;
        JSON.parse = function (text, ...rest)
        {
            parsed.push (typeof text === 'string' ? text.length : 0);
            return parse.call (this, text, ...rest);
        };
        try
        {
            client.sendText ('/sync', 'shareProject', `{"projectName":"Many","projectData":${values}}`);
            assert.equal ((await client.next ('/sync', 'shareProjectError')).message, 'The shareProject payload is too large.');
        }
        finally
        {
            JSON.parse = parse;
        }
        assert.ok (! parsed.some ((length) => length >= values.length), 'the frame never reached JSON.parse');
        assert.ok (backend.logLines.some ((l) => l.includes (`shareProject from user=${ann.userId}`) && l.includes (`payload of more than ${limits.syncFrameValues} values`)));
        client.close ();
    });

    // Fault: an edit of more values than a frame takes (a tempo map of 100 000 events) was dropped
    // unparsed with a log line only, though it named its edit: its sender was never told, and its
    // edit waited for an acknowledgement for ever.
    it ('answers an edit it refuses unparsed under the id its frame gives, and orders nothing of it', async () =>
    {
        const created = await backend.request ('POST', '/project', { token: ann.token, body: { name: 'Frames' } });
        const projectId = created.json.id;
        const client = await multiplexed (backend, ann, ['/sync']);
        client.sendText ('/sync', 'joinProject', JSON.stringify ({ projectId }));
        await client.next ('/sync', 'joinProjectAck');

        // As the client writes an edit: its id and base after what it carries.
        const edit = (body, editId) => `{"projectId":${JSON.stringify (projectId)},${body},"editId":"${editId}","baseSeq":0}`;
        const tempoEvents = Array.from ({ length: 100000 }, (_, i) => ({ timeTicks: i * 10, bpm: 120, isRamp: false }));
        const nested = (levels) => `${'{"a":'.repeat (levels)}1${'}'.repeat (levels)}`;
        const table = [
            // [what, event, payload, message]
            ['a tempo map of 100 000 events', 'tempoAutomation', edit (`"tempoMap":${JSON.stringify ({ defaultTempo: 120, tempoEvents })}`, 'values'),
             `The edit is too large: it holds more than ${limits.syncFrameValues} values`],
            ['a frame past the byte bound', 'markerAdded', edit (`"marker":{"id":"m1","name":"Big","position":1,"note":"${'x'.repeat (limits.socketFrames['/sync'])}"}`, 'bytes'),
             `The edit is too large: its frame is larger than ${limits.socketFrames['/sync']} bytes`],
            ['an edit nested too deep', 'tempoAutomation', edit (`"tempoMap":${nested (80)}`, 'deep'),
             `The edit is not taken: it is nested deeper than ${limits.maxPayloadDepth} levels`],
        ];
        for (const [what, event, payload, message] of table)
        {
            client.sendText ('/sync', event, payload);
            const editId = /"editId":"([a-z]+)"/.exec (payload)[1];
            const ack = await client.next ('/sync', 'editAck', table.findIndex ((row) => row[0] === what));
            assert.deepEqual (ack, { projectId, editId, refused: true, message }, what);
        }

        // None of them was ordered: the next edit is the project's first.
        client.sendText ('/sync', 'markerAdded', edit ('"marker":{"id":"m2","name":"Small","position":2}', 'small'));
        assert.equal ((await client.next ('/sync', 'editAck', table.length)).seq, 1);
        assert.equal (client.closed (), null, 'refusals leave the connection open');
        client.close ();
    });

    it ('takes event socket frames up to 64 KiB once signed in', async () =>
    {
        const socket = connectEventSocket (backend, ann.token);
        await socket.opened;
        const closed = new Promise ((resolve) => socket.ws.once ('close', resolve));
        const subscription = (padding) => JSON.stringify ({ event: 'subscribeFriendRequests', data: { userId: ann.userId, padding: 'x'.repeat (padding) } });
        const fits = limits.eventSocketFrameBytes - subscription (0).length;
        socket.ws.send (subscription (fits));
        await until (() => socket.messages.length === 1, 'the subscription');
        assert.equal (socket.messages[0].event, 'subscribed');
        socket.ws.send (subscription (fits + 1));
        assert.equal (await closed, 1009);
    });

    it ('closes a connection that sends a frame larger than any namespace takes before buffering it', async (t) =>
    {
        const declared = 256 * MiB;
        const { written, closeCode, growth } = await sendHugeFrame (backend.port, '/socket.io/?EIO=4&transport=websocket', declared,
                                                                    { Authorization: `Bearer ${ann.token}` });
        t.diagnostic (`wrote ${written / MiB} MiB, close code ${closeCode}, peak ArrayBuffer growth ${(growth / MiB).toFixed (1)} MiB`);
        assert.equal (closeCode, 1009, 'closed as too large');
        assert.ok (written < 64 * MiB, `the server stopped it after ${written / MiB} MiB`);
        assert.equal ((await backend.request ('GET', '/health')).status, 200);
    });
});
