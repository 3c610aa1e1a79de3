'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { people, projectWith, notificationClient, settle } = require ('./support/world');
const { until } = require ('./support/raw');

const isoUtc = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;
const unknownId = '00000000-0000-4000-8000-000000000000';

/** A path segment as the client writes it: percent-encoded, dots included. */
const segment = (text) => encodeURIComponent (text).replace (/\./g, '%2E');

describe ('pattern comments', () =>
{
    let backend, u, projectId;
    const base = () => `/project/${projectId}/pattern-comments`;
    const add = (user, body) => backend.request ('POST', base (), { token: user.token, body });

    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'editor', 'commenter', 'viewer', 'stranger');
        projectId = await projectWith (backend, u.owner, 'Comments', [[u.editor, 'editor'], [u.commenter, 'commenter'], [u.viewer, 'viewer']]);
    });
    after (() => backend.stop ());

    it ('lets owners, editors and commenters add and every member list; viewers and strangers are refused', async () =>
    {
        const table = [
            // role,       add, list
            ['owner',      201, 200],
            ['editor',     201, 200],
            ['commenter',  201, 200],
            ['viewer',     403, 200],
            ['stranger',   403, 403],
        ];
        for (const [role, addStatus, listStatus] of table)
        {
            const added = await add (u[role], { patternName: 'Rights', commentText: `from ${role}` });
            assert.equal (added.status, addStatus, `add as ${role}`);
            if (addStatus === 403)
                assert.match (added.json.message, role === 'viewer' ? /Viewers cannot add comments/ : /not a member/);
            const listed = await backend.request ('GET', base (), { token: u[role].token });
            assert.equal (listed.status, listStatus, `list as ${role}`);
        }
        const listed = await backend.request ('GET', `${base ()}/Rights`, { token: u.viewer.token });
        assert.deepEqual (listed.json.map ((c) => c.commentText), ['from owner', 'from editor', 'from commenter']);
    });

    it ('stores pinned and unpinned comments and lists them as the client reads them', async () =>
    {
        const pinned = await add (u.commenter, { patternName: 'Lead / 2 ü', commentText: 'Line one\nline "two"', track: 2, startBar: 4.5 });
        assert.equal (pinned.status, 201);
        assert.deepEqual (Object.keys (pinned.json),
            ['id', 'projectId', 'patternName', 'userId', 'username', 'commentText', 'createdAt', 'track', 'startBar', 'updatedAt']);
        assert.equal (pinned.json.userId, u.commenter.userId);
        assert.equal (pinned.json.username, u.commenter.username);
        assert.equal (pinned.json.projectId, projectId);
        assert.match (pinned.json.createdAt, isoUtc);
        assert.equal (pinned.json.track, 2);
        assert.equal (pinned.json.startBar, 4.5);

        // An unpinned comment has no "track" and no "startBar": a null would read as 0.
        const loose = await add (u.commenter, { patternName: 'Lead / 2 ü', commentText: 'anywhere', track: -1, startBar: -1 });
        assert.equal (loose.status, 201);
        assert.equal ('track' in loose.json, false);
        assert.equal ('startBar' in loose.json, false);
        const bare = await add (u.editor, { patternName: 'Other', commentText: 'no position' });
        assert.equal ('track' in bare.json, false);

        const ofPattern = await backend.request ('GET', `${base ()}/${segment ('Lead / 2 ü')}`, { token: u.viewer.token });
        assert.equal (ofPattern.status, 200);
        assert.deepEqual (ofPattern.json.map ((c) => c.id), [pinned.json.id, loose.json.id]);
        assert.deepEqual (ofPattern.json[0], pinned.json);
        const all = await backend.request ('GET', base (), { token: u.viewer.token });
        assert.ok (all.json.some ((c) => c.id === bare.json.id));
        const none = await backend.request ('GET', `${base ()}/${segment ('No such pattern')}`, { token: u.viewer.token });
        assert.deepEqual (none.json, []);
    });

    it ('refuses malformed comments with 400 and its message', async () =>
    {
        const table = [
            [{ commentText: 'x' },                                              /Missing required field: patternName/],
            [{ patternName: '  ', commentText: 'x' },                           /Missing required field: patternName/],
            [{ patternName: 'P' },                                              /Missing required field: commentText/],
            [{ patternName: 'P', commentText: '' },                             /Missing required field: commentText/],
            [{ patternName: 'P', commentText: 7 },                              /Missing required field: commentText/],
            [{ patternName: 'P', commentText: 'x'.repeat (10001) },             /commentText is longer than 10000/],
            [{ patternName: 'P'.repeat (257), commentText: 'x' },               /patternName is longer than 256/],
            [{ patternName: 'P', commentText: 'x', track: 1.5 },                /track must be an integer/],
            [{ patternName: 'P', commentText: 'x', track: '2' },                /track must be an integer/],
            [{ patternName: 'P', commentText: 'x', startBar: 'one' },           /startBar must be a number/],
            [{ patternName: 'P', commentText: 'x', startBar: 1e8 },             /startBar must be a number/],
        ];
        for (const [body, message] of table)
        {
            const res = await add (u.owner, body);
            assert.equal (res.status, 400, JSON.stringify (body));
            assert.match (res.json.message, message, JSON.stringify (body));
        }
        const oversized = await add (u.owner, { patternName: 'P', commentText: 'x', padding: 'y'.repeat (70 * 1024) });
        assert.equal (oversized.status, 413);
        assert.equal (oversized.json.message, 'Request body too large');
        const unknownProject = await backend.request ('POST', `/project/${unknownId}/pattern-comments`, { token: u.owner.token, body: { patternName: 'P', commentText: 'x' } });
        assert.equal (unknownProject.status, 404);
        assert.equal (unknownProject.json.message, 'Project not found');
    });

    it ('lets only the author edit or delete a comment', async () =>
    {
        const mine = (await add (u.commenter, { patternName: 'Own', commentText: 'first', track: 0, startBar: 0 })).json;
        const path = `${base ()}/${segment (mine.id)}`;
        const table = [
            // who,         edit, delete, message
            ['owner',       403,  403,    /Only the author/],
            ['editor',      403,  403,    /Only the author/],
            ['viewer',      403,  403,    /Only the author/],
            ['stranger',    403,  403,    /not a member/],
        ];
        for (const [who, editStatus, deleteStatus, message] of table)
        {
            const edited = await backend.request ('PUT', path, { token: u[who].token, body: { commentText: 'hijacked' } });
            assert.equal (edited.status, editStatus, `edit as ${who}`);
            assert.match (edited.json.message, message);
            const deleted = await backend.request ('DELETE', path, { token: u[who].token });
            assert.equal (deleted.status, deleteStatus, `delete as ${who}`);
            assert.match (deleted.json.message, message);
        }

        const edited = await backend.request ('PUT', path, { token: u.commenter.token, body: { commentText: 'second "take" — ✓' } });
        assert.equal (edited.status, 200);
        assert.equal (edited.json.commentText, 'second "take" — ✓');
        assert.equal (edited.json.createdAt, mine.createdAt);
        assert.equal ((await backend.request ('PUT', path, { token: u.commenter.token, body: { commentText: ' ' } })).status, 400);

        const deleted = await backend.request ('DELETE', path, { token: u.commenter.token });
        assert.equal (deleted.status, 200);
        assert.equal (deleted.json.success, true);
        const again = await backend.request ('DELETE', path, { token: u.commenter.token });
        assert.equal (again.status, 404);
        assert.equal (again.json.message, 'Comment not found');
        assert.equal ((await backend.request ('PUT', `${base ()}/${unknownId}`, { token: u.commenter.token, body: { commentText: 'x' } })).status, 404);
        const listed = await backend.request ('GET', `${base ()}/Own`, { token: u.commenter.token });
        assert.deepEqual (listed.json, []);
    });

    it ('moves a comment for its author, an owner or an editor, and refuses others', async () =>
    {
        const comment = (await add (u.commenter, { patternName: 'Move', commentText: 'pin me' })).json;
        const move = (who, body) => backend.request ('POST', `${base ()}/${segment (comment.id)}/position`, { token: u[who].token, body });
        const table = [
            ['commenter', { track: 1, startBar: 2 },     200, null],
            ['editor',    { track: 3, startBar: 4.25 },  200, null],
            ['owner',     { track: 0, startBar: 0 },     200, null],
            ['viewer',    { track: 5, startBar: 5 },     403, /Only the author, an owner or an editor/],
            ['stranger',  { track: 5, startBar: 5 },     403, /not a member/],
            ['owner',     { startBar: 5 },               400, /Missing required field: track/],
            ['owner',     { track: 5 },                  400, /Missing required field: startBar/],
            ['owner',     { track: -1, startBar: 5 },    400, /track must not be negative/],
        ];
        for (const [who, body, status, message] of table)
        {
            const res = await move (who, body);
            assert.equal (res.status, status, `${who} ${JSON.stringify (body)}`);
            if (message)
                assert.match (res.json.message, message);
            else
                assert.deepEqual ([res.json.track, res.json.startBar], [body.track, body.startBar]);
        }
        const listed = await backend.request ('GET', `${base ()}/Move`, { token: u.viewer.token });
        assert.deepEqual ([listed.json[0].track, listed.json[0].startBar], [0, 0]);
    });

    it ('keeps a crafted id in its path segment', async () =>
    {
        // A pending friend request that a path escaping its segment could accept.
        const request = await backend.request ('POST', '/friend/request', { token: u.stranger.token, body: { receiverId: u.commenter.userId } });
        assert.equal (request.status, 201);
        const crafted = `../../../friend/request/${request.json.id}/accept?x=`;
        const moved = await backend.request ('POST', `${base ()}/${segment (crafted)}/position`, { token: u.commenter.token, body: { track: 1, startBar: 1 } });
        assert.equal (moved.status, 404);
        assert.equal (moved.json.message, 'Comment not found');
        const requests = await backend.request ('GET', '/friend/requests', { token: u.commenter.token });
        assert.equal (requests.json.received.find ((r) => r.id === request.json.id).status, 'pending');
    });

    it ('tells every member\'s "/ws" sockets about comment changes, and nobody else', async () =>
    {
        const clients = {};
        for (const who of ['owner', 'editor', 'commenter', 'viewer', 'stranger'])
            clients[who] = await notificationClient (backend, u[who]);

        const created = (await add (u.commenter, { patternName: 'Live', commentText: 'hello "all" ♪', track: 2, startBar: 4 })).json;
        for (const who of ['owner', 'editor', 'commenter', 'viewer'])
            assert.deepEqual (await clients[who].next ('patternCommentCreated'), created, who);

        await backend.request ('PUT', `${base ()}/${created.id}`, { token: u.commenter.token, body: { commentText: 'changed' } });
        await backend.request ('POST', `${base ()}/${created.id}/position`, { token: u.editor.token, body: { track: 3, startBar: 8 } });
        await backend.request ('DELETE', `${base ()}/${created.id}`, { token: u.commenter.token });
        for (const who of ['owner', 'editor', 'commenter', 'viewer'])
        {
            const client = clients[who];
            assert.deepEqual (await client.next ('patternCommentUpdated', 0),
                { id: created.id, projectId, patternName: 'Live', track: 2, startBar: 4 });
            assert.deepEqual (await client.next ('patternCommentUpdated', 1),
                { id: created.id, projectId, patternName: 'Live', track: 3, startBar: 8 });
            assert.deepEqual (await client.next ('patternCommentDeleted'), { commentId: created.id, projectId, patternName: 'Live' });
        }

        await settle (backend, [{ client: clients.stranger, user: u.stranger }]);
        assert.deepEqual (clients.stranger.events ().map (([name]) => name).filter ((name) => name.startsWith ('patternComment')), []);
        for (const client of Object.values (clients))
        {
            assert.equal (client.frames.some ((f) => f.includes (u.owner.token) || f.includes (u.commenter.token)), false);
            client.close ();
        }
    });
});
