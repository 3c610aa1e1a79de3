'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');
const path = require ('node:path');
const Database = require ('better-sqlite3');

const { startBackend, signUp } = require ('./support/backend');

const isoUtc = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const unknownId = '00000000-0000-4000-8000-000000000000';

/** Adds a member straight in the database; the invitation endpoints come later. */
function addMember (backend, projectId, userId, role, grantedBy)
{
    const db = new Database (path.join (backend.dataDir, 'lumivard.sqlite3'));
    try
    {
        db.prepare (`INSERT INTO project_permissions (id, project_id, user_id, role, granted_by, granted_at)
                     VALUES (?, ?, ?, ?, ?, ?)`)
          .run (`perm-${userId}`, projectId, userId, role, grantedBy, new Date().toISOString());
    }
    finally
    {
        db.close();
    }
}

describe ('projects', () =>
{
    let backend;
    let owner;
    let stranger;
    before (async () =>
    {
        backend = await startBackend();
        owner = await signUp (backend, 'owner');
        stranger = await signUp (backend, 'stranger');
    });
    after (() => backend.stop());

    const createProject = (user, name) => backend.request ('POST', '/project', { token: user.token, body: { name } });

    it ('creates a project with its creator as owner', async () =>
    {
        const res = await createProject (owner, 'Night Drive');
        assert.equal (res.status, 201);
        assert.equal (typeof res.json._id, 'string');
        assert.equal (res.json.id, res.json._id);
        assert.equal (res.json.name, 'Night Drive');
        assert.equal (res.json.ownerId, owner.userId);

        const perms = await backend.request ('GET', `/project/${res.json._id}/permissions`, { token: owner.token });
        assert.equal (perms.status, 200);
        assert.equal (perms.json.length, 1);
        const [entry] = perms.json;
        assert.deepEqual (Object.keys (entry), ['id', 'projectId', 'userId', 'username', 'email', 'role', 'grantedBy', 'grantedAt']);
        assert.equal (entry.projectId, res.json._id);
        assert.equal (entry.userId, owner.userId);
        assert.equal (entry.username, owner.username);
        assert.equal (entry.email, owner.email);
        assert.equal (entry.role, 'owner');
        assert.equal (entry.grantedBy, owner.userId);
        assert.match (entry.grantedAt, isoUtc);
    });

    it ('refuses a project without a name', async () =>
    {
        for (const name of [undefined, '', '  ', 7])
        {
            const res = await createProject (owner, name);
            assert.equal (res.status, 400, String (name));
            assert.match (res.json.message, /name/);
        }
    });

    it ('makes one project for a creation repeated with the same request id, per user', async () =>
    {
        const create = (user, body) => backend.request ('POST', '/project', { token: user.token, body });
        const listed = async (user) => (await backend.request ('GET', '/project', { token: user.token })).json.projects;
        const before = (await listed (owner)).length;

        const first = await create (owner, { name: 'Once', requestId: 'req-1' });
        const again = await create (owner, { name: 'Once', requestId: 'req-1' });
        assert.equal (first.status, 201);
        assert.equal (again.status, 201);
        assert.equal (again.json.id, first.json.id);
        assert.equal ((await listed (owner)).length, before + 1);

        // Another id, no id, or another user's same id each make a project of their own.
        const other = await create (owner, { name: 'Once', requestId: 'req-2' });
        const without = await create (owner, { name: 'Once' });
        const strangers = await create (await signUp (backend, 'repeater'), { name: 'Once', requestId: 'req-1' });
        assert.equal (new Set ([first.json.id, other.json.id, without.json.id, strangers.json.id]).size, 4);
        assert.equal ((await listed (owner)).length, before + 3);

        for (const requestId of [7, 'x'.repeat (129)])
            assert.equal ((await create (owner, { name: 'Once', requestId })).status, 400, String (requestId));
    });

    it ('lists the projects the user belongs to, and only those', async () =>
    {
        const mine = await createProject (stranger, 'Stranger Song');
        const list = await backend.request ('GET', '/project', { token: stranger.token });
        assert.equal (list.status, 200);
        assert.deepEqual (list.json.projects.map ((p) => [p._id, p.name, p.role]), [[mine.json._id, 'Stranger Song', 'owner']]);

        const ownerList = await backend.request ('GET', '/project', { token: owner.token });
        assert.ok (! ownerList.json.projects.some ((p) => p._id === mine.json._id));
    });

    it ('lists every member of the project with their role', async () =>
    {
        const project = (await createProject (owner, 'Band')).json;
        const viewer = await signUp (backend, 'viewer');
        addMember (backend, project._id, viewer.userId, 'viewer', owner.userId);

        for (const user of [owner, viewer])
        {
            const res = await backend.request ('GET', `/project/${project._id}/permissions`, { token: user.token });
            assert.equal (res.status, 200);
            assert.deepEqual (res.json.map ((p) => [p.username, p.role]), [[owner.username, 'owner'], [viewer.username, 'viewer']]);
        }
    });

    it ('answers 404 for an unknown project and 403 for a non-member on every project route', async () =>
    {
        const project = (await createProject (owner, 'Private')).json;
        const routes = [
            ['GET', 'permissions'],
            ['GET', 'activity'],
            ['POST', 'activity', { actionType: 'note_added' }],
            ['GET', 'snapshots'],
            ['POST', 'snapshot', { description: 'x' }],
        ];
        for (const [method, leaf, body] of routes)
        {
            const missing = await backend.request (method, `/project/${unknownId}/${leaf}`, { token: owner.token, body });
            assert.equal (missing.status, 404, `${method} ${leaf}`);
            assert.equal (missing.json.message, 'Project not found');

            const foreign = await backend.request (method, `/project/${project._id}/${leaf}`, { token: stranger.token, body });
            assert.equal (foreign.status, 403, `${method} ${leaf}`);
            assert.equal (typeof foreign.json.message, 'string');
        }
    });
});

describe ('activity log', () =>
{
    let backend;
    let owner;
    let viewer;
    let projectId;
    before (async () =>
    {
        backend = await startBackend();
        owner = await signUp (backend, 'owner');
        viewer = await signUp (backend, 'viewer');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Log' } })).json._id;
        addMember (backend, projectId, viewer.userId, 'viewer', owner.userId);
    });
    after (() => backend.stop());

    const post = (user, body) => backend.request ('POST', `/project/${projectId}/activity`, { token: user.token, body });
    const feed = (user, query = '') => backend.request ('GET', `/project/${projectId}/activity${query}`, { token: user.token });

    it ('keeps entries with their author, newest first in arrival order', async () =>
    {
        const posted = [
            [owner, { actionType: 'project_loaded', description: 'Loaded project: Log' }],
            [owner, { actionType: 'note_added', description: 'Added C4', metadata: { note: 60, velocity: 100 } }],
            [viewer, { actionType: 'project_saved', description: 'Saved project: Log' }],
            [owner, { actionType: 'playlist_pattern_moved', metadata: [1, 2, 3] }],
        ];
        for (const [user, body] of posted)
        {
            const res = await post (user, body);
            assert.equal (res.status, 201);
            assert.equal (res.json.actionType, body.actionType);
            assert.equal (res.json.userId, user.userId);
        }

        const res = await feed (owner, '?limit=50');
        assert.equal (res.status, 200);
        assert.deepEqual (
            res.json.map ((e) => [e.username, e.actionType, e.description, e.metadata]),
            [
                [owner.username, 'playlist_pattern_moved', '', [1, 2, 3]],
                [viewer.username, 'project_saved', 'Saved project: Log', null],
                [owner.username, 'note_added', 'Added C4', { note: 60, velocity: 100 }],
                [owner.username, 'project_loaded', 'Loaded project: Log', null],
            ]);
        for (const entry of res.json)
        {
            assert.match (entry.created_at, isoUtc);
            assert.equal (typeof entry.id, 'string');
        }
    });

    it ('returns at most limit entries, the newest', async () =>
    {
        const res = await feed (viewer, '?limit=2');
        assert.equal (res.status, 200);
        assert.deepEqual (res.json.map ((e) => e.actionType), ['playlist_pattern_moved', 'project_saved']);
    });

    it ('refuses malformed entries and limits with 400', async () =>
    {
        const bodies = [
            {},
            { actionType: '' },
            { actionType: 5 },
            { actionType: 'note_added', description: 12 },
            { actionType: 'note_added', metadata: 'text' },
            { actionType: 'note_added', metadata: 3 },
        ];
        for (const body of bodies)
            assert.equal ((await post (owner, body)).status, 400, JSON.stringify (body));

        for (const query of ['?limit=0', '?limit=-1', '?limit=abc', '?limit=1.5', '?limit='])
            assert.equal ((await feed (owner, query)).status, 400, query);
    });
});

describe ('snapshots', () =>
{
    let backend;
    let owner;
    let commenter;
    let editor;
    let projectId;
    before (async () =>
    {
        backend = await startBackend();
        owner = await signUp (backend, 'owner');
        commenter = await signUp (backend, 'commenter');
        editor = await signUp (backend, 'editor');
        projectId = (await backend.request ('POST', '/project', { token: owner.token, body: { name: 'Snap' } })).json._id;
        addMember (backend, projectId, commenter.userId, 'commenter', owner.userId);
        addMember (backend, projectId, editor.userId, 'editor', owner.userId);
    });
    after (() => backend.stop());

    it ('creates snapshots and lists them newest first with their author', async () =>
    {
        const bodies = [
            [owner, { description: 'Auto-snapshot on save' }],
            [editor, {}],
            [owner, { description: 'Before the bridge' }],
        ];
        for (const [user, body] of bodies)
        {
            const res = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: user.token, body });
            assert.equal (res.status, 201);
            assert.equal (res.json.success, true);
            assert.equal (typeof res.json.id, 'string');
            assert.equal (res.json.description, body.description ?? '');
        }

        const res = await backend.request ('GET', `/project/${projectId}/snapshots`, { token: commenter.token });
        assert.equal (res.status, 200);
        assert.deepEqual (
            res.json.map ((s) => [s.description, s.createdBy, s.createdByUsername]),
            [
                ['Before the bridge', owner.userId, owner.username],
                ['', editor.userId, editor.username],
                ['Auto-snapshot on save', owner.userId, owner.username],
            ]);
        for (const snapshot of res.json)
            assert.match (snapshot.created_at, isoUtc);
    });

    it ('takes a snapshot with an empty body, as an empty description', async () =>
    {
        const res = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: owner.token, body: '' });
        assert.equal (res.status, 201);
        assert.equal (res.json.description, '');
    });

    it ('refuses a description that is not text', async () =>
    {
        const res = await backend.request ('POST', `/project/${projectId}/snapshot`, { token: owner.token, body: { description: ['a'] } });
        assert.equal (res.status, 400);
    });
});
