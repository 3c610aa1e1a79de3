'use strict';
// The reference: the same round trips between two Node socket.io-clients through the backend.
const fs = require ('node:fs');
const { io } = require ('socket.io-client');

const setup = JSON.parse (fs.readFileSync (process.argv[2], 'utf8'));
const { projectId, a, b } = setup.node;
const count = Number (process.argv[3] || 1000);

const connect = (user) => io (`${setup.url}/sync`, { transports: ['websocket'], auth: { token: user.token }, forceNew: true, reconnection: false });

function joined (socket, user)
{
    return new Promise ((resolve, reject) =>
    {
        socket.once ('connect_error', reject);
        socket.once ('joinProjectAck', resolve);
        socket.on ('connect', () => socket.emit ('joinProject', { projectId, userId: user.userId }));
    });
}

(async () =>
{
    const sa = connect (a), sb = connect (b);
    await Promise.all ([joined (sa, a), joined (sb, b)]);

    sb.on ('cursorPosition', (data) =>
    {
        if (! data.echo)
            sb.emit ('cursorPosition', { projectId, userId: b.userId, seq: data.seq, echo: true, position: data.position });
    });

    const times = [];
    for (let seq = 0; seq < count; ++seq)
    {
        const started = process.hrtime.bigint ();
        await new Promise ((resolve) =>
        {
            const onReply = (data) =>
            {
                if (data.echo && data.seq === seq)
                {
                    sa.off ('cursorPosition', onReply);
                    resolve ();
                }
            };
            sa.on ('cursorPosition', onReply);
            sa.emit ('cursorPosition', { projectId, userId: a.userId, username: 'A', context: 'playlist', position: { x: seq, y: 1.5 }, seq });
        });
        times.push (Number (process.hrtime.bigint () - started) / 1000);
    }

    times.sort ((x, y) => x - y);
    const pick = (q) => times[Math.min (times.length - 1, Math.floor (q * times.length))];
    console.log (JSON.stringify ({ p50_us: pick (0.5), p99_us: pick (0.99) }));
    sa.disconnect ();
    sb.disconnect ();
}) ().catch ((e) => { console.error (e); process.exit (1); });
