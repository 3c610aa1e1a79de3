'use strict';
// The reference: the same round trips between two Node socket.io-clients through the backend.
const fs = require ('node:fs');
const { syncMember } = require ('../common/backend.js');

const setup = JSON.parse (fs.readFileSync (process.argv[2], 'utf8'));
const { projectId, a, b } = setup.node;
const count = Number (process.argv[3] || 1000);

(async () =>
{
    const ma = syncMember (setup.url, projectId, a), mb = syncMember (setup.url, projectId, b);
    const sa = ma.socket, sb = mb.socket;
    await Promise.all ([ma.joined, mb.joined]);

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
