'use strict';

// What users with low rights can make the server store is bounded: every field's
// length, the snapshots and activity entries each member keeps, pending
// invitations, and every list is a page.

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const crypto = require ('node:crypto');

const { startBackend } = require ('./support/backend');
const { connectSync, connected, nextEvent } = require ('./support/sockets');
const { people, projectWith, withDatabase } = require ('./support/world');
const { quotas, textLengths, pageSizes } = require ('../src/limits');

describe ('storage bounds', () =>
{
    let backend, u, projectId;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'editor', 'viewer', 'invitee');
        projectId = await projectWith (backend, u.owner, 'Bounded', [[u.editor, 'editor'], [u.viewer, 'viewer']]);
    });
    after (() => backend.stop ());

    const call = (user, method, path, body) => backend.request (method, path, { token: user.token, body });

    it ('refuses fields longer than their limit', async () =>
    {
        const over = (limit) => 'x'.repeat (limit + 1);
        const table = [
            [u.owner,  'POST', '/project',                         { name: over (textLengths.name) },                       'name may be at most 256 characters'],
            [u.viewer, 'POST', `/project/${projectId}/activity`,  { actionType: 'saved', description: over (textLengths.description) }, 'description may be at most 1000 characters'],
            [u.viewer, 'POST', `/project/${projectId}/activity`,  { actionType: over (textLengths.actionType) },           'actionType may be at most 64 characters'],
            [null,     'POST', '/auth/login',                      { username: u.viewer.username, password: u.viewer.password, hwid: over (textLengths.hwid) }, 'hwid may be at most 256 characters'],
        ];
        for (const [user, method, path, body, message] of table)
        {
            const res = await backend.request (method, path, { token: user?.token, body });
            assert.deepEqual ([res.status, res.json.message], [400, message], path);
        }
        // At the limit they are taken.
        assert.equal ((await call (u.owner, 'POST', '/project', { name: 'n'.repeat (textLengths.name) })).status, 201);
    });

    it ('stores a state that many snapshots keep once, and restores it', async () =>
    {
        const owner = await connected (connectSync (backend, u.owner.token));
        owner.emit ('joinProject', { projectId, userId: u.owner.userId });
        await nextEvent (owner, 'joinProjectAck');
        const items = { notes: [{ track: 0, startBar: 1 }], audio: 'a'.repeat (100000) };
        owner.emit ('playlistSync', { projectId, action: 'fullSync', items });
        owner.emit ('requestProjectState', { projectId });
        assert.deepEqual ((await nextEvent (owner, 'projectState')).playlist, items);

        const ids = [];
        for (let i = 0; i < 5; ++i)
            ids.push ((await call (u.editor, 'POST', `/project/${projectId}/snapshot`, { description: `save ${i}` })).json.id);
        const stored = withDatabase (backend, (db) => db.prepare ('SELECT COUNT(*) AS states, SUM(length(state)) AS bytes FROM snapshot_states').get ());
        assert.equal (stored.states, 1);
        assert.ok (stored.bytes < 2 * JSON.stringify (items).length);

        const restored = await call (u.editor, 'POST', `/project/${projectId}/restore/${ids[2]}`, '');
        assert.equal (restored.status, 200);
        owner.emit ('requestProjectState', { projectId });
        assert.deepEqual ((await nextEvent (owner, 'projectState')).playlist, items);
        owner.disconnect ();
    });

    it ('keeps each member\'s newest snapshots, and refuses more than a project keeps', async () =>
    {
        const snapshot = (user, description) => call (user, 'POST', `/project/${projectId}/snapshot`, { description });
        await snapshot (u.owner, 'the owner\'s');
        for (let i = 0; i < quotas.snapshotsPerMember + 3; ++i)
            assert.equal ((await snapshot (u.editor, `editor ${i}`)).status, 201);
        const list = (await call (u.owner, 'GET', `/project/${projectId}/snapshots?limit=${pageSizes.standard.max}`)).json;
        const editors = list.filter ((s) => s.createdBy === u.editor.userId).map ((s) => s.description);
        assert.equal (editors.length, quotas.snapshotsPerMember);
        assert.equal (editors[0], `editor ${quotas.snapshotsPerMember + 2}`);
        assert.ok (! editors.includes ('editor 0'), 'the oldest went');
        assert.ok (list.some ((s) => s.description === 'the owner\'s'), 'another member\'s are kept');

        // A project full of snapshots takes no more.
        withDatabase (backend, (db) =>
        {
            const insert = db.prepare (`INSERT INTO project_snapshots (id, project_id, created_by, description, created_at) VALUES (?, ?, ?, '', ?)`);
            const count = db.prepare ('SELECT COUNT(*) FROM project_snapshots WHERE project_id = ?').pluck ().get (projectId);
            for (let i = count; i < quotas.snapshotsPerProject; ++i)
                insert.run (crypto.randomUUID (), projectId, u.owner.userId, new Date ().toISOString ());
        });
        const refused = await snapshot (u.owner, 'one too many');
        assert.deepEqual ([refused.status, refused.json.success], [409, false]);
    });

    it ('keeps each member\'s newest activity entries', async () =>
    {
        withDatabase (backend, (db) =>
        {
            const insert = db.prepare (`INSERT INTO project_activity (id, project_id, user_id, action_type, description, created_at) VALUES (?, ?, ?, 'old', ?, ?)`);
            for (let i = 0; i < quotas.activityPerMember; ++i)
                insert.run (crypto.randomUUID (), projectId, u.viewer.userId, `old ${i}`, new Date ().toISOString ());
        });
        assert.equal ((await call (u.owner, 'POST', `/project/${projectId}/activity`, { actionType: 'saved', description: 'the owner\'s' })).status, 201);
        assert.equal ((await call (u.viewer, 'POST', `/project/${projectId}/activity`, { actionType: 'opened', description: 'new' })).status, 201);
        const kept = withDatabase (backend, (db) => db.prepare (`SELECT description FROM project_activity WHERE project_id = ? AND user_id = ? ORDER BY seq`)
            .pluck ().all (projectId, u.viewer.userId));
        assert.equal (kept.length, quotas.activityPerMember);
        assert.deepEqual ([kept[0], kept.at (-1)], ['old 1', 'new']);
        const feed = (await call (u.viewer, 'GET', `/project/${projectId}/activity?limit=500`)).json;
        assert.ok (feed.some ((e) => e.description === 'the owner\'s'));
    });

    it ('answers every list a page at a time', async () =>
    {
        for (let i = 0; i < 3; ++i)
            await call (u.viewer, 'POST', '/project', { name: `Page ${i}` });
        const table = [
            ['/project', (json) => json.projects.map ((p) => p.name)],
            [`/project/${projectId}/permissions`, (json) => json.map ((p) => p.userId)],
            [`/project/${projectId}/snapshots`, (json) => json.map ((s) => s.id)],
            [`/project/${projectId}/activity`, (json) => json.map ((e) => e.id)],
        ];
        for (const [path, items] of table)
        {
            const all = items ((await call (u.viewer, 'GET', path)).json);
            assert.ok (all.length >= 3, path);
            const page = items ((await call (u.viewer, 'GET', `${path}?limit=2&offset=1`)).json);
            assert.deepEqual (page, all.slice (1, 3), path);
            for (const query of ['?limit=0', '?limit=x', '?offset=-1'])
                assert.equal ((await call (u.viewer, 'GET', `${path}${query}`)).status, 400, `${path}${query}`);
        }
    });
});

describe ('invitation bounds', () =>
{
    let backend, u;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'invitee', 'other');
    });
    after (() => backend.stop ());

    const invite = (inviter, projectId, invitee) =>
        backend.request ('POST', '/project/invite', { token: inviter.token, body: { projectId, inviteeId: invitee.userId, role: 'viewer' } });

    /** Rows no route makes fast: projects of `owner` with pending invitations to `invitee`, created `at`. */
    const pendingInvitations = (count, { owner, invitee, name = 'Old', at = new Date ().toISOString (), status = 'pending' }) =>
        withDatabase (backend, (db) =>
        {
            const project = db.prepare ('INSERT INTO projects (id, name, owner_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?)');
            const member = db.prepare (`INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at) VALUES (?, ?, ?, 'owner', ?, ?)`);
            const invitation = db.prepare (`INSERT INTO project_invitations (id, project_id, inviter_id, invitee_id, role, status, created_at, updated_at)
                                            VALUES (?, ?, ?, ?, 'viewer', ?, ?, ?)`);
            for (let i = 0; i < count; ++i)
            {
                const id = crypto.randomUUID ();
                project.run (id, name, owner.userId, at, at);
                member.run (crypto.randomUUID (), id, owner.userId, owner.userId, at);
                invitation.run (crypto.randomUUID (), id, owner.userId, invitee.userId, status, at, at);
            }
        });

    it ('refuses an invitation past the invitee\'s pending ones and past the inviter\'s hourly ones', async () =>
    {
        const { mallory, victim, spammer } = await people (backend, 'mallory', 'victim', 'spammer');
        const ownProject = async (owner) => (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'P' } })).json.id;

        pendingInvitations (quotas.pendingInvitationsPerInvitee, { owner: mallory, invitee: victim });
        const toVictim = await invite (u.owner, await ownProject (u.owner), victim);
        assert.deepEqual ([toVictim.status, toVictim.json.message], [409, 'The user has 50 invitations waiting for an answer']);

        // Answered ones do not count against the invitee, but the inviter's hour counts them all.
        pendingInvitations (quotas.invitationsPerInviterPerHour, { owner: spammer, invitee: u.other, status: 'rejected' });
        const fromSpammer = await invite (spammer, await ownProject (spammer), u.invitee);
        assert.deepEqual ([fromSpammer.status, fromSpammer.headers['retry-after']], [429, '3600']);
        assert.equal ((await invite (u.owner, await ownProject (u.owner), u.invitee)).status, 201);
    });

    it ('refuses an invitation past a project\'s pending ones', async () =>
    {
        const projectId = (await backend.request ('POST', '/project', { token: u.owner.token, body: { name: 'Crowded' } })).json.id;
        const invitees = [];
        for (let i = 0; i < quotas.pendingInvitationsPerProject; ++i)
            invitees.push (crypto.randomUUID ());
        withDatabase (backend, (db) =>
        {
            const user = db.prepare (`INSERT INTO users (id, username, email, first_name, last_name, password_hash, created_at) VALUES (?, ?, ?, 'F', 'L', 'x', ?)`);
            const invitation = db.prepare (`INSERT INTO project_invitations (id, project_id, inviter_id, invitee_id, role, status, created_at, updated_at)
                                            VALUES (?, ?, ?, ?, 'viewer', 'pending', '2000-01-01T00:00:00.000Z', '2000-01-01T00:00:00.000Z')`);
            for (const id of invitees)
            {
                user.run (id, `crowd_${id}`, `${id}@example.test`, new Date ().toISOString ());
                invitation.run (crypto.randomUUID (), projectId, u.owner.userId, id);
            }
        });
        const refused = await invite (u.owner, projectId, u.other);
        assert.deepEqual ([refused.status, refused.json.message], [409, 'The project has 100 invitations waiting for an answer']);
    });

    it ('keeps an invitee\'s list readable whatever was stored: names cut, pending first, a page at a time', async () =>
    {
        const { flooder, target } = await people (backend, 'flooder', 'target');
        pendingInvitations (1, { owner: flooder, invitee: target, name: 'p'.repeat (10000), at: '2000-01-01T00:00:00.000Z' });
        pendingInvitations (5, { owner: flooder, invitee: target, name: 'q'.repeat (10000), status: 'rejected' });
        const res = await backend.request ('GET', '/project/invitations?limit=2', { token: target.token });
        assert.equal (res.status, 200);
        assert.equal (res.json.received.length, 2);
        assert.deepEqual (res.json.received.map ((i) => [i.status, i.projectName.length]), [['pending', 256], ['rejected', 256]]);
    });
});
