'use strict';
// Prepares the event benchmark on a running development backend: two pairs of users (one pair
// for our clients, one for Node's), each pair members of one project. Prints JSON.
const { client } = require ('../common/backend.js');

const base = process.argv[2];
const { call, user } = client (base);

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
