'use strict';
// Prepares the chat benchmark on a running development backend: two pairs of friends (one pair
// for our clients, one for Node's). Prints JSON.
const { client } = require ('../common/backend.js');

const base = process.argv[2];
const { call, user } = client (base);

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
