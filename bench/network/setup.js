'use strict';
// Prepares the network benchmark on a running development backend: an owner with a cloud project,
// a friend of the owner who is a viewer of it, a comment on one of its patterns, a snapshot, an
// activity entry, an invitation to another project waiting for the owner, and a user whose password
// the benchmark signs in with. Prints JSON.
const { client } = require ('../common/backend.js');

const base = process.argv[2];
const { call, user } = client (base);

(async () =>
{
    const owner = await user ('owner');
    const member = await user ('member');
    const request = await call ('POST', '/friend/request', { receiverId: member.userId }, owner.token);
    await call ('POST', `/friend/request/${request.id}/accept`, null, member.token);

    const project = await call ('POST', '/project', { name: 'Far' }, owner.token);
    const projectId = project._id || project.id;
    const invitation = await call ('POST', '/project/invite', { projectId, inviteeId: member.userId, role: 'viewer' }, owner.token);
    await call ('POST', `/project/invitation/${invitation.id}/accept`, {}, member.token);
    await call ('POST', `/project/${projectId}/pattern-comments`, { patternName: 'P7', commentText: 'listen here', track: 7, startBar: 14.0 }, owner.token);
    // What the panels list: a snapshot, an activity entry, and an invitation the owner received.
    await call ('POST', `/project/${projectId}/snapshot`, { description: 'Seed' }, owner.token);
    await call ('POST', `/project/${projectId}/activity`, { actionType: 'note_added', description: 'seed' }, owner.token);
    const elsewhere = await call ('POST', '/project', { name: 'Elsewhere' }, member.token);
    await call ('POST', '/project/invite', { projectId: elsewhere._id || elsewhere.id, inviteeId: owner.userId, role: 'viewer' }, member.token);

    const signIn = { username: `signin_${process.pid}_${Date.now ()}`, password: 'bench-password' };
    await call ('POST', '/auth/register', { first_name: 'Bench', last_name: 'signin', username: signIn.username,
                                           email: `${signIn.username}@example.test`, password: signIn.password });

    console.log (JSON.stringify ({ url: base, owner, member, projectId, signIn }));
}) ().catch ((e) => { console.error (e); process.exit (1); });
