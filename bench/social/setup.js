'use strict';
// Prepares the chat benchmark on a running development backend: two pairs of friends (one pair
// for our clients, one for Node's). Prints JSON.
const https = require ('node:https');

const base = process.argv[2];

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

async function friends (prefix)
{
    const a = await user (`${prefix}a`);
    const b = await user (`${prefix}b`);
    const request = await call ('POST', '/friend/request', { receiverId: b.userId }, a.token);
    await call ('POST', `/friend/request/${request.id}/accept`, null, b.token);
    return { a, b };
}

(async () =>
{
    console.log (JSON.stringify ({ url: base, ours: await friends ('ours'), node: await friends ('node') }));
}) ().catch ((e) => { console.error (e); process.exit (1); });
