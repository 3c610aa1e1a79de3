'use strict';
// A hostile server for the dense-frame benchmark: it answers the Socket.IO handshake of "/sync" and
// then sends one frame of the given MiB of "{},". Prints "port <n>".
//   node dense-server.js <dev-backend folder> <MiB>
const https = require ('node:https');
const fs = require ('node:fs');
const path = require ('node:path');

const backend = process.argv[2];
const mib = Number (process.argv[3] || 16);
const { WebSocketServer } = require (path.join (backend, 'node_modules/ws'));
const certs = path.join (backend, 'certs');

const server = https.createServer ({ cert: fs.readFileSync (path.join (certs, 'localhost.pem')), key: fs.readFileSync (path.join (certs, 'localhost-key.pem')) });
const wss = new WebSocketServer ({ server, maxPayload: 1 << 20 });
const head = '42/sync,["denseFrame",{"projectId":"p","pad":[';
const tail = '{}]}]';
const frame = head + '{},'.repeat (Math.floor ((mib * 1024 * 1024 - head.length - tail.length) / 3)) + tail;

wss.on ('connection', (ws) =>
{
    ws.on ('error', () => {});
    ws.send ('0{"sid":"s","upgrades":[],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000000000}');
    ws.on ('message', (data) =>
    {
        if (! data.toString ().startsWith ('40'))
            return;
        ws.send ('40/sync,{"sid":"n"}');
        ws.send (frame);
    });
});
server.listen (0, '127.0.0.1', () => console.log ('port ' + server.address ().port));
