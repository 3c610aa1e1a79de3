'use strict';
// The reference: the same clip moves relayed between two Node socket.io-clients through the
// backend, from A's emit to B's handler having moved its copy of the clip.
const fs = require ('node:fs');
const { syncMember } = require ('../common/backend.js');

const setup = JSON.parse (fs.readFileSync (process.argv[2], 'utf8'));
const { projectId, a, b } = setup.node;
const count = Number (process.argv[3] || 500);
const warmUp = 20;

(async () =>
{
    const ma = syncMember (setup.url, projectId, a), mb = syncMember (setup.url, projectId, b);
    const sa = ma.socket, sb = mb.socket;
    await Promise.all ([ma.joined, mb.joined]);

    // B's model: clips found by their place, as the app finds them.
    const clips = [{ track: 1, startBar: 0, lengthBars: 4, patternName: 'Bench' }];
    let arrived = null;
    sb.on ('playlistSync', (data) =>
    {
        const items = data.items;
        const from = items.reverseData;
        const clip = clips.find ((c) => c.track === from.track && Math.abs (c.startBar - from.startBar) < 0.01 && c.patternName === from.patternName);
        if (clip)
        {
            clip.track = items.track;
            clip.startBar = items.startBar;
        }
        if (arrived)
            arrived ();
    });

    const times = [];
    let bar = 0;
    for (let step = 0; step < count + warmUp; ++step)
    {
        const target = 1 + step % 12;
        const started = process.hrtime.bigint ();
        await new Promise ((resolve) =>
        {
            arrived = () => { if (clips[0].startBar === target) resolve (); };
            const clip = { index: 0, track: 1, startBar: target, lengthBars: 4, noteNumber: 60, velocity: 100, patternName: 'Bench' };
            sa.emit ('playlistSync', { projectId, userId: a.userId, action: 'update',
                                       items: { ...clip, reverseData: { ...clip, startBar: bar } }, timestamp: Date.now () });
        });
        if (step >= warmUp)
            times.push (Number (process.hrtime.bigint () - started) / 1e6);
        bar = target;
    }

    times.sort ((x, y) => x - y);
    const pick = (q) => times[Math.min (times.length - 1, Math.floor (q * times.length))];
    console.log (JSON.stringify ({ p50_ms: pick (0.5), p99_ms: pick (0.99) }));
    sa.disconnect ();
    sb.disconnect ();
}) ().catch ((e) => { console.error (e); process.exit (1); });
