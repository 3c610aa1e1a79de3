'use strict';
// Measures our members (the collab_bench program) and the Node pair under the same conditions: one
// backend process, the same move data, the same warm-up, and interleaved rounds of the same size
// (the order swapped every round), so that a load on the machine falls on both alike. While one
// side measures, the other is idle.
//   node compare.js <setup.json> <edits> <collab_bench> <log file>
// Prints JSON: { ours: { p50_ms, p99_ms, edits }, node: { ... }, rounds }.
const fs = require ('node:fs');
const readline = require ('node:readline');
const { spawn } = require ('node:child_process');
const { nodePair } = require ('./node-edit.js');

const [setupPath, editsText, program, logPath] = process.argv.slice (2);
const setup = JSON.parse (fs.readFileSync (setupPath, 'utf8'));
const edits = Number (editsText || 500);
const warmUp = 20;
const roundSize = 25;

/** Our members as a child process that answers the driver's lines (see CollabBench.cpp). */
function ourMembers ()
{
    const child = spawn (program, [], { stdio: ['pipe', 'pipe', fs.openSync (logPath, 'w')] });
    const lines = readline.createInterface ({ input: child.stdout });
    const waiting = [];
    const early = [];
    let ended = null;
    lines.on ('line', (line) => (waiting.length > 0 ? waiting.shift ().resolve (line) : early.push (line)));
    const exited = new Promise ((resolve) =>
    {
        const end = (why, code) =>
        {
            ended = ended || new Error (`collab_bench ${why}`);
            waiting.splice (0).forEach ((w) => w.reject (ended));
            resolve (code);
        };
        child.on ('exit', (code, signal) => end (`ended (${signal || code})`, code));
        child.on ('error', (e) => end (`could not run: ${e.message}`, -1));
    });

    const next = () => new Promise ((resolve, reject) =>
    {
        if (early.length > 0)
            resolve (early.shift ());
        else if (ended)
            reject (ended);
        else
            waiting.push ({ resolve, reject });
    });

    const expect = async (word) =>
    {
        const line = await next ();
        if (line.startsWith ('error '))
            throw new Error (`collab_bench: ${line.slice (6)}`);
        if (line !== word && ! line.startsWith (word + ' '))
            throw new Error (`collab_bench said "${line}" where "${word}" was due`);
        return line.slice (word.length + 1);
    };

    let template = null;

    return {
        ready: () => expect ('ready'),
        async run (count)
        {
            child.stdin.write (`run ${count}\n`);
            if (! template)
                template = JSON.parse (await expect ('payload'));
            return (await expect ('times')).split (' ').map (Number);
        },
        template: () => template,
        async close ()
        {
            child.stdin.end ('quit\n');
            if ((await exited) !== 0)
                throw new Error ('collab_bench failed');
        },
        kill: () => child.kill (),
    };
}

function summary (times)
{
    const sorted = [...times].sort ((x, y) => x - y);
    const pick = (q) => sorted[Math.min (sorted.length - 1, Math.floor (q * sorted.length))];
    return { p50_ms: pick (0.5), p99_ms: pick (0.99), edits: sorted.length };
}

(async () =>
{
    const ours = ourMembers ();
    try
    {
        await ours.ready ();
        await ours.run (warmUp);
        const node = await nodePair (setup, ours.template ());
        await node.run (warmUp);

        const oursTimes = [], nodeTimes = [];
        let rounds = 0;
        for (let done = 0; done < edits; done += roundSize, ++rounds)
        {
            const size = Math.min (roundSize, edits - done);
            const sides = [async () => oursTimes.push (...await ours.run (size)), async () => nodeTimes.push (...await node.run (size))];
            if (rounds % 2 === 1)
                sides.reverse ();
            for (const side of sides)
                await side ();
        }

        node.close ();
        await ours.close ();
        console.log (JSON.stringify ({ ours: summary (oursTimes), node: summary (nodeTimes), rounds }));
    }
    catch (e)
    {
        ours.kill ();
        throw e;
    }
}) ().catch ((e) => { console.error (e.message || e); process.exit (1); });
