'use strict';
// The reference: the same chat messages between two socket.io-clients of Node. Prints JSON with
// the one-way times from send to receipt (the two clients share one clock).
const { io } = require ('socket.io-client');
const fs = require ('node:fs');

const setup = JSON.parse (fs.readFileSync (process.argv[2], 'utf8'));
const count = Number (process.argv[3] || 500);
const { a, b } = setup.node;
const room = a.userId < b.userId ? `${a.userId}_${b.userId}` : `${b.userId}_${a.userId}`;

function connect (user)
{
    return new Promise ((resolve, reject) =>
    {
        const socket = io (`${setup.url}/chat`, { transports: ['websocket'], auth: { token: user.token } });
        socket.on ('connect', () => resolve (socket));
        socket.on ('connect_error', reject);
    });
}

(async () =>
{
    const sa = await connect (a);
    const sb = await connect (b);
    const times = [];
    let waiting = null;
    const onMessage = (m) => { if (waiting && m.message === waiting.text) { times.push (Number (process.hrtime.bigint () - waiting.start) / 1000); waiting.resolve (); } };
    sb.on ('newMessage', onMessage);
    sb.on ('newMessageNotification', onMessage);

    for (let i = 0; i < count; ++i)
    {
        const text = `message ${i}`;
        await new Promise ((resolve) =>
        {
            waiting = { text, start: process.hrtime.bigint (), resolve };
            sa.emit ('sendMessage', { room, senderId: a.userId, message: text });
        });
    }

    times.sort ((x, y) => x - y);
    const pick = (q) => times[Math.min (times.length - 1, Math.floor (q * times.length))];
    console.log (JSON.stringify ({ p50_us: pick (0.5), p99_us: pick (0.99) }));
    sa.close ();
    sb.close ();
}) ().catch ((e) => { console.error (e); process.exit (1); });
