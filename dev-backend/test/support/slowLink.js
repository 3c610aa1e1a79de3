'use strict';

const net = require ('node:net');
const tls = require ('node:tls');
const WebSocket = require ('ws');

const { ca } = require ('./backend');
const { until } = require ('./raw');

// A slow network: at most this much per step, one step every stepMs.
const chunkBytes = 64 * 1024;
const stepMs = 20;

/** A TLS connection for `ws` (its createConnection option) that reads at most one chunk per step. */
function slowReading (options)
{
    const socket = tls.connect ({ ...options, servername: net.isIP (options.host) ? '' : options.host });
    socket.on ('data', () =>
    {
        socket.pause ();
        setTimeout (() => socket.resume (), stepMs);
    });
    return socket;
}

/** A TLS connection for `ws` whose writes go out a chunk per step, in order. */
function slowWriting (options)
{
    const socket = tls.connect ({ ...options, servername: net.isIP (options.host) ? '' : options.host });
    const write = socket.write.bind (socket);
    const queue = [];
    let timer = null;
    const step = () =>
    {
        timer = null;
        const next = queue[0];
        if (! next)
            return;
        const piece = next.data.subarray (0, chunkBytes);
        next.data = next.data.subarray (piece.length);
        if (next.data.length === 0)
        {
            queue.shift ();
            write (piece, next.callback);
        }
        else
            write (piece);
        timer = setTimeout (step, stepMs);
    };
    socket.write = (data, encoding, callback) =>
    {
        const done = typeof encoding === 'function' ? encoding : callback;
        queue.push ({ data: Buffer.from (data, typeof encoding === 'string' ? encoding : undefined), callback: done });
        timer ??= setTimeout (step, 0);
        return true;
    };
    socket.once ('close', () => clearTimeout (timer));
    return socket;
}

/**
 * A socket.io client of one namespace over a slow link (`slowReading` or
 * `slowWriting`), speaking the frames by hand: joins with the token, answers
 * every ping.
 */
async function slowSocketIo (backend, namespace, token, link)
{
    const ws = new WebSocket (`wss://localhost:${backend.port}/socket.io/?EIO=4&transport=websocket`,
                              { ca, perMessageDeflate: false, maxPayload: 0, createConnection: link });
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
    ws.send (`40${namespace},${JSON.stringify ({ token })}`);
    await until (() => frames.some ((f) => f.startsWith (`40${namespace},{"sid"`)), `the ${namespace} connect`);
    const prefix = `42${namespace},`;
    const named = (event) => frames.filter ((f) => f.startsWith (prefix)).map ((f) => JSON.parse (f.slice (prefix.length)))
        .filter (([name]) => name === event).map (([, data]) => data);
    return {
        ws,
        closed: () => closed,
        send: (event, payload) => ws.send (`${prefix}${JSON.stringify ([event, payload])}`),
        next: (event) => until (() => named (event)[0], event),
        close: () => ws.close (),
    };
}

module.exports = { slowReading, slowWriting, slowSocketIo };
