'use strict';

// Rights follow the current role: an invitation is worth what its sender may
// still grant, and a comment's author loses its rights with their role.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { people, projectWith } = require ('./support/world');

describe ('rights that follow the current role', () =>
{
    let backend;
    before (async () => { backend = await startBackend (); });
    after (() => backend.stop ());

    const call = (user, method, path, body) => backend.request (method, path, { token: user.token, body });

    const cases = [
        // What happens to the inviter after the invitation went out, and how the invitee finds it.
        ['is made an editor', (owner, projectId, inviter) => call (owner, 'PUT', `/project/${projectId}/permissions/${inviter.userId}`, { role: 'editor' })],
        ['is removed', (owner, projectId, inviter) => call (owner, 'DELETE', `/project/${projectId}/permissions/${inviter.userId}`)],
    ];
    for (const [what, change] of cases)
    {
        it (`makes nobody a member through the invitation of an owner who then ${what}`, async () =>
        {
            const u = await people (backend, 'creator', 'coowner', 'invitee');
            const projectId = await projectWith (backend, u.creator, 'Rights', [[u.coowner, 'owner']]);
            const invitation = await call (u.coowner, 'POST', '/project/invite', { projectId, inviteeId: u.invitee.userId, role: 'editor' });
            assert.equal (invitation.status, 201);
            assert.equal ((await change (u.creator, projectId, u.coowner)).status, 200);

            const accepted = await call (u.invitee, 'POST', `/project/invitation/${invitation.json.id}/accept`, {});
            assert.equal (accepted.status, 409);
            assert.equal ((await call (u.invitee, 'GET', `/project/${projectId}/permissions`)).status, 403, 'not a member');
            const listed = (await call (u.invitee, 'GET', '/project/invitations')).json.received;
            assert.deepEqual (listed.map ((i) => [i.id, i.status]), [[invitation.json.id, 'cancelled']]);
        });
    }

    it ('takes a comment\'s author\'s rights to move and delete it away with their role', async () =>
    {
        const u = await people (backend, 'owner', 'author', 'editor');
        const projectId = await projectWith (backend, u.owner, 'Comments', [[u.author, 'commenter'], [u.editor, 'editor']]);
        const comment = (await call (u.author, 'POST', `/project/${projectId}/pattern-comments`, { patternName: 'Lead', commentText: 'Louder' })).json;
        const move = (user) => call (user, 'POST', `/project/${projectId}/pattern-comments/${comment.id}/position`, { track: 1, startBar: 2 });
        assert.equal ((await move (u.author)).status, 200);

        await call (u.owner, 'PUT', `/project/${projectId}/permissions/${u.author.userId}`, { role: 'viewer' });
        const table = [
            [u.author, () => move (u.author), 403],
            [u.author, () => call (u.author, 'PUT', `/project/${projectId}/pattern-comments/${comment.id}`, { commentText: 'Quieter' }), 403],
            [u.author, () => call (u.author, 'DELETE', `/project/${projectId}/pattern-comments/${comment.id}`), 403],
            [u.editor, () => move (u.editor), 200],
        ];
        for (const [user, attempt, status] of table)
            assert.equal ((await attempt ()).status, status, user.username);
        assert.equal ((await call (u.owner, 'GET', `/project/${projectId}/pattern-comments`)).json.length, 1);
    });
});
