'use strict';
// The reference: the same clip moves relayed between two Node socket.io-clients in one process
// through the backend, from A's emit to B's handler having moved its copy of the clip.
const { syncMember } = require ('../common/backend.js');

const barsToMoveOver = 12;
const roundTimeoutMs = 60000; // as our members' rounds

/**
 * Joins the pair of setup.node to its project and returns { run, close }: run (n) makes n moves and
 * resolves with each one's time in ms. template is the data of one of our moves as our member
 * sent it; the pair sends the same members, with its own project, user and places.
 */
async function nodePair (setup, template)
{
    const { projectId, a, b } = setup.node;
    const ma = syncMember (setup.url, projectId, a), mb = syncMember (setup.url, projectId, b);
    const sa = ma.socket, sb = mb.socket;
    await Promise.all ([ma.joined, mb.joined]);

    // B's model: clips found by their place, as the app finds them.
    const clips = [{ track: template.items.track, startBar: 0, patternName: template.items.patternName }];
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

    let step = 0;
    let bar = 0;

    async function run (count)
    {
        // A round that does not finish gives up rather than hang, as our members' rounds do.
        let failRound = null;
        const timer = setTimeout (() => failRound && failRound (new Error ('a round of the Node pair did not finish')), roundTimeoutMs);
        const times = [];
        try
        {
            for (let i = 0; i < count; ++i, ++step)
            {
                const target = 1 + step % barsToMoveOver;
                const started = process.hrtime.bigint ();
                await new Promise ((resolve, reject) =>
                {
                    failRound = reject;
                    arrived = () => { if (clips[0].startBar === target) resolve (); };
                    const items = { ...template.items, startBar: target, reverseData: { ...template.items.reverseData, startBar: bar } };
                    sa.emit ('playlistSync', { ...template, projectId, userId: a.userId, items, timestamp: Date.now () });
                });
                times.push (Number (process.hrtime.bigint () - started) / 1e6);
                bar = target;
            }
        }
        finally
        {
            clearTimeout (timer);
        }
        return times;
    }

    function close ()
    {
        sa.disconnect ();
        sb.disconnect ();
    }

    return { run, close };
}

module.exports = { nodePair };
