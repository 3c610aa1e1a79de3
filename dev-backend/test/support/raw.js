'use strict';

const tls = require ('node:tls');
const WebSocket = require ('ws');

const { ca } = require ('./backend');
const { eventWaitMs } = require ('./sockets');

/** Resolves with the value of `condition ()` once it is truthy (checked every 10 ms), or rejects after `ms`. */
function until (condition, what, ms = eventWaitMs)
{
    return new Promise ((resolve, reject) =>
    {
        const timer = setInterval (() =>
        {
            const value = condition ();
            if (value)
            {
                clearInterval (timer);
                clearTimeout (limit);
                resolve (value);
            }
        }, 10);
        const limit = setTimeout (() => { clearInterval (timer); reject (new Error (`${what} not within ${ms} ms`)); }, ms);
    });
}

/**
 * A "/sync" client speaking the socket.io frames itself, as the native client
 * does, so that it can send what socket.io-client could not encode (a payload
 * nested 100 000 levels deep). With { maxPayload } it takes no larger frame from
 * the server (the client's own bound), and the connection ends on one.
 */
async function rawSync (backend, token, { maxPayload } = {})
{
    const ws = new WebSocket (`wss://localhost:${backend.port}/socket.io/?EIO=4&transport=websocket`, { ca, perMessageDeflate: false, ...(maxPayload ? { maxPayload } : {}) });
    const frames = [];
    let closed = null;
    ws.on ('message', (raw) =>
    {
        const text = raw.toString ();
        if (text === '2')
            ws.send ('3');
        frames.push (text);
    });
    ws.on ('close', (code) => { closed = { code }; });
    ws.on ('error', () => {});
    await new Promise ((resolve, reject) => { ws.once ('open', resolve); ws.once ('error', reject); });
    ws.send (`40/sync,${JSON.stringify ({ token })}`);
    await until (() => frames.some ((f) => f.startsWith ('40/sync,{"sid"')), 'the namespace connect');

    const events = () => frames.filter ((f) => f.startsWith ('42/sync,')).map ((f) => JSON.parse (f.slice (8)));
    return {
        ws,
        events,
        closed: () => closed,
        /** Sends an event whose payload is given as JSON text. */
        sendText: (event, payloadText) => ws.send (`42/sync,[${JSON.stringify (event)},${payloadText}]`),
        send: (event, payload) => ws.send (`42/sync,${JSON.stringify ([event, payload])}`),
        /** The payload of the next event of that name after the `seen` events already read. */
        next: (event, seen = 0) => until (() => events ().filter (([name]) => name === event)[seen], event).then (([, data]) => data),
        count: (event) => events ().filter (([name]) => name === event).length,
        close: () => ws.close (),
    };
}

/**
 * A client of a socket.io namespace speaking the frames by hand, as the native
 * client does: "40/<ns>" (with the auth object when given), "42/<ns>,[name,data]"
 * in JUCE's multi-line JSON, "3" for every "2", never an ack. Resolves once the
 * namespace is joined, or (with { expectJoin: false }) once the socket is open;
 * { host } picks the address it connects to ("127.0.0.1", "[::1]").
 */
async function rawSocketIo (backend, namespace, { auth, expectJoin = true, host = 'localhost' } = {})
{
    const ws = new WebSocket (`wss://${host}:${backend.port}/socket.io/?EIO=4&transport=websocket`, { ca, perMessageDeflate: false });
    const frames = [];
    let closed = null;
    ws.on ('message', (raw) =>
    {
        const text = raw.toString ();
        if (text === '2')
            ws.send ('3');
        frames.push (text);
    });
    ws.on ('close', (code) => { closed = { code }; });
    ws.on ('error', () => {});
    await new Promise ((resolve, reject) => { ws.once ('open', resolve); ws.once ('error', reject); });
    ws.send (auth === undefined ? `40${namespace}` : `40${namespace},${JSON.stringify (auth)}`);
    if (expectJoin)
        await until (() => frames.some ((f) => f.startsWith (`40${namespace},{"sid"`)), `the ${namespace} namespace connect`);

    const prefix = `42${namespace},`;
    const events = () => frames.filter ((f) => f.startsWith (prefix)).map ((f) => JSON.parse (f.slice (prefix.length)));
    const named = (event) => events ().filter (([name]) => name === event).map (([, data]) => data);
    const text = (event, payload) => `${prefix}${JSON.stringify ([event, payload], null, 2).replace (/\n/g, '\r\n')}`;
    const frame = (message) => Buffer.concat (WebSocket.Sender.frame (Buffer.from (message), { fin: true, opcode: 1, mask: true, readOnly: false }));
    return {
        ws,
        frames,
        events,
        named,
        closed: () => closed,
        send: (event, payload) => ws.send (text (event, payload)),
        sendText: (message) => ws.send (message),
        /** Sends [event, payload] pairs in one write of the connection (one TLS record, up to
            16 KiB), so that the server reads them as one chunk: none can stay unread behind the
            others. */
        sendTogether: (pairs) => ws._socket.write (Buffer.concat (pairs.map (([event, payload]) => frame (text (event, payload))))),
        /** The payload of the event of that name numbered `seen` (from 0). */
        next: (event, seen = 0) => until (() => events ().filter (([name]) => name === event)[seen], event).then (([, data]) => data),
        count: (event) => named (event).length,
        close: () => ws.close (),
    };
}

/** JSON text of an object nested `levels` deep: {"a":{"a":...{"a":1}...}}. */
function deepJson (levels)
{
    return '{"a":'.repeat (levels) + '1' + '}'.repeat (levels);
}

function deepValue (levels)
{
    let value = 1;
    for (let i = 0; i < levels; ++i)
        value = { a: value };
    return value;
}

/**
 * One raw HTTPS exchange over TLS: sends `text` as it is and resolves with what
 * came back before the server closed (or `ms` passed).
 */
function rawHttp (port, text, ms = eventWaitMs)
{
    return new Promise ((resolve, reject) =>
    {
        const socket = tls.connect ({ host: 'localhost', port, ca, servername: 'localhost' }, () => socket.write (text));
        const chunks = [];
        const timer = setTimeout (() => { socket.destroy (); resolve (Buffer.concat (chunks).toString ('latin1')); }, ms);
        socket.on ('data', (chunk) => chunks.push (chunk));
        socket.on ('close', () => { clearTimeout (timer); resolve (Buffer.concat (chunks).toString ('latin1')); });
        socket.on ('error', (error) => { clearTimeout (timer); chunks.length ? resolve (Buffer.concat (chunks).toString ('latin1')) : reject (error); });
    });
}

module.exports = { rawSync, rawSocketIo, deepJson, deepValue, rawHttp, until };
