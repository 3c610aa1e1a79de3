'use strict';
// Prepares the event benchmark on a running development backend: two pairs of users (one pair
// for our clients, one for Node's), each pair members of one project. Prints JSON.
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

async function pair (prefix)
{
    const a = await user (`${prefix}a`);
    const b = await user (`${prefix}b`);
    const project = await call ('POST', '/project', { name: `${prefix} bench` }, a.token);
    const invite = await call ('POST', '/project/invite', { projectId: project.id, inviteeId: b.userId, role: 'editor' }, a.token);
    await call ('POST', `/project/invitation/${invite.id}/accept`, {}, b.token);
    return { projectId: project.id, a, b };
}

(async () =>
{
    const url = new URL (base);
    console.log (JSON.stringify ({ url: base, host: url.hostname, port: Number (url.port || 443), ours: await pair ('ours'), node: await pair ('node') }));
}) ().catch ((e) => { console.error (e); process.exit (1); });
