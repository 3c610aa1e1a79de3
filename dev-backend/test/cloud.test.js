'use strict';

const { describe, it, before, after } = require ('node:test');
const assert = require ('node:assert/strict');

const { startBackend } = require ('./support/backend');
const { addMember, connectSync, connected, nextEvent, recorder, connectEventSocket, waitFor } = require ('./support/sockets');
const { people, projectWith, notificationClient } = require ('./support/world');

const unknownId = '00000000-0000-4000-8000-000000000000';
const isoUtc = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/;

describe ('permissions', () =>
{
    let backend, u, projectId;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'coowner', 'editor', 'viewer', 'commenter', 'stranger');
        projectId = await projectWith (backend, u.owner, 'Roles',
            [[u.coowner, 'owner'], [u.editor, 'editor'], [u.viewer, 'viewer'], [u.commenter, 'commenter']]);
    });
    after (() => backend.stop ());

    const put = (who, target, body) =>
        backend.request ('PUT', `/project/${projectId}/permissions/${target}`, { token: who.token, body });
    const roleOf = async (user) =>
        (await backend.request ('GET', `/project/${projectId}/permissions`, { token: u.owner.token })).json.find ((p) => p.userId === user.userId)?.role;

    it ('lets only an owner change another member\'s role, answering 200', async () =>
    {
        const table = [
            // caller,      target,                role,         status, message
            [u.editor,      u.viewer.userId,       'editor',     403, 'Only the owner may manage permissions'],
            [u.viewer,      u.commenter.userId,    'editor',     403, 'Only the owner may manage permissions'],
            [u.commenter,   u.viewer.userId,       'editor',     403, 'Only the owner may manage permissions'],
            [u.stranger,    u.viewer.userId,       'editor',     403, 'You are not a member of this project'],
            [u.owner,       u.owner.userId,        'viewer',     403, 'You cannot change your own permission'],
            [u.coowner,     u.owner.userId,        'viewer',     409, 'The project\'s creator stays its owner'],
            [u.owner,       u.stranger.userId,     'editor',     404, 'The user is not a member of this project'],
            [u.owner,       u.viewer.userId,       'admin',      400, 'role must be owner, editor, viewer or commenter'],
            [u.owner,       u.viewer.userId,       '',           400, 'Missing required field: role'],
            [u.owner,       u.viewer.userId,       'Commenter',  200, 'Permission updated'],
            [u.coowner,     u.editor.userId,       'viewer',     200, 'Permission updated'],
        ];
        for (const [caller, target, role, status, message] of table)
        {
            const res = await put (caller, target, { role });
            assert.equal (res.status, status, `${caller.username} sets ${target} to ${role}`);
            assert.equal (res.json.message, message);
        }
        assert.equal (await roleOf (u.viewer), 'commenter');
        assert.equal (await roleOf (u.editor), 'viewer');
        assert.equal (await roleOf (u.owner), 'owner');
        const updated = await put (u.owner, u.editor.userId, { role: 'editor' });
        assert.deepEqual (Object.keys (updated.json), ['success', 'message', 'id', 'projectId', 'userId', 'username', 'email', 'role', 'grantedBy', 'grantedAt']);
        assert.equal (updated.json.grantedBy, u.owner.userId);
        assert.equal ((await backend.request ('PUT', `/project/${unknownId}/permissions/${u.viewer.userId}`, { token: u.owner.token, body: { role: 'viewer' } })).status, 404);
    });

    it ('tells the project\'s permission subscribers about changes and removals, and lets a removed member go', async () =>
    {
        const member = await people (backend, 'leaver');
        const leaverId = member.leaver.userId;
        await put (u.owner, u.viewer.userId, { role: 'viewer' });
        addMember (backend, projectId, leaverId, 'editor', u.owner.userId);

        const watcher = connectEventSocket (backend, u.viewer.token);
        await watcher.opened;
        watcher.send ('subscribePermissions', { projectId, userId: u.viewer.userId });
        await waitFor (() => watcher.messages.length === 1);

        const leaverWatch = connectEventSocket (backend, member.leaver.token);
        await leaverWatch.opened;
        leaverWatch.send ('subscribePermissions', { projectId, userId: leaverId });
        await waitFor (() => leaverWatch.messages.length === 1);

        const leaverSync = await connected (connectSync (backend, member.leaver.token));
        leaverSync.emit ('joinProject', { projectId, userId: leaverId });
        await nextEvent (leaverSync, 'joinProjectAck');

        assert.equal ((await put (u.owner, leaverId, { role: 'commenter' })).status, 200);
        const table = [
            [u.editor,  403, 'Only the owner may manage permissions'],
            [u.owner,   200, 'Permission removed'],
            [u.owner,   404, 'The user is not a member of this project'],
        ];
        for (const [caller, status, message] of table)
        {
            const res = await backend.request ('DELETE', `/project/${projectId}/permissions/${leaverId}`, { token: caller.token });
            assert.equal (res.status, status, caller.username);
            assert.equal (res.json.message, message);
        }
        assert.equal ((await backend.request ('DELETE', `/project/${projectId}/permissions/${u.owner.userId}`, { token: u.owner.token })).status, 403);
        assert.equal ((await backend.request ('DELETE', `/project/${projectId}/permissions/${u.owner.userId}`, { token: u.coowner.token })).status, 409);

        await waitFor (() => watcher.messages.length === 3);
        assert.deepEqual (watcher.messages.slice (1).map ((m) => [m.event, m.data.userId]),
            [['permissionChanged', leaverId], ['permissionRemoved', leaverId]]);
        assert.equal (await roleOf (member.leaver), undefined);
        // The removed member hears of the removal, and of nothing after it.
        await put (u.owner, u.commenter.userId, { role: 'commenter' });
        await waitFor (() => watcher.messages.length === 4);
        // A refused subscription marks the end of what this socket was sent before it.
        leaverWatch.send ('subscribePermissions', { projectId, userId: leaverId });
        await waitFor (() => leaverWatch.messages.length === 4);
        assert.deepEqual (leaverWatch.messages.slice (1).map ((m) => m.event), ['permissionChanged', 'permissionRemoved', 'error']);
        leaverWatch.ws.close ();
        // The removed member's "/sync" socket is out of the room: the room's state is refused.
        leaverSync.emit ('requestProjectState', { projectId });
        await waitFor (() => backend.logLines.some ((line) => line.includes (`sync dropped requestProjectState from user=${leaverId}`)));
        leaverSync.close ();
        watcher.ws.close ();
    });

    it ('tells the member itself of its role change and its removal, on its notification socket and in the project room', async () =>
    {
        const member = await people (backend, 'demoted');
        const memberId = member.demoted.userId;
        addMember (backend, projectId, memberId, 'editor', u.owner.userId);

        const ws = await notificationClient (backend, member.demoted);
        const sync = await connected (connectSync (backend, member.demoted.token));
        const inRoom = recorder (sync);
        sync.emit ('joinProject', { projectId, userId: memberId });
        await nextEvent (sync, 'joinProjectAck');

        assert.equal ((await put (u.owner, memberId, { role: 'viewer' })).status, 200);
        assert.deepEqual (await ws.next ('permissionChanged'), { projectId, userId: memberId, role: 'viewer' });
        await waitFor (() => inRoom.some ((e) => e.event === 'permissionChanged'));
        assert.deepEqual (inRoom.find ((e) => e.event === 'permissionChanged').data, { projectId, userId: memberId, role: 'viewer' });

        // An edit made before the notice arrived is refused with the reason.
        sync.emit ('playlistSync', { projectId, userId: memberId, editId: 'e-1', action: 'add', items: { clipId: 'c-1', track: 0, startBar: 1 } });
        const ack = await nextEvent (sync, 'editAck');
        assert.deepEqual (ack, { projectId, editId: 'e-1', refused: true, message: 'role viewer may not edit' });

        assert.equal ((await backend.request ('DELETE', `/project/${projectId}/permissions/${memberId}`, { token: u.owner.token })).status, 200);
        assert.deepEqual (await ws.next ('permissionRemoved'), { projectId, userId: memberId });
        await waitFor (() => inRoom.some ((e) => e.event === 'permissionRemoved'));
        ws.close ();
        sync.close ();
    });

    it ('lists collaborators with their role and whether they have the project open, and tells the room who comes and goes', async () =>
    {
        const list = async () => (await backend.request ('GET', `/project/${projectId}/collaborators`, { token: u.commenter.token })).json;
        const online = async (user) => (await list ()).find ((c) => c.userId === user.userId).isOnline;

        // Signed in elsewhere is not here: only a "/sync" socket in the project's room counts.
        const ws = await notificationClient (backend, u.viewer);
        const viewer = (await list ()).find ((c) => c.userId === u.viewer.userId);
        assert.deepEqual (Object.keys (viewer), ['id', 'userId', 'username', 'email', 'role', 'isOnline']);
        assert.equal (viewer.role, 'viewer');
        assert.equal (viewer.isOnline, false);
        ws.close ();

        const join = async (user) =>
        {
            const socket = await connected (connectSync (backend, user.token));
            socket.emit ('joinProject', { projectId, userId: user.userId });
            await nextEvent (socket, 'joinProjectAck');
            return socket;
        };
        const editor = await join (u.editor);
        const heard = [];
        editor.onAny ((event, data) => heard.push ([event, data.userId]));

        // The viewer comes with two sockets; the room hears the leave only when the last goes.
        const first = await join (u.viewer);
        await waitFor (() => heard.length === 1);
        assert.deepEqual (heard[0], ['userJoinedProject', u.viewer.userId]);
        assert.equal (await online (u.viewer), true);
        const second = await join (u.viewer);
        const firstId = first.id;
        first.disconnect ();
        await waitFor (() => backend.logLines.some ((line) => line.includes (`sync disconnect user=${u.viewer.userId} socket=${firstId}`)));
        assert.equal (await online (u.viewer), true);
        second.emit ('leaveProject', { projectId });
        // A leave sent for the first socket would have reached the editor before this one.
        await waitFor (() => heard.some (([event]) => event === 'userLeftProject'));
        assert.deepEqual (heard.filter (([event]) => event === 'userLeftProject'), [['userLeftProject', u.viewer.userId]]);
        assert.equal (await online (u.viewer), false);
        assert.equal (await online (u.editor), true);
        second.disconnect ();
        editor.disconnect ();

        assert.equal ((await backend.request ('GET', `/project/${projectId}/collaborators`, { token: u.stranger.token })).status, 403);
        assert.equal ((await backend.request ('GET', `/project/${unknownId}/collaborators`, { token: u.owner.token })).status, 404);
    });
});

describe ('invitations', () =>
{
    let backend, u, projectId;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'editor', 'guest', 'other', 'stranger');
        projectId = await projectWith (backend, u.owner, 'Invites', [[u.editor, 'editor']]);
    });
    after (() => backend.stop ());

    const invite = (caller, body) => backend.request ('POST', '/project/invite', { token: caller.token, body: { projectId, ...body } });

    it ('refuses invitations the owner may not send, and answers a duplicate with the pending one', async () =>
    {
        const sent = await invite (u.owner, { inviteeId: u.guest.userId, role: 'commenter', message: 'Join us' });
        assert.equal (sent.status, 201);
        const table = [
            [u.editor, { inviteeId: u.other.userId, role: 'viewer' },   403, 'Only the owner may invite'],
            [u.stranger, { inviteeId: u.other.userId, role: 'viewer' }, 403, 'You are not a member of this project'],
            [u.owner, { inviteeId: u.other.userId, role: 'owner' },     400, 'role must be editor, viewer or commenter'],
            [u.owner, { inviteeId: u.owner.userId, role: 'viewer' },    400, 'You cannot invite yourself'],
            [u.owner, { inviteeId: unknownId, role: 'viewer' },         404, 'User not found'],
            [u.owner, { inviteeId: u.editor.userId, role: 'viewer' },   409, 'The user is already a member'],
            [u.owner, { inviteeId: u.other.userId, role: 'viewer', message: 'x'.repeat (1001) }, 400, 'message is longer than 1000 characters'],
        ];
        for (const [caller, body, status, message] of table)
        {
            const res = await invite (caller, body);
            assert.equal (res.status, status, JSON.stringify (body).slice (0, 80));
            assert.equal (res.json.message, message);
        }
        const duplicate = await invite (u.owner, { inviteeId: u.guest.userId, role: 'viewer' });
        assert.equal (duplicate.status, 409);
        assert.equal (duplicate.json.id, sent.json.id);
        assert.equal (duplicate.json.projectId, projectId);
        assert.equal (duplicate.json.inviteeId, u.guest.userId);
        assert.equal (duplicate.json.role, 'commenter');
    });

    it ('lists invitations with both parties, role, message and status', async () =>
    {
        const ofGuest = (await backend.request ('GET', '/project/invitations', { token: u.guest.token })).json;
        assert.equal (ofGuest.received.length, 1);
        const [invitation] = ofGuest.received;
        assert.deepEqual (Object.keys (invitation), ['id', 'projectId', 'projectName', 'inviterId', 'inviteeId', 'inviter', 'invitee', 'role', 'message', 'status', 'created_at', 'updated_at']);
        assert.deepEqual (invitation.inviter, { id: u.owner.userId, username: u.owner.username, first_name: u.owner.first_name, last_name: u.owner.last_name, email: u.owner.email });
        assert.equal (invitation.invitee.id, u.guest.userId);
        assert.equal (invitation.projectName, 'Invites');
        assert.equal (invitation.role, 'commenter');
        assert.equal (invitation.message, 'Join us');
        assert.equal (invitation.status, 'pending');
        assert.match (invitation.created_at, isoUtc);
        const ofOwner = (await backend.request ('GET', '/project/invitations', { token: u.owner.token })).json;
        assert.deepEqual (ofOwner.sent, [invitation]);
        assert.deepEqual (ofOwner.received, []);
    });

    it ('lets the inviter cancel a pending invitation, and nobody else', async () =>
    {
        const sent = (await invite (u.owner, { inviteeId: u.other.userId, role: 'viewer' })).json;
        const table = [
            [u.other,    403, 'Only the inviter may cancel an invitation'],
            [u.stranger, 404, 'Invitation not found'],
            [u.editor,   404, 'Invitation not found'],
            [u.owner,    200, 'Invitation cancelled'],
            [u.owner,    409, 'The invitation was already cancelled'],
        ];
        for (const [caller, status, message] of table)
        {
            const res = await backend.request ('DELETE', `/project/invitation/${sent.id}`, { token: caller.token });
            assert.equal (res.status, status, caller.username);
            assert.equal (res.json.message, message);
        }
        assert.equal ((await backend.request ('POST', `/project/invitation/${sent.id}/accept`, { token: u.other.token, body: '{}' })).status, 409);
        const ofOther = (await backend.request ('GET', '/project/invitations', { token: u.other.token })).json;
        assert.equal (ofOther.received[0].status, 'cancelled');
    });

    it ('makes the invitee a member with the invitation\'s role on accepting', async () =>
    {
        const [pending] = (await backend.request ('GET', '/project/invitations', { token: u.guest.token })).json.received;
        const table = [
            [u.owner, 'accept', 404, 'Invitation not found'],
            [u.stranger, 'reject', 404, 'Invitation not found'],
        ];
        for (const [caller, answer, status, message] of table)
        {
            const res = await backend.request ('POST', `/project/invitation/${pending.id}/${answer}`, { token: caller.token, body: '{}' });
            assert.equal (res.status, status);
            assert.equal (res.json.message, message);
        }
        const accepted = await backend.request ('POST', `/project/invitation/${pending.id}/accept`, { token: u.guest.token, body: '{}' });
        assert.equal (accepted.status, 200);
        assert.deepEqual (accepted.json, {
            success: true, message: 'Invitation accepted', role: 'commenter', projectId, projectName: 'Invites',
            collaborator: { userId: u.guest.userId, role: 'commenter' }, invitation: { id: pending.id, role: 'commenter' },
        });
        const perms = (await backend.request ('GET', `/project/${projectId}/permissions`, { token: u.guest.token })).json;
        assert.equal (perms.find ((p) => p.userId === u.guest.userId).role, 'commenter');
        assert.equal ((await backend.request ('POST', `/project/invitation/${pending.id}/reject`, { token: u.guest.token })).status, 409);
    });
});

describe ('snapshots and restore', () =>
{
    let backend, u, projectId, ownerSync;
    before (async () =>
    {
        backend = await startBackend ();
        u = await people (backend, 'owner', 'editor', 'commenter', 'viewer', 'stranger');
        projectId = await projectWith (backend, u.owner, 'States', [[u.editor, 'editor'], [u.commenter, 'commenter'], [u.viewer, 'viewer']]);
        ownerSync = await connected (connectSync (backend, u.owner.token));
        ownerSync.emit ('joinProject', { projectId, userId: u.owner.userId });
        await nextEvent (ownerSync, 'joinProjectAck');
    });
    after (async () =>
    {
        ownerSync.close ();
        await backend.stop ();
    });

    /** The owner pushes a full playlist based on the last edit; resolves once the server has stored it. */
    const pushState = async (items) =>
    {
        ownerSync.emit ('requestProjectState', { projectId });
        const { seq } = await nextEvent (ownerSync, 'projectState');
        ownerSync.emit ('playlistSync', { projectId, userId: u.owner.userId, action: 'fullSync', items, baseRevision: seq });
        ownerSync.emit ('requestProjectState', { projectId });
        const state = await nextEvent (ownerSync, 'projectState');
        assert.deepEqual (state.playlist, items);
    };
    const stored = async () =>
    {
        ownerSync.emit ('requestProjectState', { projectId });
        return (await nextEvent (ownerSync, 'projectState')).playlist;
    };
    const create = (user, body) => backend.request ('POST', `/project/${projectId}/snapshot`, { token: user.token, body });
    const restore = (user, snapshotId, pid = projectId) => backend.request ('POST', `/project/${pid}/restore/${snapshotId}`, { token: user.token, body: '' });

    it ('lets owners and editors take snapshots, refusing others with success false', async () =>
    {
        const table = [
            [u.owner,     201, null],
            [u.editor,    201, null],
            [u.commenter, 403, 'Only owners and editors may take snapshots'],
            [u.viewer,    403, 'Only owners and editors may take snapshots'],
            [u.stranger,  403, 'You are not a member of this project'],
        ];
        for (const [user, status, message] of table)
        {
            const res = await create (user, { description: `by ${user.username}` });
            assert.equal (res.status, status, user.username);
            if (message)
                assert.deepEqual (res.json, { success: false, message });
            else
                assert.equal (res.json.success, true);
        }
        const tooLong = await create (u.owner, { description: 'x'.repeat (1001) });
        assert.deepEqual ([tooLong.status, tooLong.json.success], [400, false]);
    });

    it ('restores a snapshot\'s state after keeping the current one as a backup, and sends it to the room', async () =>
    {
        await pushState ([{ id: 'clip-a', patternName: 'Lead', track: 0, startBar: 1 }]);
        const first = (await create (u.owner, { description: 'verse' })).json;
        await pushState ([{ id: 'clip-b', patternName: 'Bass', track: 1, startBar: 5 }]);

        const editorSync = await connected (connectSync (backend, u.editor.token));
        editorSync.emit ('joinProject', { projectId, userId: u.editor.userId });
        await nextEvent (editorSync, 'joinProjectAck');
        const sent = nextEvent (editorSync, 'projectState');

        const res = await restore (u.editor, first.id);
        assert.equal (res.status, 200);
        assert.equal (res.json.success, true);
        assert.equal (res.json.snapshotId, first.id);
        // The restore is the next edit, and carries the whole restored document.
        // It names the restorer, the snapshot and the backup that keeps what was made since.
        const message = await sent;
        assert.deepEqual (message, { projectId, userId: u.editor.userId, username: u.editor.username, restoredSnapshotId: first.id,
                                     restoredDescription: 'verse', backupSnapshotId: res.json.backupSnapshotId,
                                     backupDescription: 'Backup before restoring "verse"', seq: message.seq, revision: message.seq,
                                     state: { playlist: [{ id: 'clip-a', patternName: 'Lead', track: 0, startBar: 1 }] },
                                     playlist: [{ id: 'clip-a', patternName: 'Lead', track: 0, startBar: 1 }] });
        assert.deepEqual (await stored (), [{ id: 'clip-a', patternName: 'Lead', track: 0, startBar: 1 }]);

        const list = (await backend.request ('GET', `/project/${projectId}/snapshots`, { token: u.viewer.token })).json;
        assert.equal (list[0].id, res.json.backupSnapshotId);
        assert.equal (list[0].description, 'Backup before restoring "verse"');
        assert.equal (list[0].createdBy, u.editor.userId);

        // The backup holds what was current before: restoring it brings that back.
        assert.equal ((await restore (u.owner, res.json.backupSnapshotId)).status, 200);
        assert.deepEqual (await stored (), [{ id: 'clip-b', patternName: 'Bass', track: 1, startBar: 5 }]);
        editorSync.close ();
    });

    it ('refuses a restore to anyone but owners and editors, and of an unknown snapshot', async () =>
    {
        const [latest] = (await backend.request ('GET', `/project/${projectId}/snapshots`, { token: u.owner.token })).json;
        const otherProject = await projectWith (backend, u.owner, 'Other');
        const table = [
            [u.commenter, latest.id, projectId,    403, 'Only owners and editors may restore snapshots'],
            [u.viewer,    latest.id, projectId,    403, 'Only owners and editors may restore snapshots'],
            [u.stranger,  latest.id, projectId,    403, 'You are not a member of this project'],
            [u.owner,     unknownId, projectId,    404, 'Snapshot not found'],
            [u.owner,     latest.id, otherProject, 404, 'Snapshot not found'],
            [u.owner,     latest.id, unknownId,    404, 'Project not found'],
        ];
        const before = (await backend.request ('GET', `/project/${projectId}/snapshots`, { token: u.owner.token })).json.length;
        for (const [user, snapshotId, pid, status, message] of table)
        {
            const res = await restore (user, snapshotId, pid);
            assert.equal (res.status, status, `${user.username} ${snapshotId}`);
            assert.deepEqual (res.json, { success: false, message });
        }
        // A refused restore keeps no backup either.
        assert.equal ((await backend.request ('GET', `/project/${projectId}/snapshots`, { token: u.owner.token })).json.length, before);
    });
});
