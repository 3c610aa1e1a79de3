'use strict';
// What the network benchmarks' set-up scripts share: requests to a running development backend and
// fresh signed-in users.
const https = require ('node:https');

function client (base)
{
    function call (method, path, body, token)
    {
        const payload = body ? Buffer.from (JSON.stringify (body)) : null;
        const headers = { ...(payload ? { 'Content-Type': 'application/json', 'Content-Length': payload.length } : {}),
                          ...(token ? { Authorization: `Bearer ${token}` } : {}) };
        return new Promise ((resolve, reject) =>
        {
            const req = https.request (`${base}${path}`, { method, headers }, (res) =>
            {
                const chunks = [];
                res.on ('data', (c) => chunks.push (c));
                res.on ('end', () => resolve (JSON.parse (Buffer.concat (chunks).toString () || '{}')));
            });
            req.on ('error', reject);
            req.end (payload ?? undefined);
        });
    }

    async function user (name)
    {
        const account = { first_name: 'Bench', last_name: name, username: `${name}_${process.pid}_${Date.now ()}`,
                          email: `${name}_${process.pid}_${Date.now ()}@example.test`, password: 'bench-password' };
        await call ('POST', '/auth/register', account);
        const login = await call ('POST', '/auth/login', { username: account.username, password: account.password, hwid: 'bench' });
        return { userId: login.userId, token: login.token };
    }

    return { call, user };
}

/** A socket.io-client on "/sync" for a member, and a promise that it has joined the project room. */
function syncMember (url, projectId, user)
{
    const { io } = require ('socket.io-client');
    const socket = io (`${url}/sync`, { transports: ['websocket'], auth: { token: user.token }, forceNew: true, reconnection: false });
    const joined = new Promise ((resolve, reject) =>
    {
        socket.once ('connect_error', reject);
        socket.once ('joinProjectAck', resolve);
        socket.on ('connect', () => socket.emit ('joinProject', { projectId, userId: user.userId }));
    });
    return { socket, joined };
}

module.exports = { client, syncMember };
