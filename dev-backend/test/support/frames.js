'use strict';

const crypto = require ('node:crypto');
const tls = require ('node:tls');

const { ca } = require ('./backend');
const { eventWaitMs } = require ('./sockets');

const MiB = 1024 * 1024;

/**
 * Opens a WebSocket at `path` by hand (with `headers` on the upgrade), declares one text frame
 * of `declared` bytes and streams zeros into it in 1 MiB chunks until the server
 * closes the connection or `declared` bytes are written. Samples this process's
 * ArrayBuffer memory (the server runs in it) after every chunk.
 */
function sendHugeFrame (port, path, declared, headers = {})
{
    return new Promise ((resolve, reject) =>
    {
        const socket = tls.connect ({ host: 'localhost', port, ca, servername: 'localhost' });
        const baseline = process.memoryUsage ().arrayBuffers;
        let peak = baseline;
        let written = 0;
        let upgraded = false;
        let closeCode = null;
        let ended = false;
        let received = Buffer.alloc (0);
        const chunk = Buffer.alloc (MiB);
        const timer = setTimeout (() => finish (new Error (`not closed within ${eventWaitMs} ms`)), eventWaitMs);

        const finish = (error) =>
        {
            if (ended)
                return;
            ended = true;
            clearTimeout (timer);
            socket.destroy ();
            error ? reject (error) : resolve ({ written, closeCode, growth: peak - baseline });
        };

        const pump = () =>
        {
            while (! ended && closeCode === null && written < declared)
            {
                const ok = socket.write (chunk);
                written += chunk.length;
                peak = Math.max (peak, process.memoryUsage ().arrayBuffers);
                if (! ok)
                {
                    socket.once ('drain', () => setImmediate (pump));
                    return;
                }
            }
        };

        socket.on ('secureConnect', () =>
        {
            const key = crypto.randomBytes (16).toString ('base64');
            const extra = Object.entries (headers).map (([name, value]) => `${name}: ${value}\r\n`).join ('');
            socket.write (`GET ${path} HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n${extra}`
                          + `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`);
        });
        socket.on ('data', (data) =>
        {
            received = Buffer.concat ([received, data]);
            if (! upgraded)
            {
                const end = received.indexOf ('\r\n\r\n');
                if (end < 0)
                    return;
                if (! received.subarray (0, 12).toString ().includes ('101'))
                    return finish (new Error (`upgrade refused: ${received.toString ().split ('\r\n')[0]}`));
                upgraded = true;
                received = received.subarray (end + 4);
                // FIN + text, masked, 64-bit length, a zero mask (the payload goes as it is).
                const header = Buffer.alloc (14);
                header[0] = 0x81;
                header[1] = 0x80 | 127;
                header.writeBigUInt64BE (BigInt (declared), 2);
                socket.write (header);
                pump ();
            }
            // Frames from the server: look for a close frame (opcode 8) and its code.
            for (let at = 0; at + 2 <= received.length;)
            {
                const opcode = received[at] & 0x0f;
                const length = received[at + 1] & 0x7f;
                if (length > 125 || at + 2 + length > received.length)
                    break;
                if (opcode === 8)
                    closeCode = received.readUInt16BE (at + 2);
                at += 2 + length;
            }
        });
        socket.on ('close', () => finish ());
        socket.on ('error', () => finish ());
    });
}

module.exports = { sendHugeFrame };
